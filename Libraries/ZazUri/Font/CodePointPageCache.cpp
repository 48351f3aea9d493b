/*
 * Serves glyph page requests that miss the one-page shortcut. A miss first makes the typeface's
 * table current, evicting another when the map is full, then takes the page from that table or has
 * the typeface fill a new one. The result becomes the next shortcut.
 */
#include <ZazUri/Font/CodePointPageCache.h>
#include <ZazUri/Font/Typeface.h>

namespace Gfx {

CodePointPage const& CodePointPageCache::find_or_fill_page(Typeface& typeface, u64 typeface_id, u32 page_index)
{
    auto& table = table_for(typeface_id);
    auto fill = [&] {
        auto page = make<CodePointPage>();
        typeface.fill_code_point_page(page_index, *page);
        return page;
    };
    CodePointPage const* page;
    // Page 0 (code points 0 to 255) has its own slot and skips the map; U+0141 is on page 1.
    if (page_index == 0) {
        if (!table.page_zero)
            table.page_zero = fill();
        page = table.page_zero.ptr();
    } else {
        page = table.pages.ensure(page_index, fill).ptr();
    }
    m_last_page_index = page_index;
    m_last_page = page;
    return *page;
}

CodePointPageTable& CodePointPageCache::table_for(u64 typeface_id)
{
    if (m_last_table && typeface_id == m_last_typeface_id)
        return *m_last_table;
    // The remembered page belongs to the table being left, and would otherwise be paired with the
    // new typeface id.
    m_last_page = nullptr;

    CodePointPageTable* table = nullptr;
    if (auto it = m_tables.find(typeface_id); it != m_tables.end())
        table = it->value.ptr();
    if (!table) {
        if (m_tables.size() >= max_tables)
            evict_least_recent_table();
        auto new_table = make<CodePointPageTable>();
        table = new_table.ptr();
        m_tables.set(typeface_id, move(new_table));
    }
    // Stamped on a switch only, so repeated lookups in the current table don't raise it.
    table->stamp = ++m_use_count;
    m_last_typeface_id = typeface_id;
    m_last_table = table;
    return *table;
}

void CodePointPageCache::evict_least_recent_table()
{
    auto oldest = m_tables.begin();
    for (auto it = m_tables.begin(); it != m_tables.end(); ++it) {
        if (it->value->stamp < oldest->value->stamp)
            oldest = it;
    }
    if (oldest->value.ptr() == m_last_table) {
        m_last_table = nullptr;
        m_last_page = nullptr;
    }
    m_tables.remove(oldest);
}

}
