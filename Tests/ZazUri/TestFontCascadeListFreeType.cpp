// Cascade lists of Noto fonts against FreeType's reading of the same files:
// every answer draws its code point, and it is the first font of the cascade
// that draws it in the presentation asked for, when there is one.

#include "CascadeListFonts.h"
#include "FontconfigProvider.h"
#include "MixedScriptText.h"
#include <ZazUri/FontCascadeList.h>
#include <ZazUri/SecondHalf/font/font_cascade.h>
#include <ft2build.h>
#include <gtest/gtest.h>
#include <map>
#include <vector>
#include FT_FREETYPE_H

using Gfx::Font;
using Gfx::FontCascadeList;

namespace {

class FreeType {
public:
    FreeType() { EXPECT_EQ(FT_Init_FreeType(&m_library), 0); }
    ~FreeType()
    {
        for (auto& [file, face] : m_faces)
            FT_Done_Face(face);
        FT_Done_FreeType(m_library);
    }

    bool maps(std::pair<std::string, unsigned> const& file, uint32_t code_point)
    {
        auto it = m_faces.find(file);
        if (it == m_faces.end()) {
            FT_Face face = nullptr;
            EXPECT_EQ(FT_New_Face(m_library, file.first.c_str(), file.second, &face), 0) << file.first;
            it = m_faces.emplace(file, face).first;
        }
        return FT_Get_Char_Index(it->second, code_point) != 0;
    }

private:
    FT_Library m_library{};
    std::map<std::pair<std::string, unsigned>, FT_Face> m_faces;
};

// One font of the cascade as the reference sees it: its file and whether it
// is the colour emoji font.
struct Member {
    std::string path;
    bool emoji;
};

}

TEST(FontCascadeListAgainstFreeType, EveryAnswerDrawsItsCodePointAndNoEarlierFontWouldHave)
{
    auto& provider = FontFiles::installed_fontconfig_provider();

    using namespace CascadeListFonts;
    auto devanagari = open(FontFiles::noto_sans_devanagari);
    auto symbols = open(FontFiles::noto_sans_symbols2);
    std::vector<std::pair<Font*, Member>> const entries = {
        {&noto_sans(), {FontFiles::noto_sans, false}},
        {&noto_sans_hebrew(), {FontFiles::noto_sans_hebrew, false}},
        {&noto_sans_arabic(), {FontFiles::noto_sans_arabic, false}},
        {devanagari.ptr(), {FontFiles::noto_sans_devanagari, false}},
        // Text forms of many symbols that also have emoji forms.
        {symbols.ptr(), {FontFiles::noto_sans_symbols2, false}},
    };
    std::pair<Font*, Member> const fallback = {&noto_color_emoji(), {FontFiles::noto_color_emoji, true}};

    auto list = FontCascadeList::create();
    for (auto const& [font, member] : entries)
        list->append_entry(*font);
    list->append_fallback_entry(*fallback.first);
    // A font of its own, so that an answer is known to be the last resort.
    list->set_last_resort_font(dejavu_sans());
    FontFiles::ask_the_system_for_fallback_fonts(*list);
    gfx::font::FontCascadeListHandle const handle(list.ptr());

    FreeType freetype;
    std::vector<Member> cascade;
    for (auto const& [font, member] : entries)
        cascade.push_back(member);
    cascade.push_back(fallback.second);
    auto file = [](Member const& member) { return std::make_pair(member.path, 0u); };

    auto const text = FontFiles::mixed_script_text();
    std::vector<GfxFont const*> first_pass;
    int system_fallback_answers = 0;
    for (size_t index = 0; index < text.size(); ++index) {
        char32_t const code_point = text[index];
        auto const next = index + 1 < text.size() ? std::optional<char32_t>(text[index + 1]) : std::nullopt;
        auto const presentation = gfx::font::code_point_presentation(code_point, next);
        auto const answer = handle.font_for_code_point(code_point, presentation.wants_emoji, presentation.explicit_presentation);
        first_pass.push_back(answer.raw_font());

        bool const anything_maps = std::any_of(cascade.begin(), cascade.end(), [&](Member const& member) { return freetype.maps(file(member), code_point); });
        auto const* font = static_cast<Font const*>(answer.raw_font());
        size_t position = 0;
        while (position < cascade.size() && (position < entries.size() ? entries[position].first : fallback.first) != font)
            ++position;
        std::pair<std::string, unsigned> answer_file;
        if (font == &dejavu_sans()) {
            // Only the last resort is left, which need not draw anything.
            EXPECT_FALSE(anything_maps) << "U+" << std::hex << uint32_t(code_point);
            continue;
        }
        if (position < cascade.size()) {
            answer_file = file(cascade[position]);
        } else {
            auto system_file = provider.file_of(font->typeface());
            ASSERT_TRUE(system_file.has_value());
            answer_file = *system_file;
            ++system_fallback_answers;
        }

        SCOPED_TRACE(testing::Message() << "U+" << std::hex << uint32_t(code_point) << " answered by " << answer_file.first);
        EXPECT_TRUE(freetype.maps(answer_file, code_point));
        // The first font that draws it in the presentation asked for is the
        // answer; entries need not match a presentation that was not asked
        // for explicitly. Without one, a font of another presentation or the
        // system's may answer.
        for (size_t member = 0; member < cascade.size(); ++member) {
            bool const entry = member < entries.size();
            bool const fits = (entry && !presentation.explicit_presentation) || cascade[member].emoji == presentation.wants_emoji;
            if (fits && freetype.maps(file(cascade[member]), code_point)) {
                EXPECT_EQ(position, member) << "the first that fits: " << cascade[member].path;
                break;
            }
        }
    }
    EXPECT_GT(system_fallback_answers, 0);

    // The second pass, from the caches, answers the same.
    for (size_t index = 0; index < text.size(); ++index) {
        auto const next = index + 1 < text.size() ? std::optional<char32_t>(text[index + 1]) : std::nullopt;
        auto const presentation = gfx::font::code_point_presentation(text[index], next);
        EXPECT_EQ(gfx_font_cascade_list_font_for_code_point(list.ptr(), text[index], presentation.wants_emoji, presentation.explicit_presentation),
            first_pass[index]);
    }
}
