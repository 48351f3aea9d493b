#pragma once

// The fonts the cascade-list tests build their lists from, each made once.

#include "FontFiles.h"
#include <AK/NonnullRefPtr.h>
#include <ZazUri/Font/Font.h>
#include <ZazUri/Font/Typeface.h>
#include <ZazUri/FontCascadeList.h>
#include <initializer_list>
#include <map>
#include <string>

namespace CascadeListFonts {

inline NonnullRefPtr<Gfx::Font> open(std::string const& path)
{
    return FontFiles::TestTypeface::open(path)->font(12, {}, {}, {});
}

inline Gfx::Font& once(std::string const& path)
{
    static std::map<std::string, NonnullRefPtr<Gfx::Font>> fonts;
    auto it = fonts.find(path);
    if (it == fonts.end())
        it = fonts.emplace(path, open(path)).first;
    return *it->second;
}

// Latin and Greek; no Arabic, Hebrew or emoji.
inline Gfx::Font& noto_sans() { return once(FontFiles::noto_sans); }
inline Gfx::Font& noto_sans_arabic() { return once(FontFiles::noto_sans_arabic); }
inline Gfx::Font& noto_sans_hebrew() { return once(FontFiles::noto_sans_hebrew); }
// A text font that also draws U+263A, U+1F600, Arabic and Hebrew.
inline Gfx::Font& dejavu_sans() { return once(FontFiles::dejavu_sans); }
// The emoji font; it draws U+263A and U+1F600 but no letters.
inline Gfx::Font& noto_color_emoji() { return once(FontFiles::noto_color_emoji); }

// A list of these entries in order, and the last resort.
inline NonnullRefPtr<Gfx::FontCascadeList> list_of(std::initializer_list<Gfx::Font*> entries, Gfx::Font* last_resort = nullptr)
{
    auto list = Gfx::FontCascadeList::create();
    for (auto* font : entries)
        list->append_entry(*font);
    list->set_last_resort_font(last_resort);
    return list;
}

}
