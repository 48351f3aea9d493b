/*
 * Checks the records that tie FFmpeg packets to coded frames: add numbers the frames from 0, and
 * take gives back a frame's record once by that number. Records that are not taken are bounded,
 * which the second test observes through the log of a child process.
 */
#include <AK/Try.h>
#include <ChildProcess.h>
#include <LibMediaCodecs/FFmpeg/StreamBookkeeping.h>
#include <cstdio>
#include <gtest/gtest.h>

using namespace Media;
using namespace Media::FFmpeg;

namespace {

CodedFrame frame_at(i64 milliseconds)
{
    CodedFrame frame;
    frame.timestamp = Duration::from_milliseconds(milliseconds);
    frame.duration = Duration::from_milliseconds(40);
    return frame;
}

}

TEST(FFmpegStreamBookkeeping, GivesEachPacketItsFramesRecordOnce)
{
    StreamBookkeeping bookkeeping(CodecID::VP9, {});
    EXPECT_EQ(MUST(bookkeeping.add(frame_at(0), DecodeIntent::Output)), 0u);
    EXPECT_EQ(MUST(bookkeeping.add(frame_at(40), DecodeIntent::DiscardOutput)), 1u);

    // The later record is taken first, to show that the lookup goes by number and not by age.
    auto const second = bookkeeping.take(1);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->timestamp, Duration::from_milliseconds(40));
    EXPECT_EQ(second->duration, Duration::from_milliseconds(40));
    EXPECT_EQ(second->intent, DecodeIntent::DiscardOutput);
    EXPECT_FALSE(bookkeeping.take(1).has_value());

    // Packet timestamps keep counting after the records are forgotten, so a
    // picture from before can never claim a later frame's record.
    bookkeeping.flush();
    EXPECT_FALSE(bookkeeping.take(0).has_value());
    EXPECT_EQ(MUST(bookkeeping.add(frame_at(80), DecodeIntent::Output)), 2u);
}

TEST(FFmpegStreamBookkeeping, ForgetsFramesNeverOutputAfter256Packets)
{
    auto outcome = TestSupport::run_in_child([] {
        StreamBookkeeping bookkeeping(CodecID::VP9, {});
        // The marker follows packet 255, so its place in the log proves that 256 records fit
        // without loss. Packets 256 and 257 then push out the oldest record each, 0 and 1, and
        // record 2 can still be taken.
        for (int packet = 0; packet < 258; ++packet) {
            MUST(bookkeeping.add(frame_at(packet), DecodeIntent::Output));
            if (packet == 255)
                fprintf(stderr, "after 256 packets\n");
        }
        printf("%d %d %d\n", bookkeeping.take(0).has_value(), bookkeeping.take(1).has_value(), bookkeeping.take(2).has_value());
    });
    EXPECT_EQ(outcome.standard_error, "after 256 packets\nFFmpeg: 1 frames were never output\nFFmpeg: 1 frames were never output\n");
    EXPECT_EQ(outcome.standard_output, "0 0 1\n");
}
