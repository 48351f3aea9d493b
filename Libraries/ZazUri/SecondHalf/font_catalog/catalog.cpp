/*
 * Opens a catalog blob and answers lookups by position, id, name and style. open() checks the
 * header and then every record while it fills the entry list and two indexes; one bad record
 * refuses the whole blob. Lookups work on positions in the entry list: the id index gives one, the
 * name index gives a list that visit_named() narrows to real matches, and fill() turns a position
 * into the reported entry.
 */
#include <ZazUri/SecondHalf/font_catalog/catalog.h>
#include <ZazUri/SecondHalf/font_catalog/format.h>
#include <algorithm>

namespace gfx::font_catalog {

namespace {

    struct Header {
        std::uint64_t key;
        std::uint64_t entry_count;
    };

    std::optional<Header> read_header(Bytes blob, std::uint64_t expected_key)
    {
        // The size comes first, as the loads below read fixed places in the first 48 bytes.
        if (blob.size() < header_size || !std::equal(magic.begin(), magic.end(), blob.begin()))
            return {};
        std::uint8_t const* const at = blob.data();
        if (load<std::uint32_t>(at + header_field::version) != version || load<std::uint32_t>(at + header_field::header_size) != header_size)
            return {};
        if (load<std::uint64_t>(at + header_field::total_size) != blob.size() || load<std::uint64_t>(at + header_field::table_offset) != header_size)
            return {};
        auto const key = load<std::uint64_t>(at + header_field::key);
        // A key of 0 is refused even when the caller expects 0.
        if (key == 0 || key != expected_key)
            return {};
        // The entry table must fit between the header and the end.
        auto const entry_count = load<std::uint64_t>(at + header_field::entry_count);
        // Dividing avoids the overflow that entry_count * entry_size could give: a 121-byte blob
        // has room for (121 - 48) / 32 = 2 records, so a count of 3 is refused.
        if (entry_count > (blob.size() - header_size) / entry_size)
            return {};
        return Header{key, entry_count};
    }

}

std::optional<FontCatalog> FontCatalog::open(Bytes blob, std::uint64_t expected_key)
{
    if (!blob.data())
        return {};
    auto const header = read_header(blob, expected_key);
    if (!header)
        return {};
    FontCatalog catalog(blob, header->key);
    std::size_t const count = header->entry_count;
    std::size_t const names_start = header_size + entry_size * count;
    catalog.m_entries.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t const* const record = blob.data() + header_size + entry_size * i;
        Entry const entry{
            load<std::uint64_t>(record + entry_field::name_offset),
            load<std::uint32_t>(record + entry_field::name_length),
            load_fields(record),
        };
        // The offset check keeps a name out of the header and the table; name_of() checks where it
        // ends.
        if (record[entry_field::reserved] != 0 || record[entry_field::reserved + 1] != 0 || entry.name_offset < names_start)
            return {};
        auto const name = catalog.name_of(entry);
        if (!name || !is_valid_entry(*name, entry.fields))
            return {};
        auto const id_hash = catalog.m_index_by_id.hash_of(entry.fields.id);
        if (catalog.m_index_by_id.find(entry.fields.id, id_hash))
            return {};
        catalog.m_index_by_id.insert(id_hash, entry.fields.id, i);
        catalog.m_entries.push_back(entry);
        // Different names can share a hash, so each hash maps to a list of positions, in entry
        // order because i rises.
        auto const name_key = name_hash(*name);
        auto const name_key_hash = catalog.m_indices_by_name_hash.hash_of(name_key);
        if (auto* listed = catalog.m_indices_by_name_hash.find(name_key, name_key_hash))
            listed->value.push_back(i);
        else
            catalog.m_indices_by_name_hash.insert(name_key_hash, name_key, ak::Vector<std::size_t>{i});
    }
    return catalog;
}

std::optional<Bytes> FontCatalog::name_of(Entry const& entry) const
{
    std::uint64_t end = 0;
    // Without the overflow check, an offset of 2^64 - 1 with a length of 2 would wrap to an end of
    // 1 and pass.
    if (__builtin_add_overflow(entry.name_offset, entry.name_length, &end) || end > m_blob.size())
        return {};
    return m_blob.subspan(entry.name_offset, entry.name_length);
}

// The index must be in range; out is written only on success.
bool FontCatalog::fill(std::size_t index, FontCatalogEntry& out) const
{
    auto const& entry = m_entries[index];
    auto const name = name_of(entry);
    if (!name)
        return false;
    out = entry_of(*name, entry.fields);
    return true;
}

bool FontCatalog::entry_at(std::size_t index, FontCatalogEntry& out) const
{
    return index < m_entries.size() && fill(index, out);
}

bool FontCatalog::find_by_id(std::uint64_t id, FontCatalogEntry& out) const
{
    auto const* found = m_index_by_id.find(id);
    return found && fill(found->value, out);
}

template<typename Visit>
bool FontCatalog::visit_named(Bytes name, Visit const& visit) const
{
    if (name.empty())
        return false;
    auto const* listed = m_indices_by_name_hash.find(name_hash(name));
    if (!listed)
        return false;
    for (std::size_t index : listed->value) {
        if (index >= m_entries.size())
            continue;
        auto const entry_name = name_of(m_entries[index]);
        // The hash only narrows the search; the names themselves decide.
        if (entry_name && names_equal(*entry_name, name) && visit(index))
            return true;
    }
    return false;
}

std::size_t FontCatalog::count_by_name(Bytes name) const
{
    std::size_t count = 0;
    visit_named(name, [&](std::size_t) {
        ++count;
        // Answering false keeps the walk going, so that every match is counted.
        return false;
    });
    return count;
}

bool FontCatalog::find_by_name(Bytes name, std::size_t n, FontCatalogEntry& out) const
{
    std::size_t seen = 0;
    // seen rises with each match: for n = 1 the first match compares 0 with 1 and is passed over,
    // the second is reported.
    return visit_named(name, [&](std::size_t index) { return seen++ == n && fill(index, out); });
}

bool FontCatalog::find_by_style(Bytes name, std::uint16_t weight, std::uint16_t width, std::uint8_t slope, FontCatalogEntry& out) const
{
    return visit_named(name, [&](std::size_t index) {
        auto const& fields = m_entries[index].fields;
        // All three must be equal; no nearest style is tried, and the first match in entry order
        // wins.
        return fields.weight == weight && fields.width == width && fields.slope == slope && fill(index, out);
    });
}

}
