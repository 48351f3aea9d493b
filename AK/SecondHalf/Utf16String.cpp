/*
 * Builds, copies, reads and prints strings held in one 64-bit word. The lowest bit tells the two
 * forms apart: set means the text sits in the word, clear means the word is the address of a
 * counted block. Constructors pick a form from the content, fill it and hand the word to
 * adopt_raw_identity, after which the string's destructor owes the release. Readers ask for the
 * storage kind first, since bytes() and utf16_units() each panic on the other's kind.
 */
#include <AK/SecondHalf/Panic.h>
#include <AK/SecondHalf/Slice.h>
#include <AK/SecondHalf/Utf16String.h>
#include <AK/SecondHalf/Utf8.h>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <numeric>
#include <optional>
#include <ostream>

namespace ak {

namespace {

    std::uint64_t short_identity(std::span<std::uint8_t const> ascii)
    {
        if (ascii.size() > Utf16String::max_short_length)
            panic("assertion failed: length < size_of::<usize>()");
        // Zeroed so that unused bytes are equal for equal text; comparing words then compares
        // short strings.
        std::uint8_t word[sizeof(std::uint64_t)]{};
        // The first byte holds the length above the tag bit. For "ab" it is 2 << 2 | 1 = 9, so the
        // bytes are 09 61 62 and, on a little-endian machine, the word is 0x626109.
        word[0] = static_cast<std::uint8_t>(ascii.size() << 2 | 1);
        std::copy(ascii.begin(), ascii.end(), word + 1);
        std::uint64_t raw_identity;
        std::memcpy(&raw_identity, word, sizeof(raw_identity));
        return raw_identity;
    }

    bool is_ascii(std::span<std::uint8_t const> bytes)
    {
        return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t byte) { return byte < 0x80; });
    }

    // A plain view of a fresh block that releases nothing itself; its reference is only taken care
    // of once the raw identity is adopted. Units start directly behind the header.
    struct Block {
        AkUtf16StringData* header;
        std::uint64_t raw_identity() const { return reinterpret_cast<std::uint64_t>(header); }
        std::uint8_t* bytes() const { return reinterpret_cast<std::uint8_t*>(header + 1); }
        std::uint16_t* units() const { return reinterpret_cast<std::uint16_t*>(header + 1); }
    };

    Block create_block(std::size_t length, StorageKind kind)
    {
        if (length >= AK_UTF16_UNKNOWN_CODE_POINT_LENGTH)
            panic("assertion failed: length < UNKNOWN_CODE_POINT_LENGTH as usize");
        // The second argument is true for both one-byte kinds, ASCII and Latin-1; the flag below
        // then tells these two apart.
        Block block{ak_utf16_string_data_create(length, kind != StorageKind::Utf16)};
        // An odd address would be read as a short string, so the tag scheme depends on even ones.
        if (block.raw_identity() & 1)
            panic("assertion failed: has_long_storage(self.raw_identity())");
        if (kind == StorageKind::Latin1)
            std::atomic_ref<std::uint32_t>(block.header->flags).fetch_or(AK_UTF16_STRING_FLAG_LATIN1);
        return block;
    }

    // Short form or ASCII block.
    std::uint64_t ascii_identity(std::span<std::uint8_t const> ascii)
    {
        if (ascii.size() <= Utf16String::max_short_length)
            return short_identity(ascii);
        auto block = create_block(ascii.size(), StorageKind::Ascii);
        std::copy(ascii.begin(), ascii.end(), block.bytes());
        return block.raw_identity();
    }

    // Strict UTF-8 decoding: none for an invalid sequence.
    std::optional<char32_t> decode_utf8(std::string_view text, std::size_t& offset)
    {
        // The caller must pass an offset inside the text. The offset moves on even when decoding
        // fails, so it is of no use after a failure.
        auto const lead = static_cast<std::uint8_t>(text[offset++]);
        if (lead < 0x80)
            return lead;
        std::size_t continuation_count;
        char32_t code_point;
        char32_t smallest;
        if (lead >= 0xc2 && lead <= 0xdf) {
            continuation_count = 1;
            code_point = lead & 0x1f;
            smallest = 0x80;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            continuation_count = 2;
            code_point = lead & 0x0f;
            smallest = 0x800;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            continuation_count = 3;
            code_point = lead & 0x07;
            smallest = 0x10000;
        } else {
            return std::nullopt;
        }
        // The offset is at most the text's size here, so the subtraction cannot wrap.
        if (text.size() - offset < continuation_count)
            return std::nullopt;
        for (std::size_t i = 0; i < continuation_count; ++i) {
            auto const byte = static_cast<std::uint8_t>(text[offset++]);
            if ((byte & 0xc0) != 0x80)
                return std::nullopt;
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            code_point = code_point << 6 | (byte & 0x3f);
        }
        // Rejects what the lead byte alone cannot: overlong forms (E0 80 AF gives 0x2F, below
        // 0x800), values past the last code point (F4 90 80 80 gives 0x110000) and encoded
        // surrogates (ED A0 80 gives 0xD800).
        if (code_point < smallest || code_point > 0x10ffff || (code_point >= 0xd800 && code_point <= 0xdfff))
            return std::nullopt;
        return code_point;
    }

    constexpr bool is_high_surrogate(char32_t unit) { return unit >= 0xd800 && unit <= 0xdbff; }
    constexpr bool is_low_surrogate(char32_t unit) { return unit >= 0xdc00 && unit <= 0xdfff; }

}

