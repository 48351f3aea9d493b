/*
 * Checks that the shaping cache answers as the shaper itself does, shares one result between equal
 * requests, and drops the oldest entries in the expected amount. A request goes to a cache and, on
 * a miss, on to the wrapped gfx_shape_text, whose call counter tells hits from misses. Some tests
 * make a ShapingCache of their own; those that count calls or compare blocks through the free
 * functions use the thread's cache and clear it first, so that entries of an earlier test cannot
 * turn a miss into a hit. Expected sizes are computed again from the entries and compared with the
 * cache's totals.
 */
#include "FontFiles.h"
#include "PanicExpectation.h"
#include <ZazUri/Font/Font.h>
#include <ZazUri/SecondHalf/font/font.h>
#include <ZazUri/SecondHalf/text/shaping_cache.h>
#include <algorithm>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <hb.h>
#include <random>
#include <string>
#include <vector>

using gfx::font::FontHandle;
using namespace gfx::text_layout;

// The linker sends every call of gfx_shape_text here (see CMakeLists.txt):
// the tests count the calls that reach the shaper, and one test takes the
// emit call away.
namespace {

// Shared by the tests of one process, so a test sets it to 0 right before the calls it wants to
// count. shaped_directly raises it too, which is why direct widths are taken before such a reset.
std::atomic<int> s_shape_calls{0};
// While this is true the wrapper drops the whole call, so the caller's emit callback never runs
// and its context stays as it was.
bool s_skip_emit = false;

}

extern "C" {

// With the linker's symbol wrapping this name reaches the real shaper. Calling gfx_shape_text by
// its plain name from the wrapper would come straight back to the wrapper.
void __real_gfx_shape_text(GfxFont const*, uint16_t const*, size_t, uint8_t, uint32_t, void*, float, float, GfxShapedTextEmit);

// The signature has to match the real function's exactly: with C linkage neither compiler nor
// linker would notice a difference in the parameters.
void __wrap_gfx_shape_text(GfxFont const* font, uint16_t const* text_utf16, size_t length_in_code_units, uint8_t direction, uint32_t flags,
    void* context, float letter_spacing, float word_spacing, GfxShapedTextEmit emit)
{
    // Counted before the forward, so a call whose emit is taken away still counts as one that
    // reached the shaper.
    ++s_shape_calls;
    if (!s_skip_emit)
        __real_gfx_shape_text(font, text_utf16, length_in_code_units, direction, flags, context, letter_spacing, word_spacing, emit);
}
}

namespace {

// The span borrows the string's units. A temporary made from a literal lives to the end of the
// full expression, long enough for a shape call that takes the span as an argument, but the span
// must not be kept in a variable then. The length is in UTF-16 units, so a character outside the
// BMP counts as two.
std::span<uint16_t const> units_of(std::u16string const& text)
{
    return {reinterpret_cast<uint16_t const*>(text.data()), text.size()};
}

// Holds a reference to the font next to the handle made from its raw pointer. The order of the two
// members matters: the constructor moves the argument into font first and then reads the pointer
// back from font, as the argument has given its pointer away by that time.
struct TestFont {
    NonnullRefPtr<Gfx::Font> font;
    FontHandle handle;

