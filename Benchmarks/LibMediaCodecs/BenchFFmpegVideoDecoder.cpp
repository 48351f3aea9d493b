#include <AK/Try.h>
#include <FFmpegTestStreams.h>
#include <LibMediaCodecs/FFmpeg/FFmpegVideoDecoder.h>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <map>
#include <string>

// Decoding speed through our decoder, plane copies into the frame pool
// included, against the ffmpeg program decoding the same 720p streams with
// the same number of threads. The streams are made by the ffmpeg program on
// first use.

using namespace Media;
using namespace Media::FFmpeg;
using namespace FFmpegTestStreams;

namespace {

constexpr int frame_count = 240;

struct Clip {
    char const* file;
    char const* encoder;
};

Clip const clips[] = {
    {"vp8.ivf", "-c:v libvpx -deadline realtime -cpu-used 8 -b:v 4M"},
    {"vp9.ivf", "-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -row-mt 1 -b:v 3M"},
    {"av1.ivf", "-c:v libsvtav1 -preset 12 -b:v 2M"},
    {"h264.mkv", "-c:v libx264 -preset veryfast -bf 3 -b:v 4M"},
    {"h265.mkv", "-c:v libx265 -preset ultrafast -b:v 3M -x265-params log-level=error"},
    {"theora.ogv", "-c:v libtheora -b:v 6M"},
};

TemporaryDirectory const s_clip_directory;

std::string clip_path(Clip const& clip)
{
    auto const path = s_clip_directory.path() + "/" + clip.file;
    static std::map<std::string, bool> made;
    if (!made[path]) {
        run_command("SVT_LOG=1 ffmpeg -nostdin -v error -f lavfi -i 'testsrc2=size=1280x720:rate=30,noise=alls=12:allf=t' -frames:v " + std::to_string(frame_count) + " -pix_fmt yuv420p " + clip.encoder + " -y '" + path + "'");
        made[path] = true;
    }
    return path;
}

// Our decoder from creation to the end of the stream, in seconds.
double time_our_decoder(CodedStream const& stream, size_t& frames)
{
    ColorMetadata const fallback;
    auto const start = std::chrono::steady_clock::now();
    ReadonlyBytes const initialization_data{stream.initialization_data.data(), stream.initialization_data.size()};
    auto decoder = MUST(FFmpegVideoDecoder::try_create(FFmpegFunctions::linked(), stream.codec, initialization_data));
    auto drain = [&] {
        while (true) {
            auto frame = decoder->take_next_output(fallback, {});
            if (frame.is_error())
                return;
            benchmark::DoNotOptimize(frame.value()->metadata());
            ++frames;
        }
    };
    for (auto const& packet : stream.packets) {
        MUST(decoder->receive_coded_data(coded_frame(stream, packet), DecodeIntent::Output));
        drain();
    }
    decoder->signal_end_of_stream();
    drain();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The ffmpeg program's own measure of its decoding loop, which leaves out
// starting the process and loading its libraries; negative when it gave none.
double time_ffmpeg_program(std::string const& path)
{
    auto const output = run_command("ffmpeg -nostdin -hide_banner -nostats -benchmark -threads 4 -i '" + path + "' -f null - 2>&1");
    auto const place = output.find("rtime=");
    if (place == std::string::npos)
        return -1;
    return std::strtod(output.c_str() + place + 6, nullptr);
}

// Both decode the clip in turn in every iteration, so that a change in the
// machine's load hits both alike. The iteration time is ours; "ratio" is the
// program's time over ours.
void decode_clip(benchmark::State& state, Clip const& clip)
{
    auto const path = clip_path(clip);
    auto const stream = read_coded_stream(path);
    if (!stream.has_value()) {
        state.SkipWithError("could not make the stream");
        return;
    }
    size_t frames = 0;
    double our_seconds = 0;
    double program_seconds = 0;
    for (auto _ : state) {
        auto const ours = time_our_decoder(*stream, frames);
        auto const program = time_ffmpeg_program(path);
        if (program < 0) {
            state.SkipWithError("the ffmpeg program reported no time");
            return;
        }
        our_seconds += ours;
        program_seconds += program;
        state.SetIterationTime(ours);
    }
    auto const frames_per_run = static_cast<double>(frames) / static_cast<double>(state.iterations());
    state.counters["our_fps"] = frames_per_run * static_cast<double>(state.iterations()) / our_seconds;
    state.counters["ffmpeg_fps"] = frames_per_run * static_cast<double>(state.iterations()) / program_seconds;
    state.counters["ratio"] = program_seconds / our_seconds;
}

int register_benchmarks()
{
    av_log_set_level(AV_LOG_ERROR);
    for (auto const& clip : clips)
        benchmark::RegisterBenchmark((std::string("FFmpegVideoDecoder/") + clip.file).c_str(), decode_clip, clip)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(8);
    return 0;
}

int const registered = register_benchmarks();

}
