#pragma once

#include <AK/Optional.h>
#include <AK/String.h>
#include <AK/Types.h>

namespace Quarrow {

// What a GPU offers for decoding one codec at 8 bits with 4:2:0 chroma.
struct CodecDecodeSupport {
    bool supported{false};
    bool dpb_and_output_coincide{false};
    bool dpb_and_output_distinct{false};
    bool dpb_supports_drm_format_modifiers{false};
};

// The GPU the probe reports on, as Vulkan describes it. Values are the
// driver's own, not decoded.
struct GPUDescription {
    u32 vendor_id{0};
    u32 device_id{0};
    String device_name;
    // Zero and empty below Vulkan 1.2, where drivers do not report them.
    u32 driver_id{0};
    String driver_name;
    String driver_info;
    u32 driver_version{0};
    u32 api_version{0};
    // The text the video decoding service accepts as its "gpu-device".
    String device_identity;
    bool supports_ycbcr_sampling{false};

    // Present when the video decoding service could not decode on this GPU.
    Optional<String> cannot_decode_video_because;
    bool supports_video_maintenance2{false};
    CodecDecodeSupport h264;
    CodecDecodeSupport h265;
    CodecDecodeSupport vp9;
    CodecDecodeSupport av1;
};

}
