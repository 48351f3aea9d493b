#pragma once

#include <AK/Optional.h>
#include <AK/Platform.h>
#include <AK/Types.h>
#include <LibMediaCodecs/CodecParameters.h>
#include <LibMediaCodecs/Vulkan/VulkanCompat.h>

namespace Media {

// What the GPU is asked to decode for a stream: the codec operation, the
// codec's own profile number and the depth of luma and chroma alike. Decoded
// frames are always 4:2:0.
struct VulkanVideoProfileDescription {
    VkVideoCodecOperationFlagBitsKHR operation{VK_VIDEO_CODEC_OPERATION_NONE_KHR};
    // A StdVideoVP9Profile, StdVideoH264ProfileIdc, StdVideoH265ProfileIdc
    // or StdVideoAV1Profile value, by the operation.
    u32 std_profile{0};
    VkVideoComponentBitDepthFlagBitsKHR bit_depth{VK_VIDEO_COMPONENT_BIT_DEPTH_8_BIT_KHR};

    bool operator==(VulkanVideoProfileDescription const&) const = default;
};

// Empty for codecs and profiles the GPU path never decodes. A stream
// described without parameters gets its codec's most common profile.
Optional<VulkanVideoProfileDescription> vulkan_video_profile_for(ParsedCodec const&);

// The Vulkan records that ask a device about one profile: the profile with
// its codec record, and the capabilities with the decode and codec records
// chained. The chains point into the object, so it stays in place.
class VulkanVideoProfileQuery {
    AK_MAKE_NONCOPYABLE(VulkanVideoProfileQuery);
    AK_MAKE_NONMOVABLE(VulkanVideoProfileQuery);

public:
    explicit VulkanVideoProfileQuery(VulkanVideoProfileDescription const&);

    VkVideoProfileInfoKHR const* profile() const { return &m_profile; }
    VkVideoCapabilitiesKHR* capabilities() { return &m_capabilities; }
    VkVideoDecodeCapabilitiesKHR const& decode_capabilities() const { return m_decode_capabilities; }

private:
    VkVideoProfileInfoKHR m_profile{};
    union {
        VkVideoDecodeVP9ProfileInfoKHR vp9;
        VkVideoDecodeH264ProfileInfoKHR h264;
        VkVideoDecodeH265ProfileInfoKHR h265;
        VkVideoDecodeAV1ProfileInfoKHR av1;
    } m_codec_profile{};

    VkVideoCapabilitiesKHR m_capabilities{};
    VkVideoDecodeCapabilitiesKHR m_decode_capabilities{};
    union {
        VkVideoDecodeVP9CapabilitiesKHR vp9;
        VkVideoDecodeH264CapabilitiesKHR h264;
        VkVideoDecodeH265CapabilitiesKHR h265;
        VkVideoDecodeAV1CapabilitiesKHR av1;
    } m_codec_capabilities{};
};

}
