/*
 * Runs FixedMemoryStream over small arrays and checks results, error texts and, above all, the
 * position after each operation. The stream reads and writes through a span that the caller owns.
 * Operations ending in "some" may transfer fewer bytes than asked, while the "until" forms for
 * filling and depleting either transfer the whole buffer or fail without moving. Seeks that fail
 * also leave the position where it was.
 */
#include <AK/MemoryStream.h>
#include <cerrno>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>

static u8 const four_bytes[] = {1, 2, 3, 4};

TEST(MemoryStream, AnEmptySpanIsAtItsEndAtOnce)
{
    FixedMemoryStream stream{ReadonlyBytes{}};
    EXPECT_TRUE(stream.is_eof());
    u8 byte = 0;
    // At the end of the stream read_some gives an empty result, not an error. Filling an empty
    // buffer succeeds too, so only a request for at least one byte fails.
    EXPECT_TRUE(MUST(stream.read_some({&byte, 1})).is_empty());
    EXPECT_FALSE(stream.read_until_filled({}).is_error());
    auto result = stream.read_until_filled({&byte, 1});
    ASSERT_TRUE(result.is_error());
    EXPECT_EQ(result.error().string_literal(), "Can't read past the end of the stream memory"sv);
}

TEST(MemoryStream, AShortReadUntilFilledCopiesNothingAndKeepsThePosition)
{
    FixedMemoryStream stream{ReadonlyBytes{four_bytes}};
    MUST(stream.seek(2, SeekMode::FromStart));
    u8 buffer[3] = {};
    // Two bytes remain but three are wanted. The call must fail before copying anything, so that
    // the read_some below can still fetch 3 and 4 from position 2.
    EXPECT_TRUE(stream.read_until_filled(buffer).is_error());
    EXPECT_EQ(MUST(stream.tell()), 2u);
    EXPECT_EQ(buffer[0], 0);

    auto read = MUST(stream.read_some(buffer));
    EXPECT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0], 3);
    EXPECT_EQ(read[1], 4);
    EXPECT_EQ(MUST(stream.tell()), 4u);
    EXPECT_TRUE(stream.is_eof());
}

TEST(MemoryStream, SeekStaysInsideTheSpan)
{
    static constexpr auto past_end = "Offset past the end of the stream memory"sv;
    static constexpr auto past_start = "Offset past the start of the stream memory"sv;
    // A null expected_error means that the seek succeeds. For failing rows expected_position
    // equals start.
    struct Case {
        size_t start;
        i64 offset;
        SeekMode mode;
        size_t expected_position;
        StringView expected_error;
    };
    // The span is 4 bytes long and position 4, just past the last byte, is valid. From the end, an
    // offset of -4 lands on 0 and -5 is before the start. The extreme offsets must be rejected
    // without overflowing the position arithmetic. A mode outside the three named ones succeeds
    // and stays put.
    Case const cases[] = {
        {1, 4, SeekMode::FromStart, 4, {}},
        {1, 0, SeekMode::FromStart, 0, {}},
        {1, 5, SeekMode::FromStart, 1, past_end},
        {1, -1, SeekMode::FromStart, 1, past_start},
        {1, INT64_MAX, SeekMode::FromStart, 1, past_end},
        {1, 3, SeekMode::FromCurrent, 4, {}},
        {1, -1, SeekMode::FromCurrent, 0, {}},
        {1, 4, SeekMode::FromCurrent, 1, past_end},
        {1, -2, SeekMode::FromCurrent, 1, past_start},
        {1, INT64_MIN, SeekMode::FromCurrent, 1, past_start},
        {1, -4, SeekMode::FromEnd, 0, {}},
        {1, 0, SeekMode::FromEnd, 4, {}},
        {1, -5, SeekMode::FromEnd, 1, past_start},
        {1, 1, SeekMode::FromEnd, 1, past_end},
        {1, 1, static_cast<SeekMode>(3), 1, {}},
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(testing::Message() << "start " << test.start << ", offset " << test.offset << ", mode " << static_cast<int>(test.mode));
        FixedMemoryStream stream{ReadonlyBytes{four_bytes}};
        MUST(stream.seek(static_cast<i64>(test.start), SeekMode::FromStart));
        auto result = stream.seek(test.offset, test.mode);
        if (test.expected_error.is_null()) {
            ASSERT_FALSE(result.is_error());
            EXPECT_EQ(result.value(), test.expected_position);
        } else {
            ASSERT_TRUE(result.is_error());
            EXPECT_EQ(result.error().string_literal(), test.expected_error);
        }
        // Checked for both outcomes, so a failed seek that had already moved the stream would be
        // noticed.
        EXPECT_EQ(MUST(stream.tell()), test.expected_position);
    }
}

TEST(MemoryStream, SizeKeepsThePositionAndDiscardSeeksForward)
{
    FixedMemoryStream stream{ReadonlyBytes{four_bytes}};
    EXPECT_FALSE(stream.discard(1).is_error());
    EXPECT_EQ(MUST(stream.size()), 4u);
    EXPECT_EQ(MUST(stream.tell()), 1u);
    EXPECT_EQ(stream.remaining(), 3u);

    auto past_end = stream.discard(4);
    ASSERT_TRUE(past_end.is_error());
    EXPECT_EQ(past_end.error().string_literal(), "Offset past the end of the stream memory"sv);
    // As a signed offset SIZE_MAX would be -1, a valid step back from 1 to 0. It must be an error,
    // with the position still 1.
    auto huge = stream.discard(SIZE_MAX);
    ASSERT_TRUE(huge.is_error());
    EXPECT_EQ(MUST(stream.tell()), 1u);

    // The block size may exceed what is left; the result holds just the 3 bytes from position 1
    // onwards.
    auto rest = MUST(stream.read_until_eof(4096));
    EXPECT_EQ(rest.bytes(), (ReadonlyBytes{four_bytes + 1, 3}));
}

TEST(MemoryStream, WritesNeedAWritableSpanAndWholeWritesMustFit)
{
    FixedMemoryStream read_only{ReadonlyBytes{four_bytes}};
    EXPECT_EQ(read_only.write_some(ReadonlyBytes{four_bytes}).error().code(), EBADF);
    EXPECT_EQ(read_only.write_until_depleted(ReadonlyBytes{four_bytes}).error().code(), EBADF);
    EXPECT_EQ(read_only.truncate(0).error().code(), EBADF);

    u8 storage[4] = {};
    FixedMemoryStream writable{Bytes{storage}};
    u8 const text[] = {'a', 'b', 'c'};
    MUST(writable.write_until_depleted(ReadonlyBytes{text}));
    // The stream stands at 3, and three more bytes would end at 6 in a span of 4, so nothing is
    // written.
    auto too_long = writable.write_until_depleted(ReadonlyBytes{text});
    ASSERT_TRUE(too_long.is_error());
    EXPECT_EQ(too_long.error().string_literal(), "Write of entire buffer ends past the memory area"sv);
    EXPECT_EQ(MUST(writable.tell()), 3u);

    // One byte of room is left, so a partial write stores only the 'a' and the next one reports 0
    // bytes instead of an error. That gives "abca".
    EXPECT_EQ(MUST(writable.write_some(ReadonlyBytes{text})), 1u);
    EXPECT_EQ(MUST(writable.write_some(ReadonlyBytes{text})), 0u);
    EXPECT_EQ(std::string(storage, storage + 4), "abca");
    // Truncating fails for a writable span as well, with the same code as for a read-only one.
    EXPECT_EQ(writable.truncate(0).error().code(), EBADF);
}
