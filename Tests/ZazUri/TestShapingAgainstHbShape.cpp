/*
 * Compares the project's shaping, glyph by glyph, with the output of the hb-shape program. For
 * each setup, run_hb_shape writes the texts to a temporary file and parses the JSON that comes
 * back; compare then shapes the same texts and works out from the JSON what each record should
 * hold. The two sides count differently, so clusters are turned from code points into UTF-16 units
 * and positions from 64ths into pixels. is_visible_cluster works out visibility from the text
 * itself.
 */
#include "FontFiles.h"
#include "ShapeText.h"
#include "ShapingTexts.h"
#include <RunProgram.h>
#include <ZazUri/FFI/TextLayout.h>
#include <ZazUri/Font/Font.h>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <unicode/uchar.h>
#include <unistd.h>

// Our shaping must place the same glyphs as harfbuzz's own command-line
// shaper does with the same font, scale, direction, features and context.

using namespace Gfx;
using ShapeText::utf16_of;
using ShapingTexts::Setup;

namespace {

std::string utf8_of(std::u32string const& code_points)
{
    std::string bytes;
    for (char32_t code_point : code_points) {
        if (code_point < 0x80) {
            bytes.push_back(static_cast<char>(code_point));
        } else if (code_point < 0x800) {
            // U+05E9 takes this branch: 0x5E9 >> 6 is 0x17, which gives 0xD7, and the low six
            // bits, 0x29, give 0xA9.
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
    // mkstemp writes the real name over the X's, so this has to be a writable array.
    char path[] = "/tmp/shaping-texts-XXXXXX";
    int const fd = mkstemp(path);
    if (fd < 0)
        throw std::runtime_error("mkstemp failed");
    std::string lines;
    // A line break inside a text would make two lines of it and shift the results after it;
    // compare checks the number of results first.
    for (auto const& text : texts)
        lines += utf8_of(text) + "\n";
    if (write(fd, lines.data(), lines.size()) != static_cast<ssize_t>(lines.size()))
        throw std::runtime_error("cannot write the texts");
    close(fd);

    // A size of 1024 is 16 pixels in 64ths, which is why compare divides by 64. Without glyph
    // names "g" is a number, and showing flags adds "fl".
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
    // U+200D, the zero-width joiner, stands beside the text as context: it makes the neighbouring
    // letter take its joined form but yields no glyph.
    if (setup.flags & GFX_SHAPING_JOINS_PREVIOUS)
        words.push_back("--unicodes-before=200D");
    if (setup.flags & GFX_SHAPING_JOINS_NEXT)
        words.push_back("--unicodes-after=200D");
    words.push_back(setup.font_path);

    // Both sides take the default language from the C locale.
    auto const outcome = run_program(words, [] { setenv("LC_ALL", "C", 1); });
    // Removed before the exit status is looked at, so a failed run leaves no file behind.
    unlink(path);
    if (outcome.exit_status != 0)
        throw std::runtime_error("hb-shape failed: " + outcome.standard_error);
    std::vector<nlohmann::json> results;
    std::istringstream output(outcome.standard_output);
    for (std::string line; std::getline(output, line);)
        results.push_back(nlohmann::json::parse(line));
    return results;
}

// True if some code point in [start, end) is not default-ignorable; an empty range gives false.
bool is_visible_cluster(std::u16string const& units, size_t start, size_t end)
{
    for (size_t index = start; index < end; ++index) {
        char32_t code_point = units[index];
        // A surrogate pair counts as one code point, and the inner ++index skips its second half:
        // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        if (code_point >= 0xD800 && code_point < 0xDC00 && index + 1 < end)
            code_point = 0x10000 + ((code_point - 0xD800) << 10) + (units[++index] - 0xDC00);
        if (!u_hasBinaryProperty(static_cast<UChar32>(code_point), UCHAR_DEFAULT_IGNORABLE_CODE_POINT))
            return true;
    }
    return false;
}

void compare(Setup const& setup, std::vector<std::u32string> const& texts)
{
    auto const font = ShapingTexts::font_of(setup);
    auto const expected = run_hb_shape(setup, texts);
    ASSERT_EQ(expected.size(), texts.size()) << setup.name;
    for (size_t text_index = 0; text_index < texts.size(); ++text_index) {
        auto const& code_points = texts[text_index];
        auto const units = utf16_of(code_points);
        std::string const context = std::string(setup.name) + ": \"" + utf8_of(code_points) + "\"";
        // hb-shape counts clusters in code points; ours are UTF-16 units.
        std::vector<uint32_t> unit_of_code_point;
        // Goes one past the last code point, so the end of the text has an entry too. Code points
        // of 1, 2 and 1 units give 0, 1, 3, 4.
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
        // Starts 0, 1, 4 and 5 in six units give lengths 1, 3, 1 and 1. The set has sorted them,
        // which right-to-left output needs because its clusters come in falling order.
        std::map<uint32_t, uint64_t> length_of_cluster;
        for (auto start = starts.begin(); start != starts.end(); ++start)
            length_of_cluster[*start] = (std::next(start) == starts.end() ? units.size() : *std::next(start)) - *start;

        float pen_x = 0;
        bool unsafe = false;
        for (size_t index = 0; index < ours.glyphs.size(); ++index) {
            auto const& glyph = ours.glyphs[index];
            auto const& their = theirs[index];
            uint32_t const cluster = unit_of_code_point.at(their["cl"].get<size_t>());
            // Only the first glyph of a cluster carries the length and the others have 0, so the
            // visibility check below takes the length from the map instead.
            bool const first_of_cluster = index == 0 || theirs[index - 1]["cl"] != their["cl"];
            uint64_t const cluster_length = first_of_cluster ? length_of_cluster[cluster] : 0;
            bool const visible = is_visible_cluster(units, cluster, cluster + length_of_cluster[cluster]);
            // An invisible cluster must not move the pen, whatever advance hb-shape reports for
            // it.
            float const advance = visible ? their["ax"].get<int>() / 64.f : 0;
            std::string const where = context + " glyph " + std::to_string(index);
            EXPECT_EQ(glyph.glyph_id, their["g"].get<uint32_t>()) << where;
            EXPECT_EQ(glyph.cluster_start, cluster) << where;
            EXPECT_EQ(glyph.cluster_length, cluster_length) << where;
            EXPECT_EQ(glyph.visible, visible) << where;
            EXPECT_EQ(glyph.advance, advance) << where;
            EXPECT_EQ(glyph.x, pen_x + their["dx"].get<int>() / 64.f) << where;
            // harfbuzz counts offsets upward while y grows downward here, so dy is subtracted.
            EXPECT_EQ(glyph.y, -font->ascent() - their["dy"].get<int>() / 64.f) << where;
            EXPECT_EQ(their["ay"].get<int>(), 0) << where;
            pen_x += advance;
            // Bit 1 of "fl" is harfbuzz's unsafe-to-break flag; a glyph without "fl" counts as 0.
            // One such glyph, or one cluster of several units, marks the whole run.
            unsafe |= cluster_length > 1 || (their.value("fl", 0) & 1);
        }
        EXPECT_EQ(ours.width, pen_x) << context;
        EXPECT_EQ(ours.unsafe_to_reuse, unsafe) << context;
    }
}

void compare_group(ShapingTexts::Group const& group)
{
    // A failed ASSERT returns from compare alone, so the setups after it are still compared; an
    // exception from run_hb_shape ends the whole group.
    for (auto const& setup : group.setups)
        compare(setup, group.texts);
}

}

TEST(ShapingAgainstHbShape, Latin)
{
    compare_group(ShapingTexts::latin());
}

TEST(ShapingAgainstHbShape, Arabic)
{
    compare_group(ShapingTexts::arabic());
}

TEST(ShapingAgainstHbShape, Hebrew)
{
    compare_group(ShapingTexts::hebrew());
}

TEST(ShapingAgainstHbShape, Devanagari)
{
    compare_group(ShapingTexts::devanagari());
}

TEST(ShapingAgainstHbShape, Emoji)
{
    compare_group(ShapingTexts::emoji());
}

TEST(ShapingAgainstHbShape, MixedScripts)
{
    compare_group(ShapingTexts::mixed_scripts());
}