    explicit TestFont(NonnullRefPtr<Gfx::Font> made)
        : font(std::move(made))
        , handle(FontHandle::from_raw(font.ptr()))
    {
    }
};

// Opens the file anew at each call, unlike dejavu_sans, which keeps one typeface for the whole
// process and makes its fonts of different sizes from that.
TestFont font_at(std::string const& path, float point_size)
{
    return TestFont(FontFiles::TestTypeface::open(path)->font(point_size, {}, {}, {}));
}

TestFont dejavu_sans(float point_size = 12)
{
    static auto const typeface = FontFiles::TestTypeface::open(FontFiles::dejavu_sans);
    return TestFont(typeface->font(point_size, {}, {}, {}));
}

// The shaper's answer without any cache.
ShapedText shaped_directly(FontHandle const& font, std::span<uint16_t const> text, ShapingOptions const& options)
{
    // The slot travels through the shaper as the untyped context pointer, and collect_shaped_text
    // fills it. It is dereferenced without a check, so this helper works only while s_skip_emit is
    // false.
    ShapedTextSlot slot;
    gfx_shape_text(font.raw_font(), text.data(), text.size(), options.direction, options.shaping_flags(), &slot, options.letter_spacing,
        options.word_spacing, collect_shaped_text);
    return std::move(*slot);
}

// An entry's size: its text and each result's glyphs, with placements
// where it has them.
uint64_t expected_bytes(size_t text_length, TextCacheEntry const& entry)
{
    // Two bytes for each UTF-16 unit and 48 for the entry, then 88 for each variant and 8 for each
    // glyph. A result with placements adds 12 for each of them and 24 once. A two-unit text with
    // one result of two glyphs comes to 52 + 88 + 16 = 156 bytes without placements and to 156 +
    // 24 + 24 = 204 with them.
    uint64_t bytes = 2 * text_length + 48;
    for (auto const& variant : entry.variants) {
        auto const& sequence = variant.result->run.sequence;
        bytes += 88 + 8 * sequence.glyphs().size() + (sequence.has_placements() ? 12 * sequence.placements().size() + 24 : 0);
    }
    return bytes;
}

// Adds up what the fonts report for themselves, to be compared with the cache's running total. A
// font that the cache has dropped counts as 0, so the list may name fonts that are gone, but it
// must name each one that could still be there.
uint64_t font_bytes(ShapingCache const& cache, std::vector<FontHandle const*> const& fonts)
{
    uint64_t bytes = 0;
    for (auto const* font : fonts) {
        if (auto const* font_cache = cache.find(font->id()))
            bytes += font_cache->bytes();
    }
    return bytes;
}

// Makes distinct texts of one shape: u"t" and 12 give u"t12". Different numbers never give the
// same text for one prefix, so each makes an entry of its own.
std::u16string numbered(char16_t const* prefix, size_t number)
{
    std::u16string text = prefix;
    for (char digit : std::to_string(number))
        text.push_back(static_cast<char16_t>(digit));
    return text;
}

// A typeface that runs a callback when harfbuzz next reads one of its
// tables: the first shaping call with a new font reads some, so a callback
// armed after the font was made runs inside that call.
std::function<void()> s_on_next_table_read;

class TableReadingTypeface final : public Gfx::Typeface {
public:
    static NonnullRefPtr<TableReadingTypeface> create() { return adopt_ref(*new TableReadingTypeface()); }

private:
    TableReadingTypeface()
        : Typeface(s_next_id++, 0)
        , m_bytes(FontFiles::read(FontFiles::dejavu_sans))
    {
    }

    // Wraps the file's face in a second one that serves tables through a callback. hb_face_create
    // takes its own reference to the blob, so the local one is given up at once. The file's face
    // is the callback's user data and lives until harfbuzz destroys the outer face and runs the
    // last lambda.
    hb_face_t* create_harfbuzz_face() const override
    {
        hb_blob_t* blob = FontFiles::blob_over(m_bytes);
        hb_face_t* file_face = hb_face_create(blob, 0);
        hb_blob_destroy(blob);
        return hb_face_create_for_tables(
            [](hb_face_t*, hb_tag_t tag, void* user_data) {
                // The exchange empties the global before the callback runs, so it fires once, and
                // a table read caused by the callback itself finds nothing armed.
                if (auto callback = std::exchange(s_on_next_table_read, nullptr))
                    callback();
                return hb_face_reference_table(static_cast<hb_face_t*>(user_data), tag);
            },
            file_face, [](void* user_data) { hb_face_destroy(static_cast<hb_face_t*>(user_data)); });
    }

    // Apart from the ids of the other test typefaces.
    static inline std::atomic<uint64_t> s_next_id{uint64_t{1} << 40};

    std::shared_ptr<FontFiles::Bytes const> m_bytes;
};

}

