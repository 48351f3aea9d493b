#pragma once

// Text in one of three storage forms, read as code points without converting
// it first. Offsets are unit offsets: bytes for UTF-8 and Latin-1, 16-bit
// units for UTF-16.

#include <AK/SecondHalf/Allocator.h>
#include <AK/SecondHalf/Panic.h>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace url {

enum class InputEncoding : std::uint8_t {
    Utf8 = 0,
    Latin1 = 1,
    Utf16 = 2,
};

// The code point at an offset and the number of units it took.
struct DecodedCodePoint {
    char32_t code_point;
    std::uint32_t units;
};

// Ill-formed text never stops a scan: an ill-formed UTF-8 sequence (an
// encoded surrogate among them) and an unpaired UTF-16 surrogate each read
// as U+FFFD.
inline constexpr char32_t replacement_character = 0xFFFD;

class InputView {
public:
    InputView() = default;
    InputView(InputEncoding encoding, void const* data, std::size_t length)
        : m_data(data)
        , m_length(length)
        , m_encoding(encoding)
    {
        if (!data && length != 0)
            ak::panic("a non-empty slice from a null pointer");
    }
    InputView(std::string_view utf8)
        : InputView(InputEncoding::Utf8, utf8.data(), utf8.size())
    {
    }
    static InputView latin1(std::string_view bytes) { return {InputEncoding::Latin1, bytes.data(), bytes.size()}; }
    static InputView utf16(std::u16string_view units) { return {InputEncoding::Utf16, units.data(), units.size()}; }

    InputEncoding encoding() const { return m_encoding; }
    void const* data() const { return m_data; }
    std::size_t length() const { return m_length; }
    bool is_empty() const { return m_length == 0; }

    // offset must be below the length.
    DecodedCodePoint decode_at(std::size_t offset) const
    {
        if (m_encoding == InputEncoding::Utf16) {
            char32_t const unit = static_cast<char16_t const*>(m_data)[offset];
            if (unit < 0xD800 || unit > 0xDFFF)
                return {unit, 1};
        } else {
            char32_t const byte = static_cast<std::uint8_t const*>(m_data)[offset];
            if (byte < 0x80 || m_encoding == InputEncoding::Latin1)
                return {byte, 1};
        }
        return decode_sequence_at(offset);
    }
    // The code point at offset, or none at the end.
    std::optional<char32_t> code_point_at(std::size_t offset) const
    {
        if (offset >= m_length)
            return std::nullopt;
        return decode_at(offset).code_point;
    }
    InputView substring(std::size_t start, std::size_t end) const;
    InputView substring(std::size_t start) const { return substring(start, m_length); }

    bool starts_with(std::string_view ascii) const;
    // Offset of the first occurrence of an ASCII code point, or none.
    std::optional<std::size_t> find(char ascii) const;
    bool is_ascii() const;

    // The offset where the first code point that is not ASCII or matches
    // stop begins, scanning in tight loops per storage form.
    template<typename Stop>
    std::size_t skip_ascii(std::size_t offset, Stop stop) const
    {
        switch (m_encoding) {
        case InputEncoding::Utf8:
        case InputEncoding::Latin1: {
            auto const* bytes = static_cast<std::uint8_t const*>(m_data);
            while (offset < m_length && bytes[offset] < 0x80 && !stop(static_cast<char>(bytes[offset])))
                ++offset;
            return offset;
        }
        case InputEncoding::Utf16: {
            auto const* units = static_cast<char16_t const*>(m_data);
            while (offset < m_length && units[offset] < 0x80 && !stop(static_cast<char>(units[offset])))
                ++offset;
            return offset;
        }
        }
        return offset;
    }

    // Offset of the first ASCII code point from start on that matches, or
    // the length.
    template<typename Match>
    std::size_t find_ascii_from(std::size_t start, Match match) const
    {
        for (std::size_t at = skip_ascii(start, match); at < m_length; at = skip_ascii(at, match)) {
            auto const decoded = decode_at(at);
            if (decoded.code_point < 0x80 && match(static_cast<char>(decoded.code_point)))
                return at;
            at += decoded.units;
        }
        return m_length;
    }

    // Offset of the first ASCII code point that matches, or none.
    template<typename Match>
    std::optional<std::size_t> find_ascii(Match match) const
    {
        auto const at = find_ascii_from(0, match);
        if (at == m_length)
            return std::nullopt;
        return at;
    }

    // Appends an ASCII range; a code point beyond ASCII in it stops the
    // process.
    void append_ascii(ak::String& out, std::size_t start, std::size_t end, bool lowercase = false) const;
    // Appends the text as UTF-8.
    void append_utf8(ak::String& out) const;
    std::optional<ak::String> to_ascii() const;
    ak::Vector<char16_t> to_utf16() const;

    // Removes leading and trailing code points U+0000 to U+0020.
    InputView trimmed() const;

private:
    // A UTF-8 sequence beyond ASCII or a UTF-16 surrogate.
    DecodedCodePoint decode_sequence_at(std::size_t offset) const;

    void const* m_data{nullptr};
    std::size_t m_length{0};
    InputEncoding m_encoding{InputEncoding::Utf8};
};

// Removes TAB, LF and CR: when the view holds any, the result is a UTF-16
// copy without them kept in storage, otherwise the view itself.
InputView strip_tab_and_newline(InputView, ak::Vector<char16_t>& storage);

inline bool is_ascii_alpha(char32_t c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
inline bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_alphanumeric(char32_t c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
// The value of a hexadecimal digit in either case; -1 for any other code point.
inline int ascii_hex_digit_value(char32_t c)
{
    if (is_ascii_digit(c))
        return static_cast<int>(c - '0');
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f')
        return static_cast<int>((c | 0x20) - 'a' + 10);
    return -1;
}
inline char ascii_lowercase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c; }

}
