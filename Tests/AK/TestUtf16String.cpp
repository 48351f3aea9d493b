/*
 * Checks how UTF-16 strings pick their storage, share their blocks and convert to and from UTF-8,
 * and how builders and UTF-8 views treat the same kinds of text. Most cases run from a table: the
 * text goes through a conversion, then its storage and its code units are checked apart, so that a
 * right text in the wrong storage still fails. Text in UTF-8 escapes stands beside the units it
 * should decode to. Cases that must halt the program run through stops_verifying, which is given
 * the text of the broken condition and the source file that holds it.
 */
#include <AK/String.h>
#include <AK/StringHash.h>
#include <AK/Utf16String.h>
#include <AK/Utf16StringBuilder.h>
#include <AK/Utf8View.h>
#include <ExpectFailure.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using TestSupport::stops_verifying;

// Borrows the bytes of text, so text must outlive the view. A temporary string is usable only
// inside the expression that makes it, as where from_utf8 is given view_of(std::string(400, 'x')).
// The size is passed along, so a zero byte does not end the view.
static StringView view_of(std::string const& text) { return {text.data(), text.size()}; }

// Reads through code_unit_at, which gives a 16-bit unit for one-byte and two-byte storage alike.
// Results can therefore be compared without regard to how the string is stored.
static std::vector<u16> units_of(Utf16View const& view)
{
    std::vector<u16> units;
    for (size_t i = 0; i < view.length_in_code_units(); ++i)
        units.push_back(view.code_unit_at(i));
    return units;
}

enum class Kind {
    Short,
    Ascii,
    Latin1,
    Utf16,
};

// Short storage is asked about first, so the later answers describe strings held in a block. Ascii
// is what remains when the other three tests say no.
static Kind kind_of(Utf16String const& string)
{
    if (string.has_short_storage())
        return Kind::Short;
    if (string.has_utf16_storage())
        return Kind::Utf16;
    return string.has_latin1_storage() ? Kind::Latin1 : Kind::Ascii;
}

TEST(Utf16String, Utf8TextTakesTheNarrowestStorage)
{
    // Seven ASCII units still fit the short form and the eighth forces a block. One unit of 0xe9
    // already needs a Latin-1 block, so being short in length is not enough. A single unit above
    // 0xFF, such as 0x20ac, makes the string UTF-16.
    struct Case {
        std::string utf8;
        Kind kind;
        // The number of units shows how decoding splits bad input: E2 82, cut off before its third
        // byte, gives two replacements, one for each byte, while F4 90 80 80 gives one for all
        // four. C0 80 becomes unit 0 and sits in a UTF-16 block, although 0 would fit a narrower
        // one.
        std::vector<u16> units;
    } const cases[] = {
        {"", Kind::Short, {}},
        {"abcdefg", Kind::Short, {'a', 'b', 'c', 'd', 'e', 'f', 'g'}},
        {"abcdefgh", Kind::Ascii, {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}},
        {"\xC3\xA9", Kind::Latin1, {0xe9}},
        {"\xC2\x80x\xC3\xBF", Kind::Latin1, {0x80, 'x', 0xff}},
        {"\xE2\x82\xAC", Kind::Utf16, {0x20ac}},
        {"\xF0\x9F\x98\x80", Kind::Utf16, {0xd83d, 0xde00}},
        // An encoded surrogate stays; invalid sequences become U+FFFD.
        {"\xED\xA0\x80", Kind::Utf16, {0xd800}},
        {"\xE2\x82", Kind::Utf16, {0xfffd, 0xfffd}},
        {"a\x80"
         "b",
            Kind::Utf16, {'a', 0xfffd, 'b'}},
        {"\xF4\x90\x80\x80", Kind::Utf16, {0xfffd}},
        {"\xC0\x80", Kind::Utf16, {0}},
    };
    for (auto const& test : cases) {
        auto string = Utf16String::from_utf8(view_of(test.utf8));
        EXPECT_EQ(kind_of(string), test.kind) << test.utf8;
        EXPECT_EQ(units_of(string.view()), test.units) << test.utf8;
    }

    // The value 1 is the short form with no units: bit 0 marks short storage and the length bits
    // above it are zero. Default construction and decoding empty text must agree on it.
    EXPECT_EQ(Utf16String{}.raw_identity(), 1u);
    EXPECT_EQ(Utf16String::from_utf8(""sv).raw_identity(), 1u);
}

