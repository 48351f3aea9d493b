#pragma once

#include <AK/Assertions.h>
#include <AK/Checked.h>
#include <AK/Optional.h>
#include <AK/StringUtils.h>
#include <AK/Types.h>
#include <cstring>

namespace AK {

// Declared here without its default argument: Vector.h includes this header
// indirectly, so split_view names the inline capacity explicitly.
template<typename T, size_t inline_capacity>
class Vector;

class ByteString;
class StringBase;

// A non-owning view of bytes: pointer and length, no terminating NUL. Only a
// default-constructed view has a null pointer.
class StringView {
public:
    constexpr StringView() = default;

    constexpr StringView(char const* characters, size_t length)
        : m_characters(characters)
        , m_length(length)
    {
        VERIFY(characters != nullptr);
        if (!__builtin_is_constant_evaluated())
            VERIFY(!Checked<uintptr_t>::addition_would_overflow(reinterpret_cast<uintptr_t>(characters), length));
    }

    StringView(unsigned char const* characters, size_t length)
        : StringView(reinterpret_cast<char const*>(characters), length)
    {
    }

    // Views of the text of a string or byte string. The view of a short
    // string points into the string object itself, so it lives only as long
    // as that object stays in place. Defined with the string types.
    StringView(StringBase const&);
    StringView(ByteString const&);

    // A null pointer gives the default-constructed view.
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

    constexpr char operator[](size_t index) const
    {
        VERIFY(index < m_length);
        return m_characters[index];
    }

    bool operator==(StringView other) const
    {
        if (m_length != other.m_length)
            return false;
        return m_length == 0 || std::memcmp(m_characters, other.m_characters, m_length) == 0;
    }

    constexpr StringView substring_view(size_t start, size_t length) const
    {
        VERIFY(start <= m_length && length <= m_length - start);
        return { m_characters + start, length };
    }
    constexpr StringView substring_view(size_t start) const
    {
        VERIFY(start <= m_length);
        return { m_characters + start, m_length - start };
    }

    bool starts_with(char character) const { return !is_empty() && m_characters[0] == character; }
    bool ends_with(char character) const { return !is_empty() && m_characters[m_length - 1] == character; }
    bool starts_with(StringView needle, CaseSensitivity sensitivity = CaseSensitivity::CaseSensitive) const
    {
        return StringUtils::starts_with(*this, needle, sensitivity);
    }
    bool ends_with(StringView needle, CaseSensitivity sensitivity = CaseSensitivity::CaseSensitive) const
    {
        return StringUtils::ends_with(*this, needle, sensitivity);
    }

    bool contains(char character) const { return find(character).has_value(); }
    bool contains(StringView needle, CaseSensitivity = CaseSensitivity::CaseSensitive) const;

    Optional<size_t> find(char character, size_t start = 0) const;
    Optional<size_t> find(StringView needle, size_t start = 0) const { return StringUtils::find(*this, needle, start); }
    Optional<size_t> find_last(char character) const;
    Optional<size_t> find_last(StringView needle) const { return StringUtils::find_last(*this, needle); }
    Optional<size_t> find_any_of(StringView characters, SearchDirection direction = SearchDirection::Forward) const
    {
        return StringUtils::find_any_of(*this, characters, direction);
    }

    StringView trim(StringView characters, TrimMode mode = TrimMode::Both) const { return StringUtils::trim(*this, characters, mode); }
    StringView trim_whitespace(TrimMode mode = TrimMode::Both) const { return StringUtils::trim_whitespace(*this, mode); }

    Vector<StringView, 0> split_view(char separator, SplitBehavior = SplitBehavior::Nothing) const;
    Vector<StringView, 0> split_view(StringView separator, SplitBehavior = SplitBehavior::Nothing) const;

    bool is_ascii() const;

    // Copies what fits of the view and a NUL into the buffer; true when the
    // whole view fitted.
    bool copy_to_buffer(char* buffer, size_t buffer_size) const;

    ByteString to_byte_string() const;

private:
    char const* m_characters { nullptr };
    size_t m_length { 0 };
};

// A predicate for the lexer: true for any byte of the given set.
constexpr auto is_any_of(StringView characters)
{
    return [characters](char character) {
        for (char candidate : characters) {
            if (candidate == character)
                return true;
        }
        return false;
    };
}

}

using AK::is_any_of;
using AK::StringView;

#pragma GCC diagnostic push
#if defined(__clang__)
#    pragma GCC diagnostic ignored "-Wuser-defined-literals"
#else
#    pragma GCC diagnostic ignored "-Wliteral-suffix"
#endif
constexpr AK::StringView operator""sv(char const* characters, size_t length)
{
    return { characters, length };
}
#pragma GCC diagnostic pop
