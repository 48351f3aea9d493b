// The flat entries driven as the first half drives them: a text in a random
// storage form parsed against a random base, then a sequence of setters and
// state-override runs (any state 0-20), each on the record the previous one
// handed back. The first half's preconditions are kept (no credentials or
// present port on a URL without host, UTF-8 texts); within them no entry
// stops, and every record handed back is valid UTF-8 with offsets inside it.
//
// Layout: a control byte (bits 0-1 the storage form, bits 2-4 the base), a
// length byte, that many bytes of input, then steps of an operation byte,
// a length byte and that many bytes of argument text.

#include "../LibWebRTC/FuzzCheck.h"
#include "OwnedUrlRecord.h"
#include <AK/FFI/Utf8.h>
#include <LibURL/FFI/URL.h>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Bits 2-4 of the control byte index this list. The values 6 and 7 fall past its six entries and
// leave the input without a base: control 0x14 picks entry 5, control 0x18 picks none.
char const* const bases[] = {
    "http://u:p@h:81/a/b?q#f",
    "file:///C:/x/y",
    "sc:/.//x?q",
    "sc:abc?x",
    "sc://h/p",
    "https://[::1]/",
};

using Record = OwnedUrlRecord;

// The context must be a std::optional<Record>. A null record empties it; any other is copied
// first, and the copy replaces the kept one only after every check has passed.
void keep_record(void* context, URLRecordFFI const* record)
{
    auto& kept = *static_cast<std::optional<Record>*>(context);
    if (!record) {
        kept.reset();
        return;
    }
    auto copy = Record::copy_of(*record);
    fuzz_check(ak_utf8_validate(copy.text.data(), copy.text.size()), "a record handed back is UTF-8");
    auto const length = copy.text.size();
    // The scheme bound is strict, so an empty text fails here too. The other offsets may equal the
    // length, as a part that is empty at the very end would need.
    fuzz_check(record->scheme_end < length && record->username_end <= length && record->host_start <= length && record->host_end <= length && record->path_start <= length, "a record's offsets lie inside its text");
    // 0xFFFFFFFF is exempt from the bound, here and for the fragment; any other value must be
    // strictly below the length.
    fuzz_check(record->query_start == 0xFFFFFFFF || record->query_start < length, "a query offset lies inside its text");
    fuzz_check(record->fragment_start == 0xFFFFFFFF || record->fragment_start < length, "a fragment offset lies inside its text");
    kept = std::move(copy);
}

// Arguments are made UTF-8 by keeping ASCII bytes only.
std::string ascii_of(std::string_view bytes)
{
    std::string text;
    // The top bit is cleared and no byte is dropped, so the length stays the same: 0xE9 becomes
    // 0x69, the letter i.
    for (auto c : bytes)
        text += static_cast<char>(c & 0x7F);
    return text;
}

