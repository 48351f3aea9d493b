/*
 * Synthesises a continuous sine tone and returns it as a list of Opus packets, one for each 20 ms
 * frame, for tests that need real encoded audio.
 */
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <numbers>
#include <opus/opus.h>
#include <vector>

// 20 ms frames of a 440 Hz stereo tone, encoded by libopus.
inline std::vector<std::vector<std::uint8_t>> encoded_tone(std::size_t count)
{
    constexpr int sample_rate = 48000;
    constexpr int frame_samples = 960;
    int error = 0;
    auto* encoder = opus_encoder_create(sample_rate, 2, OPUS_APPLICATION_AUDIO, &error);
    EXPECT_EQ(error, OPUS_OK);
    std::vector<std::vector<std::uint8_t>> frames;
    std::vector<opus_int16> pcm(frame_samples * 2);
    for (std::size_t frame = 0; frame < count; ++frame) {
        for (int index = 0; index < frame_samples; ++index) {
            // Time runs from the start of the tone, not of the frame, so the sine has no jump
            // between packets: frame 1, index 0 is sample 960, at 0.02 s.
            auto const t = static_cast<double>(frame * frame_samples + index) / sample_rate;
            auto const value = static_cast<opus_int16>(std::sin(2 * std::numbers::pi * 440 * t) * 8000);
            pcm[index * 2] = pcm[index * 2 + 1] = value;
        }
        std::array<std::uint8_t, 1500> buffer{};
        auto const size = opus_encode(encoder, pcm.data(), frame_samples, buffer.data(), static_cast<opus_int32>(buffer.size()));
        EXPECT_GT(size, 0);
        // opus_encode returns a negative code on failure; the clamp to 0 then stores an empty
        // frame instead of forming a backwards range.
        frames.emplace_back(buffer.begin(), buffer.begin() + std::max(size, 0));
    }
    opus_encoder_destroy(encoder);
    return frames;
}
