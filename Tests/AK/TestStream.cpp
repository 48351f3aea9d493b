/*
 * Checks the looping helpers of Stream against streams whose every answer is fixed in advance. A
 * ScriptedStream takes one Step for each read or write and notes the sizes asked for and the bytes
 * written, so a test can verify both the result and the calls that led to it. A second stream
 * fails its seeks to test size().
 */
#include <AK/Stream.h>
#include <AK/Vector.h>
#include <ChildProcess.h>
#include <cerrno>
#include <gtest/gtest.h>
#include <initializer_list>
#include <string>

using TestSupport::run_in_child;

namespace {

// One answer of a scripted stream: a number of bytes to hand over, or an
// errno error.
struct Step {
    size_t bytes{0};
    int error{0};
};

// A non-seekable stream that plays a script for reads and writes; it is at
// its end once the read script is used up. Reads yield 'a', 'b', 'c', ...
class ScriptedStream final : public Stream {
public:
    explicit ScriptedStream(std::initializer_list<Step> script)
        : m_script(script)
    {
    }

    // The requested size is noted before the step is taken, so calls that fail are counted too. A
    // step with neither bytes nor an error is a successful read of nothing, which is not the end
    // of the stream.
    ErrorOr<Bytes> read_some(Bytes buffer) override
    {
        requested_sizes.append(buffer.size());
        auto step = next_step();
        if (step.error != 0)
            return Error::from_errno(step.error);
        // What a step offers beyond the buffer is dropped, not kept for the next call: 5000 bytes
        // against a buffer of 4096 yield 4096.
        size_t const count = min(step.bytes, buffer.size());
        // The letter position carries on from one read to the next, so a lost, repeated or
        // misplaced byte shows up in the result.
        for (size_t i = 0; i < count; ++i)
            buffer[i] = static_cast<u8>('a' + (m_produced++ % 26));
        return buffer.trim(count);
    }

    // Writes take their steps from the same script and position as reads.
    ErrorOr<size_t> write_some(ReadonlyBytes bytes) override
    {
        auto step = next_step();
        if (step.error != 0)
            return Error::from_errno(step.error);
        size_t const count = min(step.bytes, bytes.size());
        written.append(bytes.data(), count);
        return count;
    }

    bool is_eof() const override { return m_next == m_script.size(); }
    bool is_open() const override { return true; }
    void close() override { }

    Vector<size_t> requested_sizes;
    Vector<u8> written;

private:
    Step next_step()
    {
        // A helper that calls again after the script has ended stops the test here instead of
        // getting made-up data.
        VERIFY(m_next < m_script.size());
        return m_script[m_next++];
    }

    Vector<Step> m_script;
    size_t m_next{0};
    size_t m_produced{0};
};

}

TEST(Stream, ReadUntilFilledRetriesAnInterruptionAndReturnsOtherErrors)
{
    // Two bytes, an interruption, then four of the five offered fill the buffer. The letters run
    // on without a gap, so the retry continued at the right offset.
    ScriptedStream interrupted({{2, 0}, {0, EINTR}, {5, 0}});
    u8 buffer[6];
    EXPECT_FALSE(interrupted.read_until_filled(buffer).is_error());
    EXPECT_EQ(std::string(buffer, buffer + 6), "abcdef");

    ScriptedStream failing({{2, 0}, {0, EIO}, {5, 0}});
    auto result = failing.read_until_filled(buffer);
    ASSERT_TRUE(result.is_error());
    EXPECT_EQ(result.error().code(), EIO);
}

TEST(Stream, ReadUntilFilledFailsAtTheEnd)
{
    // After three of four bytes the script is used up. The helper has to ask is_eof() before
    // reading again, or it would run past the script.
    ScriptedStream stream({{3, 0}});
    u8 buffer[4];
    auto result = stream.read_until_filled(buffer);
    ASSERT_TRUE(result.is_error());
    EXPECT_EQ(result.error().string_literal(), "Reached end-of-file before filling the entire buffer"sv);

    ScriptedStream untouched({});
    // This stream is at its end from the start, yet filling an empty buffer succeeds, and without
    // a read.
    EXPECT_FALSE(untouched.read_until_filled({}).is_error());
    EXPECT_TRUE(untouched.requested_sizes.is_empty());
}