// Only the low two bits of the form count, and 2 and 3 both mean UTF-16. The view borrows its
// memory from the bytes or from the units, so both must outlive it, and a second UTF-16 call with
// the same units invalidates the first view.
TextViewFFI text_view(std::string_view bytes, std::uint8_t form, std::vector<char16_t>& units)
{
    switch (form & 3) {
    case 0:
        return {reinterpret_cast<uint8_t const*>(bytes.data()), nullptr, nullptr, bytes.size()};
    case 1:
        return {nullptr, reinterpret_cast<uint8_t const*>(bytes.data()), nullptr, bytes.size()};
    default:
        // An odd last byte is dropped: five bytes give two units. Each pair is read low byte
        // first, so 41 00 becomes 0x0041.
        units.assign(bytes.size() / 2, 0);
        for (std::size_t i = 0; i < units.size(); ++i)
            units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) | static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
        return {nullptr, nullptr, reinterpret_cast<uint16_t const*>(units.data()), units.size()};
    }
}

}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    // The control and length bytes are read with [0] on a one-byte piece, which would be out of
    // range on an empty one.
    if (size < 2)
        return 0;
    std::string_view rest(reinterpret_cast<char const*>(data), size);
    // Asking for more than is left gives what is left: a length byte of 200 with ten bytes
    // remaining yields ten.
    auto const take = [&](std::size_t count) {
        auto const piece = rest.substr(0, count);
        rest.remove_prefix(piece.size());
        return piece;
    };
    auto const control = static_cast<std::uint8_t>(take(1)[0]);
    auto const input = take(static_cast<std::uint8_t>(take(1)[0]));

    std::optional<Record> base;
    std::size_t const base_index = control >> 2 & 7;
    if (base_index < std::size(bases)) {
        TextViewFFI const base_text{reinterpret_cast<uint8_t const*>(bases[base_index]), nullptr, nullptr, std::string_view(bases[base_index]).size()};
        fuzz_check(url_parse(nullptr, nullptr, 0, &base, keep_record, base_text), "a base parses");
    }
    std::vector<char16_t> units;
    // Starts out empty, so a refused parse leaves it empty and the run ends below without looking
    // at the return value.
    std::optional<Record> current;
    (void)url_parse(base ? base->get() : nullptr, nullptr, 0, &current, keep_record, text_view(input, control, units));
    if (!current)
        return 0;

    // Each step needs its operation and length bytes; a single trailing byte is ignored. The
    // argument itself may be cut short or empty.
    while (rest.size() >= 2 && current) {
        auto const operation = static_cast<std::uint8_t>(take(1)[0]);
        auto const argument = take(static_cast<std::uint8_t>(take(1)[0]));
        // The query, fragment and path setters take plain byte pointers and get this ASCII text,
        // while entries that take a TextViewFFI mostly get the raw argument. The pointer below is
        // valid for this step only.
        auto const text = ascii_of(argument);
        auto const* bytes = reinterpret_cast<uint8_t const*>(text.data());
        // Taken from the current record at every step, since an earlier step may have added or
        // removed the host.
        bool const has_host = current->record.host_kind != 0;
        std::optional<Record> next;
        // The operation byte does double duty: its remainder picks the entry and its higher bits
        // pick that entry's options. 0x04 sets a query from the text, while 0x10, also remainder
        // 4, passes a null pointer.
        switch (operation % 12) {
        case 0:
            (void)url_parse_with_state_override(current->get(), (operation >> 4) % 21, nullptr, 0, &next, keep_record, text_view(argument, operation >> 2, units));
            break;
        // Without a host nothing is called, next stays empty and the current record carries over.
        case 1:
            if (has_host)
                url_set_username(current->get(), &next, keep_record, text_view(argument, operation >> 4, units));
            break;
        case 2:
            if (has_host)
                url_set_password(current->get(), &next, keep_record, text_view(argument, operation >> 4, units));
            break;
        case 3:
            // The length is at most 255, so the product fits 16 bits exactly: 1 gives 257 and 255
            // gives 65535. Without a host the port is always passed as absent.
            url_set_port(current->get(), has_host && (operation & 0x10), static_cast<uint16_t>(argument.size() * 257), &next, keep_record);
            break;
        case 4:
            url_set_query(current->get(), operation & 0x10 ? nullptr : bytes, text.size(), &next, keep_record);
            break;
        case 5:
            url_set_fragment(current->get(), operation & 0x10 ? nullptr : bytes, text.size(), &next, keep_record);
            break;
        case 6: {
            std::vector<URLSegmentFFI> segments;
            // The bound includes text.size(), so an empty text gives one empty segment and "a/"
            // gives "a" and an empty one. For "a/b" start runs 0, 2, 4 and then stops.
            for (std::size_t start = 0; start <= text.size();) {
                auto const slash = std::min(text.find('/', start), text.size());
                segments.push_back({bytes + start, slash - start});
                start = slash + 1;
            }
            url_set_path_segments(current->get(), segments.data(), segments.size(), &next, keep_record);
            break;
        }
        case 7:
            (void)url_host(current->get());
            url_origin(current->get(), nullptr, [](void*, OriginFFI) {});
            next = current;
            break;
        // The current record serves as the base here. If the argument does not parse against it,
        // the current record is kept.
        case 8: {
            std::optional<Record> relative;
            (void)url_parse(current->get(), nullptr, 0, &relative, keep_record, text_view(argument, operation >> 4, units));
            next = relative ? relative : current;
            break;
        }
        case 9:
            url_parse_form_urlencoded(reinterpret_cast<uint8_t const*>(argument.data()), argument.size(), nullptr, [](void*, uint8_t const*, size_t, uint8_t const*, size_t) {});
            next = current;
            break;
        case 10:
            (void)url_parse_host(
                operation & 0x10, nullptr, [](void*, HostFFI const*) {}, text_view(argument, operation >> 5, units));
            next = current;
            break;
        // Only remainder 11 gets here. The name is the raw argument and the value its ASCII form,
        // so one pair carries both kinds of text.
        default: {
            URLFormPairFFI const pair{text_view(argument, 0, units), {reinterpret_cast<uint8_t const*>(text.data()), nullptr, nullptr, text.size()}};
            url_serialize_form_urlencoded(&pair, 1, reinterpret_cast<uint8_t const*>("windows-1252"), 12, nullptr, [](void*, uint8_t const*, size_t) {});
            next = current;
            break;
        }
        }
        // An entry that handed back no record leaves next empty, and the following step works on
        // the same record again.
        if (next)
            current = std::move(next);
    }
    return 0;
}