Utf16String::Utf16String(Utf16String const& other)
    : m_raw_identity(other.m_raw_identity)
{
    // A copied block address needs a reference of its own; a short word is complete by itself.
    if (has_long_storage())
        ak_utf16_string_ref(m_raw_identity);
}

Utf16String& Utf16String::operator=(Utf16String const& other)
{
    // The temporary takes its reference before the move assignment drops the old one, so a block
    // shared by both strings keeps a count throughout.
    if (this != &other)
        *this = Utf16String{other};
    return *this;
}

Utf16String& Utf16String::operator=(Utf16String&& other) noexcept
{
    // On self-move the unref would give up the reference while the word still ended up holding the
    // block's address.
    if (this != &other) {
        if (has_long_storage())
            ak_utf16_string_unref(m_raw_identity);
        // The source becomes the empty short string, so its destructor has nothing to release.
        m_raw_identity = std::exchange(other.m_raw_identity, empty_raw_identity);
    }
    return *this;
}

Utf16String::~Utf16String()
{
    if (has_long_storage())
        ak_utf16_string_unref(m_raw_identity);
}

Utf16String Utf16String::adopt_raw_identity(std::uint64_t raw_identity)
{
    // Zero has a clear tag bit and would pass for a block at the null address.
    if (raw_identity == 0)
        panic("raw AK strings are never zero");
    Utf16String string;
    string.m_raw_identity = raw_identity;
    return string;
}

Utf16String Utf16String::from_utf16(std::span<std::uint16_t const> units)
{
    if (units.size() >= AK_UTF16_UNKNOWN_CODE_POINT_LENGTH)
        panic("assertion failed: length < UNKNOWN_CODE_POINT_LENGTH as usize");
    // The OR of all units shows the widest range in use: 0x41 | 0xE9 = 0xE9 means Latin-1,
    // anything above 0xFF needs 16-bit units. Empty input gives 0 and so becomes the short empty
    // string.
    std::uint16_t const combined = std::accumulate(units.begin(), units.end(), std::uint16_t{0}, std::bit_or<>{});
    if (combined > 0xff) {
        auto block = create_block(units.size(), StorageKind::Utf16);
        std::copy(units.begin(), units.end(), block.units());
        return adopt_raw_identity(block.raw_identity());
    }
    if (combined < 0x80 && units.size() <= max_short_length) {
        std::uint8_t narrowed[max_short_length];
        std::copy(units.begin(), units.end(), narrowed);
        return adopt_raw_identity(short_identity({narrowed, units.size()}));
    }
    // Reached by ASCII text of more than seven units and by Latin-1 text of any length: a lone
    // 0xE9 still takes a block, as the short form is for ASCII only.
    auto block = create_block(units.size(), combined < 0x80 ? StorageKind::Ascii : StorageKind::Latin1);
    std::transform(units.begin(), units.end(), block.bytes(), [](std::uint16_t unit) { return static_cast<std::uint8_t>(unit); });
    return adopt_raw_identity(block.raw_identity());
}

Utf16String Utf16String::from_latin1(std::span<std::uint8_t const> bytes)
{
    // Plain ASCII must not be stored as Latin-1, because the storage kind is taken as a statement
    // about the content.
    if (is_ascii(bytes))
        return adopt_raw_identity(ascii_identity(bytes));
    auto block = create_block(bytes.size(), StorageKind::Latin1);
    std::copy(bytes.begin(), bytes.end(), block.bytes());
    return adopt_raw_identity(block.raw_identity());
}

