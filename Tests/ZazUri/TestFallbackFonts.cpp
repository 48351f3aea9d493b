/*
 * Checks the lookup of a fallback font for a code point and style, and the making of separate
 * copies of a font. Lookups go through a process-wide cache to an installed provider, whose call
 * counter shows whether an answer was remembered. That state outlasts a single test, so the first
 * test must run before the provider exists, and the others compare the counter with its value at
 * their own start. The copy tests use a font opened directly and need no provider.
 */
#include "FontconfigProvider.h"
#include <ExpectFailure.h>
#include <ZazUri/FFI/SystemFallbackFonts.h>
#include <ZazUri/Font/Font.h>
#include <ZazUri/Font/FontDatabase.h>
#include <ZazUri/Font/Typeface.h>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using FontFiles::FontconfigProvider;
using Gfx::Font;
using TestSupport::stops_verifying;

namespace {

// The fallback cache lives as long as the process: each test asks for code
// points and styles of its own.
FontconfigProvider& provider()
{
    // The first call puts the provider in place, so even a call made only to read the counter has
    // that effect.
    return FontFiles::installed_fontconfig_provider();
}

// The fields up to wants_emoji decide what the provider is asked; point_size does not. Designated
// initialisers must follow the order of declaration, so moving a field breaks the tests that name
// several.
struct Request {
    uint32_t code_point;
    uint16_t weight{400};
    uint16_t width{5};
    uint8_t slope{0};
    uint8_t wants_emoji{0};
    float point_size{12};
};

RefPtr<Font> find(Request const& request)
{
    auto const* font = gfx_find_fallback_font(request.code_point, request.weight, request.width, request.slope, request.wants_emoji, request.point_size);
    // The returned pointer carries a reference that now belongs to the caller. Adopting it takes
    // that over without adding another, and a null answer stays null.
    return adopt_ref_if_nonnull(const_cast<Font*>(font));
}

bool maps(Font const& font, uint32_t code_point)
{
    // Glyph 0 is the font's missing glyph, so it means that the code point is not covered.
    return font.typeface().glyph_id_for_code_point(code_point) != 0;
}

}

// First in this file: the provider is installed by the tests after it.
TEST(SystemFallbackFonts, AMissWithoutAProviderAnswersNullAndIsNotRemembered)
{
    // Both lookups use the same key. Had the first miss been remembered, the second would still be
    // null with the provider in place. Running the tests in shuffled order would break this one.
    EXPECT_EQ(find({.code_point = 'A'}), nullptr);
    (void)provider();
    auto font = find({.code_point = 'A'});
    ASSERT_TRUE(font);
    EXPECT_TRUE(maps(*font, 'A'));
}

TEST(SystemFallbackFonts, ASecondSizeOfTheSameKeyIsTheRememberedTypefacesFont)
{
    int const calls = provider().calls();
    auto at_12 = find({.code_point = 0x0627, .point_size = 12});
    auto at_16 = find({.code_point = 0x0627, .point_size = 16});
    // Two lookups cost one call: the typeface is remembered for the key, and the second size is
    // made from it.
    EXPECT_EQ(provider().calls(), calls + 1);
    ASSERT_TRUE(at_12 && at_16);
    EXPECT_TRUE(maps(*at_12, 0x0627));
    EXPECT_EQ(&at_16->typeface(), &at_12->typeface());
    EXPECT_EQ(at_12->point_size(), 12.f);
    EXPECT_EQ(at_16->point_size(), 16.f);
}

