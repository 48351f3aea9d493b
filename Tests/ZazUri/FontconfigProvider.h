#pragma once

// A system font provider over fontconfig, as a program that uses the font
// library would install one: the first font of fontconfig's order for the
// style whose character set has the code point, read through the tests'
// typeface over a file's bytes.

#include "FontFiles.h"
#include <AK/NonnullOwnPtr.h>
#include <AK/NonnullRefPtr.h>
#include <AK/RefPtr.h>
#include <ZazUri/Font/Font.h>
#include <ZazUri/FFI/SystemFallbackFonts.h>
#include <ZazUri/Font/FontDatabase.h>
#include <ZazUri/FontCascadeList.h>
#include <algorithm>
#include <fontconfig/fontconfig.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace FontFiles {

struct FontconfigPatternDeleter {
    void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
struct FontconfigFontSetDeleter {
    void operator()(FcFontSet* set) const { FcFontSetDestroy(set); }
};
using FontconfigPattern = std::unique_ptr<FcPattern, FontconfigPatternDeleter>;
using FontconfigFontSet = std::unique_ptr<FcFontSet, FontconfigFontSetDeleter>;

// The pattern for a style, with the configuration's substitutions applied.
// The character set, when given, sorts the fonts that have the code point
// first; emoji asks for colour fonts before all else.
inline FontconfigPattern fontconfig_pattern(uint16_t weight, uint16_t width_class, uint8_t slope, bool wants_emoji, std::optional<uint32_t> code_point)
{
    static constexpr int widths[] = {FC_WIDTH_ULTRACONDENSED, FC_WIDTH_EXTRACONDENSED, FC_WIDTH_CONDENSED, FC_WIDTH_SEMICONDENSED, FC_WIDTH_NORMAL,
        FC_WIDTH_SEMIEXPANDED, FC_WIDTH_EXPANDED, FC_WIDTH_EXTRAEXPANDED, FC_WIDTH_ULTRAEXPANDED};
    static constexpr int slants[] = {FC_SLANT_ROMAN, FC_SLANT_ITALIC, FC_SLANT_OBLIQUE};
    FontconfigPattern pattern(FcPatternCreate());
    FcPatternAddInteger(pattern.get(), FC_WEIGHT, FcWeightFromOpenType(weight));
    FcPatternAddInteger(pattern.get(), FC_WIDTH, widths[std::clamp<int>(width_class, 1, 9) - 1]);
    FcPatternAddInteger(pattern.get(), FC_SLANT, slants[std::min<int>(slope, 2)]);
    if (wants_emoji)
        FcPatternAddBool(pattern.get(), FC_COLOR, FcTrue);
    if (code_point) {
        FcCharSet* characters = FcCharSetCreate();
        FcCharSetAddChar(characters, *code_point);
        FcPatternAddCharSet(pattern.get(), FC_CHARSET, characters);
        FcCharSetDestroy(characters);
    }
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    return pattern;
}

inline FontconfigFontSet fontconfig_sort(FcPattern* pattern)
{
    FcResult result = FcResultNoMatch;
    return FontconfigFontSet(FcFontSort(nullptr, pattern, FcFalse, nullptr, &result));
}

inline bool fontconfig_font_has(FcPattern* font, uint32_t code_point)
{
    FcCharSet* characters = nullptr;
    return FcPatternGetCharSet(font, FC_CHARSET, 0, &characters) == FcResultMatch && FcCharSetHasChar(characters, code_point);
}

class FontconfigProvider final : public Gfx::SystemFontProvider {
public:
    RefPtr<Gfx::Font> fallback_font_for(uint32_t code_point, uint16_t weight, uint16_t width, uint8_t slope, float point_size, bool wants_emoji) override
    {
        ++m_calls;
        auto pattern = fontconfig_pattern(weight, width, slope, wants_emoji, code_point);
        auto fonts = fontconfig_sort(pattern.get());
        for (int i = 0; fonts && i < fonts->nfont; ++i) {
            FcPattern* font = fonts->fonts[i];
            FcChar8* file = nullptr;
            int index = 0;
            if (!fontconfig_font_has(font, code_point) || FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch)
                continue;
            FcPatternGetInteger(font, FC_INDEX, 0, &index);
            return typeface_for(reinterpret_cast<char const*>(file), static_cast<unsigned>(index)).font(point_size, {}, {}, {});
        }
        return {};
    }

    // The file and face index of a typeface this provider made.
    std::optional<std::pair<std::string, unsigned>> file_of(Gfx::Typeface const& typeface) const
    {
        for (auto const& [file, known] : m_typefaces) {
            if (known.ptr() == &typeface)
                return file;
        }
        return {};
    }

    int calls() const { return m_calls; }

private:
    TestTypeface& typeface_for(std::string const& path, unsigned index)
    {
        auto key = std::make_pair(path, index);
        auto it = m_typefaces.find(key);
        if (it == m_typefaces.end())
            it = m_typefaces.emplace(key, TestTypeface::open(path, {.face_index = index})).first;
        return *it->second;
    }

    std::map<std::pair<std::string, unsigned>, NonnullRefPtr<TestTypeface>> m_typefaces;
    int m_calls{0};
};

// Installs one provider in the font database, the first time it is asked
// for, and returns it.
inline FontconfigProvider& installed_fontconfig_provider()
{
    static FontconfigProvider* installed = [] {
        auto owned = make<FontconfigProvider>();
        auto* raw = owned.ptr();
        Gfx::FontDatabase::the().set_system_font_provider(move(owned));
        return raw;
    }();
    return *installed;
}

// Wires a list's system fallback as a program wires it: through the
// process-wide fallback cache in front of the installed provider.
inline void ask_the_system_for_fallback_fonts(Gfx::FontCascadeList& list, float point_size = 12)
{
    installed_fontconfig_provider();
    list.set_fallback_style({point_size, {}});
    list.set_system_fallback([](uint32_t code_point, bool wants_emoji, Gfx::FallbackFontStyle const& style) {
        auto const* font = gfx_find_fallback_font(code_point, style.style.weight, style.style.width, style.style.slope, wants_emoji, style.point_size);
        return adopt_ref_if_nonnull(const_cast<Gfx::Font*>(font));
    });
}

}
