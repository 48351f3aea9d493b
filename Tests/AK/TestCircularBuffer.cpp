/*
 * Exercises a ring buffer's fill, read, discard and search, above all where the stored bytes wrap
 * from the end of the storage to its start. wrapped_buffer puts that wrap at a chosen place, and
 * read_all takes the content back out for comparison. Refused calls are covered too, with checks
 * that a failed discard or fill leaves the stored bytes as they were.
 */
#include <AK/CircularBuffer.h>
#include <AK/MemoryStream.h>
#include <ExpectFailure.h>
#include <cerrno>
#include <gtest/gtest.h>
#include <string>

using TestSupport::stops_verifying;

static ReadonlyBytes bytes_of(StringView text)
{
    return {text.bytes(), text.length()};
}

// Consumes what it returns, so a second call gives an empty string. One call takes at most 128
// bytes, which covers the 8-byte buffers it is used on.
static std::string read_all(CircularBuffer& buffer)
{
    u8 destination[128];
    auto read = buffer.read(destination);
    return std::string(read.begin(), read.end());
}

// A buffer whose stored bytes are the given text, with the head placed so that
// the text wraps after first_run_length bytes.
static CircularBuffer wrapped_buffer(size_t capacity, StringView text, size_t first_run_length)
{
    auto buffer = MUST(CircularBuffer::create_empty(capacity));
    // With capacity 8 and a first run of 3 the filler is 5 bytes long, so "abc" lands at 5 to 7
    // and "def" at 0 to 2. first_run_length must not exceed capacity, or the unsigned subtraction
    // wraps around.
    std::string const filler(capacity - first_run_length, '#');
    FixedMemoryStream filler_stream{bytes_of({filler.data(), filler.size()})};
    MUST(buffer.fill_from_stream(filler_stream));
    MUST(buffer.discard(filler.size()));
    FixedMemoryStream stream{bytes_of(text)};
    // One fill stops at the end of the storage, so wrapping text needs a second. The text must fit
    // the capacity: a full ring takes nothing, and the loop would not end.
    while (!stream.is_eof())
        MUST(buffer.fill_from_stream(stream));
    return buffer;
}

TEST(CircularBuffer, FillsAndReadsAcrossTheWrapPoint)
{
    auto buffer = MUST(CircularBuffer::create_empty(8));
    FixedMemoryStream first{bytes_of("abcdef"sv)};
    EXPECT_EQ(MUST(buffer.fill_from_stream(first)), 6u);
    u8 four[4];
    EXPECT_EQ(buffer.read(four).size(), 4u);
    EXPECT_EQ(std::string(four, four + 4), "abcd");
    EXPECT_EQ(buffer.used_space(), 2u);

    FixedMemoryStream rest{bytes_of("ghijklmnop"sv)};
    // Positions 4 and 5 are in use, so this fill gets only 6 and 7; the next one takes 0 to 3.
    EXPECT_EQ(MUST(buffer.fill_from_stream(rest)), 2u);
    EXPECT_EQ(MUST(buffer.fill_from_stream(rest)), 4u);
    EXPECT_EQ(buffer.empty_space(), 0u);
    // A full ring leaves the stream alone.
    EXPECT_EQ(MUST(buffer.fill_from_stream(rest)), 0u);
    EXPECT_EQ(rest.remaining(), 4u);

    EXPECT_EQ(read_all(buffer), "efghijkl");
    EXPECT_EQ(read_all(buffer), "");
    EXPECT_EQ(buffer.capacity(), 8u);
}

TEST(CircularBuffer, DiscardDropsAtMostWhatIsStored)
{
    auto buffer = wrapped_buffer(8, "abcdef"sv, 3);
    auto too_much = buffer.discard(7);
    ASSERT_TRUE(too_much.is_error());
    EXPECT_EQ(too_much.error().string_literal(), "Can not discard more data than what the buffer contains"sv);
    EXPECT_EQ(buffer.used_space(), 6u);

    MUST(buffer.discard(6));
    EXPECT_EQ(buffer.used_space(), 0u);
    FixedMemoryStream stream{bytes_of("xyz"sv)};
    MUST(buffer.fill_from_stream(stream));
    EXPECT_EQ(read_all(buffer), "xyz");

    auto empty = MUST(CircularBuffer::create_empty(0));
    EXPECT_FALSE(empty.discard(0).is_error());
    EXPECT_TRUE(empty.discard(1).is_error());
    EXPECT_EQ(MUST(empty.fill_from_stream(stream)), 0u);
}

