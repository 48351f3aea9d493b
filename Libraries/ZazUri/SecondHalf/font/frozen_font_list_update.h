#pragma once

// Whether two frozen font lists describe the same cascade, and how an older
// frozen list takes over, in place, the fonts that finished loading since it
// was made, so that every holder of it sees them.

#include <AK/SecondHalf/Allocator.h>
#include <ZazUri/SecondHalf/font/font_cascade.h>
#include <ZazUri/SecondHalf/font/frozen_font_list.h>
#include <cstddef>
#include <optional>
#include <utility>

namespace gfx::font {

bool frozen_entries_equal(FrozenEntries const&, FrozenEntries const&);
bool frozen_font_lists_equal(FrozenFontList const&, FrozenFontList const&);

class FrozenFontListUpdate {
public:
    FrozenFontListUpdate(ak::Vector<std::pair<std::size_t, FontHandle>> fonts, FrozenFontListRef list)
        : m_fonts(std::move(fonts))
        , m_list(std::move(list))
    {
    }

    // By entry index.
    ak::Vector<std::pair<std::size_t, FontHandle>> const& fonts() const { return m_fonts; }
    FrozenFontListRef const& list() const { return m_list; }

    // Writes each font into its entry's loaded-font cell (a cell written
    // meanwhile keeps its font), then moves the list to a new generation.
    // Lookups may run meanwhile on any thread.
    void apply() &&;

private:
    ak::Vector<std::pair<std::size_t, FontHandle>> m_fonts;
    FrozenFontListRef m_list;
};

// The update of list's frozen list towards other's, provided that list's own
// entries now carry those very fonts.
std::optional<FrozenFontListUpdate> plan_frozen_font_list_update(FontCascadeListHandle const& list, FontCascadeListHandle const& other);
bool can_update_frozen_font_list(FontCascadeListHandle const& list, FontCascadeListHandle const& other);

}
