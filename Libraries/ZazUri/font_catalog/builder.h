#pragma once

#include <AK/SecondHalf/Allocator.h>
#include <ZazUri/FFI/FontCatalog.h>
#include <ZazUri/font_catalog/format.h>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <unordered_set>

namespace gfx::font_catalog {

// Entries in the order they were added, each with its own copy of its name.
// A builder only grows; serialising leaves it as it is.
class FontCatalogBuilder {
public:
    explicit FontCatalogBuilder(std::uint64_t key)
        : m_key(key)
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
    std::unordered_set<std::uint64_t, std::hash<std::uint64_t>, std::equal_to<>, ak::Allocator<std::uint64_t>> m_ids;
    std::uint64_t m_key;
};

}
