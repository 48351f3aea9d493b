/*
 * Pins how String stores, validates, compares, slices and converts text. Texts of up to seven
 * bytes live inside the string's own word and longer ones in a shared block, so several tests
 * check raw(), data pointers or allocation counts besides the text. Case tables drive the
 * conversions from UTF-8, UTF-16 and Latin-1 and name the expected bytes or outcome. Calls that
 * break a precondition are wrapped in lambdas for stops_verifying, because they end the process
 * instead of returning.
 */
#include <AK/String.h>
#include <AK/StringBuilder.h>
#include <AK/Utf16View.h>
#include <AllocationCounting.h>
#include <ExpectFailure.h>
#include <cerrno>
#include <gtest/gtest.h>
#include <string>
#include <sys/mman.h>
#include <vector>

using TestSupport::AllocationCounter;
using TestSupport::stops_verifying;
using TestSupport::stops_with_report;

// The result borrows the bytes of the std::string, which must outlive it unmodified. The length
// travels with the pointer, so embedded null bytes are kept.
static StringView view_of(std::string const& text)
{
    return {text.data(), text.size()};
}

// Copies the bytes out by length, so the result does not depend on the String's lifetime.
static std::string text_of(String const& string)
{
    auto view = string.view();
    return {view.begin(), view.end()};
}