TEST(Utf16String, DecodedTextKnowsItsCodePointLength)
{
    auto string = Utf16String::from_utf8("\xED\xA0\x80"sv);
    EXPECT_EQ(string.view().length_in_code_points_if_known(), 1u);
    // Two replacements for E2 82 and one code point for the four-byte sequence make three. The
    // count differs from the number of code units, which is four because the last code point takes
    // a surrogate pair.
    auto invalid = Utf16String::from_utf8("\xE2\x82\xF0\x9F\x98\x80"sv);
    EXPECT_EQ(invalid.view().length_in_code_points_if_known(), 3u);
}

TEST(Utf16String, EqualTextIsEqualAndHashesEquallyInEveryStorage)
{
    u16 const e_acute_unit = 0xe9;
    auto latin1 = Utf16String::from_utf8("\xC3\xA9"sv);
    // The replacing copy keeps two bytes per unit even for 0xe9, which makes it the way to get a
    // wide string whose text also fits Latin-1.
    auto utf16 = Utf16String::from_utf16_with_replacement({&e_acute_unit, 1});
    // Without these two checks the comparison below could pass on two strings of the same storage
    // and prove nothing about mixed ones.
    ASSERT_TRUE(latin1.has_latin1_storage());
    ASSERT_TRUE(utf16.has_utf16_storage());
    EXPECT_EQ(latin1, utf16);
    EXPECT_EQ(latin1.hash(), utf16.hash());

    u16 const ascii_units[] = {'a', 'b', 'c'};
    auto wide_ascii = Utf16String::from_utf16_with_replacement(ascii_units);
    auto short_ascii = Utf16String::from_utf8("abc"sv);
    EXPECT_EQ(wide_ascii, short_ascii);
    // Equal strings must hash alike whatever their storage, or a hash table could miss a key that
    // was stored in the other form.
    EXPECT_EQ(wide_ascii.hash(), short_ascii.hash());
    // ASCII text hashes like its bytes do.
    EXPECT_EQ(short_ascii.hash(), string_hash("abc", 3));
    EXPECT_EQ(Utf16String{}.hash(), 0u);
    EXPECT_NE(Utf16String::from_utf8("abd"sv), short_ascii);
}

TEST(Utf16String, ViewsCompareWithUtf8Text)
{
    u16 const pair[] = {0xd83d, 0xde00};
    u16 const lone[] = {0xd800};
    // The third case compares é, t, é with the encoding of é, t alone: everything in the shorter
    // text matches, so the comparison must also notice that one side ends first. The seventh cuts
    // the three bytes of 0x20ac down to two, which must not count as a match. A lone 0xd800 equals
    // its three-byte encoding.
    struct Case {
        Utf16String string;
        std::string utf8;
        bool equal;
    } const cases[] = {
        {Utf16String::from_utf16_with_replacement(pair), "\xF0\x9F\x98\x80", true},
        {Utf16String::from_utf8("\xC3\xA9t\xC3\xA9"sv), "\xC3\xA9t\xC3\xA9", true},
        {Utf16String::from_utf8("\xC3\xA9t\xC3\xA9"sv), "\xC3\xA9t", false},
        {Utf16String::from_utf8("longer ascii"sv), "longer ascii", true},
        {Utf16String::from_utf8("longer ascii"sv), "longer asciI", false},
        {Utf16String::from_utf16({lone, 1}), "\xED\xA0\x80", true},
        {Utf16String::from_utf8("\xE2\x82\xAC"sv), "\xE2\x82", false},
        {Utf16String{}, "", true},
    };
    for (auto const& test : cases)
        EXPECT_EQ(test.string.equals_utf8(view_of(test.utf8)), test.equal) << test.utf8;
}

TEST(Utf16String, ViewValidationAndAsciiTests)
{
    u16 const valid[] = {'a', 0xd83d, 0xde00, 0xe9};
    u16 const unpaired[] = {'a', 'b', 0xdc00, 'c'};
    u16 const high_at_end[] = {'a', 0xd800};
    // One variable serves the calls below: validate writes it on success and on failure alike, as
    // the number of code units before the first fault, or the full length when there is none.
    size_t valid_length = 0;

    EXPECT_TRUE(Utf16View(valid).validate(valid_length));
    EXPECT_EQ(valid_length, 4u);
    // 0xdc00 at index 2 is a low surrogate with no high one before it, so the two letters in front
    // are the valid part.
    EXPECT_FALSE(Utf16View(unpaired).validate(valid_length));
    EXPECT_EQ(valid_length, 2u);
    // A high surrogate as the last unit has no partner, so validity stops before it, at 1.
    EXPECT_FALSE(Utf16View(high_at_end).validate(valid_length));
    EXPECT_EQ(valid_length, 1u);
    u8 const latin1[] = {0xe9};
    // Latin-1 units end at 0xFF, below the surrogate range, so such a view is valid over its full
    // length.
    EXPECT_TRUE(Utf16View::from_latin1(latin1).validate(valid_length));
    EXPECT_EQ(valid_length, 1u);

    EXPECT_FALSE(Utf16View(valid).is_ascii());
    // The length of 1 limits the view to the letter 'a'; the surrogates behind it are not looked
    // at.
    EXPECT_TRUE(Utf16View(valid, 1).is_ascii());
    EXPECT_FALSE(Utf16View::from_latin1(latin1).is_ascii());
}

