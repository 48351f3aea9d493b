#pragma once

// The second half's handle on the first half's UTF-16 strings. The handle is
// the string's raw 64-bit word: a short string of up to 7 ASCII characters
// lives in the word; otherwise the word addresses a block of fixed layout
// (AK/FFI/Utf16String.h) and holds one reference. Short strings and ASCII
// blocks are made here; the first half is called for UTF-8 conversion,
// interning and block allocation.

#include <AK/FFI/Utf16String.h>
#include <AK/SecondHalf/Allocator.h>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <span>
#include <string_view>
#include <utility>

namespace ak {

enum class StorageKind : std::uint8_t {
    Ascii = 0,
    Latin1 = 1,
    Utf16 = 2,
};

// Units widened to 16 bits: a UTF-16 string lends its own, others are copied.
class Utf16Units {
public:
    explicit Utf16Units(std::span<std::uint16_t const> borrowed)
        : m_units(borrowed)
    {
    }
    explicit Utf16Units(Vector<std::uint16_t> owned)
        : m_owned(std::move(owned))
        , m_units(m_owned)
    {
    }
    Utf16Units(Utf16Units const&) = delete;
    Utf16Units& operator=(Utf16Units const&) = delete;

    std::span<std::uint16_t const> units() const { return m_units; }

private:
    Vector<std::uint16_t> m_owned;
    std::span<std::uint16_t const> m_units;
};

class Utf16String {
public:
    static constexpr std::uint64_t empty_raw_identity = 1;
    static constexpr std::size_t max_short_length = 7;

    Utf16String() = default;
    Utf16String(Utf16String const&);
    Utf16String(Utf16String&& other) noexcept
        : m_raw_identity(std::exchange(other.m_raw_identity, empty_raw_identity))
    {
    }
    Utf16String& operator=(Utf16String const&);
    Utf16String& operator=(Utf16String&&) noexcept;
    ~Utf16String();

    // Takes over the reference that a raw word from the first half carries.
    static Utf16String adopt_raw_identity(std::uint64_t);
    std::uint64_t raw_identity() const { return m_raw_identity; }
    // Gives the reference away with the word; this string becomes empty.
    std::uint64_t release_raw_identity() { return std::exchange(m_raw_identity, empty_raw_identity); }

    static Utf16String from_utf16(std::span<std::uint16_t const>);
    static Utf16String from_latin1(std::span<std::uint8_t const>);
    // Invalid UTF-8 becomes U+FFFD; encoded surrogates are kept.
    static Utf16String from_utf8(std::string_view);
    static Utf16String from_utf16_with_replacement(std::span<std::uint16_t const>);

    // A block whose units the caller writes through units().
    struct Uninitialized;
    static Uninitialized create_uninitialized(std::size_t length, StorageKind);

    // Interned strings: equal text gives the same word.
    static Utf16String interned_from_utf8(std::string_view);
    static Utf16String interned_from_utf16(std::span<std::uint16_t const>);
    Utf16String interned() const;

    bool has_short_storage() const { return m_raw_identity & 1; }
    bool has_long_storage() const { return !has_short_storage(); }
    std::size_t length_in_code_units() const;
    bool is_empty() const { return length_in_code_units() == 0; }
    StorageKind storage_kind() const;

    // The units of a short, ASCII or Latin-1 string; of a UTF-16 string.
    std::span<std::uint8_t const> bytes() const;
    std::span<std::uint16_t const> utf16_units() const;
    Utf16Units units_as_utf16() const;

    Utf16String to_ascii_lowercase() const;
    // The text must be UTF-8; an invalid sequence never matches.
    bool equals_utf8(std::string_view) const;

    // Writes the text as UTF-8, an unpaired surrogate as U+FFFD, padded to
    // the stream's width in code points.
    friend std::ostream& operator<<(std::ostream&, Utf16String const&);

private:
    AkUtf16StringData const& header() const;

    std::uint64_t m_raw_identity{empty_raw_identity};
};

struct Utf16String::Uninitialized {
    Utf16String string;
    void* units;
};

}
