/*
 * Checks what a typeface reports about itself: family name, default style, vertical metrics,
 * variation axes and the symbol flag, and how variation settings turn into a style. Installed
 * fonts show that real files work through both face sources, while small fonts assembled from
 * single tables isolate one fallback at a time. The last test skips fonts and fills
 * TypefaceMetadata by hand, so that axis ranges and defaults are under its control. Most checks
 * are tables of named cases, and the name or path is printed when one fails.
 */
#include "FontFiles.h"
#include "SfntBuilder.h"
#include <ZazUri/Font/Typeface.h>
#include <cmath>
#include <gtest/gtest.h>
#include <hb.h>
#include <limits>

using namespace Gfx;
using FontFiles::FaceSource;
using FontFiles::TestTypeface;

namespace {

// The length is passed along because the string's characters carry no terminator.
std::string text(FlyString const& string)
{
    return {string.view().characters_without_null_termination(), string.view().length()};
}

// The parameter type accepts just arrays of five characters, so a tag literal that is not four
// letters plus its terminator fails to compile.
FontVariation setting(char const (&tag)[5], float value)
{
    return {text_order_tag(tag), value};
}

}

TEST(TypefaceMetadata, InstalledFontsOfBothFaceSources)
{
    struct Case {
        std::string path;
        char const* family;
        FontStyle style;
    };
    // A style reads as weight, width class and slope. Width 5 is the normal class and the
    // condensed font is 4. The oblique DejaVu Sans is expected as italic, not oblique, because the
    // slope follows the font's flags and not its name.
    Case const cases[] = {
        {FontFiles::dejavu_sans, "DejaVu Sans", {400, 5, FontStyle::normal}},
        {FontFiles::dejavu_sans_bold, "DejaVu Sans", {700, 5, FontStyle::normal}},
        {FontFiles::dejavu_sans_oblique, "DejaVu Sans", {400, 5, FontStyle::italic}},
        {FontFiles::dejavu_sans_condensed, "DejaVu Sans", {400, 4, FontStyle::normal}},
        {FontFiles::dejavu_serif_italic, "DejaVu Serif", {400, 5, FontStyle::italic}},
        {FontFiles::noto_color_emoji, "Noto Color Emoji", {400, 5, FontStyle::normal}},
    };
    for (auto const& test : cases) {
        auto const bytes = FontFiles::read(test.path);
        // The same bytes go through both sources and must give identical answers, so a table that
        // one of them fails to deliver shows up here.
        for (auto source : {FaceSource::WholeFile, FaceSource::TableByTable}) {
            auto typeface = TestTypeface::create(bytes, {.source = source});
            auto const& metadata = typeface->metadata();
            EXPECT_EQ(text(typeface->family()), test.family) << test.path;
            EXPECT_EQ(metadata.default_instance_style, test.style) << test.path;
            EXPECT_FALSE(metadata.is_symbol_font) << test.path;
            EXPECT_TRUE(metadata.axes.is_empty()) << test.path;
        }
    }

    auto dejavu = TestTypeface::open(FontFiles::dejavu_sans);
    auto const& metadata = dejavu->metadata();
    EXPECT_EQ(metadata.ascender, 1901);
    EXPECT_EQ(metadata.descender, -483);
    EXPECT_EQ(metadata.line_gap, 0);
    EXPECT_EQ(metadata.x_height, 0);
    // Comparing addresses shows that a second call returns the same object, so a reference taken
    // earlier still refers to the typeface's metadata.
    EXPECT_EQ(&dejavu->metadata(), &metadata);
}

