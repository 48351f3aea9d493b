/*
 * Checks how an encoded frame from the browser becomes a media sample, with a table of durations
 * and one fixed timestamp.
 */
#include <LibWebRTC/Service/AudioTrackRequests.h>
#include <gtest/gtest.h>

using namespace webrtc;

// The browser's duration in microseconds becomes whole seconds and the
// nanoseconds beyond them, without wrapping even at the largest duration.
TEST(AudioTrackRequests, AFrameBecomesASampleOfItsDurationAtTheGivenTime)
{
    struct Case {
        std::uint32_t duration_us;
        std::int64_t seconds;
        std::int64_t nanoseconds;
    };
    // The last row is the largest 32-bit value: 4294967295 µs is 4294 s and 967295 µs, thus
    // 967295000 ns. Multiplying by 1000 in 32 bits would wrap.
    Case const cases[] = {
        {1500000, 1, 500000000},
        {20000, 0, 20000000},
        {0, 0, 0},
        {1000000, 1, 0},
        {4294967295u, 4294, 967295000},
    };
    auto const now = std::chrono::system_clock::now();
    for (auto const& each : cases) {
        auto const sample = encoded_frame_sample(ak::Vector<std::uint8_t>{1, 2, 3}, each.duration_us, now);
        auto const seconds = std::chrono::duration_cast<std::chrono::seconds>(sample.duration);
        // The cast to seconds truncates, so subtracting it leaves just the part below one second:
        // 1500000 µs gives 1 and 500000000.
        EXPECT_EQ(seconds.count(), each.seconds) << each.duration_us;
        EXPECT_EQ((sample.duration - seconds).count(), each.nanoseconds) << each.duration_us;
        EXPECT_EQ(sample.data, (ak::Vector<std::uint8_t>{1, 2, 3}));
        EXPECT_EQ(sample.timestamp, now);
        EXPECT_EQ(sample.packet_timestamp, 0u);
        EXPECT_EQ(sample.prev_dropped_packets, 0u);
        EXPECT_EQ(sample.prev_padding_packets, 0u);
    }
}
