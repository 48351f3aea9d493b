/*
 * Drives a StringBuilder through its inline buffer, its growth onto the heap and the release of
 * that heap buffer, then checks its encoders and failure paths. Capacities and buffer sizes count
 * the room kept in front of the text for a string header, so the tests add or subtract
 * string_data_header_size to get from one to the other. A builder whose buffer was released goes
 * back to inline storage and can be used again.
 */
#include <AK/StringBuilder.h>
#include <AK/kmalloc.h>
#include <ExpectFailure.h>
#include <cerrno>
#include <gtest/gtest.h>
#include <string>

using TestSupport::stops_verifying;

static std::string text_of(StringBuilder const& builder)
{
    auto view = builder.string_view();
    return { view.begin(), view.end() };
}

TEST(StringBuilder, StaysInlineUpTo256BytesThenGrowsOnTheHeap)
{
    StringBuilder builder;
    EXPECT_TRUE(builder.is_empty());
    EXPECT_EQ(builder.string_view(), ""sv);
    // There is no heap buffer to release while the text is inline.
    EXPECT_FALSE(builder.release_heap_buffer().has_value());

    std::string expected;
    // The 256 inline bytes include the header room, so this is the longest text that fits without
    // the heap.
    size_t const inline_text = StringBuilder::inline_capacity - AK::string_data_header_size;
    for (size_t i = 0; i < inline_text; ++i) {
        builder.append(static_cast<char>('a' + i % 26));
        expected += static_cast<char>('a' + i % 26);
    }
    EXPECT_EQ(builder.capacity(), StringBuilder::inline_capacity);

    builder.append("!"sv);
    expected += '!';
    // One byte more forces growth by at least half: 256 + 128 = 384.
    EXPECT_GE(builder.capacity(), 384u);
    EXPECT_EQ(text_of(builder), expected);

    std::string const long_text(5000, 'z');
    builder.append(long_text.data(), long_text.size());
    expected += long_text;
    EXPECT_EQ(text_of(builder), expected);
    EXPECT_EQ(builder.length(), expected.size());
}

TEST(StringBuilder, HeapBufferIsHandedOverWithItsHeaderRoom)
{
    StringBuilder builder;
    std::string const text(300, 'q');
    builder.append(StringView { text.data(), text.size() });
    // The caller now owns the buffer and must free it with kfree. Its size is the header room plus
    // 300, and the text starts right after that room.
    auto buffer = builder.release_heap_buffer();
    ASSERT_TRUE(buffer.has_value());
    EXPECT_EQ(buffer->size, AK::string_data_header_size + text.size());
    EXPECT_GE(buffer->capacity, buffer->size);
    EXPECT_EQ(std::string(reinterpret_cast<char const*>(buffer->data) + AK::string_data_header_size, text.size()), text);
    kfree(buffer->data);

    EXPECT_TRUE(builder.is_empty());
    EXPECT_EQ(builder.capacity(), StringBuilder::inline_capacity);
    builder.append("still usable"sv);
    EXPECT_EQ(text_of(builder), "still usable");
}

TEST(StringBuilder, ClearAndMoveKeepOwnershipStraight)
{
    StringBuilder builder { 1000 };
    // The requested 1000 bytes are for text alone, so the header room comes on top.
    EXPECT_GE(builder.capacity(), 1000u + AK::string_data_header_size);
    builder.append("moved"sv);
    StringBuilder other { move(builder) };
    EXPECT_EQ(text_of(other), "moved");
    // The source of a move must let go of its buffer, or both builders would own the same memory.
    EXPECT_TRUE(builder.is_empty());
    other.clear();
    EXPECT_TRUE(other.is_empty());
    EXPECT_EQ(other.capacity(), StringBuilder::inline_capacity);
}

// A surrogate is encoded as it stands, 0xd800 giving ED A0 80, while 0x110000 lies past the last
// code point and becomes U+FFFD.
TEST(StringBuilder, CodePointsBecomeUtf8)
{
    struct {
        u32 code_point;
        char const* bytes;
    } const cases[] = {
        { 0x41, "A" },
        { 0xe9, "\xc3\xa9" },
        { 0x20ac, "\xe2\x82\xac" },
        { 0xd800, "\xed\xa0\x80" },
        { 0x1f600, "\xf0\x9f\x98\x80" },
        { 0x10ffff, "\xf4\x8f\xbf\xbf" },
        { 0x110000, "\xef\xbf\xbd" },
    };
    for (auto const& [code_point, bytes] : cases) {
        StringBuilder builder;
        builder.append_code_point(code_point);
        EXPECT_EQ(text_of(builder), bytes) << std::hex << code_point;
    }
}

// Unlike String::from_utf16, try_append_utf16 keeps an unpaired surrogate as three bytes. In D800
// D800 DC00 the first unit stands alone and the other two pair up to U+10000, which is F0 90 80
// 80.
TEST(StringBuilder, Utf16AndLatin1Text)
{
    struct {
        std::u16string units;
        char const* bytes;
    } const cases[] = {
        { u"a\u00e9\u20ac", "a\xc3\xa9\xe2\x82\xac" },
        { std::u16string { 0xd800, 0xd800, 0xdc00 }, "\xed\xa0\x80\xf0\x90\x80\x80" },
        { std::u16string { 0xdc00, 0xdc01, 0x41 }, "\xed\xb0\x80\xed\xb0\x81"
                                                   "A" },
        { std::u16string { 0x41, 0xdbff }, "A\xed\xaf\xbf" },
        { u"", "" },
    };
    for (auto const& [units, bytes] : cases) {
        StringBuilder builder;
        MUST(builder.try_append_utf16({ reinterpret_cast<u16 const*>(units.data()), units.size() }));
        EXPECT_EQ(text_of(builder), bytes);
    }

    StringBuilder latin1;
    u8 const units[] = { 'a', 0xe9, 0xff };
    MUST(latin1.try_append_latin1(units));
    EXPECT_EQ(text_of(latin1), "a\xc3\xa9\xc3\xbf");
}

// Backspace, tab, newline, quote and backslash get short escapes, while 0x0c, 0x0d and 0x1f take
// the four-digit form. The slash, 0x7f and UTF-8 bytes pass unchanged.
TEST(StringBuilder, JsonEscaping)
{
    StringBuilder builder;
    builder.append_json_escaped("\b\t\n\"\\/\x0c\x0d\x1f\x7f\xc3\xa9 x"sv);
    EXPECT_EQ(text_of(builder), "\\b\\t\\n\\\"\\\\/\\u000c\\u000d\\u001f\x7f\xc3\xa9 x");
}

TEST(StringBuilder, ExhaustedMemoryLeavesTheTextUnchanged)
{
    StringBuilder builder;
    builder.append("kept"sv);
    // 2^50 bytes fit the size arithmetic but cannot be allocated, so this ends as an ordinary
    // error.
    auto result = builder.try_append_repeated('x', size_t(1) << 50);
    ASSERT_TRUE(result.is_error());
    EXPECT_EQ(result.error().code(), ENOMEM);
    EXPECT_EQ(text_of(builder), "kept");
}

TEST(StringBuilder, PreconditionsStopTheProcess)
{
    // With SIZE_MAX the size sum itself overflows, which stops the process instead of returning an
    // error.
    EXPECT_TRUE(stops_verifying([] { StringBuilder builder; (void)builder.try_append_repeated('x', SIZE_MAX); }, "!needed_capacity.has_overflow()", "AK/StringBuilder.cpp"));
    EXPECT_TRUE(stops_verifying([] { StringBuilder builder; builder.append(nullptr, 1); }, "characters != nullptr", "AK/StringView.h"));
}
