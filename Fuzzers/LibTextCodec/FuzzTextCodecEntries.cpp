/*
 * Checks the library against itself: the input is decoded whole with replacement, and that result
 * is the reference for decodes of the same bytes in pieces, in fatal mode and with the byte order
 * mark dropped. Reader takes the control bytes off the front, and what remains is the input.
 * Output arrives through callbacks that append to a container passed as context. Last, the same
 * bytes are encoded as text under the same label.
 */
#include <AK/Assertions.h>
#include <LibTextCodec/Encoding.h>
#include <LibTextCodec/FFI/TextCodec.h>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// The text-encoding library's flat entries on arbitrary bytes, labels and
// cuts: none may crash, decoding with replacement never fails, a stream cut
// anywhere decodes as the whole input does, and UTF-8 text that is encoded
// comes out whole.
//
// Input: a label selector byte, a flags byte (bit 0: fatal for the stream
// that drops byte order marks), a cut count and that many cut bytes, then the
// bytes to decode. A selector past the table's labels takes
// the next selector byte's count of bytes as the label text itself.

namespace {

struct Reader {
    uint8_t const* data;
    size_t size;

    // An exhausted input yields zeros instead of failing, so even an empty one goes on with
    // selector, flags and cut count at 0.
    uint8_t take()
    {
        if (size == 0)
            return 0;
        --size;
        return *data++;
    }
};

using Units = std::vector<uint16_t>;

void append_units(void* context, uint16_t const* units, size_t count)
{
    VERIFY(units);
    auto& all = *static_cast<Units*>(context);
    all.insert(all.end(), units, units + count);
}

bool is_well_formed(Units const& units)
{
    for (size_t i = 0; i < units.size(); ++i) {
        // A high surrogate with a low one after it is skipped as a pair: D83D DE00 passes, while
        // either unit alone gives false.
        if (units[i] >= 0xD800 && units[i] <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
            ++i;
        else if (units[i] >= 0xD800 && units[i] <= 0xDFFF)
            return false;
    }
    return true;
}

// Decodes the input in the pieces the cuts make.
bool decode_in_pieces(char const* label, size_t label_length, bool fatal, bool ignore_bom, uint8_t const* input, size_t length, std::vector<size_t> const& cuts, Units& units)
{
    auto* decoder = textcodec_streaming_decoder_create(label, label_length, fatal, ignore_bom);
    VERIFY(decoder);
    bool succeeded = true;
    size_t start = 0;
    // Runs once more than there are cuts, and only the last piece is marked as final. Length 10
    // with cuts 3 and 7 gives 0 to 3, 3 to 7 and 7 to 10.
    for (size_t i = 0; i <= cuts.size() && succeeded; ++i) {
        size_t const end = i < cuts.size() ? cuts[i] : length;
        succeeded = textcodec_streaming_decoder_decode_to_utf16(decoder, input + start, end - start, i == cuts.size(), &units, append_units);
        start = end;
    }
    textcodec_streaming_decoder_destroy(decoder);
    return succeeded;
}

void check_encoding(char const* label, size_t label_length, uint8_t const* input, size_t length)
{
    struct Encoded {
        std::vector<uint8_t> bytes;
        size_t unmappable{0};
    } encoded;
    auto const on_chunk = [](void* context, uint8_t const* bytes, size_t count) {
        VERIFY(count > 0 && count <= 4096);
        auto& all = static_cast<Encoded*>(context)->bytes;
        all.insert(all.end(), bytes, bytes + count);
    };
    auto const on_unmappable = [](void* context, uint32_t code_point) {
        VERIFY(code_point <= 0x10FFFF && (code_point < 0xD800 || code_point > 0xDFFF));
        ++static_cast<Encoded*>(context)->unmappable;
    };
    if (!textcodec_encode(label, label_length, reinterpret_cast<char const*>(input), length, &encoded, on_chunk, on_unmappable))
        return;
    char const* name = nullptr;
    size_t name_length = 0;
    VERIFY(textcodec_get_encoding_name(label, label_length, &name, &name_length));
    std::string_view const encoding{name, name_length};
    // In the Encoding Standard, UTF-16 and replacement have no encoder of their own and output
    // UTF-8 instead, so the text comes back byte for byte with nothing unmappable.
    if (encoding == "UTF-8" || encoding == "UTF-16LE" || encoding == "UTF-16BE" || encoding == "replacement")
        VERIFY(encoded.bytes == std::vector<uint8_t>(input, input + length) && encoded.unmappable == 0);
}

}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    Reader reader{data, size};
    auto const labels = TextCodec::Encoding::labels();
    auto const selector = reader.take();
    char const* label = nullptr;
    size_t label_length = 0;
    if (selector < labels.size()) {
        label = labels[selector].label.characters_without_null_termination();
        label_length = labels[selector].label.length();
    } else {
        label_length = reader.take() % 24;
        label_length = label_length < reader.size ? label_length : reader.size;
        label = reinterpret_cast<char const*>(reader.data);
        reader.data += label_length;
        reader.size -= label_length;
    }
    auto const flags = reader.take();
    unsigned const cut_count = reader.take() % 8u;
    // Held back because they become offsets only once the length of what follows them is known.
    std::vector<uint8_t> cut_bytes;
    for (unsigned i = 0; i < cut_count; ++i)
        cut_bytes.push_back(reader.take());
    auto const* input = reader.data;
    auto const length = reader.size;
    std::vector<size_t> cuts;
    // The remainder lies between 0 and length inclusive, so pieces may be empty: with length 10,
    // byte 25 gives 25 % 11 = 3. Sorting then keeps each piece's end at or after its start.
    for (auto const byte : cut_bytes)
        cuts.push_back(length == 0 ? 0 : byte % (length + 1));
    std::sort(cuts.begin(), cuts.end());

