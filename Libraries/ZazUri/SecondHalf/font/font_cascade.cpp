/*
 * Forwards questions about a font cascade list to the flat gfx functions and wraps the fonts they
 * answer with in counted handles. The methods that call those functions check the list first, so a
 * null list panics at its first use and not when the handle is made.
 */
#include <AK/SecondHalf/Panic.h>
#include <ZazUri/SecondHalf/font/font_cascade.h>
#include <ostream>

namespace gfx::font {

namespace {

    GfxFontCascadeList* checked(GfxFontCascadeList* list)
    {
        if (!list)
            ak::panic("Gfx::FontCascadeList pointer must not be null");
        return list;
    }

}

Presentation code_point_presentation(char32_t code_point, std::optional<char32_t> next_code_point)
{
    // A missing next code point is sent as 0 with a flag of 0, which keeps it apart from a real
    // U+0000.
    std::uint8_t const bits = gfx_code_point_presentation(code_point, next_code_point.value_or(0), next_code_point.has_value() ? 1 : 0);
    return {(bits & GFX_PRESENTATION_WANTS_EMOJI) != 0, (bits & GFX_PRESENTATION_EXPLICIT) != 0};
}

GfxFontCascadeList* FontCascadeListHandle::checked_list() const
{
    return checked(m_list);
}

bool FontCascadeListHandle::equals(FontCascadeListHandle const& other) const
{
    return gfx_font_cascade_list_equals(checked_list(), checked(other.m_list));
}

FontHandle FontCascadeListHandle::font_for_code_point(char32_t code_point, bool wants_emoji, bool explicit_presentation, FontHandle const* previous) const
{
    GfxFont const* font = gfx_font_cascade_list_font_for_code_point(checked_list(), code_point, wants_emoji ? 1 : 0, explicit_presentation ? 1 : 0);
    // previous holds a reference on its font, so an equal pointer means the same font. Its copy
    // shares the record and the memos, where from_raw would allocate a new record.
    if (previous && previous->raw_font() == font)
        return *previous;
    return FontHandle::from_raw(font);
}

FontHandle FontCascadeListHandle::first_font() const
{
    return FontHandle::from_raw(gfx_font_cascade_list_first_font(checked_list()));
}

std::optional<FrozenFontListRef> FontCascadeListHandle::frozen_list() const
{
    return FrozenFontListRef::from_raw(gfx_font_cascade_list_frozen_list(checked_list()));
}

std::ostream& operator<<(std::ostream& stream, FontCascadeListHandle const& handle)
{
    return stream << "FontCascadeListHandle(" << static_cast<void const*>(handle.raw_list()) << ')';
}

}