TEST(TypefaceMetadata, VariableFontAxesAndNamedInstances)
{
    auto inter = TestTypeface::open(FontFiles::inter);
    auto const& axes = inter->metadata().axes;
    ASSERT_GE(axes.size(), 2u);
    // Returns a copy. A missing axis is recorded as a failure and yields a default axis, so the
    // remaining checks still run.
    auto find_axis = [](Vector<VariationAxis> const& axes, hb_tag_t tag) {
        for (auto const& axis : axes) {
            if (axis.tag == tag)
                return axis;
        }
        ADD_FAILURE() << "no axis " << tag;
        return VariationAxis{};
    };
    auto const weight = find_axis(axes, HB_TAG('w', 'g', 'h', 't'));
    auto const slant = find_axis(axes, HB_TAG('s', 'l', 'n', 't'));
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ((std::tuple{weight.minimum, weight.default_value, weight.maximum}), (std::tuple{100.f, 400.f, 900.f}));
    EXPECT_EQ((std::tuple{slant.minimum, slant.default_value, slant.maximum}), (std::tuple{-10.f, 0.f, 0.f}));
    EXPECT_EQ(inter->metadata().default_instance_style, (FontStyle{400, 5, FontStyle::normal}));

    // Named instance 2 (face index 0x00030000) sets the defaults.
    auto instance = TestTypeface::open(FontFiles::inter, {.face_index = 0x00030000});
    auto const& instance_axes = instance->metadata().axes;
    ASSERT_EQ(instance_axes.size(), axes.size());
    // An instance moves the defaults, here the weight from 400 to 200, but not the range: the
    // maximum stays 900. The default style follows the new weight, and the ascender is unchanged.
    EXPECT_EQ(find_axis(instance_axes, HB_TAG('w', 'g', 'h', 't')).default_value, 200.f);
    EXPECT_EQ(find_axis(instance_axes, HB_TAG('s', 'l', 'n', 't')).default_value, 0.f);
    EXPECT_EQ(find_axis(instance_axes, HB_TAG('w', 'g', 'h', 't')).maximum, 900.f);
    EXPECT_EQ(instance->metadata().default_instance_style.weight, 200);
    EXPECT_EQ(instance->metadata().ascender, inter->metadata().ascender);

    // -10 is the bottom of this font's slant range, so clamping leaves it as it is, and a non-zero
    // slant gives oblique.
    FontVariation const oblique[] = {setting("slnt", -10)};
    EXPECT_EQ(inter->metadata().apply_variation_values(oblique).slope, FontStyle::oblique);
}

TEST(TypefaceMetadata, StaticStyleFromOs2AndHead)
{
    struct Case {
        char const* name;
        std::map<std::string, Sfnt::Bytes> tables;
        FontStyle expected;
    };
    // In the first case the table is too short to use, so its weight of 100 is ignored and
    // macStyle decides: bit 0 gives 700 and bit 1 gives italic. In fsSelection, bit 0 is italic
    // and bit 9 oblique, so 0x0201 sets both. The macStyle italic bit still counts beside an OS/2
    // table without slope bits. Weight 0 becomes 1 and width 12 becomes 9.
    Case const cases[] = {
        {"OS/2 of 63 bytes falls back on macStyle", {{"OS/2", Sfnt::os2({.weight = 100, .length = 63})}, {"head", Sfnt::head(1000, 0x0003)}}, {700, 5, FontStyle::italic}},
        {"no OS/2, plain macStyle", {{"head", Sfnt::head(1000, 0)}}, {400, 5, FontStyle::normal}},
        {"fsSelection oblique wins over italic", {{"OS/2", Sfnt::os2({.selection = 0x0201})}}, {400, 5, FontStyle::oblique}},
        {"fsSelection italic", {{"OS/2", Sfnt::os2({.weight = 300, .width = 7, .selection = 0x0001})}}, {300, 7, FontStyle::italic}},
        {"macStyle italic with an OS/2", {{"OS/2", Sfnt::os2({})}, {"head", Sfnt::head(1000, 0x0002)}}, {400, 5, FontStyle::italic}},
        {"raw values are clamped into a style", {{"OS/2", Sfnt::os2({.weight = 0, .width = 12})}}, {1, 9, FontStyle::normal}},
    };
    for (auto const& test : cases) {
        auto typeface = Sfnt::typeface(test.tables);
        EXPECT_EQ(typeface->metadata().default_instance_style, test.expected) << test.name;
    }
    // The clamping belongs to the style alone; static_weight and static_width keep the numbers
    // found in the table.
    auto raw = Sfnt::typeface({{"OS/2", Sfnt::os2({.weight = 0, .width = 12})}});
    EXPECT_EQ(raw->metadata().static_weight, 0);
    EXPECT_EQ(raw->metadata().static_width, 12);
}