TEST(Utf16String, CopiesOfViewsChooseStorageByTheirUnits)
{
    u16 const narrow[] = {'p', 'l', 'a', 'i', 'n', 0xe9, 'x', 'y'};
    // from_utf16 goes by the units and not by the width of its source: the largest here is 0xe9,
    // so eight two-byte units end up in a one-byte block.
    auto from_wide = Utf16String::from_utf16(Utf16View(narrow));
    EXPECT_EQ(kind_of(from_wide), Kind::Latin1);
    // Compares one-byte storage with the two-byte source, so this also covers equality across
    // widths.
    EXPECT_EQ(from_wide.view(), Utf16View(narrow));

    u16 const short_ascii[] = {'h', 'i'};
    EXPECT_EQ(kind_of(Utf16String::from_utf16(Utf16View(short_ascii))), Kind::Short);

    // A Latin-1 view whose bytes happen to be ASCII makes an ASCII block.
    u8 const ascii_bytes[] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    EXPECT_EQ(kind_of(Utf16String::from_utf16(Utf16View::from_latin1(ascii_bytes))), Kind::Ascii);

    // 0x100 is the smallest unit that does not fit one byte. It keeps the whole copy wide,
    // including the 'a'.
    u16 const wide[] = {0x100, 'a'};
    auto wide_copy = Utf16String::from_utf16(Utf16View(wide));
    EXPECT_EQ(kind_of(wide_copy), Kind::Utf16);
    EXPECT_EQ(units_of(wide_copy.view()), (std::vector<u16>{0x100, 'a'}));
}

TEST(Utf16String, ReplacingCopyAlwaysMakesUtf16Blocks)
{
    // The first 0xdc00 has no high surrogate before it, and the 0xd800 at index 2 is followed by
    // another high one, so both are replaced. 0xd83d and 0xde00 form a pair and stay. The last
    // 0xd800 has nothing after it. Each replacement takes one unit, so the length stays six.
    u16 const units[] = {0xdc00, 'a', 0xd800, 0xd83d, 0xde00, 0xd800};
    auto string = Utf16String::from_utf16_with_replacement(units);
    EXPECT_EQ(kind_of(string), Kind::Utf16);
    EXPECT_EQ(units_of(string.view()), (std::vector<u16>{0xfffd, 'a', 0xfffd, 0xd83d, 0xde00, 0xfffd}));
}

TEST(Utf16String, CopiesShareTheBlockAndTheLastOneFreesIt)
{
    auto string = Utf16String::from_utf8("a text in a block"sv);
    // Seventeen units are too many for the short form. The check must stop the test here, since
    // data() below is about the block.
    ASSERT_TRUE(string.has_long_storage());
    {
        // Copying adds a reference and duplicates no text, hence the equal raw values. Leaving
        // this scope drops the reference again.
        auto copy = string;
        EXPECT_EQ(copy.raw_identity(), string.raw_identity());
        EXPECT_EQ(string.data().ref_count(), 2u);
    }
    EXPECT_EQ(string.data().ref_count(), 1u);

    auto moved = move(string);
    // Moving leaves the empty short string behind, so the block still has one owner and its count
    // stays at 1.
    EXPECT_EQ(string.raw_identity(), 1u);
    EXPECT_EQ(moved.data().ref_count(), 1u);

    // The reference leaves the string as a plain number, and adopting makes a string own it again.
    // Between the two lines nothing else looks after the block, so the raw value must be adopted
    // or its memory is lost.
    u64 const raw = moved.release_raw_identity();
    auto adopted = Utf16String::adopt_raw_identity(raw);
    EXPECT_TRUE(adopted.equals_utf8("a text in a block"sv));
}