// A plain ASCII character with default options goes to a slot of its font and adds neither a text
// nor bytes. Whatever else is asked makes a text entry, with one variant for each set of options.
TEST(ShapingCache, RepeatsShareOneBlockAndOptionsCompareByBits)
{
    auto const font = dejavu_sans();
    ShapingCache cache;
    s_shape_calls = 0;
    auto const a = cache.shape(font.handle, units_of(u"A"), {});
    EXPECT_TRUE(a.is_same_block(cache.shape(font.handle, units_of(u"A"), {})));
    // -0 spacing takes the single-character path as 0 does.
    EXPECT_TRUE(a.is_same_block(cache.shape(font.handle, units_of(u"A"), {.letter_spacing = -0.f})));
    EXPECT_EQ(s_shape_calls, 1);
    EXPECT_EQ(cache.byte_total(), 0u);
    auto const* font_cache = cache.find(font.handle.id());
    ASSERT_NE(font_cache, nullptr);
    EXPECT_EQ(font_cache->text_count(), 0u);
    EXPECT_TRUE(font_cache->ascii_slot('A').is_same_block(a));

    // Any other option leaves the single-character path.
    auto const spaced = cache.shape(font.handle, units_of(u"A"), {.letter_spacing = 1});
    EXPECT_FALSE(spaced.is_same_block(a));
    EXPECT_EQ(font_cache->text_count(), 1u);
    // U+00C9 is a single character too, but it lies above the ASCII range and so takes the way of
    // the longer texts.
    EXPECT_EQ(cache.shape(font.handle, units_of(u"\u00C9"), {})->run.sequence.size(), 1u);
    EXPECT_EQ(font_cache->text_count(), 2u);

    // In a text entry the options are compared by their bits, so -0 and 0 make two variants
    // although they are equal as floats.
    auto const negative = cache.shape(font.handle, units_of(u"AB"), {.letter_spacing = -0.f});
    auto const positive = cache.shape(font.handle, units_of(u"AB"), {});
    EXPECT_FALSE(negative.is_same_block(positive));
    EXPECT_TRUE(positive.is_same_block(cache.shape(font.handle, units_of(u"AB"), {})));
    auto const wider = cache.shape(font.handle, units_of(u"AB"), {.word_spacing = 3});
    auto const* entry = font_cache->find(units_of(u"AB"));
    ASSERT_NE(entry, nullptr);
    // Variants stand in the order in which they were first asked for: -0 spacing, default, word
    // spacing 3. The repeated default request added none.
    ASSERT_EQ(entry->variants.size(), 3u);
    EXPECT_TRUE(entry->variants[2].result.is_same_block(wider));
    EXPECT_EQ(font_cache->text_count(), 3u);
    // One call for the plain A, one for the spaced A, one for U+00C9 and three for the variants of
    // AB.
    EXPECT_EQ(s_shape_calls, 6);

    // The plain A in its slot is left out of the sum. The entry found for u"A" holds only the
    // spaced result.
    uint64_t expected = 0;
    for (auto const* text : {u"A", u"\u00C9", u"AB"})
        expected += expected_bytes(std::char_traits<char16_t>::length(text), *font_cache->find(units_of(text)));
    EXPECT_EQ(cache.byte_total(), expected);
    EXPECT_EQ(font_cache->bytes(), expected);
}

// Empty text is a valid key with a result of no glyphs, so it costs just the fixed parts, 48 for
// the entry and 88 for its one variant. A null pointer is accepted when the length is 0.
TEST(ShapingCache, EmptyTextIsOneEntry)
{
    auto const font = dejavu_sans();
    ShapingCache cache;
    auto const empty = cache.shape(font.handle, {}, {});
    EXPECT_EQ(empty->run.width, 0);
    EXPECT_EQ(empty->run.sequence.size(), 0u);
    ASSERT_NE(cache.find(font.handle.id())->find({}), nullptr);
    EXPECT_EQ(cache.find(font.handle.id())->text_count(), 1u);
    EXPECT_EQ(cache.byte_total(), 48u + 88u);
    EXPECT_EQ(shaped_width(font.handle, nullptr, 0, 0, false, false, 0, 0), 0);
}

