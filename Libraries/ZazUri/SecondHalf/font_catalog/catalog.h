#pragma once

#include <AK/SecondHalf/Allocator.h>
#include <ZazUri/FFI/FontCatalog.h>
#include <ZazUri/SecondHalf/font_catalog/format.h>
#include <ZazUri/SecondHalf/seeded_hash.h>
#include <ZazUri/SecondHalf/seeded_hash_table.h>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace gfx::font_catalog {

// An opened blob: its entries in blob order, indexed by id and by name hash.
// The blob is borrowed and must outlive the catalog unchanged; reported
// entries point into it. Lookups only read, from any number of threads.
class FontCatalog {
public:
    // The catalog, if the whole blob is valid and made for expected_key.
    static std::optional<FontCatalog> open(std::span<std::uint8_t const> blob, std::uint64_t expected_key);

    std::size_t entry_count() const { return m_entries.size(); }
    std::uint64_t key() const { return m_key; }

    bool entry_at(std::size_t index, FontCatalogEntry& out) const;
    bool find_by_id(std::uint64_t id, FontCatalogEntry& out) const;
    std::size_t count_by_name(std::span<std::uint8_t const> name) const;
    bool find_by_name(std::span<std::uint8_t const> name, std::size_t n, FontCatalogEntry& out) const;
    bool find_by_style(std::span<std::uint8_t const> name, std::uint16_t weight, std::uint16_t width, std::uint8_t slope, FontCatalogEntry& out) const;

private:
    struct Entry {
        std::uint64_t name_offset;
        std::uint32_t name_length;
        EntryFields fields;
    };

    // Ids and name hashes come from the blob's maker: seeded, so that no
    // blob can make them collide in the table and opening stays linear.
    template<typename Value>
    using Map = SeededHashTable<std::uint64_t, Value, SeededIntegerHash, std::equal_to<>>;

    FontCatalog(std::span<std::uint8_t const> blob, std::uint64_t key)
        : m_index_by_id(SeededIntegerHash{random_hash_seed()})
        , m_indices_by_name_hash(SeededIntegerHash{random_hash_seed()})
        , m_blob(blob)
        , m_key(key)
    {
    }

    std::optional<std::span<std::uint8_t const>> name_of(Entry const&) const;
    bool fill(std::size_t index, FontCatalogEntry& out) const;
    // Calls visit with the index of each entry with the name, in entry
    // order, until it answers true; answers whether one did.
    template<typename Visit>
    bool visit_named(std::span<std::uint8_t const> name, Visit const& visit) const;

    ak::Vector<Entry> m_entries;
    Map<std::size_t> m_index_by_id;
    Map<ak::Vector<std::size_t>> m_indices_by_name_hash;
    std::span<std::uint8_t const> m_blob;
    std::uint64_t m_key;
};

}
