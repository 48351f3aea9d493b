// A stand-in system libavcodec for the loader's tests: it exports the entry
// points the loader resolves, with only as much behaviour as the loader's
// checks look at. Each variant is built from this file with one of the
// FAKE_* definitions that CMakeLists.txt passes, and it never links FFmpeg,
// so a symbol it leaves out cannot be found in a dependency either.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/hwcontext.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
}

#include <cstdlib>
#include <cstring>

#ifndef FAKE_AVCODEC_MAJOR
// A variant that passes no major of its own reports the one from the headers it is compiled
// against, so it differs from a matching library only in what its FAKE_* definition changes.
#    define FAKE_AVCODEC_MAJOR LIBAVCODEC_VERSION_MAJOR
#endif
#ifndef FAKE_AVUTIL_MAJOR
#    define FAKE_AVUTIL_MAJOR LIBAVUTIL_VERSION_MAJOR
#endif

// C linkage keeps the plain names that a lookup by string needs, and default visibility exports
// them even if the library is compiled with hidden symbols.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Counts contexts, frames, packets and packet payloads that were handed out and not yet freed. It
// is a plain int, so calls from several threads at once would need a lock.
int s_live_objects = 0;

// Codec numbers of the fake's own, unlike any FFmpeg's.
constexpr int first_codec_number = 9000;
// The order matters: an entry's index plus first_codec_number is its codec number. "h264" has to
// stay first, because avcodec_find_decoder compares with first_codec_number itself.
char const* const s_codec_names[] = {
    "h264", "vp9", "vp8", "hevc", "av1", "theora", "mp3", "aac", "vorbis",
    "opus", "flac", "pcm_u8", "pcm_s16le", "pcm_s24le", "pcm_s32le",
    "pcm_f32le", "pcm_alaw", "pcm_mulaw"};
constexpr int codec_name_count = sizeof(s_codec_names) / sizeof(s_codec_names[0]);
#ifndef FAKE_KNOWS_NO_CODECS
// Static storage, because callers get pointers into this array and never free them. An entry is
// filled in when its name is looked up.
AVCodecDescriptor s_descriptors[codec_name_count];
#endif
#ifdef FAKE_DECODES_H264
AVCodec s_h264_decoder;
#endif

// Memory comes back zeroed, so the allocators below set only the fields whose empty value is not
// zero. Whatever is allocated here must go back through free_object to keep the count right.
void* allocate_object(size_t size)
{
    ++s_live_objects;
    return calloc(1, size);
}

void free_object(void* object)
{
    // Null leaves before the count drops, so freeing a packet that never had a payload does not
    // unbalance it.
    if (!object)
        return;
    --s_live_objects;
    free(object);
}

}

// FakeLibavcodecs.h looks this function up by name with dlsym, so a rename has to be made there
// too.
FAKE_EXPORT int fake_live_objects() { return s_live_objects; }

#ifndef FAKE_OMIT_AVCODEC_VERSION
FAKE_EXPORT unsigned avcodec_version()
{
    // The macro packs the version as major << 16 | minor << 8 | micro: a major of 60 gives 3932160
    // + 256 + 100 = 3932516.
    return AV_VERSION_INT(FAKE_AVCODEC_MAJOR, 1, 100);
}
#endif
FAKE_EXPORT unsigned avutil_version()
{
    return AV_VERSION_INT(FAKE_AVUTIL_MAJOR, 2, 100);
}

FAKE_EXPORT AVCodec const* avcodec_find_decoder(AVCodecID id)
{
#ifdef FAKE_DECODES_H264
    // Number 9000 is "h264" at index 0; 9001, "vp9", falls through to null even in this variant.
    if (id == first_codec_number)
        return &s_h264_decoder;
#endif
    (void)id;
    return nullptr;
}

// Null in every variant, also the one that decodes H.264: there the decoder is found by number
// only.
FAKE_EXPORT AVCodec const* avcodec_find_decoder_by_name(char const*) { return nullptr; }
FAKE_EXPORT AVCodec const* avcodec_find_encoder(AVCodecID) { return nullptr; }

FAKE_EXPORT AVCodecDescriptor const* avcodec_descriptor_get_by_name(char const* name)
{
#ifdef FAKE_KNOWS_NO_CODECS
    (void)name;
    return nullptr;
#else
    // Exact, case-sensitive match. "hevc" at index 3 gets number 9003, and asking again rewrites
    // the same values and returns the same pointer.
    for (int index = 0; index < codec_name_count; ++index) {
        if (strcmp(name, s_codec_names[index]) != 0)
            continue;
        s_descriptors[index].id = static_cast<AVCodecID>(first_codec_number + index);
        s_descriptors[index].name = s_codec_names[index];
        return &s_descriptors[index];
    }
    return nullptr;
#endif
}