TEST(ShapingCache, KeepsSixtyFiveFontsAtMost)
{
    std::vector<TestFont> fonts;
    std::vector<FontHandle const*> handles;
    // Sizes 8 to 74 make 67 different fonts: 65 to fill the cache and two to push others out.
    for (int size = 8; size < 8 + 67; ++size)
        fonts.push_back(dejavu_sans(static_cast<float>(size)));
    // The addresses are taken after the vector has its final size. Growing it afterwards would
    // move the fonts and leave these pointers dangling.
    for (auto const& font : fonts)
        handles.push_back(&font.handle);
    ShapingCache cache;
    for (size_t index = 0; index < 65; ++index)
        cache.shape(fonts[index].handle, units_of(u"ab"), {});
    EXPECT_EQ(cache.font_count(), 65u);

    // Even a lookup for one of the 65 first drops the least recently used.
    cache.shape(fonts[1].handle, units_of(u"ab"), {});
    EXPECT_EQ(cache.font_count(), 64u);
    EXPECT_EQ(cache.find(fonts[0].handle.id()), nullptr);
    EXPECT_EQ(cache.byte_total(), font_bytes(cache, handles));

    // The cache holds 64 fonts now, so the first of these only fills it to 65. The second finds 65
    // and drops the least recently used, which is fonts[2], because fonts[1] was asked for again
    // above.
    cache.shape(fonts[65].handle, units_of(u"ab"), {});
    cache.shape(fonts[66].handle, units_of(u"ab"), {});
    EXPECT_EQ(cache.font_count(), 65u);
    EXPECT_EQ(cache.find(fonts[2].handle.id()), nullptr);
    EXPECT_NE(cache.find(fonts[1].handle.id()), nullptr);
    EXPECT_EQ(cache.byte_total(), font_bytes(cache, handles));
}

TEST(ShapingCache, AFontPastItsTextLimitDropsItsOlderHalf)
{
    auto const font = dejavu_sans();
    ShapingCache cache;
    size_t const limit = ShapingCache::max_texts_per_font;
    // Inserts limit + 1 texts. The last one still finds no more than the limit, so nothing is
    // dropped yet and the font is left one text over.
    for (size_t index = 0; index <= limit; ++index)
        cache.shape(font.handle, units_of(numbered(u"t", index)), {});
    auto const* font_cache = cache.find(font.handle.id());
    ASSERT_EQ(font_cache->text_count(), limit + 1);

    // The single-character path does not look at the texts.
    cache.shape(font.handle, units_of(u"A"), {});
    EXPECT_EQ(font_cache->text_count(), limit + 1);

    // 8193 go before the text is looked up, so it is found among the rest.
    s_shape_calls = 0;
    cache.shape(font.handle, units_of(numbered(u"t", limit)), {});
    EXPECT_EQ(s_shape_calls, 0);
    EXPECT_EQ(font_cache->text_count(), limit + 1 - 8193);
    // Each text was asked for once, in the order of its number, so the numbers are also the ages.
    // The samples take both edges of the cut: 8192 is the last to go and 8193 the first to stay.
    for (size_t index : {size_t{0}, size_t{4000}, size_t{8192}})
        EXPECT_EQ(font_cache->find(units_of(numbered(u"t", index))), nullptr) << index;
    for (size_t index : {size_t{8193}, size_t{12000}, limit})
        EXPECT_NE(font_cache->find(units_of(numbered(u"t", index))), nullptr) << index;
    // The survivors alone must account for the total. The A shaped above sits in its slot and adds
    // nothing.
    uint64_t expected = 0;
    for (size_t index = 8193; index <= limit; ++index) {
        auto const text = numbered(u"t", index);
        expected += expected_bytes(text.size(), *font_cache->find(units_of(text)));
    }
    EXPECT_EQ(cache.byte_total(), expected);
    EXPECT_EQ(font_cache->bytes(), expected);
}