Utf16String Utf16String::from_utf8(std::string_view text)
{
    std::span const bytes{reinterpret_cast<std::uint8_t const*>(text.data()), text.size()};
    // ASCII reads the same in UTF-8, so it can be stored without conversion.
    if (is_ascii(bytes))
        return adopt_raw_identity(ascii_identity(bytes));
    return adopt_raw_identity(ak_utf16_string_from_utf8(text.data(), text.size()));
}

Utf16String Utf16String::from_utf16_with_replacement(std::span<std::uint16_t const> units)
{
    return adopt_raw_identity(ak_utf16_string_from_utf16_with_replacement(units.data(), units.size()));
}

Utf16String::Uninitialized Utf16String::create_uninitialized(std::size_t length, StorageKind kind)
{
    // Makes a block even for lengths that would fit the short form, so there is memory to write
    // to. The units pointer is good only while some string holds a reference to the block.
    auto block = create_block(length, kind);
    return {adopt_raw_identity(block.raw_identity()), block.header + 1};
}

Utf16String Utf16String::interned_from_utf8(std::string_view text)
{
    std::span const bytes{reinterpret_cast<std::uint8_t const*>(text.data()), text.size()};
    // Equal short ASCII texts already have equal words, so they need no interning.
    if (bytes.size() <= max_short_length && is_ascii(bytes))
        return adopt_raw_identity(short_identity(bytes));
    return adopt_raw_identity(ak_utf16_fly_string_from_utf8(text.data(), text.size()));
}

Utf16String Utf16String::interned_from_utf16(std::span<std::uint16_t const> units)
{
    return adopt_raw_identity(ak_utf16_fly_string_from_utf16(units.data(), units.size()));
}

Utf16String Utf16String::interned() const
{
    return adopt_raw_identity(ak_utf16_fly_string_from_utf16_string(m_raw_identity));
}

AkUtf16StringData const& Utf16String::header() const
{
    // A short word is text, not an address, and must not be dereferenced.
    if (!has_long_storage())
        panic("assertion failed: has_long_storage(self.raw_identity())");
    return *reinterpret_cast<AkUtf16StringData const*>(m_raw_identity);
}

std::size_t Utf16String::length_in_code_units() const
{
    // Undoes the packing of the first byte: 9 >> 2 = 2 for "ab".
    if (has_short_storage())
        return (m_raw_identity & 0xff) >> 2;
    return header().length_in_code_units;
}

StorageKind Utf16String::storage_kind() const
{
    if (has_short_storage())
        return StorageKind::Ascii;
    // The UTF-16 flag is tested first, and a block with neither flag is ASCII.
    auto const flags = std::atomic_ref<std::uint32_t const>(header().flags).load();
    if (flags & AK_UTF16_STRING_FLAG_UTF16)
        return StorageKind::Utf16;
    return (flags & AK_UTF16_STRING_FLAG_LATIN1) ? StorageKind::Latin1 : StorageKind::Ascii;
}

std::span<std::uint8_t const> Utf16String::bytes() const
{
    if (has_short_storage()) {
        // Short text is read in place, so the returned span points into this object and must not
        // be used after the string is moved from, assigned or destroyed.
        auto const* word = reinterpret_cast<std::uint8_t const*>(&m_raw_identity);
        std::size_t const length = length_in_code_units();
        // An adopted word is not checked when taken over, and its first byte could claim up to 63
        // bytes; this stops a read past the word.
        if (length > max_short_length)
            panic("assertion failed: length < size_of::<usize>()");
        return {word + 1, length};
    }
    if (storage_kind() == StorageKind::Utf16)
        panic("assertion failed: !has_utf16_storage");
    return slice_from_raw_parts(reinterpret_cast<std::uint8_t const*>(&header() + 1), header().length_in_code_units);
}

std::span<std::uint16_t const> Utf16String::utf16_units() const
{
    if (storage_kind() != StorageKind::Utf16)
        panic("assertion failed: has_utf16_storage");
    return slice_from_raw_parts(reinterpret_cast<std::uint16_t const*>(&header() + 1), header().length_in_code_units);
}

Utf16Units Utf16String::units_as_utf16() const
{
    // The borrowed case depends on this string staying alive; the widened copy below does not.
    if (storage_kind() == StorageKind::Utf16)
        return Utf16Units{utf16_units()};
    auto const narrow = bytes();
    // Widening each byte is enough, since Latin-1 values equal the first 256 code points.
    return Utf16Units{Vector<std::uint16_t>(narrow.begin(), narrow.end())};
}