TEST(Utf16String, BlockLengthLimitIsChecked)
{
    // The bound is strict: 0xffffffff is itself the largest u32, so the longest length that passes
    // this condition is 0xfffffffe.
    EXPECT_TRUE(stops_verifying([] { (void)Utf16StringData::create_uninitialized(Utf16StringData::StorageType::Utf16, 0xffffffffu); },
        "length_in_code_units < std::numeric_limits<u32>::max()", "AK/Utf16StringData.cpp"));
}

TEST(Utf16StringBuilder, WidensEveryUnitWhenAUnitAbove0xFFArrives)
{
    Utf16StringBuilder builder;
    std::vector<u16> expected;
    std::vector<u8> latin1;
    // The values run from 0x80 to 0xff and start over at i = 128, so the run holds no ASCII at all
    // and still fits one byte per unit.
    for (size_t i = 0; i < 300; ++i)
        latin1.push_back(static_cast<u8>(0x80 + i % 0x80));
    builder.append(Utf16View::from_latin1({latin1.data(), latin1.size()}));
    expected.insert(expected.end(), latin1.begin(), latin1.end());
    EXPECT_FALSE(builder.has_utf16_units());

    // The first unit that does not fit one byte. The 300 units already stored must be widened
    // without changing their values, and the comparison with expected below would show a slip in
    // any of them.
    u16 const wide = 0x100;
    builder.append(Utf16View(&wide, 1));
    expected.push_back(wide);
    // Appended after the widening, so a plain ASCII unit must now be stored in two bytes like its
    // neighbours.
    builder.append_code_unit('z');
    expected.push_back('z');
    EXPECT_TRUE(builder.has_utf16_units());
    EXPECT_EQ(units_of(builder.view()), expected);

    auto string = builder.to_utf16_string();
    EXPECT_EQ(kind_of(string), Kind::Utf16);
    EXPECT_EQ(units_of(string.view()), expected);
    // Finishing takes the text out of the builder and leaves it empty.
    EXPECT_TRUE(builder.is_empty());
}

TEST(Utf16StringBuilder, FinishedTextTakesTheNarrowestStorage)
{
    u16 const narrow_units[] = {'a', 0xe9};
    // Storage follows the joined text and not the parts. Two short strings of four units make
    // eight and so need an ASCII block, while a wide part that holds only 'a' and 0xe9 still ends
    // in a Latin-1 one.
    struct Case {
        std::vector<Utf16String> parts;
        Kind kind;
    } const cases[] = {
        {{Utf16String::from_utf8("ab"sv), Utf16String::from_utf8("cd"sv)}, Kind::Short},
        {{Utf16String::from_utf8("abcd"sv), Utf16String::from_utf8("efgh"sv)}, Kind::Ascii},
        {{Utf16String::from_utf8("ab"sv), Utf16String::from_utf16_with_replacement(narrow_units)}, Kind::Latin1},
        {{Utf16String::from_utf8(view_of(std::string(400, 'x')))}, Kind::Ascii},
        {{Utf16String::from_utf8(view_of(std::string(200, 'x'))), Utf16String::from_utf8("\xE2\x82\xAC"sv)}, Kind::Utf16},
    };
    for (auto const& test : cases) {
        Utf16StringBuilder builder;
        for (auto const& part : test.parts)
            builder.append(part.view());
        auto string = builder.to_utf16_string();
        EXPECT_EQ(kind_of(string), test.kind);
        // A second builder gets the same parts but is never finished, so its view gives the joined
        // text to compare with before storage is chosen.
        Utf16StringBuilder expected;
        for (auto const& part : test.parts)
            expected.append(part.view());
        EXPECT_EQ(string.view(), expected.view());
    }
}

// append_code_unit takes ASCII only. 0xe9 would fit one byte and is still refused; other units go
// in through append with a view.
TEST(Utf16StringBuilder, SingleUnitsMustBeAscii)
{
    EXPECT_TRUE(stops_verifying([] {
        Utf16StringBuilder builder;
        builder.append_code_unit(0xe9);
    },
        "is_ascii(code_unit)", "AK/Utf16StringBuilder.cpp"));
}

