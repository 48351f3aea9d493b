// The library's reading of installed fonts against FreeType's reading of the
// same files.

#include "FontFiles.h"
#include <ZazUri/FFI/Font.h>
#include <ZazUri/Font/Font.h>
#include <ZazUri/Font/Typeface.h>
#include <cmath>
#include <ft2build.h>
#include <gtest/gtest.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H
#include FT_OUTLINE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H
#include FT_TRUETYPE_TABLES_H

using namespace Gfx;
using FontFiles::TestTypeface;

namespace {

// Owns one FreeType library and one face in it. FT_New_Memory_Face doesn't copy the font data, so
// the shared pointer has to keep the bytes alive for as long as the face is open.
struct FreeTypeFace {
    FreeTypeFace(std::shared_ptr<FontFiles::Bytes const> bytes, long index)
        : bytes(std::move(bytes))
    {
        EXPECT_EQ(FT_Init_FreeType(&library), 0);
        // The member is read through this-> because the parameter of the same name has already
        // been moved from and is null here.
        EXPECT_EQ(FT_New_Memory_Face(library, this->bytes->data(), static_cast<FT_Long>(this->bytes->size()), index, &face), 0);
    }
    ~FreeTypeFace()
    {
        // The face goes before its library, since FT_Done_FreeType also destroys the faces still
        // open in it. The bytes outlive both, as members are destroyed after this body has run.
        FT_Done_Face(face);
        FT_Done_FreeType(library);
    }

    std::shared_ptr<FontFiles::Bytes const> bytes;
    FT_Library library{};
    FT_Face face{};
};

// A font file and a face index in FreeType's layout: the low 16 bits pick the face in the file,
// the bits above them a named instance counted from 1, with 0 for none.
struct Subject {
    std::string path;
    unsigned face_index;
};

std::vector<Subject> subjects()
{
    std::vector<Subject> subjects;
    for (auto const& path : FontFiles::all)
        subjects.push_back({path, 0});
    // 0x00030000 is face 0 with named instance 3, and 0x00020000 below is face 0 with instance 2.
    subjects.push_back({FontFiles::inter, 0x00030000});
    subjects.push_back({FontFiles::inter_italic, 0x00020000});
    return subjects;
}

// Returns the US English family name from the Microsoft platform records, or an empty string when
// none of the three name IDs yields text.
std::string english_family(FT_Face face)
{
    // The IDs form the outer loop, so their order of preference wins over the order of the records
    // in the file. A later ID is tried only when the earlier ones gave no text.
    for (FT_UShort name_id : {21, TT_NAME_ID_TYPOGRAPHIC_FAMILY, TT_NAME_ID_FONT_FAMILY}) {
        for (FT_UInt index = 0; index < FT_Get_Sfnt_Name_Count(face); ++index) {
            FT_SfntName name{};
            FT_Get_Sfnt_Name(face, index, &name);
            if (name.name_id != name_id || name.platform_id != TT_PLATFORM_MICROSOFT || name.language_id != TT_MS_LANGID_ENGLISH_UNITED_STATES)
                continue;
            std::string text;
            // Microsoft names are big-endian UTF-16 and carry no terminator. The bytes 00 41 give
            // the unit 0x41, 'A'; testing offset + 1 leaves out a stray last byte and copes with a
            // length of 0.
            for (FT_UInt offset = 0; offset + 1 < name.string_len; offset += 2) {
                unsigned const unit = name.string[offset] << 8 | name.string[offset + 1];
                EXPECT_LT(unit, 0x80u) << "test names are ASCII";
                text.push_back(static_cast<char>(unit));
            }
            if (!text.empty())
                return text;
        }
    }
    return {};
}

// Bit 9 of fsSelection means oblique and is tested first, so 0x201 gives oblique although the
// italic bit is set too. Italic comes from bit 0 there or from bit 1 of Mac_Style. FreeType sets
// the version to 0xFFFF when a font has no OS/2 table, and then only head counts. The caller must
// pass a non-null head.
uint8_t static_slope(TT_OS2 const* os2, TT_Header const* head)
{
    if (os2 && os2->version != 0xFFFF && (os2->fsSelection & (1 << 9)))
        return FontStyle::oblique;
    bool const italic = (os2 && os2->version != 0xFFFF && (os2->fsSelection & 1)) || (head->Mac_Style & 2);
    return italic ? FontStyle::italic : FontStyle::normal;
}

// Converts 16.16 fixed point: 0x00018000 is 98304, and 98304 / 65536 is 1.5.
float fixed_to_float(FT_Fixed value)
{
    return static_cast<float>(value) / 65536.f;
}

}

