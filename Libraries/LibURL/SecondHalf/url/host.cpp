/*
 * Turns the host text of a URL into its serialized form and tells which kind of host it is.
 * parse_host picks the path: bracketed text goes through parse_ipv6 and serialize_ipv6, opaque
 * hosts are checked and percent-encoded, and the rest goes to parse_domain, which may find that
 * the domain is an IPv4 address and write that instead. Results are appended to the caller's
 * string, and a failing path writes nothing or cuts the string back to its old length. The
 * character checks share one 128-entry table built at compile time.
 */
#include <AK/SecondHalf/Panic.h>
#include <LibTextCodec/FFI/TextCodec.h>
#include <LibURL/SecondHalf/url/host.h>
#include <LibURL/SecondHalf/url/percent_encoding.h>
#include <LibUnicode/SecondHalf/unicode.h>
#include <array>

namespace url {

namespace {

    // The length is given because the text begins with a NUL: a view made from the bare literal
    // would stop there and be empty.
    constexpr std::string_view forbidden_host_characters{"\0\t\n\r #/:<>?@[\\]^|", 17};

    // Bit 0: a forbidden host code point; bit 1: a forbidden domain code point.
    constexpr std::array<std::uint8_t, 128> forbidden_characters = [] {
        std::array<std::uint8_t, 128> table{};
        // 3 sets both bits, so whatever is forbidden in a host is also forbidden in a domain. The
        // lines below set bit 1 alone, which is why "%" may stand in an opaque host but not in a
        // finished domain.
        for (char c : forbidden_host_characters)
            table[static_cast<unsigned char>(c)] = 3;
        for (unsigned c = 0; c <= 0x1F; ++c)
            table[c] |= 2;
        table['%'] |= 2;
        table[0x7F] |= 2;
        return table;
    }();

    // The range test must come first, as the table has 128 entries. Code points beyond ASCII are
    // not forbidden by either check.
    bool is_forbidden_host_code_point(char32_t c) { return c < 0x80 && forbidden_characters[c] & 1; }
    bool is_forbidden_domain_code_point(char32_t c) { return c < 0x80 && forbidden_characters[c] & 2; }

    // Reads the character as a hexadecimal digit and then drops values outside the radix: "9"
    // gives 9 in radix 10 but -1 in radix 8. A non-digit is -1 already and passes through.
    int digit_value(char c, unsigned radix)
    {
        auto const value = ascii_hex_digit_value(static_cast<unsigned char>(c));
        return value < static_cast<int>(radix) ? value : -1;
    }

    // One part of an IPv4 address in its radix; none when it is empty, holds
    // a character outside the radix or does not fit 32 bits.
    std::optional<std::uint64_t> parse_ipv4_number(std::string_view part)
    {
        if (part.empty())
            return std::nullopt;
        unsigned radix = 10;
        // Setting bit 0x20 lets "X" match as well as "x". A bare "0x" leaves an empty part after
        // the prefix is removed, the loop below does not run, and the value is 0.
        if (part.size() >= 2 && part[0] == '0' && (part[1] | 0x20) == 'x') {
            radix = 16;
            part.remove_prefix(2);
        } else if (part.size() >= 2 && part[0] == '0') {
            // A lone "0" is too short to get here and reads as decimal zero. "010" becomes octal
            // 8, and "08" fails because 8 is no octal digit.
            radix = 8;
            part.remove_prefix(1);
        }
        std::uint64_t value = 0;
        for (auto c : part) {
            auto const digit = digit_value(c, radix);
            if (digit < 0)
                return std::nullopt;
            value = value * radix + static_cast<unsigned>(digit);
            // Tested after each digit, so value is below 2^32 before the next multiplication and
            // the 64-bit sum cannot overflow, however long the part is.
            if (value > 0xFFFFFFFF)
                return std::nullopt;
        }
        return value;
    }

    // Decides whether parse_domain must treat the domain as an IPv4 address, by looking at the
    // last label alone, with one trailing dot ignored. The label need not be a valid number:
    // "a.09" counts, and parse_ipv4 then fails on it, so the host is refused rather than kept as a
    // domain.
    bool ends_in_a_number(std::string_view domain)
    {
        if (domain.ends_with('.')) {
            domain.remove_suffix(1);
            if (domain.empty())
                return false;
        }
        auto const dot = domain.rfind('.');
        auto const last = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
        if (last.empty())
            return false;
        bool all_digits = true;
        for (auto c : last)
            all_digits = all_digits && c >= '0' && c <= '9';
        if (all_digits)
            return true;
        // A lowercase "x" is enough here, since parse_domain hands over a domain that has been
        // lowercased. "0x" with nothing after it counts as a number too.
        if (last.size() < 2 || last[0] != '0' || last[1] != 'x')
            return false;
        for (auto c : last.substr(2)) {
            if (digit_value(c, 16) < 0)
                return false;
        }
        return true;
    }

