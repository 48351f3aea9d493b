/*
 * Collects font entries and writes them as one blob that FontCatalog::open() can read back. add()
 * vets each entry with the same is_valid_entry() that the reader applies, so a bad entry is
 * refused here and not when the blob is opened. serialized_size() comes before serialize(), which
 * checks no sizes itself and relies on that result for its buffer.
 */
#include <ZazUri/SecondHalf/font_catalog/builder.h>
#include <ZazUri/SecondHalf/font_catalog/format.h>
#include <algorithm>
#include <limits>

namespace gfx::font_catalog {

bool FontCatalogBuilder::add(FontCatalogEntry const& entry)
{
    if (!entry.name)
        return false;
    Bytes const name{entry.name, entry.name_length};
    auto const fields = fields_of(entry);
    auto const id_hash = m_ids.hash_of(entry.id);
    // The id's hash serves both this lookup and the insert below; m_entries and m_ids change only
    // once these checks have passed.
    if (!is_valid_entry(name, fields) || m_ids.find(entry.id, id_hash))
        return false;
    m_entries.push_back({{name.begin(), name.end()}, fields});
    m_ids.insert(id_hash, entry.id, {});
    return true;
}

std::size_t FontCatalogBuilder::serialized_size() const
{
    std::size_t total = 0;
    // Two entries named Sans and Serif take 48 + 2 * 32 + 4 + 5 = 121 bytes.
    if (__builtin_mul_overflow(m_entries.size(), entry_size, &total) || __builtin_add_overflow(total, header_size, &total))
        return 0;
    for (auto const& entry : m_entries) {
        if (entry.name.size() > std::numeric_limits<std::uint32_t>::max() || __builtin_add_overflow(total, entry.name.size(), &total))
            return 0;
    }
    return total;
}

void FontCatalogBuilder::serialize(std::span<std::uint8_t> output) const
{
    std::uint8_t* const blob = output.data();
    std::copy(magic.begin(), magic.end(), blob);
    store<std::uint32_t>(blob + header_field::version, version);
    store<std::uint32_t>(blob + header_field::header_size, header_size);
    store<std::uint64_t>(blob + header_field::total_size, output.size());
    store<std::uint64_t>(blob + header_field::key, m_key);
    store<std::uint64_t>(blob + header_field::entry_count, m_entries.size());
    store<std::uint64_t>(blob + header_field::table_offset, header_size);

    // Names start right after the table, at 48 + 64 = 112 for two entries, and each later one
    // starts where the one before it ended.
    std::size_t name_offset = header_size + entry_size * m_entries.size();
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        auto const& entry = m_entries[i];
        std::uint8_t* const record = blob + header_size + entry_size * i;
        store_fields(record, entry.fields);
        store<std::uint64_t>(record + entry_field::name_offset, name_offset);
        store<std::uint32_t>(record + entry_field::name_length, static_cast<std::uint32_t>(entry.name.size()));
        std::copy(entry.name.begin(), entry.name.end(), blob + name_offset);
        name_offset += entry.name.size();
    }
}

}