TEST(FontFreeType, MetadataAgrees)
{
    for (auto const& subject : subjects()) {
        SCOPED_TRACE(subject.path + " index " + std::to_string(subject.face_index));
        auto const bytes = FontFiles::read(subject.path);
        FreeTypeFace reference(bytes, static_cast<long>(subject.face_index));
        auto typeface = TestTypeface::create(bytes, {.face_index = subject.face_index});
        auto const& metadata = typeface->metadata();
        FT_Face face = reference.face;

        // FreeType's face fields hold only for outline fonts; its tables hold
        // for bitmap fonts as well.
        auto const* os2 = static_cast<TT_OS2 const*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        auto const* head = static_cast<TT_Header const*>(FT_Get_Sfnt_Table(face, FT_SFNT_HEAD));
        auto const* hhea = static_cast<TT_HoriHeader const*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
        // FT_Get_Sfnt_Table returns null for a table it can't supply, so this must hold before the
        // fields are read.
        ASSERT_TRUE(os2 && head && hhea);
        EXPECT_EQ(typeface->units_per_em(), head->Units_Per_EM);
        EXPECT_EQ(metadata.static_weight, os2->usWeightClass);
        EXPECT_EQ(metadata.static_width, os2->usWidthClass);
        EXPECT_EQ(metadata.static_slope, static_slope(os2, head));

        // Bit 7 asks for the typographic metrics. Ascender and descender must both come from the
        // same table, either OS/2 or hhea.
        bool const uses_typo_metrics = os2->fsSelection & (1 << 7);
        EXPECT_EQ(metadata.ascender, uses_typo_metrics ? os2->sTypoAscender : hhea->Ascender);
        EXPECT_EQ(metadata.descender, uses_typo_metrics ? os2->sTypoDescender : hhea->Descender);

        std::string const family{metadata.family.view().characters_without_null_termination(), metadata.family.view().length()};
        EXPECT_EQ(family, english_family(face));

        FT_MM_Var* variations = nullptr;
        // A font without variations must report no axes, and it is done here because FT_Get_MM_Var
        // fails for such a face.
        if (!FT_HAS_MULTIPLE_MASTERS(face)) {
            EXPECT_TRUE(metadata.axes.is_empty());
            continue;
        }
        ASSERT_EQ(FT_Get_MM_Var(face, &variations), 0);
        // Equal counts make the index in the loop valid for both axis lists and for an instance's
        // coordinates.
        ASSERT_EQ(metadata.axes.size(), variations->num_axis);
        unsigned const instance = subject.face_index >> 16;
        for (size_t index = 0; index < metadata.axes.size(); ++index) {
            auto const& axis = variations->axis[index];
            // For a named instance the library's default is the instance's own coordinate, not the
            // axis default. Instances count from 1 and namedstyle from 0, so index 0x00030000
            // reads namedstyle[2]. Minimum and maximum stay those of the axis.
            float const default_value = instance ? fixed_to_float(variations->namedstyle[instance - 1].coords[index]) : fixed_to_float(axis.def);
            EXPECT_EQ(metadata.axes[index].tag, axis.tag);
            EXPECT_EQ(metadata.axes[index].minimum, fixed_to_float(axis.minimum));
            EXPECT_EQ(metadata.axes[index].default_value, default_value);
            EXPECT_EQ(metadata.axes[index].maximum, fixed_to_float(axis.maximum));
        }
        // FT_Get_MM_Var allocates the description for the caller, who has to free it while the
        // library is still open.
        FT_Done_MM_Var(reference.library, variations);
    }
}

TEST(FontFreeType, GlyphIdsAndOutlineMetricsAgree)
{
    for (auto const& path : FontFiles::all) {
        SCOPED_TRACE(path);
        auto const bytes = FontFiles::read(path);
        FreeTypeFace reference(bytes, 0);
        auto typeface = TestTypeface::create(bytes);
        auto font = typeface->font(12, {}, {}, {});

        // Covers 12288 code points, including those a font lacks, for which both sides must answer
        // glyph 0. The assertion ends the test at the first mismatch instead of reporting
        // thousands.
        for (uint32_t code_point = 0; code_point < 0x3000; ++code_point)
            ASSERT_EQ(gfx_font_glyph_id_for_code_point(font.ptr(), code_point), FT_Get_Char_Index(reference.face, code_point)) << code_point;
        // These lie above 0xFFFF, out of reach of a character map with 16-bit code points.
        for (uint32_t code_point : {0x1D400u, 0x1F600u, 0x1F44Du, 0x10FFFDu})
            EXPECT_EQ(gfx_font_glyph_id_for_code_point(font.ptr(), code_point), FT_Get_Char_Index(reference.face, code_point)) << code_point;

        // The boxes below are measured on plain outlines, so bitmap and colour fonts are compared
        // by glyph ids alone.
        if (!FT_IS_SCALABLE(reference.face) || FT_HAS_COLOR(reference.face))
            continue;
        // 12 points are 16 pixels per em. With 2048 units per em a unit is 1/128 pixel, so an
        // advance of 1256 units becomes 9.8125 pixels.
        float const pixels_per_unit = 16.f / static_cast<float>(reference.face->units_per_EM);
        for (uint32_t code_point : {'A', 'g', 'x', '0'}) {
            uint32_t const glyph = gfx_font_glyph_id_for_code_point(font.ptr(), code_point);
            // Without scaling FreeType reports font units, so the face needs no size set before
            // the load.
            ASSERT_EQ(FT_Load_Glyph(reference.face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING), 0);
            FT_BBox box{};
            FT_Outline_Get_CBox(&reference.face->glyph->outline, &box);
            FontGlyphMetrics metrics{};
            gfx_font_glyph_metrics(font.ptr(), glyph, &metrics);
            // harfbuzz rounds to 1/64 pixel at the font's scale.
            EXPECT_NEAR(metrics.advance, static_cast<float>(reference.face->glyph->metrics.horiAdvance) * pixels_per_unit, 1 / 64.f) << code_point;
            EXPECT_NEAR(metrics.ascent, static_cast<float>(box.yMax) * pixels_per_unit, 1 / 32.f) << code_point;
            // Descent counts downwards as a positive number, hence the sign change: a yMin of -256
            // at 2048 units per em is a descent of 2 pixels.
            EXPECT_NEAR(metrics.descent, -static_cast<float>(box.yMin) * pixels_per_unit, 1 / 32.f) << code_point;
        }

        float average = 0;
        float max_advance = 0;
        // The entry fills both values, but only the maximum has a FreeType field to be compared
        // with.
        gfx_font_width_metrics(font.ptr(), &average, &max_advance);
        EXPECT_FLOAT_EQ(max_advance, static_cast<float>(reference.face->max_advance_width) * pixels_per_unit);
    }
}
