#pragma once

#include <AK/Array.h>
#include <AK/Types.h>
#include <LibMediaCodecs/CodecID.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/hwcontext.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
}

// Every FFmpeg entry point the decoders call, in the order a loaded library's
// symbols are resolved.
#define ENUMERATE_FFMPEG_FUNCTIONS(F)       \
    F(avcodec_version)                      \
    F(avutil_version)                       \
    F(avcodec_find_decoder)                 \
    F(avcodec_find_decoder_by_name)         \
    F(avcodec_find_encoder)                 \
    F(avcodec_descriptor_get_by_name)       \
    F(avcodec_alloc_context3)               \
    F(avcodec_free_context)                 \
    F(avcodec_open2)                        \
    F(avcodec_send_packet)                  \
    F(avcodec_receive_frame)                \
    F(avcodec_send_frame)                   \
    F(avcodec_receive_packet)               \
    F(avcodec_flush_buffers)                \
    F(avcodec_get_hw_config)                \
    F(avcodec_get_hw_frames_parameters)     \
    F(avcodec_default_get_buffer2)          \
    F(avcodec_parameters_alloc)             \
    F(avcodec_parameters_free)              \
    F(avcodec_parameters_to_context)        \
    F(av_packet_alloc)                      \
    F(av_packet_free)                       \
    F(av_packet_unref)                      \
    F(av_new_packet)                        \
    F(av_packet_free_side_data)             \
    F(av_packet_new_side_data)              \
    F(av_frame_alloc)                       \
    F(av_frame_free)                        \
    F(av_frame_unref)                       \
    F(av_frame_ref)                         \
    F(av_frame_move_ref)                    \
    F(av_frame_get_buffer)                  \
    F(av_buffer_ref)                        \
    F(av_buffer_unref)                      \
    F(av_hwdevice_ctx_alloc)                \
    F(av_hwdevice_ctx_init)                 \
    F(av_hwframe_ctx_alloc)                 \
    F(av_hwframe_ctx_init)                  \
    F(av_hwframe_get_buffer)                \
    F(av_hwframe_map)                       \
    F(av_malloc)                            \
    F(av_opt_set_int)                       \
    F(av_opt_set_chlayout)                  \
    F(av_opt_get_int)                       \
    F(av_opt_get_chlayout)                  \
    F(av_channel_layout_copy)               \
    F(av_channel_layout_channel_from_index) \
    F(av_channel_layout_uninit)             \
    F(av_sample_fmt_is_planar)              \
    F(av_get_planar_sample_fmt)             \
    F(av_rescale_q)

namespace Media::FFmpeg {

// The FFmpeg a decoder drives: the linked libraries, or a libavcodec loaded
// at run time. Decoders call FFmpeg only through such a table, so the same
// code serves both. Tables live as long as the process and may be compared
// by address.
struct FFmpegFunctions {
    static constexpr size_t codec_count = 19;

    // The table of the libraries this program is linked against.
    static FFmpegFunctions const& linked();

    // Fills codec_ids by asking this table's library for the codec names of
    // the linked library: codec numbers differ between FFmpeg versions.
    void map_codec_ids();

    // AV_CODEC_ID_NONE for the unknown codec, for codecs the library does
    // not know, and for values outside the enumeration.
    AVCodecID codec_id(CodecID) const;

#define __DECLARE_FFMPEG_FUNCTION(name) decltype(&::name) name{nullptr};
    ENUMERATE_FFMPEG_FUNCTIONS(__DECLARE_FFMPEG_FUNCTION)
#undef __DECLARE_FFMPEG_FUNCTION

    // Indexed by CodecID: this library's number for each codec.
    Array<u32, codec_count> codec_ids{};
};

}
