/*
 * Remembers which typeface the system's provider gave for a code point and style, and serves later
 * requests from it. A lookup holds its own mutex throughout and takes the FontDatabase mutex
 * inside it, an order other code must keep. The C functions hand the caller a reference to give
 * back with gfx_font_unref.
 */
#include <AK/Assertions.h>
#include <AK/HashFunctions.h>
#include <AK/Singleton.h>
#include <ZazUri/FFI/SystemFallbackFonts.h>
#include <ZazUri/Font/Font.h>
#include <ZazUri/Font/FontDatabase.h>
#include <ZazUri/Font/SystemFallbackFonts.h>
#include <ZazUri/Font/Typeface.h>

namespace Gfx {

static Singleton<SystemFallbackFonts> s_system_fallback_fonts;

SystemFallbackFonts& SystemFallbackFonts::the()
{
    return *s_system_fallback_fonts;
}

u32 SystemFallbackFonts::KeyTraits::hash(Key const& key)
{
    // Each field has its own bits: weight 0 to 15, width 16 to 31, slope 32 to 39 and emoji 40, so
    // different styles pack to different numbers.
    u64 const style = static_cast<u64>(key.style.weight) | static_cast<u64>(key.style.width) << 16 | static_cast<u64>(key.style.slope) << 32
        | static_cast<u64>(key.wants_emoji) << 40;
    return u64_hash(static_cast<u64>(key.code_point) << 32 ^ u64_hash(style));
}

RefPtr<Font> SystemFallbackFonts::font_for(u32 code_point, FontStyle style, bool wants_emoji, float point_size)
{
    MutexLocker locker(m_mutex);
    Key const key{code_point, style, wants_emoji};
    if (auto known = m_typefaces.get(key); known.has_value()) {
        // A remembered null means the provider had nothing, so it is not asked again.
        if (!*known)
            return {};
        return (*known)->font(point_size, {}, {}, {});
    }
    // No program has to install a provider, so its absence answers null;
    // that is not remembered, or a provider installed later would never be
    // asked for this key.
    if (!FontDatabase::the().has_system_font_provider())
        return {};
    auto font = FontDatabase::the().fallback_font_for(code_point, style.weight, style.width, style.slope, point_size, wants_emoji);
    // Only the typeface is kept. This first request returns the provider's own font, while later
    // ones get a font without variations, features or synthesis.
    m_typefaces.set(key, font ? RefPtr<Typeface>(font->typeface()) : RefPtr<Typeface>());
    return font;
}

}

extern "C" GfxFont const* gfx_find_fallback_font(uint32_t code_point, uint16_t weight, uint16_t width, uint8_t slope, uint8_t wants_emoji, float point_size)
{
    return Gfx::SystemFallbackFonts::the().font_for(code_point, {weight, width, slope}, wants_emoji != 0, point_size).leak_ref();
}

extern "C" GfxFont const* gfx_font_with_same_style(GfxFont const* font)
{
    VERIFY(font);
    return &font->with_same_parameters().leak_ref();
}
