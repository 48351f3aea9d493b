/*
 * Reads UTF-8, Latin-1 and UTF-16 text through one view as code points. Lengths and offsets count
 * the units of the form, bytes or 16-bit units, and a loop moves on by the units that decode_at
 * reports. Malformed input does not fail but reads as U+FFFD, so conversions yield well-formed
 * text. ASCII takes one unit in each form, which lets prefix tests, trimming and ASCII runs work
 * on units without decoding sequences.
 */
#include <AK/SecondHalf/Panic.h>
#include <AK/SecondHalf/Utf8.h>
#include <LibURL/url/input.h>

namespace url {

namespace {

// Continuation bytes have the bits 10 on top and carry six bits of the code point below.
bool is_continuation(std::uint8_t byte) { return (byte & 0xC0) == 0x80; }

// Reads one sequence leniently: what is not a well-formed sequence reads as
// U+FFFD over its maximal prefix of a well-formed one (at least one byte),
// and an encoded surrogate, well formed in shape, over all three bytes.
DecodedCodePoint decode_utf8_at(std::uint8_t const* bytes, std::size_t length, std::size_t offset)
{
    // The offset must lie inside the text; this read has no check of its own.
    auto const lead = bytes[offset];
    if (lead < 0x80)
        return {lead, 1};
    std::uint32_t count;
    char32_t code_point;
    // Some leads narrow the second byte: E0 and F0 raise its lower bound to shut out overlong
    // forms, and F4 lowers the upper one to stay within U+10FFFF.
    std::uint8_t second_low = 0x80;
    std::uint8_t second_high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        count = 2;
        code_point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        count = 3;
        code_point = lead & 0x0F;
        if (lead == 0xE0)
            second_low = 0xA0;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        count = 4;
        code_point = lead & 0x07;
        if (lead == 0xF0)
            second_low = 0x90;
        if (lead == 0xF4)
            second_high = 0x8F;
    } else {
        // Stray continuation bytes, C0, C1 and F5 upwards cannot start a sequence, so one byte is
        // consumed.
        return {replacement_character, 1};
    }
    std::uint32_t used = 1;
    // E2 82 AC builds 0x2, 0x82, then 0x20AC. If a byte does not fit, only those before it are
    // consumed: E2 82 followed by "a" gives U+FFFD over two bytes, and "a" is read next.
    for (; used < count; ++used) {
        if (offset + used >= length)
            return {replacement_character, used};
        auto const byte = bytes[offset + used];
        if (used == 1 ? (byte < second_low || byte > second_high) : !is_continuation(byte))
            return {replacement_character, used};
        code_point = code_point << 6 | (byte & 0x3F);
    }
    // For example, ED A0 80 decodes to 0xD800, which is no character by itself.
    if (code_point >= 0xD800 && code_point <= 0xDFFF)
        return {replacement_character, count};
    return {code_point, count};
}

// A high and a low surrogate combine: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. An
// unpaired one reads as U+FFFD over one unit, so the unit after it is still read in its own right.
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

// The reverse of the pairing above: 0x1F600 less 0x10000 is 0xF600, whose upper bits give D83D and
// whose low ten bits give DE00.
void push_utf16(ak::Vector<char16_t>& out, char32_t code_point)
{
    if (code_point < 0x10000) {
        out.push_back(static_cast<char16_t>(code_point));
        return;
    }
    out.push_back(static_cast<char16_t>(0xD800 + ((code_point - 0x10000) >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + ((code_point - 0x10000) & 0x3FF)));
}

}

// Setting bit 0x20 folds uppercase onto lowercase. The neighbours stay out: "@" becomes "`", just
// below "a", and "[" becomes "{", just above "z".
bool is_ascii_alpha(char32_t c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_ascii_hex_digit(char32_t c) { return is_ascii_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
bool is_ascii_alphanumeric(char32_t c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
// The range test is needed here, since setting the bit blindly would turn "@" into "`".
char ascii_lowercase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c; }

DecodedCodePoint InputView::decode_at(std::size_t offset) const
{
    switch (m_encoding) {
    case InputEncoding::Utf8:
        return decode_utf8_at(static_cast<std::uint8_t const*>(m_data), m_length, offset);
    case InputEncoding::Latin1:
        // A Latin-1 byte's value is its code point.
        return {static_cast<std::uint8_t const*>(m_data)[offset], 1};
    case InputEncoding::Utf16:
        return decode_utf16_at(static_cast<char16_t const*>(m_data), m_length, offset);
    }
    ak::panic("unknown input encoding");
}

// Nullopt marks the end of the text, so a caller can look ahead without testing the length first.
std::optional<char32_t> InputView::code_point_at(std::size_t offset) const
{
    if (offset >= m_length)
        return std::nullopt;
    return decode_at(offset).code_point;
}

InputView InputView::substring(std::size_t start, std::size_t end) const
{
    if (start > end || end > m_length)
        ak::panic("assertion failed: start <= end && end <= length");
    // The data pointer is untyped, so the start is scaled to bytes by hand: unit 3 of UTF-16 text
    // lies 6 bytes in. The result borrows the same memory.
    auto const unit_size = m_encoding == InputEncoding::Utf16 ? 2 : 1;
    return {m_encoding, static_cast<char const*>(m_data) + start * unit_size, end - start};
}

bool InputView::starts_with(std::string_view ascii) const
{
    if (m_length < ascii.size())
        return false;
    for (std::size_t i = 0; i < ascii.size(); ++i) {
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
    // The predicate never asks to stop, so the scan ends only at a non-ASCII unit or at the end of
    // the text.
    return skip_ascii(0, [](char) { return false; }) == m_length;
}

std::size_t InputView::code_point_count() const
{
    // Each malformed stretch counts as the one U+FFFD it reads as.
    std::size_t count = 0;
    for (std::size_t at = 0; at < m_length; at += decode_at(at).units)
        ++count;
    return count;
}

void InputView::append_ascii(ak::String& out, std::size_t start, std::size_t end, bool lowercase) const
{
    // Without this check the cast to char below would silently cut larger code points down to one
    // byte.
    if (skip_ascii(start, [](char) { return false; }) < end)
        ak::panic("assertion failed: the appended text is ASCII");
    out.reserve(out.size() + (end - start));
    for (std::size_t at = start; at < end; ++at) {
        auto const c = static_cast<char>(decode_at(at).code_point);
        out += lowercase ? ascii_lowercase(c) : c;
    }
}

void InputView::append_utf8(ak::String& out) const
{
    // Alternates between copying an ASCII run, possibly empty, and decoding one other code point,
    // so each round moves forward. The Latin-1 byte E9 comes out as C3 A9.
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
    // Enough for the whole result, since no form needs more UTF-16 units than it has units itself:
    // four UTF-8 bytes become two.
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
    // In UTF-8 the bytes of longer sequences are 0x80 or above, so comparing single bytes, even
    // from the end, cannot cut one. Text of nothing but such characters gives an empty view.
    while (start < end && unit_at(start) <= 0x20)
        ++start;
    while (end > start && unit_at(end - 1) <= 0x20)
        --end;
    return substring(start, end);
}

InputView strip_tab_and_newline(InputView view, ak::Vector<char16_t>& storage)
{
    auto const is_tab_or_newline = [](char c) { return c == '\t' || c == '\n' || c == '\r'; };
    // Text without these characters comes back as it is, in its own form and with storage
    // untouched.
    if (!view.find_ascii(is_tab_or_newline))
        return view;
    storage.clear();
    storage.reserve(view.length());
    for (std::size_t at = 0; at < view.length();) {
        auto const decoded = view.decode_at(at);
        at += decoded.units;
        auto const c = decoded.code_point;
        // The test for 0x80 comes first because the cast keeps only the low byte: U+010A would
        // otherwise pass for a newline and be dropped.
        if (c >= 0x80 || !is_tab_or_newline(static_cast<char>(c)))
            push_utf16(storage, c);
    }
    // This view borrows storage, which must outlive it unchanged. It is UTF-16 whatever the input
    // was, so offsets into the input do not carry over.
    return InputView::utf16({storage.data(), storage.size()});
}

}