TEST(TypefaceMetadata, VerticalMetricsFallBackOnOs2)
{
    struct Case {
        char const* name;
        Sfnt::Os2 os2;
        int32_t ascender;
        int32_t descender;
        int32_t line_gap;
    };
    // The lengths cut the table between fields. 72 bytes end right before the typographic line
    // gap, which then counts as 0. 70 bytes end before the typographic descender, so no metrics
    // are used. 76 bytes hold the win ascent but not the win descent, and the pair is dropped
    // together. The win descent is stored as a positive distance, so 300 turns into a descender of
    // -300, while the typographic one is already signed.
    Case const cases[] = {
        {"win metrics when the typo ones are 0", {.win_ascent = 900, .win_descent = 300}, 900, -300, 0},
        {"typo metrics", {.typo_ascender = 750, .typo_descender = -250, .typo_line_gap = 90}, 750, -250, 90},
        {"typo metrics without a line gap", {.typo_ascender = 750, .typo_descender = -250, .typo_line_gap = 90, .length = 72}, 750, -250, 0},
        {"an OS/2 too short for metrics", {.win_ascent = 900, .win_descent = 300, .length = 70}, 0, 0, 0},
        {"typo 0 and no win metrics", {.win_ascent = 900, .win_descent = 300, .length = 76}, 0, 0, 0},
    };
    for (auto const& test : cases) {
        // The hhea metrics are zero here, which is what makes the typeface turn to OS/2.
        auto typeface = Sfnt::typeface({{"hhea", Sfnt::hhea(0, 0, 0, 4)}, {"OS/2", Sfnt::os2(test.os2)}});
        auto const& metadata = typeface->metadata();
        EXPECT_EQ(metadata.ascender, test.ascender) << test.name;
        EXPECT_EQ(metadata.descender, test.descender) << test.name;
        EXPECT_EQ(metadata.line_gap, test.line_gap) << test.name;
    }
}

TEST(TypefaceMetadata, FamilyNamesAndTheSymbolFlag)
{
    using Sfnt::name;
    constexpr uint16_t us_english = 0x0409;
    struct Case {
        char const* name;
        Sfnt::Bytes table;
        char const* family;
    };
    // A record lists platform, encoding, language, name id and text. Name id 21 is preferred over
    // 16, and 16 over 1, whatever their order in the table. The last case passes the length 7
    // explicitly, three letters, a zero and three letters, because a string built from the bare
    // literal would already end at the zero and leave nothing to cut.
    Case const cases[] = {
        {"WWS family first", name({{3, 1, us_english, 1, u"Family"}, {3, 1, us_english, 16, u"Typographic"}, {3, 1, us_english, 21, u"WWS"}}), "WWS"},
        {"typographic family without a WWS family", name({{3, 1, us_english, 1, u"Family"}, {3, 1, us_english, 16, u"Typographic"}}), "Typographic"},
        {"an empty WWS family is passed over", name({{3, 1, us_english, 21, u""}, {3, 1, us_english, 16, u"Typographic"}}), "Typographic"},
        {"no names", name({}), ""},
        {"a Unicode-platform record, which harfbuzz does not list", name({{0, 3, 0, 1, u"Unicode"}}), "Unicode"},
        {"the raw table is read for Unicode-platform records only", name({{3, 1, 0x7FFF, 1, u"Unknown"}, {2, 1, 0, 1, u"Iso"}}), ""},
        {"a lone surrogate is passed over", name({{0, 3, 0, 1, u"\xD800"}, {3, 1, us_english, 16, u"Next"}}), "Next"},
        {"a name ending at a zero unit", name({{0, 3, 0, 1, std::u16string(u"Cut\0off", 7)}}), "Cut"},
    };
    for (auto const& test : cases) {
        auto typeface = Sfnt::typeface({{"name", test.table}});
        EXPECT_EQ(text(typeface->family()), test.family) << test.name;
    }

    // Both fonts map 'A' to glyph 1 and differ just in the platform and encoding pair, so the flag
    // must come from the pair: 3, 0 marks a symbol font.
    auto symbol = Sfnt::typeface({{"cmap", Sfnt::cmap({{'A', 1}}, {{3, 0}})}});
    auto unicode = Sfnt::typeface({{"cmap", Sfnt::cmap({{'A', 1}}, {{0, 3}})}});
    EXPECT_TRUE(symbol->metadata().is_symbol_font);
    EXPECT_FALSE(unicode->metadata().is_symbol_font);
}