    // The whole input is checked before anything is written, so a forbidden code point in the
    // middle leaves out untouched.
    std::optional<HostKind> parse_opaque_host(InputView input, ak::String& out)
    {
        for (std::size_t at = 0; at < input.length();) {
            auto const decoded = input.decode_at(at);
            if (is_forbidden_host_code_point(decoded.code_point))
                return std::nullopt;
            at += decoded.units;
        }
        utf8_percent_encode(input, PercentEncodeSet::C0Control, false, out);
        return HostKind::Opaque;
    }

    // Callback for the text decoder. context is the vector given to textcodec_decode_to_utf16, and
    // adding at its end keeps the order when the output comes in several pieces.
    void append_utf16_units(void* context, uint16_t const* units, size_t count)
    {
        auto& text = *static_cast<ak::Vector<char16_t>*>(context);
        text.insert(text.end(), units, units + count);
    }

    // The domain after percent-decoding, as UTF-16 with malformed UTF-8
    // replaced.
    ak::Vector<char16_t> percent_decoded_domain(InputView input)
    {
        auto const bytes = percent_decode_view(input);
        ak::Vector<char16_t> decoded;
        static constexpr char label[] = "utf-8";
        // The label's size counts its terminating NUL, which is not part of the name, hence the
        // minus one.
        if (!textcodec_decode_to_utf16(label, sizeof(label) - 1, reinterpret_cast<uint8_t const*>(bytes.data()), bytes.size(), &decoded, append_utf16_units))
            ak::panic("assertion failed: the text codec knows UTF-8");
        return decoded;
    }

    // Appends the domain lowercased when its bytes are ASCII with no forbidden
    // domain code point ("%" among them), which is most of them: one pass.
    bool append_plain_ascii_domain(InputView input, ak::String& out)
    {
        // The append below copies raw bytes, which would be wrong for 16-bit units, so UTF-16
        // input takes the longer way in parse_domain.
        if (input.encoding() == InputEncoding::Utf16)
            return false;
        auto const out_length = out.size();
        out.append(static_cast<char const*>(input.data()), input.length());
        unsigned seen = 0;
        unsigned flags = 0;
        for (auto it = out.begin() + static_cast<std::ptrdiff_t>(out_length); it != out.end(); ++it) {
            auto const c = static_cast<unsigned char>(*it);
            seen |= c;
            // The mask keeps a byte of 0x80 or more inside the table. The flag it picks up then
            // means nothing, but seen has already recorded the high bit and the test below refuses
            // the text.
            flags |= forbidden_characters[c & 0x7F];
            *it = ascii_lowercase(*it);
        }
        if (seen < 0x80 && !(flags & 2))
            return true;
        // The text was appended before it was known to qualify. It is taken back so that
        // parse_domain can write its own version at the same place.
        out.resize(out_length);
        return false;
    }