// Two fonts fill the cache in turn until a call makes the total fall, which marks the moment of
// the drop. old_font is used only before the loop, idle_font once during it and never for a text
// entry.
TEST(ShapingCache, PassingTheByteBoundDropsTheOlderHalfAcrossFonts)
{
    auto const old_font = dejavu_sans(10);
    auto const idle_font = dejavu_sans(11);
    auto const big_fonts = std::vector{dejavu_sans(12), dejavu_sans(13)};
    std::vector<FontHandle const*> const handles = {&old_font.handle, &idle_font.handle, &big_fonts[0].handle, &big_fonts[1].handle};
    ShapingCache cache;
    cache.shape(old_font.handle, units_of(u"A"), {});
    cache.shape(old_font.handle, units_of(u"long ago"), {});

    std::u16string const filler = u"The quick brown fox jumps over the lazy dog while the office affiliates fly to the fjord. ";
    auto const long_text = [&](size_t index) {
        std::u16string text;
        for (int repeat = 0; repeat < 3; ++repeat)
            text += filler;
        // The number keeps the texts apart. Without it each big font would have one entry, the
        // rest would be hits, and the total would stop growing.
        return text + numbered(u"#", index);
    };
    size_t index = 0;
    size_t entries_before = 0;
    for (;; ++index) {
        // Counted afresh in each round, so that after the break it holds the number of entries
        // just before the call that dropped some.
        entries_before = 0;
        for (auto const* handle : handles) {
            if (auto const* font_cache = cache.find(handle->id()))
                entries_before += font_cache->text_count();
        }
        // This use falls between long texts 999 and 1000, and idle_font is later expected to count
        // as lately used. A single character adds no entry, so entries_before stays right.
        if (index == 1000)
            cache.shape(idle_font.handle, units_of(u"x"), {});
        uint64_t const before = cache.byte_total();
        cache.shape(big_fonts[index % 2].handle, units_of(long_text(index)), {});
        if (cache.byte_total() < before)
            break;
        ASSERT_LE(cache.byte_total(), ShapingCache::max_bytes);
    }
    // If the bound were reached sooner, idle_font would never have been used and the checks on it
    // would mean nothing.
    ASSERT_GT(index, 1000u);

    // With the new entry, half rounded up went: the oldest ones.
    size_t entries_after = 0;
    for (auto const* handle : handles) {
        if (auto const* font_cache = cache.find(handle->id()))
            entries_after += font_cache->text_count();
    }
    // With 7 entries before, the new one makes 8, 4 go and 4 stay: 7 - 3. With 6 before there are
    // 7, 4 go and 3 stay: 6 - 3.
    EXPECT_EQ(entries_after, entries_before - entries_before / 2);
    EXPECT_LE(cache.byte_total(), ShapingCache::max_bytes);
    EXPECT_EQ(cache.byte_total(), font_bytes(cache, handles));
    // The two newest texts belong to different fonts and both stay, while the very first is gone,
    // so age is judged across the fonts and not within each.
    EXPECT_NE(cache.find(big_fonts[index % 2].handle.id())->find(units_of(long_text(index))), nullptr);
    EXPECT_NE(cache.find(big_fonts[(index - 1) % 2].handle.id())->find(units_of(long_text(index - 1))), nullptr);
    EXPECT_EQ(cache.find(big_fonts[0].handle.id())->find(units_of(long_text(0))), nullptr);
    // A font left without texts goes, with its single characters, when its
    // own last use is old too; one used lately stays.
    EXPECT_EQ(cache.find(old_font.handle.id()), nullptr);
    ASSERT_NE(cache.find(idle_font.handle.id()), nullptr);
    EXPECT_TRUE(cache.find(idle_font.handle.id())->ascii_slot('x'));
}

TEST(ShapingCache, AnswersEqualFreshShapingOverAShuffledStream)
{
    std::vector<TestFont> fonts;
    fonts.push_back(dejavu_sans(12));
    fonts.push_back(dejavu_sans(15));
    fonts.push_back(font_at(FontFiles::noto_sans_arabic, 12));
    std::vector<FontHandle const*> handles;
    for (auto const& font : fonts)
        handles.push_back(&font.handle);
    // The first entry is the default, which most requests use. The others differ from it in one
    // field each, except the last, which sets three at once.
    std::vector<ShapingOptions> const options = {{}, {.letter_spacing = -0.f}, {.letter_spacing = 0.5f}, {.word_spacing = 2},
        {.direction = GFX_SHAPING_DIRECTION_LEFT_TO_RIGHT}, {.direction = GFX_SHAPING_DIRECTION_RIGHT_TO_LEFT}, {.joins_previous = 1},
        {.joins_next = 1}, {.letter_spacing = 0.1f, .joins_previous = 1, .joins_next = 1}};

    // Words of Latin with ligatures and kerning pairs, digits and Arabic,
    // from one to eight units, a few single characters among them.
    std::u16string const letters = u"affiltoTVAWy .,0123\u0627\u0628\u0644\u0645\u0646\u064E";
    // The fixed seed repeats the same stream in each run with the same standard library, so a
    // reported word number can be looked up again.
    std::mt19937 random(55);
    std::uniform_int_distribution<size_t> length(1, 8);
    std::uniform_int_distribution<size_t> letter(0, letters.size() - 1);
    std::vector<std::u16string> vocabulary(30000);
    for (auto& word : vocabulary) {
        for (size_t count = length(random); count > 0; --count)
            word.push_back(letters[letter(random)]);
    }

    // Frequent words come back often, the rest rarely, in shuffled order;
    // most requests go to the first font so that it overflows on its own.
    struct Request {
        size_t word;
        size_t font;
        size_t options;
    };
    std::vector<Request> stream;
    std::uniform_int_distribution<size_t> frequent(0, 299);
    std::uniform_int_distribution<size_t> any(0, vocabulary.size() - 1);
    std::uniform_int_distribution<size_t> percent(0, 99);
    std::uniform_int_distribution<size_t> option(0, options.size() - 1);
    // Of 100000 requests about 70000 go to the first font, and some 42000 of those draw from the
    // full vocabulary, the rest from its first 300 words. Three in ten pick their options at
    // random, which may again be the default.
    for (size_t count = 0; count < 100000; ++count) {
        size_t const word = percent(random) < 40 ? frequent(random) : any(random);
        size_t const font_roll = percent(random);
        size_t const font = font_roll < 70 ? 0 : font_roll < 85 ? 1
                                                                : 2;
        stream.push_back({word, font, percent(random) < 30 ? option(random) : 0});
    }
    std::shuffle(stream.begin(), stream.end(), random);

    ShapingCache cache;
    size_t mismatches = 0;
    for (auto const& request : stream) {
        auto const& font = fonts[request.font].handle;
        auto const text = units_of(vocabulary[request.word]);
        auto const& chosen = options[request.options];
        auto const cached = cache.shape(font, text, chosen);
        // Compared by content, as the direct result is a block of its own. Each mismatch is
        // counted, but only the first five are printed.
        if (!ShapedText::equals(*cached, shaped_directly(font, text, chosen)) && ++mismatches <= 5)
            ADD_FAILURE() << "word " << request.word << ", font " << request.font << ", options " << request.options;
    }
    EXPECT_EQ(mismatches, 0u);
    EXPECT_LE(cache.byte_total(), ShapingCache::max_bytes);
    EXPECT_EQ(cache.byte_total(), font_bytes(cache, handles));
}