TEST(Utf8View, ValidationAndLength)
{
    // length() also counts text that is not valid: C0 80 after "ab" counts as one, giving 3, and
    // the cut-off E2 82 after "x" counts as one, giving 2. The surrogate in the third case is
    // valid only when surrogates are allowed; refused, it leaves the two bytes before it as the
    // valid part.
    struct Case {
        std::string text;
        bool valid_with_surrogates;
        bool valid_without_surrogates;
        size_t valid_bytes_without_surrogates;
        size_t length;
    } const cases[] = {
        {"", true, true, 0, 0},
        {"a\xC3\xA9\xE2\x82\xAC", true, true, 6, 3},
        {"ab\xED\xA0\x80"
         "c",
            true, false, 2, 4},
        {"ab\xC0\x80", false, false, 2, 3},
        {"\x80x", false, false, 0, 2},
        {"x\xE2\x82", false, false, 1, 2},
    };
    for (auto const& test : cases) {
        Utf8View view{view_of(test.text)};
        size_t valid_bytes = 0;
        // Called without arguments, validate accepts encoded surrogates; the next call has to
        // refuse them explicitly.
        EXPECT_EQ(view.validate(), test.valid_with_surrogates) << test.text;
        EXPECT_EQ(view.validate(valid_bytes, Utf8View::AllowSurrogates::No), test.valid_without_surrogates) << test.text;
        EXPECT_EQ(valid_bytes, test.valid_bytes_without_surrogates) << test.text;
        EXPECT_EQ(view.length(), test.length) << test.text;
    }
}

TEST(Utf16String, ConversionToString)
{
    u16 const lone[] = {0xd800};
    // The first 0xd800 is followed by another high surrogate and is encoded alone as ED A0 80. The
    // second pairs with 0xdc00 to give U+10000, which takes the four bytes F0 90 80 80.
    u16 const pair_and_lone[] = {0xd800, 0xd800, 0xdc00};
    u16 const valid[] = {'a', 0x20ac, 0xd83d, 0xde00};
    u8 const latin1[] = {'c', 'a', 'f', 0xe9, ' ', 'n', 'o', 'i', 'r'};
    u8 const short_latin1[] = {0xe9};
    using Allow = String::AllowUnpairedSurrogates;
    struct Case {
        Utf16View view;
        Allow allow;
        // Null means that the conversion must succeed; otherwise this is the exact text of the
        // error, and utf8 goes unused.
        char const* error;
        std::string utf8;
    } const cases[] = {
        {{}, Allow::No, nullptr, ""},
        {Utf16View::from_ascii({reinterpret_cast<u8 const*>("plain ascii"), 11}), Allow::No, nullptr, "plain ascii"},
        {Utf16View::from_latin1(latin1), Allow::No, nullptr, "caf\xC3\xA9 noir"},
        {Utf16View::from_latin1(short_latin1), Allow::No, nullptr, "\xC3\xA9"},
        {Utf16View(valid), Allow::No, nullptr, "a\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {Utf16View(lone), Allow::No, "Input was not valid UTF-16", ""},
        {Utf16View(lone), Allow::Yes, nullptr, "\xED\xA0\x80"},
        {Utf16View(pair_and_lone), Allow::Yes, nullptr, "\xED\xA0\x80\xF0\x90\x80\x80"},
    };
    for (auto const& test : cases) {
        auto result = String::from_utf16_code_units(test.view, test.allow);
        if (test.error) {
            ASSERT_TRUE(result.is_error());
            EXPECT_EQ(result.error().string_literal(), StringView::from_c_string(test.error));
            continue;
        }
        ASSERT_FALSE(result.is_error());
        EXPECT_EQ(result.value().view(), view_of(test.utf8));
    }
}

TEST(Utf8View, AppendsCodePointsInsideTheSpan)
{
    u8 buffer[8]{};
    // Writing starts at 1 to show that the index is respected. Two three-byte sequences move it to
    // 7; an encoded surrogate is written like any other code point.
    size_t index = 1;
    EXPECT_EQ(Unicode::append_code_point_utf8(0x20ac, buffer, index), 3);
    EXPECT_EQ(Unicode::append_code_point_utf8(0xd800, buffer, index), 3);
    EXPECT_EQ(index, 7u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer) + 1, 6), "\xE2\x82\xAC\xED\xA0\x80");
    // 0x110000 is one past the last code point. The call reports -1 and must not move the index,
    // which the next check confirms.
    EXPECT_EQ(Unicode::append_code_point_utf8(0x110000, buffer, index), -1);
    EXPECT_EQ(index, 7u);
    // The assignment sets index to 8, the size of the span, and passes the variable itself on.
    // Even a one-byte code point then has no room, and the bounds check of the span stops it.
    EXPECT_TRUE(stops_verifying([&] { (void)Unicode::append_code_point_utf8('a', Bytes{buffer, 8}, index = 8); },
        "index < this->m_size", "AK/Span.h"));
}