    Units whole;
    if (!textcodec_decode_to_utf16(label, label_length, input, length, &whole, append_units)) {
        // Only an unknown label fails.
        VERIFY(!textcodec_streaming_decoder_create(label, label_length, 0, 0));
        return 0;
    }
    VERIFY(is_well_formed(whole));

    Units pieces;
    VERIFY(decode_in_pieces(label, label_length, false, true, input, length, cuts, pieces));
    VERIFY(pieces == whole);

    Units fatal_pieces;
    bool const fatal_succeeded = decode_in_pieces(label, label_length, true, true, input, length, cuts, fatal_pieces);
    std::vector<uint8_t> utf8;
    auto const append_bytes = [](void* context, uint8_t const* bytes, size_t count) {
        auto& all = *static_cast<std::vector<uint8_t>*>(context);
        all.insert(all.end(), bytes, bytes + count);
    };
    bool const fatal_utf8_succeeded = textcodec_decode_to_utf8(label, label_length, input, length, 1, &utf8, append_bytes);
    VERIFY(fatal_succeeded == fatal_utf8_succeeded);
    // Without malformed input there was nothing to replace, so both modes must match. After a
    // failure fatal_pieces may hold only part of the text and is not compared.
    if (fatal_succeeded)
        VERIFY(fatal_pieces == whole);

    Units bom_dropped;
    // Fatal mode is asked for only when the fatal decode above succeeded, since this call has to
    // succeed.
    VERIFY(decode_in_pieces(label, label_length, (flags & 1) != 0 && fatal_succeeded, false, input, length, cuts, bom_dropped));
    // At most one unit may be missing, and only a leading FEFF; the size test before it ensures
    // that whole[0] exists.
    VERIFY(bom_dropped.size() == whole.size() || (bom_dropped.size() + 1 == whole.size() && whole[0] == 0xFEFF));

    check_encoding(label, label_length, input, length);
    return 0;
}
