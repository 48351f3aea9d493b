#pragma once

#include <AK/Span.h>
#include <AK/StringView.h>
#include <AK/Types.h>

namespace AK {

// UTF-8 text read code point by code point. Reading is lenient: a byte that
// starts no sequence, or a sequence cut short, reads as U+FFFD and reading
// resumes at the next byte; a complete sequence above U+10FFFF reads as
// U+FFFD as a whole; overlong forms and encoded surrogates read as their
// value.
class Utf8View {
public:
    static constexpr u32 replacement_character = 0xfffd;

    Utf8View() = default;
    explicit Utf8View(StringView text)
        : m_text(text)
    {
    }

    enum class AllowSurrogates : u8 {
        No,
        Yes,
    };

    // Whether the text is valid UTF-8; valid_bytes receives the offset of the
    // first invalid sequence (the whole length when valid).
    bool validate(size_t& valid_bytes, AllowSurrogates = AllowSurrogates::Yes) const;
    bool validate(AllowSurrogates allow_surrogates = AllowSurrogates::Yes) const
    {
        size_t valid_bytes;
        return validate(valid_bytes, allow_surrogates);
    }

    // The number of code points; invalid text counts one per lead byte's
    // announced sequence, or per stray byte.
    size_t length() const;

    StringView as_string() const { return m_text; }
    size_t byte_length() const { return m_text.length(); }
    bool is_empty() const { return m_text.is_empty(); }

    // Decodes the code point that starts at offset and moves offset past it.
    static u32 decode_at(StringView text, size_t& offset);

    class Iterator {
    public:
        Iterator(StringView text, size_t offset)
            : m_text(text)
            , m_offset(offset)
        {
            decode();
        }

        u32 operator*() const { return m_code_point; }
        Iterator& operator++()
        {
            m_offset = m_next_offset;
            decode();
            return *this;
        }
        bool operator==(Iterator const& other) const { return m_offset == other.m_offset; }
        bool done() const { return m_offset >= m_text.length(); }

    private:
        void decode()
        {
            m_next_offset = m_offset;
            if (!done())
                m_code_point = decode_at(m_text, m_next_offset);
        }

        StringView m_text;
        size_t m_offset{0};
        size_t m_next_offset{0};
        u32 m_code_point{0};
    };

    Iterator begin() const { return {m_text, 0}; }
    Iterator end() const { return {m_text, m_text.length()}; }

private:
    StringView m_text;
};

}

namespace Unicode {

// Writes the UTF-8 form of a code point (surrogates as three bytes like any
// other) into bytes at index and moves index past it. Returns the number of
// bytes written, or -1 without writing for a code point above U+10FFFF.
int append_code_point_utf8(AK::u32 code_point, AK::Bytes bytes, size_t& index);

}

using AK::Utf8View;