// shape_shared, shaped_width and shape_run_at meet in one entry when text and options agree, so
// one shaping call serves them all.
TEST(ShapingCache, EntryOperationsShareTheThreadsCache)
{
    auto const font = dejavu_sans();
    std::u16string const word = u"office";
    auto const* text = reinterpret_cast<uint16_t const*>(word.data());
    ShapingCache::clear();
    s_shape_calls = 0;
    auto const shared = shape_shared(font.handle, text, word.size(), 0, false, false, 0, 0);
    EXPECT_TRUE(shared.is_same_block(shape_shared(font.handle, text, word.size(), 0, false, false, 0, 0)));
    EXPECT_EQ(shaped_width(font.handle, text, word.size(), 0, false, false, 0, 0), shared->run.width);
    auto const run = shape_run_at(font.handle, text, word.size(), 0, 5, 0, 0);
    EXPECT_EQ(s_shape_calls, 1);
    // Moving the run to x = 5 needs placements of its own, but the glyphs stay shared with the
    // cached result. The width does not include the shift.
    EXPECT_TRUE(run.sequence.glyph_array().is_same_block(shared->run.sequence.glyph_array()));
    ASSERT_TRUE(run.sequence.has_placements());
    EXPECT_EQ(run.sequence.placements()[0].x, 5);
    EXPECT_EQ(run.width, shared->run.width);

    // The joins are off for runs; the spacings are passed on.
    auto const spaced = shape_run_at(font.handle, text, word.size(), GFX_SHAPING_DIRECTION_LEFT_TO_RIGHT, 0, 1, 2);
    auto const expected = shape_shared(font.handle, text, word.size(), GFX_SHAPING_DIRECTION_LEFT_TO_RIGHT, false, false, 1, 2);
    EXPECT_EQ(s_shape_calls, 2);
    EXPECT_TRUE(spaced.sequence.glyph_array().is_same_block(expected->run.sequence.glyph_array()));

    ShapingCache::clear();
    // The result from before the clear is still held, so its block cannot be reused, and a
    // different block proves that the text was shaped again.
    EXPECT_FALSE(shared.is_same_block(shape_shared(font.handle, text, word.size(), 0, false, false, 0, 0)));
    EXPECT_EQ(s_shape_calls, 3);
}

