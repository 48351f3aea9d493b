/*
 * Pairs strings with the set-ups they are to be shaped in, and turns a set-up into a font. Each
 * script has a function that builds its group anew when called; the list of strings and the list
 * of set-ups are independent, so nothing ties one string to one set-up. Five of the six groups add
 * hand-written strings to random ones drawn from a table of code points. The path and features of
 * a set-up reach the font through font_of, while direction and flags are left for the caller to
 * pass on.
 */
#pragma once

// The texts and shaping set-ups that the shaping tests run: generated and
// real Latin, Arabic, Hebrew, Devanagari, emoji and mixed texts, each group
// in the fonts, features, directions and joiner contexts that matter for it.

#include "FontFiles.h"
#include <ZazUri/FFI/TextLayout.h>
#include <ZazUri/Font/Font.h>
#include <random>
#include <string>
#include <vector>

namespace ShapingTexts {

// The groups fill these fields by position, so a set-up with flags but no direction has to write
// the 0 in between, and a new field belongs at the end.
struct Setup {
    char const* name;
    std::string font_path;
    std::vector<std::string> features; // harfbuzz's feature syntax, "liga=0"
    uint8_t direction{0};
    uint32_t flags{0};
};

struct Group {
    std::vector<std::u32string> texts;
    std::vector<Setup> setups;
};

// Splits each setting into a four-character tag and a number: "kern=0" gives the tag kern with
// value 0, and a bare "kern" would give 1. A number that does not parse makes std::stoul throw.
inline Gfx::FontFeatures features_of(std::vector<std::string> const& settings)
{
    Gfx::FontFeatures features;
    for (auto const& setting : settings) {
        auto const equals = setting.find('=');
        u32 const value = equals == std::string::npos ? 1 : static_cast<u32>(std::stoul(setting.substr(equals + 1)));
        // The tag is read without a length check, so a setting needs at least four characters
        // before its optional equals sign.
        features.append({{static_cast<u8>(setting[0]), static_cast<u8>(setting[1]), static_cast<u8>(setting[2]), static_cast<u8>(setting[3])}, value});
    }
    return features;
}

// The set-up's font at 12 points.
inline NonnullRefPtr<Gfx::Font> font_of(Setup const& setup)
{
    return FontFiles::TestTypeface::open(setup.font_path)->font(12, {}, features_of(setup.features), {});
}

// Random texts over a script's letters, from a fixed seed.
inline std::vector<std::u32string> generated(std::vector<char32_t> const& letters, unsigned seed, size_t count = 12)
{
    // The same seed gives the same texts on each run of one build. The standard fixes the engine's
    // numbers but not how the distributions use them, so another standard library may produce
    // other texts.
    std::mt19937 random(seed);
    std::uniform_int_distribution<size_t> length(1, 24);
    // The table must not be empty, or the upper bound would wrap round to the largest size_t.
    std::uniform_int_distribution<size_t> pick(0, letters.size() - 1);
    std::vector<std::u32string> texts;
    for (size_t text = 0; text < count; ++text) {
        std::u32string code_points;
        // The length is drawn once, when the loop starts, so a text has 1 to 24 code points and is
        // never empty.
        for (size_t index = length(random); index > 0; --index)
            code_points.push_back(letters[pick(random)]);
        texts.push_back(code_points);
    }
    return texts;
}

inline std::vector<std::u32string> joined(std::vector<std::u32string> texts, std::vector<std::u32string> const& more)
{
    texts.insert(texts.end(), more.begin(), more.end());
    return texts;
}

// The letter f stands twice among the 21 entries, which doubles its share and makes runs such as
// ff and fi more frequent. The two combining marks at the end can also land at the start of a
// text, with no base letter before them.
inline std::vector<char32_t> const latin_letters = {'a', 'b', 'c', 'e', 'f', 'f', 'i', 'l', 'o', 'r', 's', 't', 'A', 'T', 'V', 'W', 'Y', ' ', 0xE9, 0x0301, 0x0323};
inline std::vector<char32_t> const arabic_letters = {0x0627, 0x0628, 0x062A, 0x062C, 0x062F, 0x0633, 0x0639, 0x0641, 0x0642, 0x0644, 0x0645, 0x0646, 0x0647, 0x0648, 0x064A, 0x064E, 0x0650, 0x0651, 0x0660, ' '};
inline std::vector<char32_t> const hebrew_letters = {0x05D0, 0x05D1, 0x05D2, 0x05D3, 0x05D4, 0x05D5, 0x05DB, 0x05DC, 0x05DD, 0x05DE, 0x05E9, 0x05EA, 0x05B0, 0x05B4, 0x05BC, 0x05C1, ' '};
inline std::vector<char32_t> const devanagari_letters = {0x0915, 0x0916, 0x0917, 0x0924, 0x0926, 0x0928, 0x092A, 0x092E, 0x092F, 0x0930, 0x0932, 0x0938, 0x094D, 0x093F, 0x0940, 0x0947, 0x094B, 0x0902, 0x0901, ' '};
// These are parts rather than whole emoji: a skin tone, the joiner U+200D, the variation selector
// U+FE0F and two regional indicators are among them, so random texts also hold sequences that form
// no known emoji.
inline std::vector<char32_t> const emoji_pieces = {0x1F600, 0x1F44D, 0x1F3FD, 0x1F468, 0x200D, 0x1F469, 0x1F467, 0x2764, 0xFE0F, 0x1F1E9, 0x1F1EA, 0x1F3F3, 0x1F308, 0x263A};

inline Group latin()
{
    return {joined(generated(latin_letters, 1), {U"office affluent fjord", U"AVATAR Type Way", U"re\u0301sume\u0301 na\u0308ive", U"fi ff ffi ffl"}),
        {
            {"DejaVu Sans", FontFiles::dejavu_sans, {}},
            {"DejaVu Sans without kerning and ligatures", FontFiles::dejavu_sans, {"kern=0", "liga=0"}},
            {"Noto Sans", FontFiles::noto_sans, {}},
            {"Noto Sans right to left", FontFiles::noto_sans, {}, GFX_SHAPING_DIRECTION_RIGHT_TO_LEFT},
        }};
}

inline Group arabic()
{
    // The last string is a single beh: with no neighbours in the text, only the joins flags can
    // tell the shaper that it connects to something.
    return {joined(generated(arabic_letters, 2), {U"\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645", U"\u0644\u0627 \u0628\u0650\u0633\u0652\u0645\u0650", U"\u0628"}),
        {
            {"Noto Sans Arabic", FontFiles::noto_sans_arabic, {}},
            {"Noto Sans Arabic joined before", FontFiles::noto_sans_arabic, {}, 0, GFX_SHAPING_JOINS_PREVIOUS},
            {"Noto Sans Arabic joined after", FontFiles::noto_sans_arabic, {}, 0, GFX_SHAPING_JOINS_NEXT},
            {"Noto Sans Arabic joined on both sides", FontFiles::noto_sans_arabic, {}, 0, GFX_SHAPING_JOINS_PREVIOUS | GFX_SHAPING_JOINS_NEXT},
            {"DejaVu Sans Arabic", FontFiles::dejavu_sans, {}, 0, GFX_SHAPING_JOINS_NEXT},
        }};
}

inline Group hebrew()
{
    return {joined(generated(hebrew_letters, 3), {U"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD", U"\u05D1\u05BC\u05B0\u05E8\u05B5\u05D0\u05E9\u05C1\u05B4\u05D9\u05EA"}),
        {
            {"Noto Sans Hebrew", FontFiles::noto_sans_hebrew, {}},
            {"Noto Sans Hebrew left to right", FontFiles::noto_sans_hebrew, {}, GFX_SHAPING_DIRECTION_LEFT_TO_RIGHT},
        }};
}

inline Group devanagari()
{
    return {joined(generated(devanagari_letters, 4), {U"\u0928\u092E\u0938\u094D\u0924\u0947 \u0926\u0941\u0928\u093F\u092F\u093E", U"\u0915\u094D\u0937 \u0924\u094D\u0930 \u0936\u094D\u0930\u0940", U"\u0939\u093F\u0928\u094D\u0926\u0940"}),
        {
            {"Noto Sans Devanagari", FontFiles::noto_sans_devanagari, {}},
            {"Noto Sans Devanagari without conjuncts", FontFiles::noto_sans_devanagari, {"half=0", "cjct=0"}},
        }};
}

inline Group emoji()
{
    return {joined(generated(emoji_pieces, 5, 8), {U"\U0001F468\u200D\U0001F469\u200D\U0001F467", U"\U0001F44D\U0001F3FD\u2764\uFE0F", U"\U0001F1E9\U0001F1EA\U0001F3F3\uFE0F\u200D\U0001F308"}),
        {
            {"Noto Color Emoji", FontFiles::noto_color_emoji, {}},
        }};
}

inline Group mixed_scripts()
{
    // The last string mixes in characters that normally have no visible glyph: a zero width space,
    // a soft hyphen and a joiner directly before an Arabic letter.
    return {{U"Shalom \u05E9\u05DC\u05D5\u05DD, friend", U"\u05E9\u05DC\u05D5\u05DD office 42", U"\u0645\u0631\u062D\u0628\u0627 office \u0644\u0627",
                U"\U0001F600 smile \u05D7\u05D9\u05D5\u05DA \u0627\u0628\u062A\u0633\u0627\u0645\u0629", U"x\u200By\u00ADz\u200D\u0628"},
        {
            {"DejaVu Sans", FontFiles::dejavu_sans, {}},
            {"DejaVu Sans right to left", FontFiles::dejavu_sans, {}, GFX_SHAPING_DIRECTION_RIGHT_TO_LEFT},
            {"Noto Sans", FontFiles::noto_sans, {}},
        }};
}

inline std::vector<Group> all() { return {latin(), arabic(), hebrew(), devanagari(), emoji(), mixed_scripts()}; }

}
