/*
 * Holds the rules that the builder and the reader share: how fields sit in a record, which entries
 * are valid, and when two names are the same. A change to one of them changes which existing blobs
 * open or what a lookup finds.
 */
#include <AK/FFI/Utf8.h>
#include <ZazUri/SecondHalf/font_catalog/format.h>
#include <algorithm>
#include <bit>

static_assert(std::endian::native == std::endian::little, "the blob's integers are stored as the machine holds them");

namespace gfx::font_catalog {

namespace {

    std::uint8_t folded(std::uint8_t byte)
    {
        // Only ASCII capitals change; the bytes of longer UTF-8 sequences are all 128 or more and
        // pass through.
        return byte >= 'A' && byte <= 'Z' ? static_cast<std::uint8_t>(byte + ('a' - 'A')) : byte;
    }

}

void store_fields(std::uint8_t* record, EntryFields const& fields)
{
    store<std::uint64_t>(record + entry_field::id, fields.id);
    store<std::uint32_t>(record + entry_field::value, fields.value);
    store<std::uint16_t>(record + entry_field::weight, fields.weight);
    store<std::uint16_t>(record + entry_field::width, fields.width);
    record[entry_field::slope] = fields.slope;
    record[entry_field::flag] = fields.flag;
    // The reader refuses a record whose reserved bytes are not zero.
    store<std::uint16_t>(record + entry_field::reserved, 0);
}

EntryFields load_fields(std::uint8_t const* record)
{
    return {
        load<std::uint64_t>(record + entry_field::id),
        load<std::uint32_t>(record + entry_field::value),
        load<std::uint16_t>(record + entry_field::weight),
        load<std::uint16_t>(record + entry_field::width),
        record[entry_field::slope],
        record[entry_field::flag],
    };
}

bool is_valid_entry(Bytes name, EntryFields const& fields)
{
    if (name.empty() || fields.id == 0)
        return false;
    if (fields.weight < 1 || fields.weight > 1000 || fields.width < 1 || fields.width > 9 || fields.slope > 2 || fields.flag > 1)
        return false;
    return ak_utf8_validate(reinterpret_cast<char const*>(name.data()), name.size());
}

std::uint64_t name_hash(Bytes name)
{
    std::uint64_t hash = 0xCBF29CE484222325;
    // Folding before mixing gives Sans and SANS the same hash, which lookups need because
    // names_equal() treats them as equal. The product wraps modulo 2^64.
    for (std::uint8_t byte : name)
        hash = (hash ^ folded(byte)) * 0x100000001B3;
    return hash;
}

bool names_equal(Bytes a, Bytes b)
{
    // The sizes are compared first, since std::equal reads as many bytes of b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](std::uint8_t x, std::uint8_t y) { return folded(x) == folded(y); });
}

}