namespace {

class FailingStream final : public Stream {
public:
    ErrorOr<Bytes> read_some(Bytes) override { return Error::from_errno(EIO); }
    ErrorOr<size_t> write_some(ReadonlyBytes) override { return Error::from_errno(EIO); }
    bool is_eof() const override { return false; }
    bool is_open() const override { return true; }
    void close() override { }
};

}

TEST(CircularBuffer, AFailedFillChangesNothing)
{
    // Six bytes stay free, so the fill has to ask the stream and meets its error.
    auto buffer = wrapped_buffer(8, "ab"sv, 2);
    FailingStream stream;
    auto result = buffer.fill_from_stream(stream);
    ASSERT_TRUE(result.is_error());
    EXPECT_EQ(result.error().code(), EIO);
    EXPECT_EQ(read_all(buffer), "ab");
}

TEST(CircularBuffer, OffsetOfSearchesTheWindowAcrossTheWrap)
{
    std::string const long_needle(70, 'n');
    // The run of 69 is a near miss, one short of the needle; the match starts at 2 + 69 + 1 = 72.
    std::string const long_text = "xx" + std::string(69, 'n') + "y" + long_needle + "z";
    struct Case {
        size_t capacity;
        StringView stored;
        size_t first_run_length;
        StringView needle;
        Optional<size_t> read_from;
        Optional<size_t> read_until;
        // Counted from the first stored byte, not from read_from; empty means no match.
        Optional<size_t> expected;
    };
    // In "ab\ncd\nef" the newlines are at 2 and 5. A search from 4 finds 5, but not when
    // read_until is 5, as that bound is exclusive; a bound of 100 only reaches the stored end. In
    // "abababc" a partial match at 0 must not hide the real one at 2.
    Case const cases[] = {
        {16, "first\nsecond\n"sv, 16, "\n"sv, {}, {}, 5},
        {16, "line one\nrest"sv, 4, "\n"sv, {}, {}, 8},
        {16, "line one\nrest"sv, 4, "\n"sv, 9, {}, {}},
        {16, "ab\ncd\nef"sv, 4, "\n"sv, 4, 4, {}},
        {16, "ab\ncd\nef"sv, 4, "\n"sv, 4, {}, 5},
        {16, "ab\ncd\nef"sv, 4, "\n"sv, 4, 5, {}},
        {16, "ab\ncd\nef"sv, 4, "ef"sv, 5, 100, 6},
        {16, "aaab"sv, 2, "aab"sv, {}, {}, 1},
        {16, "abababc"sv, 3, "ababc"sv, {}, {}, 2},
        {16, "abcabd"sv, 6, "abd"sv, {}, {}, 3},
        {16, "abcabd"sv, 6, "abe"sv, {}, {}, {}},
        {256, {long_text.data(), long_text.size()}, 40, {long_needle.data(), long_needle.size()}, {}, {}, 72},
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(std::string(test.stored.begin(), test.stored.end()) + " / " + std::string(test.needle.begin(), test.needle.end()));
        auto buffer = wrapped_buffer(test.capacity, test.stored, test.first_run_length);
        EXPECT_EQ(buffer.offset_of(test.needle, test.read_from, test.read_until), test.expected);
    }
}

TEST(CircularBuffer, OffsetOfRefusesAnInvertedWindow)
{
    // Equal bounds are an empty window that finds nothing, while a start beyond the end breaks a
    // precondition.
    EXPECT_TRUE(stops_verifying([] {
        auto buffer = MUST(CircularBuffer::create_empty(4));
        (void)buffer.offset_of("a"sv, 2, 1);
    },
        "read_from <= read_until", "AK/CircularBuffer.cpp"));
}