    // Tries the one-pass ASCII route first. If that declines, the input is percent-decoded, mapped
    // to ASCII and checked for forbidden code points. Both routes leave the domain at the end of
    // out, from out_length on, where the IPv4 test reads it.
    std::optional<HostKind> parse_domain(InputView input, ak::String& out)
    {
        if (input.is_empty())
            return std::nullopt;
        auto const out_length = out.size();
        if (!append_plain_ascii_domain(input, out)) {
            ak::Vector<char16_t> decoded;
            // This tests whether an offset was found, not its value, so a "%" at offset 0 counts.
            if (input.find('%')) {
                decoded = percent_decoded_domain(input);
                // input now points into decoded, which is why decoded is declared outside this
                // block: it has to live until the conversion below is done.
                input = InputView::utf16({decoded.data(), decoded.size()});
            }
            if (input.is_ascii()) {
                input.append_ascii(out, 0, input.length(), true);
            } else {
                auto const units = input.to_utf16();
                auto const ascii = unicode::domain_to_ascii({reinterpret_cast<std::uint16_t const*>(units.data()), units.size()}, {.check_bidi = true, .check_joiners = true});
                if (!ascii)
                    return std::nullopt;
                out.append(reinterpret_cast<char const*>(ascii->data()), ascii->size());
            }
            std::string_view const result = std::string_view(out).substr(out_length);
            // The check comes after decoding and mapping, because "a%2Fb" shows its slash only
            // then. A domain that was mapped to nothing fails as well.
            bool forbidden = result.empty();
            for (auto c : result)
                forbidden = forbidden || is_forbidden_domain_code_point(static_cast<unsigned char>(c));
            if (forbidden) {
                out.resize(out_length);
                return std::nullopt;
            }
        }
        std::string_view const result = std::string_view(out).substr(out_length);
        if (!ends_in_a_number(result))
            return HostKind::Domain;
        // result is a view into out, so the address must be read before out is cut back.
        auto const address = parse_ipv4(result);
        out.resize(out_length);
        if (!address)
            return std::nullopt;
        serialize_ipv4(*address, out);
        return HostKind::Ipv4;
    }

}

// Accepts one to four parts, the last of which fills all the bytes that are left. "1.258" has the
// parts 1 and 258, and 1 * 2^24 + 258 is the address 1.0.1.2.
std::optional<std::uint32_t> parse_ipv4(std::string_view text)
{
    std::uint64_t parts[4];
    std::size_t count = 0;
    // One trailing dot is allowed. A text that is just "." keeps it, and its empty first part then
    // fails.
    if (text.ends_with('.') && text.size() > 1)
        text.remove_suffix(1);
    for (std::size_t start = 0;;) {
        auto const dot = text.find('.', start);
        auto const part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // Tested before the part is stored, so a fifth part fails instead of being written past
        // the end of parts.
        if (count == 4)
            return std::nullopt;
        auto const number = parse_ipv4_number(part);
        if (!number)
            return std::nullopt;
        parts[count++] = *number;
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    for (std::size_t i = 0; i + 1 < count; ++i) {
        if (parts[i] > 255)
            return std::nullopt;
    }
    // The last part covers 5 - count bytes: with four parts it must be below 2^8, with two below
    // 2^24, with one below 2^32. The shift by 32 needs the 64-bit one.
    if (parts[count - 1] >= std::uint64_t{1} << (8 * (5 - count)))
        return std::nullopt;
    std::uint64_t address = parts[count - 1];
    for (std::size_t i = 0; i + 1 < count; ++i)
        address += parts[i] << (8 * (3 - i));
    return static_cast<std::uint32_t>(address);
}

// Expects the text without its brackets. Pieces are stored from the front as they come, compress
// remembers where "::" stood, and the pieces after it are moved to the back at the end, which
// leaves zeros in the gap.
std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input)
{
    std::array<std::uint16_t, 8> address{};
    std::size_t piece_index = 0;
    std::optional<std::size_t> compress;
    std::size_t pointer = 0;
    // Gives -1 past the end, so looking ahead needs no bounds test. The cast to unsigned char
    // keeps a byte such as 0xFF from looking like that -1.
    auto const at = [&](std::size_t index) -> int { return index < input.size() ? static_cast<unsigned char>(input[index]) : -1; };
    if (at(pointer) == ':') {
        if (at(pointer + 1) != ':')
            return std::nullopt;
        pointer += 2;
        // "::" uses up one piece itself, which stays zero, so compress is the index of the piece
        // after it.
        compress = ++piece_index;
    }
    while (at(pointer) != -1) {
        if (piece_index == 8)
            return std::nullopt;
        // The colon after a piece is consumed together with that piece, so a colon found here is
        // the second one of "::". It may occur once.
        if (at(pointer) == ':') {
            if (compress)
                return std::nullopt;
            ++pointer;
            compress = ++piece_index;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        // Stops after four digits. A fifth is then neither a dot nor a colon and makes the parse
        // fail below.
        while (length < 4 && at(pointer) != -1 && digit_value(static_cast<char>(at(pointer)), 16) >= 0) {
            value = value * 16 + static_cast<unsigned>(digit_value(static_cast<char>(at(pointer)), 16));
            ++pointer;
            ++length;
        }
        if (at(pointer) == '.') {
            if (length == 0)
                return std::nullopt;
            // The digits were read as hexadecimal but belong to a dotted address, so the pointer
            // goes back to read them again as decimal.
            pointer -= length;
            // The dotted address fills two pieces, so index 6 is the last where it can start.
            if (piece_index > 6)
                return std::nullopt;
            std::size_t numbers_seen = 0;
            while (at(pointer) != -1) {
                std::optional<unsigned> ipv4_piece;
                if (numbers_seen > 0) {
                    if (at(pointer) == '.' && numbers_seen < 4)
                        ++pointer;
                    else
                        return std::nullopt;
                }
                if (at(pointer) == -1 || !is_ascii_digit(static_cast<char32_t>(at(pointer))))
                    return std::nullopt;
                while (at(pointer) != -1 && is_ascii_digit(static_cast<char32_t>(at(pointer)))) {
                    unsigned const number = static_cast<unsigned>(at(pointer) - '0');
                    if (!ipv4_piece)
                        ipv4_piece = number;
                    else if (*ipv4_piece == 0)
                        return std::nullopt;
                    else
                        ipv4_piece = *ipv4_piece * 10 + number;
                    if (*ipv4_piece > 255)
                        return std::nullopt;
                    ++pointer;
                }
                // Two numbers share a piece: 192 and then 168 give 192 * 0x100 + 168 = 0xC0A8. The
                // index moves on after the second and the fourth.
                address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4)
                    ++piece_index;
            }
            if (numbers_seen != 4)
                return std::nullopt;
            break;
        }
        if (at(pointer) == ':') {
            ++pointer;
            // A single colon at the end, as in "1:", is an error. In "1::" a second colon is still
            // there, and the next round reads it.
            if (at(pointer) == -1)
                return std::nullopt;
        } else if (at(pointer) != -1) {
            return std::nullopt;
        }
        address[piece_index++] = static_cast<std::uint16_t>(value);
    }
    if (compress) {
        // Swaps from the back. For "1::2", compress is 2 and piece_index 3, so one swap exchanges
        // pieces 2 and 7 and yields 1:0:0:0:0:0:0:2.
        auto swaps = piece_index - *compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[piece_index], address[*compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        return std::nullopt;
    }
    return address;
}

void serialize_ipv4(std::uint32_t address, ak::String& out)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        append_decimal(out, address >> shift & 0xFF);
        if (shift)
            out += '.';
    }
}

