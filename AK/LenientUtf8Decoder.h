#pragma once

#include <AK/Span.h>
#include <AK/Types.h>

namespace AK {

// UTF-8 read the way the web reads it: each maximal subpart of an ill-formed
// sequence (the longest prefix that a well-formed sequence could start with,
// at least one byte) becomes one U+FFFD. Unlike Utf8View it refuses overlong
// forms and, unless allowed, encoded surrogates. A sequence cut at the end of
// one call is completed by the next, so text can arrive in pieces.
class LenientUtf8Decoder {
public:
    static constexpr u32 replacement_character = 0xfffd;

    enum class AllowSurrogates : u8 {
        No,
        Yes,
    };

    explicit LenientUtf8Decoder(AllowSurrogates allow_surrogates = AllowSurrogates::No)
        : m_allow_surrogates(allow_surrogates)
    {
    }

    // Calls emit(code_point, replaced) for every code point the bytes complete,
    // in order; replaced tells a U+FFFD that stands for ill-formed input. With
    // last, a sequence left incomplete at the end becomes U+FFFD and the
    // decoder starts afresh.
    template<typename Emit>
    void decode(ReadonlyBytes bytes, bool last, Emit&& emit)
    {
        for (size_t offset = 0; offset < bytes.size();) {
            u8 const byte = bytes[offset];
            if (m_bytes_needed == 0 && byte < 0x80) {
                emit(static_cast<u32>(byte), false);
                ++offset;
                continue;
            }
            if (consume(byte, emit))
                ++offset;
        }
        if (last)
            finish(emit);
    }

    // Ends the text: a sequence left incomplete becomes U+FFFD.
    template<typename Emit>
    void finish(Emit&& emit)
    {
        if (m_bytes_needed != 0) {
            reset();
            emit(replacement_character, true);
        }
    }

    bool has_incomplete_sequence() const { return m_bytes_needed != 0; }
    void reset()
    {
        m_code_point = 0;
        m_bytes_needed = 0;
        m_bytes_seen = 0;
        m_lower_boundary = 0x80;
        m_upper_boundary = 0xbf;
    }

private:
    // Takes one byte; false when the byte ended an ill-formed sequence
    // without being part of it, so that it must be read again.
    template<typename Emit>
    bool consume(u8 byte, Emit& emit)
    {
        if (m_bytes_needed == 0) {
            start_sequence(byte, emit);
            return true;
        }
        if (byte < m_lower_boundary || byte > m_upper_boundary) {
            reset();
            emit(replacement_character, true);
            return false;
        }
        m_lower_boundary = 0x80;
        m_upper_boundary = 0xbf;
        m_code_point = (m_code_point << 6) | (byte & 0x3f);
        if (++m_bytes_seen == m_bytes_needed) {
            u32 const code_point = m_code_point;
            reset();
            emit(code_point, false);
        }
        return true;
    }

    template<typename Emit>
    void start_sequence(u8 byte, Emit& emit)
    {
        if (byte >= 0xc2 && byte <= 0xdf) {
            m_bytes_needed = 1;
            m_code_point = byte & 0x1f;
        } else if (byte >= 0xe0 && byte <= 0xef) {
            if (byte == 0xe0)
                m_lower_boundary = 0xa0;
            else if (byte == 0xed && m_allow_surrogates == AllowSurrogates::No)
                m_upper_boundary = 0x9f;
            m_bytes_needed = 2;
            m_code_point = byte & 0xf;
        } else if (byte >= 0xf0 && byte <= 0xf4) {
            if (byte == 0xf0)
                m_lower_boundary = 0x90;
            else if (byte == 0xf4)
                m_upper_boundary = 0x8f;
            m_bytes_needed = 3;
            m_code_point = byte & 0x7;
        } else {
            emit(replacement_character, true);
        }
    }

    u32 m_code_point{0};
    u8 m_bytes_needed{0};
    u8 m_bytes_seen{0};
    u8 m_lower_boundary{0x80};
    u8 m_upper_boundary{0xbf};
    AllowSurrogates m_allow_surrogates;
};

}

using AK::LenientUtf8Decoder;
