/*
 * Reads text held as UTF-8, Latin-1 or UTF-16 one code point at a time, and builds searching,
 * copying and conversion on that. A view does not own its text: substring and trimmed point into
 * the same memory, so the text must outlive them. Malformed sequences read as U+FFFD and take at
 * least one unit, which keeps the scanning loops moving. Runs of ASCII are handled in bulk, since
 * they take one unit for each character in all three forms.
 */
#include <AK/SecondHalf/Panic.h>
#include <AK/SecondHalf/Utf8.h>
#include <LibURL/SecondHalf/url/input.h>
#include <cstring>

namespace url {

namespace {

    // Reads one sequence leniently: what is not a well-formed sequence reads as
    // U+FFFD over its maximal prefix of a well-formed one (at least one byte),
    // and an encoded surrogate, well formed in shape, over all three bytes.
    DecodedCodePoint decode_utf8_at(std::uint8_t const* bytes, std::size_t length, std::size_t offset)
    {
        // 0xED followed by 0xA0 to 0xBF is how a surrogate looks in UTF-8: ED A0 80 stands for
        // U+D800. All three bytes become one U+FFFD, or two bytes do when the third is missing.
        if (bytes[offset] == 0xED && offset + 1 < length && bytes[offset + 1] >= 0xA0 && bytes[offset + 1] <= 0xBF) {
            bool const complete = offset + 2 < length && (bytes[offset + 2] & 0xC0) == 0x80;
            return {replacement_character, complete ? 3u : 2u};
        }
        auto const sequence = ak::decode_utf8_lenient({reinterpret_cast<char const*>(bytes), length}, offset);
        return {sequence.code_point, static_cast<std::uint32_t>(sequence.length)};
    }

    // Joins a high and a low surrogate: 0xD83D and 0xDE00 give 0x10000 + (0x3D << 10) + 0x200 =
    // U+1F600. A surrogate without its partner takes one unit, so the unit after it is still read
    // on its own.
    DecodedCodePoint decode_utf16_at(char16_t const* units, std::size_t length, std::size_t offset)
    {
        char32_t const unit = units[offset];
        if (unit < 0xD800 || unit > 0xDFFF)
            return {unit, 1};
        if (unit <= 0xDBFF && offset + 1 < length) {
            char32_t const low = units[offset + 1];
            if (low >= 0xDC00 && low <= 0xDFFF)
                return {0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), 2};
        }
        return {replacement_character, 1};
    }

    // Eight bytes at a time.
    bool bytes_are_ascii(char const* bytes, std::size_t count)
    {
        std::uint64_t seen = 0;
        std::size_t i = 0;
        for (; i + 8 <= count; i += 8) {
            std::uint64_t word;
            // Copying avoids a direct 8-byte read from an address that may not be aligned.
            std::memcpy(&word, bytes + i, 8);
            seen |= word;
        }
        for (; i < count; ++i)
            seen |= static_cast<std::uint8_t>(bytes[i]);
        // The mask picks the high bit of each of the eight bytes; it is set in seen if a byte
        // anywhere was 0x80 or more.
        return (seen & 0x8080808080808080) == 0;
    }

    // Eight bytes at a time: a byte equal to n turns up as a high bit.
    bool bytes_hold_tab_or_newline(char const* bytes, std::size_t count)
    {
        constexpr std::uint64_t ones = 0x0101010101010101;
        constexpr std::uint64_t highs = 0x8080808080808080;
        // x is zero in the bytes that equal n. Taking one from such a byte borrows and sets its
        // high bit, while ~x drops bytes whose high bit was set before. A borrow may also mark the
        // byte above a match, but not without a match, so the yes or no is right.
        auto const holds = [](std::uint64_t word, std::uint8_t n) {
            auto const x = word ^ (ones * n);
            return (x - ones) & ~x & highs;
        };
        std::size_t i = 0;
        for (; i + 8 <= count; i += 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes + i, 8);
            if (holds(word, '\t') | holds(word, '\n') | holds(word, '\r'))
                return true;
        }
        for (; i < count; ++i) {
            if (bytes[i] == '\t' || bytes[i] == '\n' || bytes[i] == '\r')
                return true;
        }
        return false;
    }

    void push_utf16(ak::Vector<char16_t>& out, char32_t code_point)
    {
        if (code_point < 0x10000) {
            out.push_back(static_cast<char16_t>(code_point));
            return;
        }
        // The reverse of decode_utf16_at: U+1F600 leaves 0xF600, whose upper bits 0x3D give 0xD83D
        // and whose lower ten bits 0x200 give 0xDE00.
        out.push_back(static_cast<char16_t>(0xD800 + ((code_point - 0x10000) >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + ((code_point - 0x10000) & 0x3FF)));
    }

}

// The slow half of decode_at, which answers single units itself. Latin-1 does not get here, as
// each of its bytes is a code point.
DecodedCodePoint InputView::decode_sequence_at(std::size_t offset) const
{
    if (m_encoding == InputEncoding::Utf16)
        return decode_utf16_at(static_cast<char16_t const*>(m_data), m_length, offset);
    return decode_utf8_at(static_cast<std::uint8_t const*>(m_data), m_length, offset);
}

InputView InputView::substring(std::size_t start, std::size_t end) const
{
    if (start > end || end > m_length)
        ak::panic("assertion failed: start <= end && end <= length");
    // Offsets count units, so they are doubled to reach the right byte in UTF-16.
    auto const unit_size = m_encoding == InputEncoding::Utf16 ? 2 : 1;
    return {m_encoding, static_cast<char const*>(m_data) + start * unit_size, end - start};
}