void serialize_ipv6(std::array<std::uint16_t, 8> const& pieces, ak::String& out)
{
    // 8 matches no index, so it means no compression. longest starts at 1 so that a single zero
    // piece is written as "0" and not as "::".
    std::size_t compress = 8;
    std::size_t longest = 1;
    for (std::size_t start = 0; start < 8;) {
        std::size_t end = start;
        while (end < 8 && pieces[end] == 0)
            ++end;
        // The strict comparison keeps the first of two runs of equal length.
        if (end - start > longest) {
            compress = start;
            longest = end - start;
        }
        start = end == start ? start + 1 : end;
    }
    static constexpr char hex_digits[] = "0123456789abcdef";
    for (std::size_t index = 0; index < 8; ++index) {
        if (index == compress) {
            // Further in, the piece before has already written one colon, so one more makes "::".
            // At index 0 both are missing.
            out += index == 0 ? "::" : ":";
            index += longest - 1;
            continue;
        }
        char digits[4];
        std::size_t count = 0;
        // Digits come out lowest first and are reversed when written. The test at the end of the
        // body makes a zero piece give one "0".
        for (auto value = pieces[index];; value = static_cast<std::uint16_t>(value >> 4)) {
            digits[count++] = hex_digits[value & 0xF];
            if (value < 16)
                break;
        }
        while (count)
            out += digits[--count];
        if (index != 7)
            out += ':';
    }
}

std::optional<HostKind> parse_host(InputView input, bool is_opaque, ak::String& out)
{
    if (input.starts_with("[")) {
        // The length test refuses a lone "[", which would otherwise have no room for a closing
        // bracket.
        if (input.length() < 2 || input.code_point_at(input.length() - 1) != U']')
            return std::nullopt;
        auto const inner = input.substring(1, input.length() - 1).to_ascii();
        if (!inner)
            return std::nullopt;
        auto const address = parse_ipv6(*inner);
        if (!address)
            return std::nullopt;
        out += '[';
        serialize_ipv6(*address, out);
        out += ']';
        return HostKind::Ipv6;
    }
    if (is_opaque)
        return parse_opaque_host(input, out);
    return parse_domain(input, out);
}

}
