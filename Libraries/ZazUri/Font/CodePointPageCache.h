#pragma once

#include <AK/HashMap.h>
#include <AK/OwnPtr.h>
#include <AK/Platform.h>
#include <AK/Types.h>

namespace Gfx {

class Typeface;

// The glyph ids of 256 code points that share all but the low byte; 0 means
// no glyph.
struct CodePointPage {
    u16 glyph_ids[256]{};
};

struct CodePointPageTable {
    // The use count when its typeface last became the thread's current one.
    u64 stamp{0};
    OwnPtr<CodePointPage> page_zero;
    HashMap<u64, OwnPtr<CodePointPage>> pages;
};

// Each thread keeps its own pages, so that code point lookups need no lock.
// Tables are keyed by typeface id, which is never reused, so a table may
// outlive its typeface; the thread keeps at most max_tables of them and drops
// the one it switched to least recently.
class CodePointPageCache {
    AK_MAKE_NONCOPYABLE(CodePointPageCache);
    AK_MAKE_NONMOVABLE(CodePointPageCache);

public:
    static constexpr size_t max_tables = 128;

    static CodePointPageCache& for_this_thread()
    {
        // Made on the thread's first request; its tables and pages go when
        // the thread ends.
        thread_local CodePointPageCache cache;
        return cache;
    }

    // Text mostly stays on one page of one typeface: that page is at hand
    // without a map lookup.
    CodePointPage const& page(Typeface& typeface, u64 typeface_id, u32 page_index)
    {
        if (m_last_page && typeface_id == m_last_typeface_id && page_index == m_last_page_index)
            return *m_last_page;
        return find_or_fill_page(typeface, typeface_id, page_index);
    }

    size_t table_count() const { return m_tables.size(); }
    bool has_table_for(u64 typeface_id) const { return m_tables.contains(typeface_id); }

private:
    CodePointPageCache() = default;

    CodePointPage const& find_or_fill_page(Typeface&, u64 typeface_id, u32 page_index);
    CodePointPageTable& table_for(u64 typeface_id);
    void evict_least_recent_table();

    u64 m_last_typeface_id{0};
    CodePointPageTable* m_last_table{nullptr};
    u32 m_last_page_index{0};
    // A page of the last table, so it goes with it.
    CodePointPage const* m_last_page{nullptr};
    u64 m_use_count{0};
    HashMap<u64, OwnPtr<CodePointPageTable>> m_tables;
};

}