// The expected words assume little-endian order. For "abcdefg" the tag is 7 * 4 + 1 = 0x1d in the
// lowest byte, and 'a' (0x61) sits in the next one up.
TEST(String, SevenBytesStayInTheWordAndEightGoToSharedStorage)
{
    // An empty string is the tag alone: bit 0 set and a count of 0 give 1. The default
    // constructor, from_utf8 and an empty builder must agree on that word.
    String const empty{};
    EXPECT_EQ(empty.raw(), 1u);
    EXPECT_EQ(empty.hash(), 0u);
    EXPECT_EQ(empty, ""sv);
    EXPECT_EQ(MUST(String::from_utf8(""sv)).raw(), 1u);
    EXPECT_EQ(MUST(StringBuilder{}.to_string()).raw(), 1u);

    // The tag byte (bit 0 set, count 7 in bits 2 to 7) comes first in memory.
    EXPECT_EQ(MUST(String::from_utf8("abcdefg"sv)).raw(), 0x67666564636261'1dull);

    // The thread's string heap is made on its first use.
    auto const original = MUST(String::from_utf8("shared by its copies"sv));
    // Lengths 0 to 9 cross the limit: 7 bytes still fit in the word without an allocation, while 8
    // and 9 take exactly one.
    for (size_t length = 0; length <= 9; ++length) {
        std::string const text(length, static_cast<char>('a' + length));
        // Counting starts after text is built, so an allocation made by std::string is not charged
        // to the String.
        AllocationCounter allocations;
        auto const string = MUST(String::from_utf8(view_of(text)));
        EXPECT_EQ(string.is_short_string(), length <= String::MAX_SHORT_STRING_BYTE_COUNT) << length;
        EXPECT_EQ(allocations.count(), length <= String::MAX_SHORT_STRING_BYTE_COUNT ? 0u : 1u) << length;
        EXPECT_EQ(text_of(string), text);
        EXPECT_EQ(string.byte_count(), length);
    }

    // Copying a long string refers to the same block, so the data pointer and the raw word are
    // both equal. A deep copy would differ in each.
    String const copy = original;
    EXPECT_EQ(copy.view().characters_without_null_termination(), original.view().characters_without_null_termination());
    EXPECT_EQ(copy.raw(), original.raw());
}

// The bytes enter the hash as signed values, so 0xc3 counts as -61 and not as 195. ASCII text
// hashes alike either way; only the non-ASCII texts can tell the two apart.
TEST(String, HashIsOneAtATimeOverSignExtendedBytes)
{
    struct {
        StringView text;
        u32 hash;
    } const cases[] = {
        {""sv, 0},
        {"abc"sv, 0xED131F5B},
        {"\xc3\xa9"sv, 0x019148AE},
    };
    for (auto const& [text, hash] : cases)
        EXPECT_EQ(MUST(String::from_utf8(text)).hash(), hash);

    auto const long_text = "a long text with \xc3\xa9 in it"sv;
    auto const string = MUST(String::from_utf8(long_text));
    // Asking twice checks that the answer stays the same after the first call.
    EXPECT_EQ(string.hash(), Traits<StringView>::hash(long_text));
    EXPECT_EQ(string.hash(), Traits<StringView>::hash(long_text));
}

// Encoded surrogates such as ED A0 80 (U+D800) pass. Overlong C0 80, a lone continuation byte and
// F4 90 80 80, which would decode to 0x110000, are refused. Both groups have texts on either side
// of the seven-byte limit, so inline and shared strings are each checked.
TEST(String, FromUtf8AcceptsEncodedSurrogatesOnly)
{
    struct {
        StringView bytes;
        bool valid;
    } const cases[] = {
        {"\xed\xa0\x80"sv, true},
        {"text with a surrogate \xed\xb0\x80 inside"sv, true},
        {"\xc0\x80"sv, false},
        {"\x80"sv, false},
        {"valid start, then \xf4\x90\x80\x80"sv, false},
    };
    for (auto const& [bytes, valid] : cases) {
        auto result = String::from_utf8(bytes);
        // This assertion is fatal because the value or error read below exists only when the
        // outcome is the expected one.
        ASSERT_EQ(!result.is_error(), valid) << testing::PrintToString(std::string(bytes.begin(), bytes.end()));
        if (valid)
            EXPECT_EQ(result.value(), bytes);
        else
            EXPECT_EQ(result.error(), Error::from_string_literal("String::from_utf8: Input was not valid UTF-8"sv));
    }
}

// 2^32 is the smallest byte count that no longer fits in 32 bits. from_utf8 reports it as
// EOVERFLOW, while from_utf8_without_validation stops the process with a report.
TEST(String, TextsOfFourGibibytesOrMoreAreRefused)
{
    size_t const length = size_t(1) << 32;
    // Untouched pages of a private read-only mapping cost no memory.
    void* pages = mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    StringView const huge{static_cast<char const*>(pages), length};

    auto result = String::from_utf8(huge);
    ASSERT_TRUE(result.is_error());
    EXPECT_EQ(result.error().code(), EOVERFLOW);
    // 75 is the number of EOVERFLOW on Linux, so this text is tied to the platform. It ends at the
    // colon after the file name, which leaves the position in that file open.
    EXPECT_TRUE(stops_with_report([&] { (void)String::from_utf8_without_validation({huge.bytes(), huge.length()}); },
        "UNEXPECTED ERROR: Value too large for defined data type (errno=75) at AK/String.cpp:"));
    // The mapping has to stay until here, since huge only borrows it and the lambda above uses it
    // too.
    munmap(pages, length);
}

// At 300 bytes the text outgrows the builder's 256-byte inline buffer and sits on the heap.
// to_string turns that buffer into the string's block, so the bytes keep their address and no
// allocation is counted.
TEST(String, HeapBuilderHandsItsBufferOverWithoutACopy)
{
    std::string const text(300, 'h');
    StringBuilder builder;
    builder.append(view_of(text));
    // Kept for its address: after to_string the builder no longer owns these bytes.
    auto const* bytes_in_builder = builder.string_view().characters_without_null_termination();

    AllocationCounter allocations;
    auto const string = MUST(builder.to_string());
    EXPECT_EQ(allocations.count(), 0u);
    EXPECT_EQ(string.view().characters_without_null_termination(), bytes_in_builder);
    EXPECT_EQ(text_of(string), text);

    // Having given its buffer away, the builder must fall back to the inline one, or the next
    // append would write into bytes the string now owns.
    EXPECT_TRUE(builder.is_empty());
    EXPECT_TRUE(builder.is_inline());
    builder.append("usable again"sv);
    EXPECT_EQ(MUST(builder.to_string()), "usable again"sv);
    // An inline builder's text is copied and stays.
    EXPECT_EQ(builder.string_view(), "usable again"sv);

    // The route without validation must hand its buffer over in the same way and leave the builder
    // empty.
    StringBuilder unvalidated;
    unvalidated.append(view_of(text));
    bytes_in_builder = unvalidated.string_view().characters_without_null_termination();
    EXPECT_EQ(unvalidated.to_string_without_validation().view().characters_without_null_termination(), bytes_in_builder);
    EXPECT_TRUE(unvalidated.is_empty());
}

// The message shows which route was taken: 10 + 1 bytes stay inline and go through from_utf8,
// while 400 + 1 bytes are on the heap and go through the hand-over. The byte 0xff never occurs in
// UTF-8. Validation has to come before the buffer is released, since the builder must still hold
// its text after the error.
TEST(String, InvalidBuilderTextIsRefusedAndKept)
{
    struct {
        size_t length;
        StringView message;
    } const cases[] = {
        {10, "String::from_utf8: Input was not valid UTF-8"sv},
        {400, "String::from_string_builder: Input was not valid UTF-8"sv},
    };
    for (auto const& [length, message] : cases) {
        std::string const text = std::string(length, 'v') + "\xff";
        StringBuilder builder;
        builder.append(view_of(text));
        auto result = builder.to_string();
        ASSERT_TRUE(result.is_error());
        EXPECT_EQ(result.error(), Error::from_string_literal(message));
        EXPECT_EQ(builder.string_view(), view_of(text));
    }
}

// Validation covers the finished text, so a bad byte that arrives through an argument gives an
// error. The bracketed text has 502 bytes and therefore exceeds the builder's inline room.
TEST(String, FormattedTextIsValidatedAndFormattable)
{
    EXPECT_EQ(MUST(String::formatted("{}-{}", 12, "ab"sv)), "12-ab"sv);
    std::string const long_text(500, 'f');
    EXPECT_EQ(MUST(String::formatted("[{}]", view_of(long_text))), view_of("[" + long_text + "]"));
    auto result = String::formatted("{}", "\xff"sv);
    ASSERT_TRUE(result.is_error());
    EXPECT_EQ(result.error(), Error::from_string_literal("String::from_utf8: Input was not valid UTF-8"sv));

    auto const string = MUST(String::from_utf8("abc"sv));
    // A String argument obeys width and alignment: three characters in a width of 5 get two spaces
    // on the left.
    EXPECT_EQ(MUST(String::formatted("<{:>5}>", string)), "<  abc>"sv);
}

// long_a and long_b hold equal text in separate blocks, so their raw words differ and only
// comparing the bytes finds them equal. The near misses differ in the last letter's case, in
// storage kind or by being a mere prefix.
TEST(String, EqualityComparesText)
{
    auto const long_a = MUST(String::from_utf8("the same long text"sv));
    auto const long_b = MUST(String::from_utf8("the same long text"sv));
    auto const long_c = MUST(String::from_utf8("the same long texT"sv));
    auto const short_a = MUST(String::from_utf8("short"sv));
    auto const short_b = MUST(String::from_utf8("short"sv));
    EXPECT_NE(long_a.raw(), long_b.raw());
    EXPECT_EQ(long_a, long_b);
    EXPECT_NE(long_a, long_c);
    EXPECT_EQ(short_a, short_b);
    EXPECT_NE(short_a, long_a);
    EXPECT_NE(long_a, short_a);
    EXPECT_EQ(long_a, "the same long text"sv);
    EXPECT_NE(long_a, "the same long"sv);
}

// The string holds code points of one, two, three and four encoded bytes and an encoded surrogate.
// Ignoring case works for ASCII letters only: 'q' finds 'Q', but 0xc9 does not find the 0xe9 that
// is present.
TEST(String, ContainsFindsEncodedCodePoints)
{
    auto const string = MUST(String::from_utf8("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xed\xa0\x80 Q"sv));
    struct {
        u32 code_point;
        CaseSensitivity sensitivity;
        bool found;
    } const cases[] = {
        {'c', CaseSensitivity::CaseSensitive, true},
        {'C', CaseSensitivity::CaseSensitive, false},
        {'C', CaseSensitivity::CaseInsensitive, true},
        {'q', CaseSensitivity::CaseInsensitive, true},
        {0xe9, CaseSensitivity::CaseSensitive, true},
        {0xc9, CaseSensitivity::CaseInsensitive, false},
        {0x20ac, CaseSensitivity::CaseSensitive, true},
        {0x1f600, CaseSensitivity::CaseSensitive, true},
        {0xd800, CaseSensitivity::CaseSensitive, true},
        {'z', CaseSensitivity::CaseSensitive, false},
    };
    for (auto const& [code_point, sensitivity, found] : cases)
        EXPECT_EQ(string.contains(code_point, sensitivity), found) << std::hex << code_point;
    EXPECT_FALSE(String{}.contains('a'));
    // 0x110000 is one past the last code point. The surrogate 0xd800 passes this check, as the
    // table shows.
    EXPECT_TRUE(stops_verifying([&] { (void)string.contains(0x110000); }, "is_unicode(code_point)", "AK/String.cpp"));
}

// A slice of more than seven bytes points into its superstring's block, while a shorter one is
// stored in its own word.
TEST(String, SubstringsShareTheirSuperstringsStorage)
{
    auto const* text = "0123456789 \xc3\xa9 abcdefghijklmnopqrstuvwxyz";
    auto whole = MUST(String::from_utf8(StringView::from_c_string(text)));
    auto const* start = whole.view().characters_without_null_termination();

    // Takes bytes 5 to 24. The next slice starts 3 bytes into this one, so its address is start +
    // 5 + 3 = start + 8.
    auto middle = MUST(whole.substring_sharing_storage(5, 20));
    EXPECT_FALSE(middle.is_short_string());
    EXPECT_EQ(middle.view().characters_without_null_termination(), start + 5);
    auto inner = MUST(middle.substring_sharing_storage(3, 9));
    EXPECT_EQ(inner.view().characters_without_null_termination(), start + 8);
    // Ten digits and a space put the two-byte code point at offset 11.
    auto const short_part = MUST(whole.substring_sharing_storage(11, 2));
    EXPECT_TRUE(short_part.is_short_string());
    EXPECT_EQ(short_part, "\xc3\xa9"sv);

    // The slices keep the text alive after the whole string is gone.
    whole = {};
    // short_part holds its bytes itself, so from here on inner alone keeps the block alive.
    middle = {};
    EXPECT_EQ(inner, "89 \xc3\xa9 abc"sv);
    EXPECT_EQ(inner.hash(), Traits<StringView>::hash("89 \xc3\xa9 abc"sv));

    auto const string = MUST(String::from_utf8("caf\xc3\xa9 au lait"sv));
    // The two-byte code point takes bytes 3 and 4, so a slice from offset 4 would begin inside it.
    // Offset 5 is a boundary, but 5 + 20 = 25 runs past the 13 bytes of the text.
    EXPECT_TRUE(stops_verifying([&] { (void)string.substring_sharing_storage(4, 8); }, "is_code_point_boundary(start) && is_code_point_boundary(start + byte_count)", "AK/String.cpp"));
    EXPECT_TRUE(stops_verifying([&] { (void)string.substring_sharing_storage(5, 20); }, "start + byte_count <= this->byte_count()", "AK/String.cpp"));
}

// Each unpaired surrogate becomes one U+FFFD (EF BF BD), while a pair becomes one code point: D83D
// DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. In high_then_pair the first D83D must not
// use up the second, which belongs to the pair.
TEST(String, FromUtf16ReplacesUnpairedSurrogatesAndReadsBackByCodePoint)
{
    // The views in the table borrow these arrays, so the arrays must outlive it.
    u16 const mixed[] = {'h', 0xe9, 0xd83d, 0xde00};
    u16 const lone_high[] = {0xd800};
    u16 const lone_low_inside[] = {'a', 0xdc00, 'b'};
    u16 const high_then_pair[] = {0xd83d, 0xd83d, 0xde00};
    u16 const high_at_end[] = {'t', 'e', 'x', 't', 0xdbff};
    u16 const long_text[] = {0x20ac, 0x20ac, 0x20ac, 0xd800, ' ', 'e', 'n', 'd'};
    u16 const ascii_units[] = {'p', 'l', 'a', 'i', 'n'};
    u8 const latin1[] = {'c', 'a', 'f', 0xe9, ' ', 'n', 'o', 'i', 'r'};
    struct Case {
        Utf16View view;
        std::string utf8;
        std::vector<u32> code_points;
    } const cases[] = {
        {{}, "", {}},
        {Utf16View(mixed), "\x68\xC3\xA9\xF0\x9F\x98\x80", {'h', 0xe9, 0x1f600}},
        {Utf16View(lone_high), "\xEF\xBF\xBD", {0xfffd}},
        {Utf16View(lone_low_inside), "a\xEF\xBF\xBD"
                                     "b",
            {'a', 0xfffd, 'b'}},
        {Utf16View(high_then_pair), "\xEF\xBF\xBD\xF0\x9F\x98\x80", {0xfffd, 0x1f600}},
        {Utf16View(high_at_end), "text\xEF\xBF\xBD", {'t', 'e', 'x', 't', 0xfffd}},
        {Utf16View(long_text), "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xEF\xBF\xBD end", {0x20ac, 0x20ac, 0x20ac, 0xfffd, ' ', 'e', 'n', 'd'}},
        {Utf16View(ascii_units), "plain", {'p', 'l', 'a', 'i', 'n'}},
        {Utf16View::from_latin1(latin1), "caf\xC3\xA9 noir", {'c', 'a', 'f', 0xe9, ' ', 'n', 'o', 'i', 'r'}},
    };
    for (auto const& test : cases) {
        auto const string = MUST(String::from_utf16(test.view));
        EXPECT_EQ(text_of(string), test.utf8);
        // Storage follows the encoded size, not the number of units: mixed has 4 units and 1 + 2 +
        // 4 = 7 bytes, which just fits in the word.
        EXPECT_EQ(string.is_short_string(), test.utf8.size() <= String::MAX_SHORT_STRING_BYTE_COUNT) << test.utf8;
        // With surrogates disallowed, this fails if one got through unreplaced.
        EXPECT_TRUE(string.utf8_view().validate(Utf8View::AllowSurrogates::No)) << test.utf8;
        std::vector<u32> code_points;
        for (u32 code_point : string.utf8_view())
            code_points.push_back(code_point);
        EXPECT_EQ(code_points, test.code_points) << test.utf8;
        EXPECT_EQ(string.utf8_view().length(), test.code_points.size()) << test.utf8;
    }
}

// A broken sequence is replaced once for the longest part that could still have become a
// character. F0 9F 98 is merely cut short and gives one U+FFFD, but 90 cannot follow F4, so F4 90
// 80 80 gives four. ED A0 80 depends on the flag: three replacements, or the bytes unchanged.
TEST(String, FromUtf8LenientReplacesEachMaximalSubpartOnce)
{
    using Surrogates = LenientUtf8Decoder::AllowSurrogates;
    struct Case {
        std::string bytes;
        Surrogates surrogates;
        std::string expected;
    };
    std::string const fffd = "\xEF\xBF\xBD";
    Case const cases[] = {
        {"plain text", Surrogates::No, "plain text"},
        {"caf\xC3\xA9 \xF0\x9F\x98\x80", Surrogates::No, "caf\xC3\xA9 \xF0\x9F\x98\x80"},
        {"\xFF", Surrogates::No, fffd},
        // A lead byte and the continuations that fit it form one subpart.
        {"a\xF0\x9F\x98", Surrogates::No, "a" + fffd},
        {"\xE2\x82z", Surrogates::No, fffd + "z"},
        // Overlong forms: C0 and C1 start nothing, E0 80 breaks after E0.
        {"\xC0\xAF", Surrogates::No, fffd + fffd},
        {"\xE0\x80\xAF", Surrogates::No, fffd + fffd + fffd},
        {"\xF0\x8F\xBF\xBF", Surrogates::No, fffd + fffd + fffd + fffd},
        {"\xF4\x90\x80\x80", Surrogates::No, fffd + fffd + fffd + fffd},
        {"\xF5\x80", Surrogates::No, fffd + fffd},
        {"\xED\xA0\x80", Surrogates::No, fffd + fffd + fffd},
        {"\xED\xA0\x80", Surrogates::Yes, "\xED\xA0\x80"},
        {"\xED\x9F\xBF", Surrogates::No, "\xED\x9F\xBF"},
        {"\x80\xBF", Surrogates::No, fffd + fffd},
        {"\xC3", Surrogates::No, fffd},
    };
    for (auto const& c : cases) {
        auto const bytes = ReadonlyBytes{reinterpret_cast<u8 const*>(c.bytes.data()), c.bytes.size()};
        EXPECT_EQ(text_of(MUST(String::from_utf8_lenient(bytes, c.surrogates))), c.expected) << c.bytes;
    }
}

// One complete EF BB BF at the very start is dropped and nothing else. The partial mark EF BB is
// ordinary broken input and gives one U+FFFD, a mark after other text stays, and so does the
// second of two leading marks.
TEST(String, FromUtf8LenientSkippingBomDropsOnlyAWholeLeadingMark)
{
    struct Case {
        std::string bytes;
        std::string expected;
    };
    // The first literal is split because a hexadecimal escape takes in each hex digit that follows
    // it, and a, b and c are hex digits.
    Case const cases[] = {
        {"\xEF\xBB\xBF"
         "abc",
            "abc"},
        {"\xEF\xBB\xBF", ""},
        {"\xEF\xBB", "\xEF\xBF\xBD"},
        {"a\xEF\xBB\xBF", "a\xEF\xBB\xBF"},
        {"\xEF\xBB\xBF\xEF\xBB\xBF", "\xEF\xBB\xBF"},
    };
    for (auto const& c : cases) {
        auto const bytes = ReadonlyBytes{reinterpret_cast<u8 const*>(c.bytes.data()), c.bytes.size()};
        EXPECT_EQ(text_of(MUST(String::from_utf8_lenient_skipping_bom(bytes))), c.expected) << c.bytes;
    }
}
