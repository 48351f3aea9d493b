/*
 * Compares decoding the same 1280x720 stream of 300 frames by the Orvendel service, with and
 * without its sandbox, against FFmpeg's command line. Both ways report manual times, so that
 * start-up stays out of the figures: the service path starts its clock once the client exists, and
 * the other reads the time that FFmpeg prints. Each also reports a rate in frames per second.
 */
#include "DecodingClient.h"
#include <algorithm>
#include <benchmark/benchmark.h>
#include <regex>

using namespace OrvendelTest;

namespace {

StreamRecipe const HD_RECIPE = [] {
    StreamRecipe recipe;
    recipe.frame_count = 300;
    recipe.width = 1280;
    recipe.height = 720;
    return recipe;
}();

// The decoder's thread count, which FFmpeg's command line is given too.
int decoding_threads()
{
    // sysconf() gives -1 on failure, which clamps to 1; 16 processors give 4.
    return std::clamp(static_cast<int>(::sysconf(_SC_NPROCESSORS_ONLN)), 1, 4);
}

std::string stream_path(Media::CodecID codec)
{
    return test_stream(codec, HD_RECIPE).path;
}

// From submitting the first coded frame to the end of the stream; each
// picture is released as soon as it arrives.
void decode_through_service(benchmark::State& state, Media::CodecID codec, bool sandboxed)
{
    auto const& stream = test_stream(codec, HD_RECIPE);
    std::vector<std::string> options{"--host-software-decoders"};
    if (!sandboxed)
        options.push_back("--disable-sandbox");
    for (auto _ : state) {
        // A fresh client for each iteration, built before the clock starts and destroyed after the
        // elapsed time has been taken.
        DecodingClient decoding{options, stream};
        auto& client = decoding.client();
        auto const start = std::chrono::steady_clock::now();
        decoding.submit_all(1);
        client.post<Messages::Orvendel::SignalEndOfStream>(DecodingClient::decoder_id, 1u);
        // The predicate runs again as messages come in and sees the frames received so far, so
        // released remembers where to go on: with 3 released and 5 received, it releases those at
        // index 3 and 4, and none twice.
        size_t released = 0;
        bool const drained = client.wait_until([&] {
            auto frames = client.all<FrameDecoded>();
            for (; released < frames.size(); ++released)
                decoding.release(frames[released]->frame_id());
            return client.count<DecoderDrained>() == 1;
        });
        auto const elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Draining alone does not prove that each picture came out, so their number is checked
        // too.
        if (!drained || client.count<FrameDecoded>() != stream.picture_md5s.size())
            state.SkipWithError("the service did not decode the whole stream");
        state.SetIterationTime(elapsed);
    }
    // The rate is this value times the iterations over the total time: 300 packets, 5 iterations
    // and 10 s give 150.
    state.counters["fps"] = benchmark::Counter(static_cast<double>(stream.packets.size()), benchmark::Counter::kIsIterationInvariantRate);
}

// FFmpeg's own measure of its decoding loop, without its start-up.
void decode_with_command_line(benchmark::State& state, Media::CodecID codec)
{
    auto const path = stream_path(codec);
    // FFmpeg logs to standard error, so that is merged into the output that is searched below.
    auto const command = "ffmpeg -hide_banner -nostats -benchmark -threads " + std::to_string(decoding_threads()) + " -i " + path + " -f null - 2>&1";
    for (auto _ : state) {
        auto const output = run_command(command);
        std::smatch match;
        if (!std::regex_search(output, match, std::regex{R"(rtime=([0-9.]+)s)"})) {
            state.SkipWithError("no timing from the command line");
            break;
        }
        state.SetIterationTime(std::stod(match[1]));
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(HD_RECIPE.frame_count), benchmark::Counter::kIsIterationInvariantRate);
}

}

BENCHMARK_CAPTURE(decode_with_command_line, h264, Media::CodecID::H264)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode_through_service, h264_sandboxed, Media::CodecID::H264, true)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode_through_service, h264_unsandboxed, Media::CodecID::H264, false)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode_with_command_line, vp9, Media::CodecID::VP9)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode_through_service, vp9_sandboxed, Media::CodecID::VP9, true)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode_through_service, vp9_unsandboxed, Media::CodecID::VP9, false)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
