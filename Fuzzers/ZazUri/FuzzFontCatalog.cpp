/*
 * Tests catalog blobs from two sides with one input. The input is first opened directly as a blob,
 * then read again as a list of entry descriptions that go through the builder, are serialised and
 * reopened. Both routes end in the same set of lookups, which compares the answers by index, id,
 * name and style with one another. Names are borrowed pointers, so the input must outlive the
 * builder and a blob must outlive the catalog opened over it. A failed expectation aborts through
 * VERIFY.
 */
#include <AK/Assertions.h>
#include <algorithm>
#include <ZazUri/FFI/FontCatalog.h>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The key the seed blobs were made with.
constexpr uint64_t seed_key = 0x5EED'CA7A'1061'0001;

void check_entry(FontCatalogEntry const& entry, uint8_t const* blob, size_t length)
{
    VERIFY(entry.name >= blob && entry.name_length != 0 && entry.name_length <= length);
    // The line above has shown that name_length is at most length, so this subtraction cannot
    // wrap. In a blob of 100 bytes a name of 10 may start at offset 90 at the latest.
    VERIFY(static_cast<size_t>(entry.name - blob) <= length - entry.name_length);
}

// Every lookup of an opened blob stays inside it and agrees with the others.
void ask_every_lookup(GfxFontCatalog const* catalog, uint8_t const* blob, size_t length)
{
    VERIFY(gfx_font_catalog_key(catalog) == seed_key);
    size_t const count = gfx_font_catalog_entry_count(catalog);
    FontCatalogEntry entry{};
    // The index one past the end must be refused, which for an empty catalog is index 0.
    VERIFY(!gfx_font_catalog_entry_at(catalog, count, &entry));
    for (size_t i = 0; i < count; ++i) {
        VERIFY(gfx_font_catalog_entry_at(catalog, i, &entry));
        check_entry(entry, blob, length);
        FontCatalogEntry found{};
        VERIFY(gfx_font_catalog_find_by_id(catalog, entry.id, &found) && found.name == entry.name);
        size_t const named = gfx_font_catalog_count_by_name(catalog, entry.name, entry.name_length);
        VERIFY(named >= 1);
        // Goes one step past the count: if two entries share the name, 0 and 1 must be found and 2
        // must be refused.
        for (size_t n = 0; n <= named; ++n) {
            bool const has = gfx_font_catalog_find_by_name(catalog, entry.name, entry.name_length, n, &found);
            VERIFY(has == (n < named));
            if (has)
                check_entry(found, blob, length);
        }
        VERIFY(gfx_font_catalog_find_by_style(catalog, entry.name, entry.name_length, entry.weight, entry.width, entry.slope, &found));
        check_entry(found, blob, length);
    }
    // Lookups with names and ids taken from the blob's own bytes.
    for (size_t offset = 0; offset + 8 <= length; offset += 61) {
        // Copied bytewise because offsets such as 61 are not aligned for a uint64_t; the loop
        // condition guarantees the eight bytes.
        uint64_t id = 0;
        std::memcpy(&id, blob + offset, sizeof(id));
        if (gfx_font_catalog_find_by_id(catalog, id, &entry))
            check_entry(entry, blob, length);
        // Gives 0 to 15, cut to what is left of the blob: at eight bytes before the end, 15
        // becomes 8.
        size_t const name_length = blob[offset] % 16;
        (void)gfx_font_catalog_count_by_name(catalog, blob + offset, std::min(name_length, length - offset));
    }
}

// Entries described by the input, some of them invalid: whatever the
// builder accepts must serialise into a blob that opens with every entry.
void build_from(uint8_t const* data, size_t size)
{
    auto* builder = gfx_font_catalog_builder_create(seed_key);
    VERIFY(builder);
    std::vector<FontCatalogEntry> accepted;
    size_t position = 0;
    // A record is ten header bytes followed by its name, so size - position below cannot wrap once
    // the header has been counted.
    while (position + 10 <= size) {
        uint8_t const* field = data + position;
        size_t const name_length = field[0] % 24;
        position += 10;
        if (name_length > size - position)
            break;
        // The remainders keep values small, so repeated ones are likely. The two-byte field is
        // little-endian: 0x90 then 0x01 gives 400.
        FontCatalogEntry const entry{
            data + position,
            name_length,
            static_cast<uint64_t>(field[1] % 32),
            field[2],
            static_cast<uint16_t>((field[3] | field[4] << 8) % 1100),
            static_cast<uint16_t>(field[5] % 11),
            static_cast<uint8_t>(field[6] % 4),
            static_cast<uint8_t>(field[7] % 3),
        };
        // Moves past the name even when the builder refuses the entry; otherwise the next header
        // would be read from the middle of it.
        position += name_length;
        if (gfx_font_catalog_builder_add(builder, entry))
            accepted.push_back(entry);
    }
    // A call without a buffer yields the size, and the second call must then report exactly the
    // same.
    size_t const size_needed = gfx_font_catalog_builder_serialize(builder, nullptr, 0);
    std::vector<uint8_t> blob(size_needed);
    VERIFY(gfx_font_catalog_builder_serialize(builder, blob.data(), blob.size()) == size_needed);
    gfx_font_catalog_builder_destroy(builder);

    auto* catalog = gfx_font_catalog_open(blob.data(), blob.size(), seed_key);
    VERIFY(catalog);
    VERIFY(gfx_font_catalog_entry_count(catalog) == accepted.size());
    // Entries must come back in the order they were added, since accepted is compared by index.
    for (size_t i = 0; i < accepted.size(); ++i) {
        FontCatalogEntry entry{};
        VERIFY(gfx_font_catalog_entry_at(catalog, i, &entry));
        VERIFY(entry.id == accepted[i].id && entry.weight == accepted[i].weight && entry.width == accepted[i].width);
        VERIFY(entry.name_length == accepted[i].name_length && std::memcmp(entry.name, accepted[i].name, entry.name_length) == 0);
    }
    ask_every_lookup(catalog, blob.data(), blob.size());
    gfx_font_catalog_close(catalog);
}

}

// Catalog blobs are untrusted: any bytes must open to a catalog whose every
// answer lies inside them, or not open at all.
extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (auto* catalog = gfx_font_catalog_open(data, size, seed_key)) {
        ask_every_lookup(catalog, data, size);
        gfx_font_catalog_close(catalog);
    }
    build_from(data, size);
    return 0;
}
