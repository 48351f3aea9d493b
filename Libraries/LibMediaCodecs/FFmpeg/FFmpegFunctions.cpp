/*
 * Fills the table for the linked FFmpeg and translates CodecID values into a library's own
 * numbers. The array of linked numbers serves both kinds of table: the linked one copies it, while
 * map_codec_ids uses it to look up names in another library.
 */
#include <AK/Assertions.h>
#include <LibMediaCodecs/FFmpeg/FFmpegFunctions.h>

namespace Media::FFmpeg {

// The linked library's own numbers, indexed by CodecID.
static constexpr Array<AVCodecID, FFmpegFunctions::codec_count> linked_codec_ids{
    AV_CODEC_ID_NONE,
    AV_CODEC_ID_VP8,
    AV_CODEC_ID_VP9,
    AV_CODEC_ID_H264,
    AV_CODEC_ID_HEVC,
    AV_CODEC_ID_MP3,
    AV_CODEC_ID_AAC,
    AV_CODEC_ID_AV1,
    AV_CODEC_ID_THEORA,
    AV_CODEC_ID_VORBIS,
    AV_CODEC_ID_OPUS,
    AV_CODEC_ID_FLAC,
    AV_CODEC_ID_PCM_U8,
    AV_CODEC_ID_PCM_S16LE,
    AV_CODEC_ID_PCM_S24LE,
    AV_CODEC_ID_PCM_S32LE,
    AV_CODEC_ID_PCM_F32LE,
    AV_CODEC_ID_PCM_ALAW,
    AV_CODEC_ID_PCM_MULAW,
};

static FFmpegFunctions make_linked_functions()
{
    FFmpegFunctions functions;
#define __BIND_LINKED_FUNCTION(name) functions.name = &::name;
    ENUMERATE_FFMPEG_FUNCTIONS(__BIND_LINKED_FUNCTION)
#undef __BIND_LINKED_FUNCTION
    for (size_t index = 0; index < FFmpegFunctions::codec_count; ++index)
        functions.codec_ids[index] = static_cast<u32>(linked_codec_ids[index]);
    return functions;
}

FFmpegFunctions const& FFmpegFunctions::linked()
{
    // Built once, on the first call, so every caller gets the same address.
    static FFmpegFunctions const functions = make_linked_functions();
    return functions;
}

// The table's avcodec_descriptor_get_by_name must already be set.
void FFmpegFunctions::map_codec_ids()
{
    codec_ids[0] = AV_CODEC_ID_NONE;
    // Starts at 1 because AV_CODEC_ID_NONE has no descriptor and would fail the VERIFY.
    for (size_t index = 1; index < codec_count; ++index) {
        // The leading :: calls the linked library; the lookup by name below goes through this
        // table.
        auto const* linked_descriptor = ::avcodec_descriptor_get(linked_codec_ids[index]);
        VERIFY(linked_descriptor);
        auto const* descriptor = avcodec_descriptor_get_by_name(linked_descriptor->name);
        codec_ids[index] = descriptor ? static_cast<u32>(descriptor->id) : static_cast<u32>(AV_CODEC_ID_NONE);
    }
}

AVCodecID FFmpegFunctions::codec_id(CodecID codec) const
{
    auto const index = static_cast<size_t>(codec);
    if (index >= codec_count)
        return AV_CODEC_ID_NONE;
    return static_cast<AVCodecID>(codec_ids[index]);
}

}
