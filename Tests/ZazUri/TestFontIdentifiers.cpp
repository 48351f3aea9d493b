/*
 * Makes cached and copied fonts in a fixed order and checks that each new font takes the next id,
 * so any font created earlier in the process would shift the expected numbers.
 */
#include "FontFiles.h"
#include <ZazUri/FFI/Font.h>
#include <ZazUri/Font/Font.h>
#include <gtest/gtest.h>

using namespace Gfx;

// Alone in its process: the ids count from the process's first font.
TEST(FontIdentifiers, CountFromOneAcrossCachedFontsAndCopies)
{
    auto typeface = FontFiles::TestTypeface::open(FontFiles::dejavu_sans);
    auto first = typeface->font(12, {}, {}, {});
    EXPECT_EQ(first->id(), 1u);
    // A repeated request returns the cached font and uses up no id, so the copy below gets 2.
    EXPECT_EQ(typeface->font(12, {}, {}, {})->id(), 1u);
    auto copy = first->with_same_parameters();
    EXPECT_EQ(copy->id(), 2u);
    auto other_size = typeface->font(14, {}, {}, {});
    EXPECT_EQ(other_size->id(), 3u);
    auto copy_of_copy = Font::create_same_style_copy(typeface, {}, {}, {}, 12);
    EXPECT_EQ(copy_of_copy->id(), 4u);
    FontSnapshot snapshot{};
    gfx_font_snapshot(copy_of_copy.ptr(), &snapshot);
    EXPECT_EQ(snapshot.id, 4u);
}
