#pragma once

#include <AK/SecondHalf/Allocator.h>
#include <ZazUri/FFI/FontCatalog.h>
#include <ZazUri/SecondHalf/font_catalog/format.h>
#include <ZazUri/SecondHalf/seeded_hash.h>
#include <ZazUri/SecondHalf/seeded_hash_table.h>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <variant>

namespace gfx::font_catalog {

// Entries in the order they were added, each with its own copy of its name.
// A builder only grows; serialising leaves it as it is.
class FontCatalogBuilder {
public:
    explicit FontCatalogBuilder(std::uint64_t key)
        : m_ids(SeededIntegerHash{random_hash_seed()})
        , m_key(key)
    {
    }

    // False, with nothing changed, for an entry the blob may not hold or an
    // id that was added before.
    bool add(FontCatalogEntry const&);

    // The blob's size, or 0 when its sizes pass what a blob holds.
    std::size_t serialized_size() const;
    // Writes the blob into output, which holds serialized_size() bytes.
    void serialize(std::span<std::uint8_t> output) const;

private:
    struct Entry {
        ak::Vector<std::uint8_t> name;
        EntryFields fields;
    };

    ak::Vector<Entry> m_entries;
    // Seeded, as the ids may come from elsewhere.
    SeededHashTable<std::uint64_t, std::monostate, SeededIntegerHash, std::equal_to<>> m_ids;
    std::uint64_t m_key;
};

}
