/*
 * Provides both sides of a decoder comparison: the coded packets of a file and the hashes of the
 * pictures they should give. read_coded_stream() splits the file, coded_frame() turns one of its
 * packets into decoder input, and frame_hash() of the decoded result can be held against the
 * matching entry of reference_frame_hashes(). That reference comes from running the ffmpeg
 * program, which must be on the search path.
 */
#pragma once

#include <AK/Time.h>
#include <LibMediaCodecs/CodecID.h>
#include <LibMediaCodecs/CodedFrame.h>
#include <LibMediaCodecs/DecodedFrame.h>
#include <LibMediaCodecs/VideoFramePlaneLayout.h>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/md5.h>
}

// Coded streams for the FFmpeg decoder's tests and benchmark: split into
// frames with libavformat, made and decoded for reference with the ffmpeg
// command-line program.
namespace FFmpegTestStreams {

// Holds its own copy of the bytes, because the demuxer's packet is released before the next one is
// read.
struct CodedPacket {
    std::vector<u8> data;
    Duration timestamp;
    Duration duration;
};

struct CodedStream {
    Media::CodecID codec{Media::CodecID::Unknown};
    std::vector<u8> initialization_data;
    std::vector<CodedPacket> packets;
};

// Codecs outside this list become Unknown rather than an error, so the caller has to check for
// that.
inline Media::CodecID codec_of(AVCodecID id)
{
    switch (id) {
    case AV_CODEC_ID_VP8:
        return Media::CodecID::VP8;
    case AV_CODEC_ID_VP9:
        return Media::CodecID::VP9;
    case AV_CODEC_ID_H264:
        return Media::CodecID::H264;
    case AV_CODEC_ID_HEVC:
        return Media::CodecID::H265;
    case AV_CODEC_ID_AV1:
        return Media::CodecID::AV1;
    case AV_CODEC_ID_THEORA:
        return Media::CodecID::Theora;
    default:
        return Media::CodecID::Unknown;
    }
}

inline Duration duration_of(int64_t value, AVRational time_base)
{
    // A missing timestamp becomes a default Duration. Otherwise the value is rescaled to
    // nanoseconds: 3 in a time base of 1/30 gives 100000000.
    if (value == AV_NOPTS_VALUE)
        return {};
    return Duration::from_nanoseconds(av_rescale_q(value, time_base, AVRational{1, 1000000000}));
}

// The first video stream's frames in stream order, or nothing when the file
// cannot be read.
inline std::optional<CodedStream> read_coded_stream(std::string const& path)
{
    AVFormatContext* format = nullptr;
    // On failure libavformat frees the context itself, so there is nothing to close on this path.
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return {};
    std::optional<CodedStream> result;
    // A failed probe counts as having no video stream: both leave a negative index, skip the
    // reading and still reach the close below.
    int const index = avformat_find_stream_info(format, nullptr) < 0 ? -1 : av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index >= 0) {
        auto const* parameters = format->streams[index]->codecpar;
        auto const time_base = format->streams[index]->time_base;
        CodedStream stream;
        stream.codec = codec_of(parameters->codec_id);
        // Without extradata the size is 0 and the range is empty.
        stream.initialization_data.assign(parameters->extradata, parameters->extradata + parameters->extradata_size);
        AVPacket* packet = av_packet_alloc();
        while (av_read_frame(format, packet) >= 0) {
            // The demuxer also returns packets of other streams, such as audio; they are dropped
            // here but must still be unreferenced below before the packet is reused.
            if (packet->stream_index == index)
                stream.packets.push_back({{packet->data, packet->data + packet->size}, duration_of(packet->pts, time_base), duration_of(packet->duration, time_base)});
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
        result = std::move(stream);
    }
    avformat_close_input(&format);
    return result;
}

inline Media::CodedFrame coded_frame(CodedStream const& stream, CodedPacket const& packet)
{
    Media::CodedFrame frame;
    frame.codec_id = stream.codec;
    frame.timestamp = packet.timestamp;
    frame.duration = packet.duration;
    frame.data = {packet.data.data(), packet.data.size()};
    return frame;
}

inline std::string run_command(std::string const& command)
{
    std::string output;
    // The command runs through the shell and only its standard output is captured. If the pipe
    // cannot be opened, the result is an empty string.
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return output;
    char buffer[4096];
    size_t count;
    while ((count = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        output.append(buffer, count);
    pclose(pipe);
    return output;
}

// The MD5 of each decoded frame's planes, laid end to end without padding,
// as the ffmpeg program decodes the file.
inline std::vector<std::string> reference_frame_hashes(std::string const& path)
{
    // The passthrough mode stops ffmpeg from repeating or dropping frames to even out the timing,
    // which would shift the list against the decoder's frames. The quotes keep a path with spaces
    // in one argument.
    auto const output = run_command("ffmpeg -nostdin -v error -i '" + path + "' -map 0:v:0 -fps_mode passthrough -f framemd5 -");
    std::vector<std::string> hashes;
    size_t start = 0;
    while (start < output.size()) {
        auto end = output.find('\n', start);
        if (end == std::string::npos)
            end = output.size();
        auto const line = output.substr(start, end - start);
        start = end + 1;
        // The framemd5 format puts header lines that start with # before the frame lines.
        if (line.empty() || line[0] == '#')
            continue;
        // The hash is the last comma-separated field, padded with spaces: "0, 0, 0, 1, 6, 9e10"
        // yields " 9e10", and the erase below leaves "9e10".
        auto const last_comma = line.rfind(',');
        auto hash = line.substr(last_comma + 1);
        hash.erase(0, hash.find_first_not_of(' '));
        hashes.push_back(hash);
    }
    return hashes;
}

// The same hash over a frame our decoder lent out.
inline std::string frame_hash(Media::DecodedFrame const& frame)
{
    auto const metadata = frame.metadata();
    auto const layout = MUST(Media::VideoFramePlaneLayout::compute(metadata.size, metadata.bit_depth, metadata.subsampling));
    // Works only for frames whose storage is an anonymous buffer, since the planes are read
    // directly from its memory.
    auto const& buffer = frame.storage().contents().get<Core::AnonymousBuffer>();
    auto const* bytes = buffer.data<u8>();

    AVMD5* md5 = av_md5_alloc();
    // The planes are fed one after another in the order Y, U, V by offset and size, so any gap
    // between them in the buffer stays out of the hash.
    av_md5_init(md5);
    av_md5_update(md5, bytes, layout.y_size);
    av_md5_update(md5, bytes + layout.u_offset, layout.u_size);
    av_md5_update(md5, bytes + layout.v_offset, layout.v_size);
    u8 digest[16];
    av_md5_final(md5, digest);
    av_free(md5);

    std::string hash;
    // Two hex digits and the terminator that snprintf writes.
    char digits[3];
    for (auto byte : digest) {
        // The zero padding keeps two digits per byte, so 10 becomes "0a" and the text is always 32
        // characters, in lower case like ffmpeg's.
        snprintf(digits, sizeof(digits), "%02x", byte);
        hash += digits;
    }
    return hash;
}

}
