#pragma once

// A font cascade list of the first half as this half reaches it: which font
// draws a code point, as a handle, and what presentation a code point asks
// for.

#include <ZazUri/FFI/FontCascadeList.h>
#include <ZazUri/SecondHalf/font/font.h>
#include <ZazUri/SecondHalf/font/frozen_font_list.h>
#include <iosfwd>
#include <optional>

namespace gfx::font {

struct Presentation {
    bool wants_emoji{false};
    // A variation selector asked for the presentation.
    bool explicit_presentation{false};

    friend bool operator==(Presentation, Presentation) = default;
};

// U+FE0F after the code point asks for emoji, U+FE0E for text; otherwise the
// code point's own Emoji_Presentation decides, not explicitly.
Presentation code_point_presentation(char32_t code_point, std::optional<char32_t> next_code_point);

// Borrows the list, which belongs to its owner's thread.
class FontCascadeListHandle {
public:
    explicit FontCascadeListHandle(GfxFontCascadeList* list)
        : m_list(list)
    {
    }

    GfxFontCascadeList* raw_list() const { return m_list; }

    bool equals(FontCascadeListHandle const& other) const;
    // previous, when it holds the very font the list answers with, is handed
    // back instead of a new handle.
    FontHandle font_for_code_point(char32_t code_point, bool wants_emoji, bool explicit_presentation, FontHandle const* previous = nullptr) const;
    FontHandle first_font() const;
    // A reference of its own on the list's frozen copy, when it has one.
    std::optional<FrozenFontListRef> frozen_list() const;

private:
    GfxFontCascadeList* checked_list() const;

    GfxFontCascadeList* m_list{nullptr};
};

// "FontCascadeListHandle(0x...)".
std::ostream& operator<<(std::ostream&, FontCascadeListHandle const&);

}