FAKE_EXPORT AVCodecContext* avcodec_alloc_context3(AVCodec const*)
{
#ifdef FAKE_CONTEXT_ALLOC_FAILS
    return nullptr;
#else
    return static_cast<AVCodecContext*>(allocate_object(sizeof(AVCodecContext)));
#endif
}

FAKE_EXPORT void avcodec_free_context(AVCodecContext** context)
{
    free_object(*context);
    *context = nullptr;
}

// These entry points exist so that their symbols resolve. AVERROR makes the errno value negative,
// which is how FFmpeg's functions report failure.
FAKE_EXPORT int avcodec_open2(AVCodecContext*, AVCodec const*, AVDictionary**) { return AVERROR(ENOSYS); }
FAKE_EXPORT int avcodec_send_packet(AVCodecContext*, AVPacket const*) { return AVERROR(ENOSYS); }
FAKE_EXPORT int avcodec_receive_frame(AVCodecContext*, AVFrame*) { return AVERROR(ENOSYS); }
FAKE_EXPORT int avcodec_send_frame(AVCodecContext*, AVFrame const*) { return AVERROR(ENOSYS); }
FAKE_EXPORT int avcodec_receive_packet(AVCodecContext*, AVPacket*) { return AVERROR(ENOSYS); }
FAKE_EXPORT void avcodec_flush_buffers(AVCodecContext*) { }
FAKE_EXPORT AVCodecHWConfig const* avcodec_get_hw_config(AVCodec const*, int) { return nullptr; }
FAKE_EXPORT int avcodec_get_hw_frames_parameters(AVCodecContext*, AVBufferRef*, AVPixelFormat, AVBufferRef**) { return AVERROR(ENOSYS); }
FAKE_EXPORT int avcodec_default_get_buffer2(AVCodecContext*, AVFrame*, int) { return AVERROR(ENOSYS); }
FAKE_EXPORT AVCodecParameters* avcodec_parameters_alloc() { return nullptr; }
FAKE_EXPORT void avcodec_parameters_free(AVCodecParameters**) { }
FAKE_EXPORT int avcodec_parameters_to_context(AVCodecContext*, AVCodecParameters const*) { return AVERROR(ENOSYS); }

FAKE_EXPORT AVPacket* av_packet_alloc()
{
    auto* packet = static_cast<AVPacket*>(allocate_object(sizeof(AVPacket)));
    // Zero is a valid timestamp, so the zeroed memory alone would not say that the packet has
    // none.
    packet->pts = AV_NOPTS_VALUE;
    packet->dts = AV_NOPTS_VALUE;
    return packet;
}

// Calls between the fake's own entry points would go to the real FFmpeg that
// the test program links, so they share this helper instead.
static void unref_packet(AVPacket* packet)
{
    // The payload is an object of its own in the count. Clearing the pointer makes a second unref,
    // or a free after an unref, harmless to the count.
    free_object(packet->data);
    packet->data = nullptr;
    packet->size = 0;
}

FAKE_EXPORT void av_packet_unref(AVPacket* packet) { unref_packet(packet); }

FAKE_EXPORT void av_packet_free(AVPacket** packet)
{
    // The payload goes first, since its pointer lives in the packet. After av_packet_alloc and
    // av_new_packet the count is 2; this brings it to 1 and the next line to 0.
    unref_packet(*packet);
    free_object(*packet);
    *packet = nullptr;
}

FAKE_EXPORT int av_new_packet(AVPacket* packet, int size)
{
    // The padding that FFmpeg requires behind packet data is allocated and zeroed, but is not part
    // of the reported size.
    packet->data = static_cast<uint8_t*>(allocate_object(size + AV_INPUT_BUFFER_PADDING_SIZE));
#ifdef FAKE_NEW_PACKET_SIZE_IS_WRONG
    // One byte short: a request for 16 bytes reports 15, while the allocation stays full size.
    packet->size = size - 1;
#else
    packet->size = size;
#endif
    return 0;
}

FAKE_EXPORT void av_packet_free_side_data(AVPacket*) { }
FAKE_EXPORT uint8_t* av_packet_new_side_data(AVPacket*, AVPacketSideDataType, size_t) { return nullptr; }

