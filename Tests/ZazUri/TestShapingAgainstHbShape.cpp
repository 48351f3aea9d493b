#include "FontFiles.h"
#include "ShapeText.h"
#include <RunProgram.h>
#include <ZazUri/FFI/TextLayout.h>
#include <ZazUri/Font/Font.h>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <sstream>
#include <unicode/uchar.h>
#include <unistd.h>

// Our shaping must place the same glyphs as harfbuzz's own command-line
// shaper does with the same font, scale, direction, features and context.

using namespace Gfx;
using ShapeText::utf16_of;

namespace {

struct Setup {
    char const* name;
    std::string font_path;
    std::vector<std::string> features; // harfbuzz's feature syntax, "liga=0"
    uint8_t direction{0};
    uint32_t flags{0};
};

std::string utf8_of(std::u32string const& code_points)
{
    std::string bytes;
    for (char32_t code_point : code_points) {
        if (code_point < 0x80) {
            bytes.push_back(static_cast<char>(code_point));
        } else if (code_point < 0x800) {
            bytes.push_back(static_cast<char>(0xC0 | code_point >> 6));
            bytes.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
        } else if (code_point < 0x10000) {
            bytes.push_back(static_cast<char>(0xE0 | code_point >> 12));
            bytes.push_back(static_cast<char>(0x80 | (code_point >> 6 & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
        } else {
            bytes.push_back(static_cast<char>(0xF0 | code_point >> 18));
            bytes.push_back(static_cast<char>(0x80 | (code_point >> 12 & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | (code_point >> 6 & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
        }
    }
    return bytes;
}

// One hb-shape run over all texts, one line each; one JSON array per line
// comes back.
std::vector<nlohmann::json> run_hb_shape(Setup const& setup, std::vector<std::u32string> const& texts)
{
    char path[] = "/tmp/shaping-texts-XXXXXX";
    int const fd = mkstemp(path);
    if (fd < 0)
        throw std::runtime_error("mkstemp failed");
    std::string lines;
    for (auto const& text : texts)
        lines += utf8_of(text) + "\n";
    if (write(fd, lines.data(), lines.size()) != static_cast<ssize_t>(lines.size()))
        throw std::runtime_error("cannot write the texts");
    close(fd);

    std::vector<std::string> words = {HB_SHAPE_PROGRAM, "--font-size=1024", "--output-format=json", "--no-glyph-names", "--show-flags",
        std::string("--text-file=") + path};
    if (!setup.features.empty()) {
        std::string joined;
        for (auto const& feature : setup.features)
            joined += (joined.empty() ? "" : ",") + feature;
        words.push_back("--features=" + joined);
    }
    if (setup.direction == GFX_SHAPING_DIRECTION_LEFT_TO_RIGHT)
        words.push_back("--direction=ltr");
    if (setup.direction == GFX_SHAPING_DIRECTION_RIGHT_TO_LEFT)
        words.push_back("--direction=rtl");
    if (setup.flags & GFX_SHAPING_JOINS_PREVIOUS)
        words.push_back("--unicodes-before=200D");
    if (setup.flags & GFX_SHAPING_JOINS_NEXT)
        words.push_back("--unicodes-after=200D");
    words.push_back(setup.font_path);

    // Both sides take the default language from the C locale.
    auto const outcome = run_program(words, [] { setenv("LC_ALL", "C", 1); });
    unlink(path);
    if (outcome.exit_status != 0)
        throw std::runtime_error("hb-shape failed: " + outcome.standard_error);
    std::vector<nlohmann::json> results;
    std::istringstream output(outcome.standard_output);
    for (std::string line; std::getline(output, line);)
        results.push_back(nlohmann::json::parse(line));
    return results;
}

std::vector<char32_t> const latin_letters = {'a', 'b', 'c', 'e', 'f', 'f', 'i', 'l', 'o', 'r', 's', 't', 'A', 'T', 'V', 'W', 'Y', ' ', 0xE9, 0x0301, 0x0323};
std::vector<char32_t> const arabic_letters = {0x0627, 0x0628, 0x062A, 0x062C, 0x062F, 0x0633, 0x0639, 0x0641, 0x0642, 0x0644, 0x0645, 0x0646, 0x0647, 0x0648, 0x064A, 0x064E, 0x0650, 0x0651, 0x0660, ' '};
std::vector<char32_t> const hebrew_letters = {0x05D0, 0x05D1, 0x05D2, 0x05D3, 0x05D4, 0x05D5, 0x05DB, 0x05DC, 0x05DD, 0x05DE, 0x05E9, 0x05EA, 0x05B0, 0x05B4, 0x05BC, 0x05C1, ' '};
std::vector<char32_t> const devanagari_letters = {0x0915, 0x0916, 0x0917, 0x0924, 0x0926, 0x0928, 0x092A, 0x092E, 0x092F, 0x0930, 0x0932, 0x0938, 0x094D, 0x093F, 0x0940, 0x0947, 0x094B, 0x0902, 0x0901, ' '};
std::vector<char32_t> const emoji_pieces = {0x1F600, 0x1F44D, 0x1F3FD, 0x1F468, 0x200D, 0x1F469, 0x1F467, 0x2764, 0xFE0F, 0x1F1E9, 0x1F1EA, 0x1F3F3, 0x1F308, 0x263A};

// Random texts over a script's letters, from a fixed seed.
std::vector<std::u32string> generated(std::vector<char32_t> const& letters, unsigned seed, size_t count = 12)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<size_t> length(1, 24);
    std::uniform_int_distribution<size_t> pick(0, letters.size() - 1);
    std::vector<std::u32string> texts;
    for (size_t text = 0; text < count; ++text) {
        std::u32string code_points;
        for (size_t index = length(random); index > 0; --index)
            code_points.push_back(letters[pick(random)]);
        texts.push_back(code_points);
    }
    return texts;
}

std::vector<std::u32string> joined(std::vector<std::u32string> texts, std::vector<std::u32string> const& more)
{
    texts.insert(texts.end(), more.begin(), more.end());
    return texts;
}

FontFeatures features_of(std::vector<std::string> const& settings)
{
    FontFeatures features;
    for (auto const& setting : settings) {
        auto const equals = setting.find('=');
        u32 const value = equals == std::string::npos ? 1 : static_cast<u32>(std::stoul(setting.substr(equals + 1)));
        features.append({{static_cast<u8>(setting[0]), static_cast<u8>(setting[1]), static_cast<u8>(setting[2]), static_cast<u8>(setting[3])}, value});
    }
    return features;
}

bool is_visible_cluster(std::u16string const& units, size_t start, size_t end)
{
    for (size_t index = start; index < end; ++index) {
        char32_t code_point = units[index];
        if (code_point >= 0xD800 && code_point < 0xDC00 && index + 1 < end)
            code_point = 0x10000 + ((code_point - 0xD800) << 10) + (units[++index] - 0xDC00);
        if (!u_hasBinaryProperty(static_cast<UChar32>(code_point), UCHAR_DEFAULT_IGNORABLE_CODE_POINT))
            return true;
    }
    return false;
}

void compare(Setup const& setup, std::vector<std::u32string> const& texts)
{
    auto const typeface = FontFiles::TestTypeface::open(setup.font_path);
    auto const font = typeface->font(12, {}, features_of(setup.features), {});
    auto const expected = run_hb_shape(setup, texts);
    ASSERT_EQ(expected.size(), texts.size()) << setup.name;
    for (size_t text_index = 0; text_index < texts.size(); ++text_index) {
        auto const& code_points = texts[text_index];
        auto const units = utf16_of(code_points);
        std::string const context = std::string(setup.name) + ": \"" + utf8_of(code_points) + "\"";
        // hb-shape counts clusters in code points; ours are UTF-16 units.
        std::vector<uint32_t> unit_of_code_point;
        for (size_t index = 0, unit = 0; index <= code_points.size(); ++index) {
            unit_of_code_point.push_back(static_cast<uint32_t>(unit));
            if (index < code_points.size())
                unit += code_points[index] >= 0x10000 ? 2 : 1;
        }

        auto const ours = ShapeText::shape(font.ptr(), units, {.direction = setup.direction, .flags = setup.flags});
        auto const& theirs = expected[text_index];
        ASSERT_EQ(ours.glyphs.size(), theirs.size()) << context;

        // A cluster runs to the next larger cluster start in the text.
        std::set<uint32_t> starts;
        for (auto const& glyph : theirs)
            starts.insert(unit_of_code_point.at(glyph["cl"].get<size_t>()));
        std::map<uint32_t, uint64_t> length_of_cluster;
        for (auto start = starts.begin(); start != starts.end(); ++start)
            length_of_cluster[*start] = (std::next(start) == starts.end() ? units.size() : *std::next(start)) - *start;

        float pen_x = 0;
        bool unsafe = false;
        for (size_t index = 0; index < ours.glyphs.size(); ++index) {
            auto const& glyph = ours.glyphs[index];
            auto const& their = theirs[index];
            uint32_t const cluster = unit_of_code_point.at(their["cl"].get<size_t>());
            bool const first_of_cluster = index == 0 || theirs[index - 1]["cl"] != their["cl"];
            uint64_t const cluster_length = first_of_cluster ? length_of_cluster[cluster] : 0;
            bool const visible = is_visible_cluster(units, cluster, cluster + length_of_cluster[cluster]);
            float const advance = visible ? their["ax"].get<int>() / 64.f : 0;
            std::string const where = context + " glyph " + std::to_string(index);
            EXPECT_EQ(glyph.glyph_id, their["g"].get<uint32_t>()) << where;
            EXPECT_EQ(glyph.cluster_start, cluster) << where;
            EXPECT_EQ(glyph.cluster_length, cluster_length) << where;
            EXPECT_EQ(glyph.visible, visible) << where;
            EXPECT_EQ(glyph.advance, advance) << where;
            EXPECT_EQ(glyph.x, pen_x + their["dx"].get<int>() / 64.f) << where;
            EXPECT_EQ(glyph.y, -font->ascent() - their["dy"].get<int>() / 64.f) << where;
            EXPECT_EQ(their["ay"].get<int>(), 0) << where;
            pen_x += advance;
            unsafe |= cluster_length > 1 || (their.value("fl", 0) & 1);
        }
        EXPECT_EQ(ours.width, pen_x) << context;
        EXPECT_EQ(ours.unsafe_to_reuse, unsafe) << context;
    }
}

std::u32string const mixed_latin_hebrew = U"Shalom \u05E9\u05DC\u05D5\u05DD, friend";
std::u32string const mixed_hebrew_latin = U"\u05E9\u05DC\u05D5\u05DD office 42";
std::u32string const mixed_arabic_latin = U"\u0645\u0631\u062D\u0628\u0627 office \u0644\u0627";

}

TEST(ShapingAgainstHbShape, Latin)
{
    auto const texts = joined(generated(latin_letters, 1), {U"office affluent fjord", U"AVATAR Type Way", U"re\u0301sume\u0301 na\u0308ive", U"fi ff ffi ffl"});
    compare({"DejaVu Sans", FontFiles::dejavu_sans, {}}, texts);
    compare({"DejaVu Sans without kerning and ligatures", FontFiles::dejavu_sans, {"kern=0", "liga=0"}}, texts);
    compare({"Noto Sans", FontFiles::noto_sans, {}}, texts);
    compare({"Noto Sans right to left", FontFiles::noto_sans, {}, GFX_SHAPING_DIRECTION_RIGHT_TO_LEFT}, texts);
}

TEST(ShapingAgainstHbShape, Arabic)
{
    auto const texts = joined(generated(arabic_letters, 2), {U"\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645", U"\u0644\u0627 \u0628\u0650\u0633\u0652\u0645\u0650", U"\u0628"});
    compare({"Noto Sans Arabic", FontFiles::noto_sans_arabic, {}}, texts);
    compare({"Noto Sans Arabic joined before", FontFiles::noto_sans_arabic, {}, 0, GFX_SHAPING_JOINS_PREVIOUS}, texts);
    compare({"Noto Sans Arabic joined after", FontFiles::noto_sans_arabic, {}, 0, GFX_SHAPING_JOINS_NEXT}, texts);
    compare({"Noto Sans Arabic joined on both sides", FontFiles::noto_sans_arabic, {}, 0, GFX_SHAPING_JOINS_PREVIOUS | GFX_SHAPING_JOINS_NEXT}, texts);
    compare({"DejaVu Sans Arabic", FontFiles::dejavu_sans, {}, 0, GFX_SHAPING_JOINS_NEXT}, texts);
}

TEST(ShapingAgainstHbShape, Hebrew)
{
    auto const texts = joined(generated(hebrew_letters, 3), {U"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD", U"\u05D1\u05BC\u05B0\u05E8\u05B5\u05D0\u05E9\u05C1\u05B4\u05D9\u05EA"});
    compare({"Noto Sans Hebrew", FontFiles::noto_sans_hebrew, {}}, texts);
    compare({"Noto Sans Hebrew left to right", FontFiles::noto_sans_hebrew, {}, GFX_SHAPING_DIRECTION_LEFT_TO_RIGHT}, texts);
}

TEST(ShapingAgainstHbShape, Devanagari)
{
    auto const texts = joined(generated(devanagari_letters, 4), {U"\u0928\u092E\u0938\u094D\u0924\u0947 \u0926\u0941\u0928\u093F\u092F\u093E", U"\u0915\u094D\u0937 \u0924\u094D\u0930 \u0936\u094D\u0930\u0940", U"\u0939\u093F\u0928\u094D\u0926\u0940"});
    compare({"Noto Sans Devanagari", FontFiles::noto_sans_devanagari, {}}, texts);
    compare({"Noto Sans Devanagari without conjuncts", FontFiles::noto_sans_devanagari, {"half=0", "cjct=0"}}, texts);
}

TEST(ShapingAgainstHbShape, Emoji)
{
    auto const texts = joined(generated(emoji_pieces, 5, 8),
        {U"\U0001F468\u200D\U0001F469\u200D\U0001F467", U"\U0001F44D\U0001F3FD\u2764\uFE0F", U"\U0001F1E9\U0001F1EA\U0001F3F3\uFE0F\u200D\U0001F308"});
    compare({"Noto Color Emoji", FontFiles::noto_color_emoji, {}}, texts);
}

TEST(ShapingAgainstHbShape, MixedScripts)
{
    std::vector<std::u32string> const texts = {mixed_latin_hebrew, mixed_hebrew_latin, mixed_arabic_latin,
        U"\U0001F600 smile \u05D7\u05D9\u05D5\u05DA \u0627\u0628\u062A\u0633\u0627\u0645\u0629", U"x\u200By\u00ADz\u200D\u0628"};
    compare({"DejaVu Sans", FontFiles::dejavu_sans, {}}, texts);
    compare({"DejaVu Sans right to left", FontFiles::dejavu_sans, {}, GFX_SHAPING_DIRECTION_RIGHT_TO_LEFT}, texts);
    compare({"Noto Sans", FontFiles::noto_sans, {}}, texts);
}
