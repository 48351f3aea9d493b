#pragma once

#include <AK/Optional.h>
#include <AK/StringView.h>
#include <AK/Traits.h>
#include <AK/Utf16String.h>
#include <AK/Utf16View.h>

namespace AK {

// An interned Utf16String: every live fly string held in a block shares the
// one block of its text, so equal fly strings hold equal words. Short strings
// need no interning and are kept as they are.
class Utf16FlyString {
public:
    Utf16FlyString() = default;
    // Interns the text of a string; the string keeps its own reference.
    Utf16FlyString(Utf16String const&);

    // The text must be valid UTF-8, encoded surrogates allowed.
    static Utf16FlyString from_utf8(StringView);
    static Utf16FlyString from_utf16(Utf16View const&);

    // Finds an interned string without making one.
    static Optional<Utf16FlyString> find_utf8(StringView);
    static Optional<Utf16FlyString> find_utf16(Utf16View const&);

    // Called by a dying interned block to leave the set.
    static void did_destroy_utf16_fly_string_data(Utf16StringData const&);

    Utf16String const& to_utf16_string() const { return m_string; }
    Utf16View view() const { return m_string.view(); }
    u64 raw_identity() const { return m_string.raw_identity(); }
    u64 release_raw_identity() { return m_string.release_raw_identity(); }
    bool is_empty() const { return m_string.is_empty(); }
    u32 hash() const { return m_string.hash(); }

    bool operator==(Utf16FlyString const& other) const { return raw_identity() == other.raw_identity(); }

private:
    // For a short string or one that already holds an interned block.
    static Utf16FlyString adopt(Utf16String string)
    {
        Utf16FlyString fly_string;
        fly_string.m_string = move(string);
        return fly_string;
    }

    Utf16String m_string;
};

template<>
struct Traits<Utf16FlyString> : GenericTraits<Utf16FlyString> {
    static u32 hash(Utf16FlyString const& string) { return string.hash(); }
};

}

using AK::Utf16FlyString;