Utf16String Utf16String::to_ascii_lowercase() const
{
    // Only A to Z change: 0x41 becomes 0x61, while a Latin-1 letter such as 0xC9 stays as it is.
    auto lower = [](auto unit) { return static_cast<decltype(unit)>(unit >= 'A' && unit <= 'Z' ? unit + 0x20 : unit); };
    if (storage_kind() == StorageKind::Utf16) {
        auto const units = utf16_units();
        Vector<std::uint16_t> lowered(units.size());
        std::transform(units.begin(), units.end(), lowered.begin(), lower);
        // Building through from_utf16 chooses the storage again from the lowered units.
        return from_utf16(lowered);
    }
    auto const narrow = bytes();
    Vector<std::uint8_t> lowered(narrow.size());
    std::transform(narrow.begin(), narrow.end(), lowered.begin(), lower);
    // Lowering maps ASCII to ASCII, so a failure here means that the block held a byte its kind
    // rules out.
    if (storage_kind() == StorageKind::Ascii && !is_ascii(lowered))
        panic("an ASCII string holds ASCII bytes");
    return from_latin1(lowered);
}

bool Utf16String::equals_utf8(std::string_view text) const
{
    // ASCII storage equals its UTF-8 form byte for byte, so no decoding is needed.
    if (storage_kind() == StorageKind::Ascii) {
        auto const narrow = bytes();
        return narrow.size() == text.size() && std::equal(narrow.begin(), narrow.end(), reinterpret_cast<std::uint8_t const*>(text.data()));
    }
    // Must outlive the span taken from it, as it may own the widened units.
    auto const units = units_as_utf16();
    auto const expected = units.units();
    std::size_t index = 0;
    std::size_t offset = 0;
    while (offset < text.size()) {
        auto const code_point = decode_utf8(text, offset);
        if (!code_point.has_value())
            return false;
        if (*code_point < 0x10000) {
            // The length test comes first, so a text longer than the string ends the comparison
            // without reading past the units.
            if (index == expected.size() || expected[index++] != *code_point)
                return false;
            continue;
        }
        char32_t const value = *code_point - 0x10000;
        // Compares against the surrogate pair of the code point: U+1F600 leaves 0xF600, whose
        // parts 0x3D and 0x200 give D83D DE00. The index never passes the size, so the subtraction
        // cannot wrap.
        if (expected.size() - index < 2 || expected[index] != 0xd800 + (value >> 10) || expected[index + 1] != 0xdc00 + (value & 0x3ff))
            return false;
        index += 2;
    }
    // Units left over mean that the text was only a prefix, as "a" is of "ab".
    return index == expected.size();
}

std::ostream& operator<<(std::ostream& stream, Utf16String const& string)
{
    String text;
    std::size_t code_points = 0;
    if (string.storage_kind() == StorageKind::Utf16) {
        auto const units = string.utf16_units();
        // A surrogate pair moves the index by two but the count by one, which keeps the padding in
        // code points.
        for (std::size_t i = 0; i < units.size(); ++i, ++code_points) {
            char32_t code_point = units[i];
            // The bounds test must come before the look at the next unit; a high surrogate at the
            // end is unpaired and becomes U+FFFD below.
            if (is_high_surrogate(code_point) && i + 1 < units.size() && is_low_surrogate(units[i + 1]))
                code_point = 0x10000 + ((code_point - 0xd800) << 10) + (units[++i] - 0xdc00);
            else if (is_high_surrogate(code_point) || is_low_surrogate(code_point))
                code_point = 0xfffd;
            append_utf8(text, code_point);
        }
    } else {
        for (std::uint8_t unit : string.bytes())
            append_utf8(text, unit);
        // In one-byte storage each unit is one code point, though 0x80 and above take two bytes in
        // UTF-8; the size of the text would overstate the width.
        code_points = string.length_in_code_units();
    }

    // A stream's width is signed, and a negative one would turn huge as an unsigned size.
    auto const width = static_cast<std::size_t>(std::max<std::streamsize>(stream.width(), 0));
    // Width applies to one output only, as with the standard inserters; left set, it would pad the
    // next one too.
    stream.width(0);
    std::size_t const padding = width > code_points ? width - code_points : 0;
    // Anything but an explicit left pads in front, including a stream with no adjustment set.
    // Width 5 with "ab" gives three fill characters, then the text.
    bool const pad_left = (stream.flags() & std::ios_base::adjustfield) != std::ios_base::left;
    auto const pad = [&] {
        for (std::size_t i = 0; i < padding; ++i)
            stream.put(stream.fill());
    };
    if (pad_left)
        pad();
    stream.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!pad_left)
        pad();
    return stream;
}

}
