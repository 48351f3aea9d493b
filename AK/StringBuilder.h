#pragma once

#include <AK/ErrorOr.h>
#include <AK/Format.h>
#include <AK/Optional.h>
#include <AK/Platform.h>
#include <AK/Span.h>
#include <AK/StringView.h>
#include <AK/Try.h>
#include <AK/Types.h>

namespace AK {

class ByteString;
class String;

// The size of the header of a long string's storage block. A builder keeps
// this many bytes free at the front of its buffer so that a heap buffer can
// become a string's storage in place, without copying the text.
inline constexpr size_t string_data_header_size = 16;

// Collects text. Up to 256 bytes (header room included) stay inside the
// builder; beyond that the bytes live in a block of the thread's string heap.
class StringBuilder {
    AK_MAKE_NONCOPYABLE(StringBuilder);

public:
    static constexpr size_t inline_capacity = 256;

    StringBuilder();
    explicit StringBuilder(size_t initial_capacity);
    StringBuilder(StringBuilder&&);
    StringBuilder& operator=(StringBuilder&&);
    ~StringBuilder();

    // Makes room for a total of total_size bytes, header room included.
    void ensure_capacity(size_t total_size);

    ALWAYS_INLINE ErrorOr<void> try_append(StringView text)
    {
        // The common case fits: no growth, and no size arithmetic can overflow.
        if (text.length() <= capacity() - m_size) [[likely]] {
            append_unchecked(text);
            return {};
        }
        return try_append_with_growth(text);
    }
    ALWAYS_INLINE ErrorOr<void> try_append(char character)
    {
        if (m_size < capacity()) [[likely]] {
            data()[m_size++] = static_cast<u8>(character);
            return {};
        }
        return try_append_with_growth(character);
    }
    ErrorOr<void> try_append_repeated(char, size_t count);
    ErrorOr<void> try_append_json_escaped(StringView);
    // UTF-16 text in its two wide storage kinds: one byte per unit holding
    // Latin-1, and 16-bit units, whose unpaired surrogates are written as
    // three-byte sequences of their own.
    ErrorOr<void> try_append_latin1(ReadonlyBytes);
    ErrorOr<void> try_append_utf16(Span<u16 const>);

    ALWAYS_INLINE void append(StringView text)
    {
        if (text.length() <= capacity() - m_size) [[likely]]
            append_unchecked(text);
        else
            append_with_growth(text);
    }
    ALWAYS_INLINE void append(char character)
    {
        if (m_size < capacity()) [[likely]]
            data()[m_size++] = static_cast<u8>(character);
        else
            append_with_growth(character);
    }
    void append(char const* characters, size_t length);
    void append_json_escaped(StringView);
    // Code points above U+10FFFF become U+FFFD; surrogates are encoded as is.
    void append_code_point(u32);

    template<typename... Parameters>
    void append_formatted(FormatStringArgument fmtstr, Parameters const&... parameters)
    {
        VariadicFormatParams<Parameters...> variadic_format_params { parameters... };
        MUST(vformat(*this, fmtstr.view, variadic_format_params));
    }

    size_t length() const { return m_size - string_data_header_size; }
    bool is_empty() const { return m_size == string_data_header_size; }
    size_t capacity() const { return m_is_inline ? inline_capacity : m_outline.capacity; }
    StringView string_view() const;
    bool is_inline() const { return m_is_inline; }

    // A builder on the heap hands its buffer to the string without a copy and
    // is left empty and usable.
    ErrorOr<String> to_string();
    String to_string_without_validation();
    ByteString to_byte_string() const;

    // Frees a heap block and returns to the empty inline state.
    void clear();

    // The heap block with the header room at its front, for a string to adopt.
    struct HeapBuffer {
        u8* data;
        size_t size;
        size_t capacity;
    };
    // Hands over the heap block, if any; the builder is then empty and inline.
    Optional<HeapBuffer> release_heap_buffer();

private:
    u8* data() { return m_is_inline ? m_inline : m_outline.data; }
    u8 const* data() const { return m_is_inline ? m_inline : m_outline.data; }

    ALWAYS_INLINE void append_unchecked(StringView text)
    {
        if (!text.is_empty())
            __builtin_memcpy(data() + m_size, text.characters_without_null_termination(), text.length());
        m_size += text.length();
    }
    ErrorOr<void> try_append_with_growth(StringView);
    ErrorOr<void> try_append_with_growth(char);
    void append_with_growth(StringView);
    void append_with_growth(char);

    ErrorOr<void> will_append(size_t count);
    ErrorOr<void> try_resize(size_t new_size);
    ErrorOr<void> try_reallocate(size_t new_capacity);
    size_t growth_base() const;
    void reset_to_empty_inline();
    void take_storage_of(StringBuilder&);

    struct Outline {
        u8* data;
        size_t capacity;
    };
    union {
        u8 m_inline[inline_capacity];
        Outline m_outline;
    };
    size_t m_size { 0 };
    bool m_is_inline { true };
};

}

using AK::StringBuilder;