TEST(SystemFallbackFonts, AsksTheProviderOncePerCodePointStyleAndEmojiWish)
{
    struct Case {
        Request request;
        int calls_after;
        bool found;
        bool emoji;
    };
    // Calls counted from the start of the table.
    Case const cases[] = {
        {{.code_point = 0x263A}, 1, true, false},
        {{.code_point = 0x263A, .point_size = 30}, 1, true, false},
        {{.code_point = 0x263A, .wants_emoji = 1}, 2, true, true},
        {{.code_point = 0x263A, .wants_emoji = 1, .point_size = 9}, 2, true, true},
        {{.code_point = 0x263A, .weight = 700}, 3, true, false},
        {{.code_point = 0x263A, .slope = 1}, 4, true, false},
        {{.code_point = 0x263A, .width = 3}, 5, true, false},
        {{.code_point = 0x0E01}, 6, true, false},
        // Nothing draws a private-use code point of plane 16; that is
        // remembered too.
        {{.code_point = 0x10FFFD}, 7, false, false},
        {{.code_point = 0x10FFFD, .point_size = 40}, 7, false, false},
    };
    int const calls = provider().calls();
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << c.request.code_point << std::dec << " weight " << c.request.weight << " width "
                                        << c.request.width << " slope " << int(c.request.slope) << " emoji " << int(c.request.wants_emoji) << " at "
                                        << c.request.point_size);
        auto font = find(c.request);
        EXPECT_EQ(provider().calls() - calls, c.calls_after);
        ASSERT_EQ(static_cast<bool>(font), c.found);
        // The rows that expect no font end here, after their call count has been checked.
        if (!font)
            continue;
        EXPECT_TRUE(maps(*font, c.request.code_point));
        EXPECT_EQ(font->is_emoji_font(), c.emoji);
        EXPECT_EQ(font->point_size(), c.request.point_size);
    }
}

TEST(SystemFallbackFonts, ThreadsAskingForOneKeyAskTheProviderOnce)
{
    int const calls = provider().calls();
    std::vector<std::thread> threads;
    // The slots exist before the threads start and each thread writes only its own, so no lock is
    // needed; they are read after the joins.
    std::vector<RefPtr<Font>> answers(8);
    for (size_t i = 0; i < answers.size(); ++i)
        threads.emplace_back([&, i] { answers[i] = find({.code_point = 0x05D0, .weight = 300}); });
    for (auto& thread : threads)
        thread.join();
    // One call for eight threads means that those arriving during the first lookup must share its
    // answer and not start their own.
    EXPECT_EQ(provider().calls(), calls + 1);
    for (auto const& answer : answers) {
        ASSERT_TRUE(answer);
        EXPECT_EQ(&answer->typeface(), &answers.front()->typeface());
    }
}

TEST(SameStyleCopies, AreNewMarkedFontsOfTheSameParameters)
{
    auto original = FontFiles::TestTypeface::open(FontFiles::dejavu_sans)->font(14, {}, {}, {});
    // Each call hands over a new reference, which is adopted so that the copy is released at the
    // end of the test.
    auto first = adopt_ref(*const_cast<Font*>(gfx_font_with_same_style(original.ptr())));
    auto second = adopt_ref(*const_cast<Font*>(gfx_font_with_same_style(original.ptr())));
    EXPECT_NE(first.ptr(), second.ptr());
    // The ids differ as well as the pointers, so code that keys on a font's id keeps the copies
    // apart from each other and from the original.
    EXPECT_NE(first->id(), second->id());
    EXPECT_NE(first->id(), original->id());
    EXPECT_EQ(gfx_font_is_same_style_copy(first.ptr()), 1);
    EXPECT_EQ(gfx_font_is_same_style_copy(second.ptr()), 1);
    EXPECT_EQ(gfx_font_is_same_style_copy(original.ptr()), 0);
    EXPECT_EQ(&first->typeface(), &original->typeface());
    EXPECT_EQ(first->point_size(), 14.f);
    // Copies are in no cache: the typeface still hands out the original.
    EXPECT_EQ(original->typeface().font(14, {}, {}, {}).ptr(), original.ptr());
}

TEST(SameStyleCopies, OfANullFontStop)
{
    // A null font is a broken precondition that stops the call, unlike a fallback lookup without a
    // match, which answers null.
    EXPECT_TRUE(stops_verifying([] { gfx_font_with_same_style(nullptr); }, "font", "Libraries/ZazUri/Font/SystemFallbackFonts.cpp"));
}