bool InputView::starts_with(std::string_view ascii) const
{
    if (m_length < ascii.size())
        return false;
    for (std::size_t i = 0; i < ascii.size(); ++i) {
        // Comparing unit by unit is enough, because an ASCII character is one unit in each form
        // and units of other characters do not equal it.
        char32_t const unit = m_encoding == InputEncoding::Utf16 ? static_cast<char16_t const*>(m_data)[i] : static_cast<std::uint8_t const*>(m_data)[i];
        if (unit != static_cast<unsigned char>(ascii[i]))
            return false;
    }
    return true;
}

std::optional<std::size_t> InputView::find(char ascii) const
{
    return find_ascii([ascii](char c) { return c == ascii; });
}

bool InputView::is_ascii() const
{
    // The stop test matches nothing, so the scan ends at the first unit beyond ASCII or at the
    // end.
    return skip_ascii(0, [](char) { return false; }) == m_length;
}

// start and end must be in order and within the view, since count is their plain difference. Text
// beyond ASCII ends the process, so callers find the range with skip_ascii or is_ascii first.
void InputView::append_ascii(ak::String& out, std::size_t start, std::size_t end, bool lowercase) const
{
    auto const count = end - start;
    auto const old_size = out.size();
    if (m_encoding == InputEncoding::Utf16) {
        auto const* units = static_cast<char16_t const*>(m_data) + start;
        unsigned seen = 0;
        out.resize(old_size + count);
        char* target = out.data() + old_size;
        for (std::size_t i = 0; i < count; ++i) {
            // All units are gathered into seen and tested once after the loop, which keeps the
            // copying free of branches.
            seen |= units[i];
            target[i] = static_cast<char>(units[i]);
        }
        if (seen >= 0x80)
            ak::panic("assertion failed: the appended text is ASCII");
    } else {
        auto const* bytes = static_cast<char const*>(m_data) + start;
        if (!bytes_are_ascii(bytes, count))
            ak::panic("assertion failed: the appended text is ASCII");
        out.append(bytes, count);
    }
    if (lowercase) {
        // Starts at old_size, so text that was in out before keeps its case.
        char* target = out.data() + old_size;
        for (std::size_t i = 0; i < count; ++i)
            target[i] = ascii_lowercase(target[i]);
    }
}

// Copies ASCII runs whole and decodes what lies between them one code point at a time. Malformed
// input thus comes out as an encoded U+FFFD.
void InputView::append_utf8(ak::String& out) const
{
    for (std::size_t at = 0; at < m_length;) {
        auto const run_end = skip_ascii(at, [](char) { return false; });
        append_ascii(out, at, run_end);
        at = run_end;
        if (at < m_length) {
            auto const decoded = decode_at(at);
            ak::append_utf8(out, decoded.code_point);
            at += decoded.units;
        }
    }
}

std::optional<ak::String> InputView::to_ascii() const
{
    if (!is_ascii())
        return std::nullopt;
    ak::String out;
    append_ascii(out, 0, m_length);
    return out;
}

ak::Vector<char16_t> InputView::to_utf16() const
{
    ak::Vector<char16_t> out;
    // Enough for the result in all three forms: no sequence takes more units in UTF-16 than it
    // had, as four UTF-8 bytes become two units.
    out.reserve(m_length);
    for (std::size_t at = 0; at < m_length;) {
        auto const decoded = decode_at(at);
        at += decoded.units;
        push_utf16(out, decoded.code_point);
    }
    return out;
}

InputView InputView::trimmed() const
{
    // Trimmed code points are single units in every form.
    auto const unit_at = [this](std::size_t at) -> char32_t {
        return m_encoding == InputEncoding::Utf16 ? static_cast<char16_t const*>(m_data)[at] : static_cast<std::uint8_t const*>(m_data)[at];
    };
    std::size_t start = 0;
    std::size_t end = m_length;
    while (start < end && unit_at(start) <= 0x20)
        ++start;
    // The test against start stops this loop when the text is nothing but trimmed characters,
    // which gives an empty view.
    while (end > start && unit_at(end - 1) <= 0x20)
        --end;
    return substring(start, end);
}

InputView strip_tab_and_newline(InputView view, ak::Vector<char16_t>& storage)
{
    auto const is_tab_or_newline = [](char c) { return c == '\t' || c == '\n' || c == '\r'; };
    // Nearly every input has none: one pass without branches tells.
    bool found = false;
    if (view.encoding() == InputEncoding::Utf16) {
        auto const* units = static_cast<char16_t const*>(view.data());
        for (std::size_t i = 0; i < view.length(); ++i)
            found |= units[i] == '\t' || units[i] == '\n' || units[i] == '\r';
    } else {
        found = bytes_hold_tab_or_newline(static_cast<char const*>(view.data()), view.length());
    }
    if (!found)
        return view;
    // The view must not itself point into storage, which is emptied here before the view is read.
    storage.clear();
    storage.reserve(view.length());
    for (std::size_t at = 0; at < view.length();) {
        auto const decoded = view.decode_at(at);
        at += decoded.units;
        auto const c = decoded.code_point;
        if (c >= 0x80 || !is_tab_or_newline(static_cast<char>(c)))
            push_utf16(storage, c);
    }
    // The result stays valid as long as storage lives and is not changed.
    return InputView::utf16({storage.data(), storage.size()});
}

}