TEST(TypefaceMetadata, VariationValuesSelectAStyle)
{
    // The numbers after a tag are minimum, default and maximum. This set has an italic axis but no
    // slant axis, and the other has slant but no italic, so a setting for the absent one must have
    // no effect.
    TypefaceMetadata metadata;
    metadata.axes = {
        {HB_TAG('w', 'g', 'h', 't'), 1, 400, 1000},
        {HB_TAG('w', 'd', 't', 'h'), 25, 100, 1000},
        {HB_TAG('i', 't', 'a', 'l'), 0, 0, 1},
        {HB_TAG('o', 'p', 's', 'z'), 8, 12, 144},
    };
    TypefaceMetadata slanted;
    slanted.axes = {{HB_TAG('w', 'g', 'h', 't'), 100, 400, 900}, {HB_TAG('s', 'l', 'n', 't'), -20, 0, 0}};
    float const nan = std::numeric_limits<float>::quiet_NaN();

    struct Case {
        char const* name;
        // Held by reference, so both metadata objects have to be declared before the cases and
        // outlive them.
        TypefaceMetadata const& metadata;
        std::vector<FontVariation> settings;
        FontStyle expected;
    };
    // Width goes to the nearest class: 80 is 5 away from class 3 at 75 and 7.5 away from class 4
    // at 87.5. 56.25 lies midway between 50 and 62.5 and takes the lower class. Weight is first
    // held to the axis range, so 2000 gives 900 on one font while 1500 gives 1000 on the other,
    // and 450.5 becomes 451. NaN still has a defined result: the lowest weight or width, and
    // oblique for slant.
    Case const cases[] = {
        {"defaults", metadata, {}, {400, 5, FontStyle::normal}},
        {"wdth 80", metadata, {setting("wdth", 80)}, {400, 3, FontStyle::normal}},
        {"wdth 56.25 ties to the narrower class", metadata, {setting("wdth", 56.25)}, {400, 1, FontStyle::normal}},
        {"wdth 1000", metadata, {setting("wdth", 1000)}, {400, 9, FontStyle::normal}},
        {"wdth NaN", metadata, {setting("wdth", nan)}, {400, 1, FontStyle::normal}},
        {"wght 450.5 rounds away from zero", metadata, {setting("wght", 450.5)}, {451, 5, FontStyle::normal}},
        {"wght 450.49", metadata, {setting("wght", 450.49)}, {450, 5, FontStyle::normal}},
        {"wght -3 is clamped", metadata, {setting("wght", -3)}, {1, 5, FontStyle::normal}},
        {"wght NaN is the lowest weight", metadata, {setting("wght", nan)}, {1, 5, FontStyle::normal}},
        {"wght 1500 is clamped", metadata, {setting("wght", 1500)}, {1000, 5, FontStyle::normal}},
        {"the last setting wins", metadata, {setting("wght", 300), setting("wght", 600)}, {600, 5, FontStyle::normal}},
        {"ital 0.5", metadata, {setting("ital", 0.5)}, {400, 5, FontStyle::italic}},
        {"ital 0.49", metadata, {setting("ital", 0.49f)}, {400, 5, FontStyle::normal}},
        {"an axis the font lacks", metadata, {setting("slnt", -12), setting("GRAD", 5)}, {400, 5, FontStyle::normal}},
        {"slnt -12", slanted, {setting("slnt", -12)}, {400, 5, FontStyle::oblique}},
        {"slnt NaN", slanted, {setting("slnt", nan)}, {400, 5, FontStyle::oblique}},
        {"2000 on a 900 maximum", slanted, {setting("wght", 2000)}, {900, 5, FontStyle::normal}},
    };
    for (auto const& test : cases)
        EXPECT_EQ(test.metadata.apply_variation_values({test.settings.data(), test.settings.size()}), test.expected) << test.name;

    // Without a slant axis the static slope stands. Once the axis exists its value decides, and
    // the default of 0 means upright, even though static_slope still says oblique.
    TypefaceMetadata static_oblique;
    static_oblique.static_slope = FontStyle::oblique;
    EXPECT_EQ(static_oblique.apply_variation_values({}).slope, FontStyle::oblique);
    static_oblique.axes = {{HB_TAG('s', 'l', 'n', 't'), -20, 0, 0}};
    EXPECT_EQ(static_oblique.apply_variation_values({}).slope, FontStyle::normal);
}
