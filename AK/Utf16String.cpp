/*
 * Manages what the one-word string owns and chooses its form. Copying adds a reference only when
 * the word points at a block, moving leaves the empty word behind, and release gives the reference
 * back. The from_utf8 and from_utf16 factories pack short ASCII into the word and otherwise build
 * a block, whose reference passes through from_data into the new string. Readers branch on the
 * form and either ask the block or decode the word.
 */
#include <AK/Utf16Conversions.h>
#include <AK/Utf16String.h>
#include <cstring>

namespace AK {

static Utf16StringData& data_of(u64 raw_identity) { return *reinterpret_cast<Utf16StringData*>(raw_identity); }

Utf16String::Utf16String(Utf16String const& other)
    : m_raw_identity(other.m_raw_identity)
{
    if (has_long_storage())
        data_of(m_raw_identity).ref();
}

Utf16String& Utf16String::operator=(Utf16String const& other)
{
    if (this != &other) {
        // The copy takes its reference before the old one is released, so a block shared by both
        // sides cannot reach zero in between.
        Utf16String copy{other};
        *this = move(copy);
    }
    return *this;
}

Utf16String& Utf16String::operator=(Utf16String&& other)
{
    // On a self-move, release would reset the word and the text would be lost.
    if (this != &other) {
        release();
        m_raw_identity = exchange(other.m_raw_identity, empty_raw_identity);
    }
    return *this;
}

void Utf16String::release()
{
    if (has_long_storage())
        data_of(exchange(m_raw_identity, empty_raw_identity)).unref();
}

Utf16String Utf16String::adopt_raw_identity(u64 raw_identity)
{
    // Zero has bit 0 clear, so it would pass for a block pointer and be dereferenced later.
    VERIFY(raw_identity != 0);
    Utf16String string;
    string.m_raw_identity = raw_identity;
    return string;
}

Utf16String Utf16String::from_data(NonnullRefPtr<Utf16StringData> data)
{
    return adopt_raw_identity(reinterpret_cast<u64>(&data.leak_ref()));
}

Utf16String Utf16String::from_short_ascii(ReadonlyBytes bytes)
{
    VERIFY(bytes.size() <= max_short_length);
    // Unused bytes must be zero, so that equal short texts give equal words; fly strings compare
    // nothing else.
    u8 word[sizeof(u64)]{};
    // For "abc" this is 3 << 2 | 1 = 13, followed by 61 62 63 and four zero bytes.
    word[0] = static_cast<u8>(bytes.size() << 2 | 1);
    for (size_t i = 0; i < bytes.size(); ++i) {
        VERIFY(bytes[i] < 0x80);
        word[i + 1] = bytes[i];
    }
    u64 raw_identity;
    // word[0] has to become the low byte of the integer, where the tag and length are read, which
    // holds on little-endian machines.
    std::memcpy(&raw_identity, word, sizeof(raw_identity));
    return adopt_raw_identity(raw_identity);
}

Utf16String Utf16String::from_utf8(StringView utf8_string)
{
    ReadonlyBytes const bytes{utf8_string.bytes(), utf8_string.length()};
    if (bytes.size() <= max_short_length && Utf16Conversions::is_ascii(bytes))
        return from_short_ascii(bytes);
    return from_data(Utf16StringData::from_utf8(utf8_string));
}

Utf16String Utf16String::from_utf16(Utf16View const& utf16_string)
{
    size_t const length = utf16_string.length_in_code_units();
    if (length > max_short_length || !utf16_string.is_ascii())
        return from_data(Utf16StringData::from_utf16(utf16_string));
    // Only short ASCII gets here, but it may be stored as two-byte units. Those are narrowed
    // first, so both storages produce the same word.
    if (utf16_string.has_8bit_storage())
        return from_short_ascii(utf16_string.bytes());
    u8 narrowed[max_short_length];
    Utf16Conversions::narrow_to_latin1(utf16_string.units(), narrowed);
    return from_short_ascii({narrowed, length});
}

Utf16String Utf16String::from_utf16_with_replacement(Span<u16 const> units)
{
    return from_data(Utf16StringData::from_utf16_with_replacement(units));
}

Utf16View Utf16String::view() const
{
    if (has_long_storage())
        return data_of(m_raw_identity).view();
    auto const* word = reinterpret_cast<u8 const*>(&m_raw_identity);
    return Utf16View::from_ascii({word + 1, static_cast<size_t>(word[0] >> 2)});
}

size_t Utf16String::length_in_code_units() const
{
    if (has_long_storage())
        return data_of(m_raw_identity).length_in_code_units();
    return (m_raw_identity & 0xff) >> 2;
}

u32 Utf16String::hash() const
{
    if (has_long_storage())
        return data_of(m_raw_identity).hash();
    // A short word has no room for a cached hash, so it is computed on each call.
    return view().hash();
}

bool Utf16String::operator==(Utf16String const& other) const
{
    // Equal words settle the matter at once. Different words do not, since two separate blocks can
    // hold the same text.
    if (m_raw_identity == other.m_raw_identity)
        return true;
    return view().equals(other.view());
}

}