// Surrogates and values above U+10FFFF cannot be encoded and are measured as U+FFFD. The four of
// them cost one call, and the lookup for the text U+FFFD then hits the entry they left.
TEST(ShapingCache, ShapeCodePointMeasuresWhatItEncodes)
{
    auto const font = dejavu_sans();
    auto const emoji = font_at(FontFiles::noto_color_emoji, 12);
    ShapingCache::clear();
    float const replacement_width = shaped_directly(font.handle, units_of(u"\uFFFD"), {}).run.width;
    ASSERT_GT(replacement_width, 0);

    s_shape_calls = 0;
    for (char32_t const code_point : {char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x110000}, char32_t{0xFFFFFFFF}})
        EXPECT_EQ(font.handle.shape_code_point(code_point), replacement_width) << std::hex << static_cast<uint32_t>(code_point);
    EXPECT_EQ(s_shape_calls, 1);
    shape_shared(font.handle, reinterpret_cast<uint16_t const*>(u"\uFFFD"), 1, 0, false, false, 0, 0);
    EXPECT_EQ(s_shape_calls, 1);

    std::u16string const grinning = u"\U0001F600";
    // 0x1F600 - 0x10000 is 0xF600. Its upper ten bits, 0x3D, give 0xD83D and its lower ten, 0x200,
    // give 0xDE00.
    ASSERT_EQ(grinning, (std::u16string{0xD83D, 0xDE00}));
    float const grinning_width = emoji.handle.shape_code_point(0x1F600);
    EXPECT_EQ(grinning_width, shaped_directly(emoji.handle, units_of(grinning), {}).run.width);
    EXPECT_GT(grinning_width, 0);
    s_shape_calls = 0;
    shape_shared(emoji.handle, units_of(grinning).data(), 2, 0, false, false, 0, 0);
    EXPECT_EQ(s_shape_calls, 0);

    // Up to U+007F, the single-character path.
    float const w_width = shaped_directly(font.handle, units_of(u"W"), {}).run.width;
    s_shape_calls = 0;
    EXPECT_EQ(font.handle.shape_code_point('W'), w_width);
    shape_shared(font.handle, reinterpret_cast<uint16_t const*>(u"W"), 1, 0, false, false, 0, 0);
    EXPECT_EQ(s_shape_calls, 1);
}

// A clear that arrives while the thread's cache is busy with a shaping call has no effect: the
// entry made before that call is still found after it.
TEST(ShapingCache, ClearingFromInsideAShapingCallChangesNothing)
{
    auto const font = dejavu_sans();
    auto const typeface = TableReadingTypeface::create();
    auto const reading = TestFont(typeface->font(12, {}, {}, {}));
    ShapingCache::clear();
    std::u16string const word = u"fjord";
    auto const* text = reinterpret_cast<uint16_t const*>(word.data());
    auto const before = shape_shared(font.handle, text, word.size(), 0, false, false, 0, 0);

    bool cleared = false;
    s_on_next_table_read = [&] {
        ShapingCache::clear();
        cleared = true;
    };
    shape_shared(reading.handle, text, word.size(), 0, false, false, 0, 0);
    // Without this the test could pass for the wrong reason, with no table read and so no clear
    // attempted.
    ASSERT_TRUE(cleared);
    EXPECT_TRUE(before.is_same_block(shape_shared(font.handle, text, word.size(), 0, false, false, 0, 0)));
}

TEST(ShapingCache, ShapingAgainFromInsideAShapingCallStops)
{
    auto const font = dejavu_sans();
    auto const typeface = TableReadingTypeface::create();
    auto const reading = TestFont(typeface->font(12, {}, {}, {}));
    EXPECT_TRUE(PathTests::stops_with_panic(
        [&] {
            // Uses another font than the outer call, since what is held is the thread's whole
            // cache and not one font's part. Unlike a clear, a nested request needs an answer, so
            // it ends in a panic.
            s_on_next_table_read = [&] { ak::guard_entry_point([&] { (void)font.handle.shape_code_point('x'); }); };
            (void)reading.handle.shape_code_point(0xE9);
        },
        "the thread's shaping cache is asked again from inside a call that holds it"));
}

TEST(ShapingCache, AShaperThatEmitsNothingStops)
{
    auto const font = dejavu_sans();
    EXPECT_TRUE(PathTests::stops_with_panic(
        [&] {
            // The cache's shaping call returns with nothing delivered, and the cache must stop
            // there and not store or return an empty result.
            s_skip_emit = true;
            ShapingCache cache;
            cache.shape(font.handle, units_of(u"word"), {});
        },
        "shaping emits exactly one shape"));
}