FAKE_EXPORT AVFrame* av_frame_alloc()
{
    auto* frame = static_cast<AVFrame*>(allocate_object(sizeof(AVFrame)));
#ifdef FAKE_FRAME_PTS_IS_ZERO
    // This variant's new frames claim timestamp 0 where the others say that there is none.
    frame->pts = 0;
#else
    frame->pts = AV_NOPTS_VALUE;
#endif
    // -1 is the "none" value of both pixel and sample formats; the zero left by calloc would name
    // a real format.
    frame->format = -1;
    return frame;
}

FAKE_EXPORT void av_frame_free(AVFrame** frame)
{
    free_object(*frame);
    *frame = nullptr;
}

// Frames here never own buffers, so there is nothing to release and the count stays as it is.
FAKE_EXPORT void av_frame_unref(AVFrame*) { }
FAKE_EXPORT int av_frame_ref(AVFrame*, AVFrame const*) { return AVERROR(ENOSYS); }
FAKE_EXPORT void av_frame_move_ref(AVFrame*, AVFrame*) { }
FAKE_EXPORT int av_frame_get_buffer(AVFrame*, int) { return AVERROR(ENOSYS); }
FAKE_EXPORT AVBufferRef* av_buffer_ref(AVBufferRef const*) { return nullptr; }
FAKE_EXPORT void av_buffer_unref(AVBufferRef**) { }
FAKE_EXPORT AVBufferRef* av_hwdevice_ctx_alloc(AVHWDeviceType) { return nullptr; }
FAKE_EXPORT int av_hwdevice_ctx_init(AVBufferRef*) { return AVERROR(ENOSYS); }
FAKE_EXPORT AVBufferRef* av_hwframe_ctx_alloc(AVBufferRef*) { return nullptr; }
FAKE_EXPORT int av_hwframe_ctx_init(AVBufferRef*) { return AVERROR(ENOSYS); }
FAKE_EXPORT int av_hwframe_get_buffer(AVBufferRef*, AVFrame*, int) { return AVERROR(ENOSYS); }
FAKE_EXPORT int av_hwframe_map(AVFrame*, AVFrame const*, int) { return AVERROR(ENOSYS); }
FAKE_EXPORT void* av_malloc(size_t) { return nullptr; }
FAKE_EXPORT int av_opt_set_int(void*, char const*, int64_t, int) { return AVERROR(ENOSYS); }
FAKE_EXPORT int av_opt_set_chlayout(void*, char const*, AVChannelLayout const*, int) { return AVERROR(ENOSYS); }

FAKE_EXPORT int av_opt_get_int(void*, char const* name, int, int64_t* value)
{
#ifdef FAKE_MISSING_OPTION
    // The definition is a string that names one option. Only that option is reported as not found,
    // with the value left untouched; other names succeed and read as 0.
    if (strcmp(name, FAKE_MISSING_OPTION) == 0)
        return AVERROR_OPTION_NOT_FOUND;
#endif
    (void)name;
    *value = 0;
    return 0;
}

FAKE_EXPORT int av_opt_get_chlayout(void*, char const*, int, AVChannelLayout* layout)
{
#ifdef FAKE_NO_CH_LAYOUT_OPTION
    (void)layout;
    return AVERROR_OPTION_NOT_FOUND;
#else
    // Success with an empty layout: no channels and an unspecified order.
    memset(layout, 0, sizeof(*layout));
    return 0;
#endif
}

FAKE_EXPORT int av_channel_layout_copy(AVChannelLayout*, AVChannelLayout const*) { return AVERROR(ENOSYS); }
FAKE_EXPORT AVChannel av_channel_layout_channel_from_index(AVChannelLayout const*, unsigned) { return AV_CHAN_NONE; }
FAKE_EXPORT void av_channel_layout_uninit(AVChannelLayout*) { }
FAKE_EXPORT int av_sample_fmt_is_planar(AVSampleFormat) { return 0; }
FAKE_EXPORT AVSampleFormat av_get_planar_sample_fmt(AVSampleFormat) { return AV_SAMPLE_FMT_NONE; }

#ifndef FAKE_OMIT_AV_RESCALE_Q
FAKE_EXPORT int64_t av_rescale_q(int64_t value, AVRational, AVRational)
{
    // Both time bases are ignored, so 90 stays 90 whatever the units.
    return value;
}
#endif