TEST(Stream, ReadUntilEofGrowsByBlocksAndKeepsExactlyWhatWasRead)
{
    ScriptedStream stream({{4096, 0}, {0, 0}, {904, 0}});
    auto data = MUST(stream.read_until_eof(4096));
    ASSERT_EQ(data.size(), 5000u);
    // 4999 is 192 times 26 plus 7, so the last byte is 'h'. It is right only if both blocks were
    // joined without a gap.
    EXPECT_EQ(data[4999], static_cast<u8>('a' + 4999 % 26));
    // Two blocks, and a read of nothing in between that just loops.
    EXPECT_EQ(stream.requested_sizes, (Vector<size_t>{4096, 4096, 4096}));

    ScriptedStream empty({});
    EXPECT_TRUE(MUST(empty.read_until_eof(4096)).is_empty());
    EXPECT_TRUE(empty.requested_sizes.is_empty());
}

TEST(Stream, ReadUntilEofAndDiscardReturnAnInterruption)
{
    // Unlike read_until_filled(), this helper does not retry. The second step would succeed, so a
    // hidden retry would be noticed.
    ScriptedStream reading({{0, EINTR}, {1, 0}});
    auto read = reading.read_until_eof(4096);
    ASSERT_TRUE(read.is_error());
    EXPECT_EQ(read.error().code(), EINTR);

    ScriptedStream discarding({{0, EINTR}, {1, 0}});
    auto discarded = discarding.discard(1);
    ASSERT_TRUE(discarded.is_error());
    EXPECT_EQ(discarded.error().code(), EINTR);
}

TEST(Stream, DiscardReadsThroughAScratchBlockUntilTheCountIsGone)
{
    ScriptedStream stream({{5000, 0}, {5000, 0}, {1, 0}});
    EXPECT_FALSE(stream.discard(5000).is_error());
    // The scratch block limits the first request to 4096 bytes, and the second asks for the
    // remaining 904, not for a full block, so nothing beyond the count is consumed.
    EXPECT_EQ(stream.requested_sizes, (Vector<size_t>{4096, 904}));
    EXPECT_FALSE(stream.discard(0).is_error());
    EXPECT_EQ(stream.requested_sizes.size(), 2u);

    // One step with a single byte is left. It is read, and the end then comes with one byte still
    // to discard.
    auto past_end = stream.discard(2);
    ASSERT_TRUE(past_end.is_error());
    EXPECT_EQ(past_end.error().string_literal(), "Reached end-of-file before reading all discarded bytes"sv);
}

TEST(Stream, WriteUntilDepletedWritesEverythingThroughPartialWritesAndInterruptions)
{
    // The first step takes "he", the interruption and the empty write are retried, and the fourth
    // step takes the remaining three bytes. The last step is left for the second call, where EPIPE
    // is returned at once.
    ScriptedStream stream({{2, 0}, {0, EINTR}, {0, 0}, {10, 0}, {0, EPIPE}});
    auto text = "hello"sv;
    EXPECT_FALSE(stream.write_until_depleted({text.bytes(), text.length()}).is_error());
    EXPECT_EQ(std::string(stream.written.begin(), stream.written.end()), "hello");

    auto failed = stream.write_until_depleted({text.bytes(), text.length()});
    ASSERT_TRUE(failed.is_error());
    EXPECT_EQ(failed.error().code(), EPIPE);
}

namespace {

// A seekable stream whose end cannot be reached and whose position cannot be
// set back: the worst case for size().
class UnseekableEnd final : public SeekableStream {
public:
    ErrorOr<Bytes> read_some(Bytes) override { return Error::from_errno(EIO); }
    ErrorOr<size_t> write_some(ReadonlyBytes) override { return Error::from_errno(EIO); }
    bool is_eof() const override { return false; }
    bool is_open() const override { return true; }
    void close() override { }
    ErrorOr<void> truncate(size_t) override { return Error::from_errno(EIO); }

    // The position can be asked for, but both ways of moving fail, each with its own errno. The
    // test can thus tell a failed seek to the end from a failed return to position 7.
    ErrorOr<size_t> seek(i64, SeekMode mode) override
    {
        if (mode == SeekMode::FromCurrent)
            return 7u;
        return Error::from_errno(mode == SeekMode::FromEnd ? ESPIPE : EIO);
    }
};

}

TEST(Stream, SizeReturnsTheSeekErrorAndLogsWhenThePositionIsLost)
{
    auto outcome = run_in_child([] {
        UnseekableEnd stream;
        auto size = stream.size();
        // ESPIPE has to win: the later failure to go back is only logged and must not replace the
        // first error.
        if (!size.is_error() || size.error().code() != ESPIPE)
            _exit(1);
    });
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(outcome.standard_error, "SeekableStream::size: Couldn't restore initial position, stream might have incorrect position now!\n");
}
