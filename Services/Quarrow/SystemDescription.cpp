// JsonValue's bool constructor needs the array type complete.
#include <AK/JsonArray.h>
#include <Services/Quarrow/SystemDescription.h>

namespace Quarrow {

// Writes all four flags even for an unsupported codec, so a reader finds false instead of a
// missing key.
static JsonObject codec_to_json(CodecDecodeSupport const& codec)
{
    JsonObject object;
    object.set("supported"sv, codec.supported);
    object.set("dpb_and_output_coincide"sv, codec.dpb_and_output_coincide);
    object.set("dpb_and_output_distinct"sv, codec.dpb_and_output_distinct);
    object.set("dpb_supports_drm_format_modifiers"sv, codec.dpb_supports_drm_format_modifiers);
    return object;
}

// The order of the set calls is the order in the report, so moving one changes text that readers
// may compare.
static JsonObject gpu_to_json(GPUDescription const& gpu)
{
    JsonObject object;
    // Widened to i64 so that the whole u32 range stays positive: 0x80000000 is written as
    // 2147483648.
    object.set("vendor_id"sv, static_cast<i64>(gpu.vendor_id));
    object.set("device_id"sv, static_cast<i64>(gpu.device_id));
    object.set("device_name"sv, gpu.device_name);
    object.set("driver_id"sv, static_cast<i64>(gpu.driver_id));
    object.set("driver_name"sv, gpu.driver_name);
    object.set("driver_info"sv, gpu.driver_info);
    object.set("driver_version"sv, static_cast<i64>(gpu.driver_version));
    object.set("api_version"sv, static_cast<i64>(gpu.api_version));
    object.set("device_identity"sv, gpu.device_identity);
    object.set("supports_ycbcr_sampling"sv, gpu.supports_ycbcr_sampling);
    // The only optional key here. When it is present, the video fields below are still written,
    // with their default of false, because describe_video_decoding returned before filling them.
    if (gpu.cannot_decode_video_because.has_value())
        object.set("cannot_decode_video_because"sv, *gpu.cannot_decode_video_because);
    object.set("supports_video_maintenance2"sv, gpu.supports_video_maintenance2);
    object.set("h264"sv, codec_to_json(gpu.h264));
    object.set("h265"sv, codec_to_json(gpu.h265));
    object.set("vp9"sv, codec_to_json(gpu.vp9));
    object.set("av1"sv, codec_to_json(gpu.av1));
    return object;
}

// Versions stay packed in one number: 60.3.100 is 60 * 65536 + 3 * 256 + 100, written as 3933028.
static JsonObject ffmpeg_to_json(FFmpegDescription const& ffmpeg)
{
    JsonObject object;
    object.set("avcodec_version"sv, static_cast<i64>(ffmpeg.avcodec_version));
    object.set("avutil_version"sv, static_cast<i64>(ffmpeg.avutil_version));
    object.set("shares_bundled_struct_layouts"sv, ffmpeg.shares_bundled_struct_layouts);
    return object;
}

// An absent GPU or system FFmpeg leaves its key out altogether instead of giving null, so readers
// must test for the key. The bundled FFmpeg is written in every report.
JsonObject report_to_json(SystemDescription const& description)
{
    JsonObject report;
    if (description.gpu.has_value())
        report.set("gpu"sv, gpu_to_json(*description.gpu));
    report.set("bundled_ffmpeg"sv, ffmpeg_to_json(description.bundled_ffmpeg));
    if (description.system_ffmpeg.has_value())
        report.set("system_ffmpeg"sv, ffmpeg_to_json(*description.system_ffmpeg));
    return report;
}

}
