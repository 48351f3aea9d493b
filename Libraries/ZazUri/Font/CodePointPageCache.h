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

    static CodePointPageCache& for_this_thread();

    CodePointPage const& page(Typeface&, u32 page_index);

    size_t table_count() const { return m_tables.size(); }
    bool has_table_for(u64 typeface_id) const { return m_tables.contains(typeface_id); }

private:
    CodePointPageCache() = default;

    CodePointPageTable& table_for(u64 typeface_id);
    void evict_least_recent_table();

    u64 m_last_typeface_id{0};
    CodePointPageTable* m_last_table{nullptr};
    u64 m_use_count{0};
    HashMap<u64, OwnPtr<CodePointPageTable>> m_tables;
};

}
