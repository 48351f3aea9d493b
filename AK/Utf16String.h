#pragma once

#include <AK/Span.h>
#include <AK/StdLibExtras.h>
#include <AK/StringView.h>
#include <AK/Traits.h>
#include <AK/Types.h>
#include <AK/Utf16StringData.h>
#include <AK/Utf16View.h>

namespace AK {

// Immutable UTF-16 text in one 64-bit word. With bit 0 set the word holds up
// to 7 ASCII characters itself (bits 2 to 7 the length, bytes 1 to 7 the
// characters, unused bytes 0); otherwise it points at a Utf16StringData
// block and holds one reference to it. The word crosses to the libraries'
// second half unchanged.
class Utf16String {
public:
    static constexpr size_t max_short_length = 7;
    static constexpr u64 empty_raw_identity = 1;

    Utf16String() = default;
    Utf16String(Utf16String const&);
    Utf16String(Utf16String&& other)
        : m_raw_identity(exchange(other.m_raw_identity, empty_raw_identity))
    {
    }
    Utf16String& operator=(Utf16String const&);
    Utf16String& operator=(Utf16String&&);
    ~Utf16String() { release(); }

    // Invalid sequences become U+FFFD; encoded surrogates are kept.
    static Utf16String from_utf8(StringView);
    static Utf16String from_utf16(Utf16View const&);
    static Utf16String from_utf16_with_replacement(Span<u16 const>);
    static Utf16String from_data(NonnullRefPtr<Utf16StringData>);
    // The short form of up to 7 ASCII bytes.
    static Utf16String from_short_ascii(ReadonlyBytes);

    // Takes over the reference that a raw word carries.
    static Utf16String adopt_raw_identity(u64);
    u64 raw_identity() const { return m_raw_identity; }
    // Gives up the reference with the word; this string becomes empty.
    u64 release_raw_identity() { return exchange(m_raw_identity, empty_raw_identity); }

    static constexpr bool is_short_identity(u64 raw) { return raw & 1; }
    bool has_short_storage() const { return is_short_identity(m_raw_identity); }
    bool has_long_storage() const { return !has_short_storage(); }
    Utf16StringData const& data() const
    {
        VERIFY(has_long_storage());
        return *reinterpret_cast<Utf16StringData const*>(m_raw_identity);
    }

    // Points into this string: a short string holds its own characters.
    Utf16View view() const;
    size_t length_in_code_units() const;
    bool is_empty() const { return length_in_code_units() == 0; }
    bool has_ascii_storage() const { return view().has_ascii_storage(); }
    bool has_latin1_storage() const { return view().has_latin1_storage(); }
    bool has_utf16_storage() const { return view().has_utf16_storage(); }

    u32 hash() const;

    bool operator==(Utf16String const&) const;
    bool operator==(Utf16View const& other) const { return view().equals(other); }
    bool equals_utf8(StringView text) const { return view().equals_utf8(text); }

private:
    void release();

    u64 m_raw_identity{empty_raw_identity};
};

template<>
struct Traits<Utf16String> : GenericTraits<Utf16String> {
    static u32 hash(Utf16String const& string) { return string.hash(); }
};

}

using AK::Utf16String;
