/*
 * Makes short video files with the ffmpeg command line and splits them into coded packets with
 * reference MD5s, so that a test can decode the packets itself and compare the pictures. The way
 * in is test_stream, which turns a codec and a recipe into an ffmpeg command, writes the file into
 * a temporary directory, demuxes it with libavformat and has ffmpeg decode it again for the MD5s.
 * It keeps each result for the life of the process, so asking again costs only a lookup. A test
 * hashes its own pictures with md5_of_planes, which gives the same form of text. A failing command
 * or an unreadable file is reported by an exception.
 */
#pragma once

#include <AK/Types.h>
#include <LibMediaCodecs/CodecID.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/md5.h>
}

namespace OrvendelTest {

struct CodedPacket {
    std::vector<u8> bytes;
    bool keyframe{false};
    i64 timestamp_microseconds{0};
};

// A coded stream made by the FFmpeg command line, split into its packets,
// with the command line's own MD5 of each decoded picture in output order.
struct TestStream {
    // The file the command line made.
    std::string path;
    Media::CodecID codec{Media::CodecID::Unknown};
    int width{0};
    int height{0};
    std::vector<u8> codec_initialization_data;
    std::vector<CodedPacket> packets;
    std::vector<std::string> picture_md5s;
};

// The frame rate is not part of a recipe: test_stream fixes it at 30 a second, so the default 30
// frames last one second.
struct StreamRecipe {
    int frame_count{30};
    int width{320};
    int height{240};
    // "testsrc2" moves, so that every picture differs.
    std::string source{"testsrc2"};
    std::string pixel_format{"yuv420p"};
    // The encoder and its options; empty means the codec's usual ones.
    std::string encoder_options;
};

// Runs the command through the shell and returns its standard output. Standard error is not
// captured unless the command redirects it.
inline std::string run_command(std::string const& command)
{
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        throw std::runtime_error("popen failed: " + command);
    char buffer[4096];
    while (auto count = fread(buffer, 1, sizeof(buffer), pipe))
        output.append(buffer, count);
    // pclose waits for the command and gives its wait status, so a non-zero exit or death by a
    // signal throws and the output read so far is discarded.
    if (::pclose(pipe) != 0)
        throw std::runtime_error("command failed: " + command);
    return output;
}

// A codec without a case throws, so a test of such a codec has to give encoder_options in its
// recipe, and then this is not called.
inline std::string encoder_options(Media::CodecID codec)
{
    switch (codec) {
    case Media::CodecID::VP8:
        return "-c:v libvpx -deadline realtime -cpu-used 8 -b:v 400k";
    case Media::CodecID::VP9:
        return "-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -b:v 400k";
    case Media::CodecID::H264:
        return "-c:v libx264 -preset ultrafast";
    case Media::CodecID::H265:
        return "-c:v libx265 -preset ultrafast -x265-params log-level=error";
    case Media::CodecID::AV1:
        return "-c:v libaom-av1 -usage realtime -cpu-used 8 -b:v 400k";
    case Media::CodecID::Theora:
        return "-c:v libtheora -q:v 5";
    default:
        throw std::runtime_error("no encoder for this codec in the tests");
    }
}

// Removed with everything in it when the process ends.
inline std::string temporary_directory()
{
    struct Directory {
        Directory()
        {
            // mkdtemp writes the final name over the Xs, so this has to be a writable array.
            char pattern[] = "/tmp/orvendel-streams-XXXXXX";
            if (!::mkdtemp(pattern))
                throw std::runtime_error("mkdtemp failed");
            path = pattern;
        }
        ~Directory() { std::filesystem::remove_all(path); }
        std::string path;
    };
    // Made on the first call. Since the function is inline, all source files of a test program
    // share this one directory.
    static Directory const directory;
    return directory.path;
}

// Size, initialization data and time base come from the first stream but packets from the whole
// file, which suits files that hold a single video stream.
inline void demux(std::string const& path, TestStream& stream)
{
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0 || avformat_find_stream_info(format, nullptr) < 0)
        throw std::runtime_error("cannot demux " + path);
    auto const* parameters = format->streams[0]->codecpar;
    auto const time_base = format->streams[0]->time_base;
    stream.width = parameters->width;
    stream.height = parameters->height;
    stream.codec_initialization_data.assign(parameters->extradata, parameters->extradata + parameters->extradata_size);
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(format, packet) >= 0) {
        CodedPacket coded;
        // Copied, because av_packet_unref below gives up the packet's data before the next read.
        coded.bytes.assign(packet->data, packet->data + packet->size);
        coded.keyframe = (packet->flags & AV_PKT_FLAG_KEY) != 0;
        // For example, with a time base of 1/1000 a timestamp of 33 becomes 33000 microseconds.
        coded.timestamp_microseconds = av_rescale_q(packet->pts, time_base, AVRational{1, 1000000});
        stream.packets.push_back(std::move(coded));
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
}

inline std::vector<std::string> reference_picture_md5s(std::string const& path)
{
    std::vector<std::string> md5s;
    // The passthrough mode keeps ffmpeg from dropping or repeating pictures to even out the rate,
    // so there is one line for each decoded picture.
    std::istringstream lines{run_command("ffmpeg -v error -i " + path + " -vsync passthrough -f framemd5 -")};
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        // The hash is the last column: "0, 0, 0, 1, 115200, abc" gives "abc".
        md5s.push_back(line.substr(line.find_last_of(' ') + 1));
    }
    return md5s;
}

// Made once per test process and recipe.
inline TestStream const& test_stream(Media::CodecID codec, StreamRecipe const& recipe = {})
{
    static std::map<std::string, TestStream> streams;
    // Both a part of the command and the key of the map, so recipes that lead to different
    // commands get different streams. The codec enters it only through the encoder options, so
    // options given in a recipe have to name the encoder.
    auto const options = "-f lavfi -i " + recipe.source + "=size=" + std::to_string(recipe.width) + "x" + std::to_string(recipe.height) + ":rate=30 -frames:v " + std::to_string(recipe.frame_count) + " -pix_fmt " + recipe.pixel_format + " " + (recipe.encoder_options.empty() ? encoder_options(codec) : recipe.encoder_options);
    if (auto found = streams.find(options); found != streams.end())
        return found->second;
    // Entries are never erased, so the size of the map gives each new file a number of its own.
    auto const path = temporary_directory() + "/stream-" + std::to_string(streams.size()) + ".mkv";
    run_command("ffmpeg -v error -y " + options + " " + path);
    TestStream stream;
    stream.path = path;
    stream.codec = codec;
    demux(path, stream);
    stream.picture_md5s = reference_picture_md5s(path);
    // Adding to a std::map does not move its other entries, so references handed out earlier stay
    // valid.
    return streams.emplace(options, std::move(stream)).first->second;
}

// Hashes the planes as if they lay end to end in one buffer, so their order matters and any row
// padding inside them counts.
inline std::string md5_of_planes(std::vector<std::pair<u8 const*, size_t>> const& planes)
{
    AVMD5* md5 = av_md5_alloc();
    av_md5_init(md5);
    for (auto const& [data, size] : planes)
        av_md5_update(md5, data, size);
    u8 digest[16];
    av_md5_final(md5, digest);
    av_free(md5);
    std::string text;
    char hex[3];
    for (u8 byte : digest) {
        // Two digits for each byte, with a leading zero where needed: 10 becomes "0a". The digest
        // of 16 bytes thus gives 32 characters.
        std::snprintf(hex, sizeof(hex), "%02x", byte);
        text += hex;
    }
    return text;
}

}
