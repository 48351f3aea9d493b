#pragma once

#include <AK/Types.h>
#include <cstring>

namespace AK {

// A non-owning view of bytes: pointer and length.
class StringView {
public:
    constexpr StringView() = default;
    constexpr StringView(char const* characters, size_t length)
        : m_characters(characters)
        , m_length(length)
    {
    }
    StringView(unsigned char const* characters, size_t length)
        : m_characters(reinterpret_cast<char const*>(characters))
        , m_length(length)
    {
    }
    static StringView from_c_string(char const* characters)
    {
        if (!characters)
            return {};
        return { characters, __builtin_strlen(characters) };
    }

    constexpr char const* characters_without_null_termination() const { return m_characters; }
    u8 const* bytes() const { return reinterpret_cast<u8 const*>(m_characters); }
    constexpr size_t length() const { return m_length; }
    constexpr bool is_empty() const { return m_length == 0; }
    constexpr bool is_null() const { return m_characters == nullptr; }

    constexpr char const* begin() const { return m_characters; }
    constexpr char const* end() const { return m_characters + m_length; }

    constexpr char operator[](size_t index) const { return m_characters[index]; }

    bool operator==(StringView other) const
    {
        if (m_length != other.m_length)
            return false;
        return m_length == 0 || std::memcmp(m_characters, other.m_characters, m_length) == 0;
    }

    bool starts_with(StringView prefix) const
    {
        return prefix.m_length <= m_length && StringView { m_characters, prefix.m_length } == prefix;
    }

    constexpr StringView substring_view(size_t start, size_t length) const
    {
        return { m_characters + start, length };
    }
    constexpr StringView substring_view(size_t start) const
    {
        return { m_characters + start, m_length - start };
    }

private:
    char const* m_characters { nullptr };
    size_t m_length { 0 };
};

}

using AK::StringView;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wliteral-suffix"
constexpr AK::StringView operator""sv(char const* characters, size_t length)
{
    return { characters, length };
}
#pragma GCC diagnostic pop
