/*
 * Turns a parsed codec description into the profile a GPU is asked to decode, and such a profile
 * into the chained Vulkan records of a capability query. vulkan_video_profile_for hands the
 * stream's parameters to one helper per codec; a helper falls back to a default 8-bit profile when
 * there are no parameters, and returns empty when they name something outside the supported set. A
 * non-empty description can then go to the VulkanVideoProfileQuery constructor, which picks the
 * union members by operation and links the records. An empty result has to be dealt with before
 * that step, because the constructor asserts on operations it does not know.
 */
#include <AK/Assertions.h>
#include <LibMediaCodecs/Codecs/H264ProfileClass.h>
#include <LibMediaCodecs/Codecs/H265ProfileClass.h>
#include <LibMediaCodecs/Vulkan/VulkanVideoProfile.h>

namespace Media {

// The stream's depth for luma and chroma alike; depths below 9 are what a
// parser reports when the stream names none.
static Optional<VulkanVideoProfileDescription> with_bit_depth(VulkanVideoProfileDescription description, u8 bit_depth)
{
    // Depths of 8 and below keep the depth the caller put in, which is 8 bits for both callers. So
    // 0 and 8 give an 8-bit description, 10 gives a 10-bit one, and 9 or 12 gives none.
    if (bit_depth == 10)
        description.bit_depth = VK_VIDEO_COMPONENT_BIT_DEPTH_10_BIT_KHR;
    else if (bit_depth >= 9)
        return {};
    return description;
}

static Optional<VulkanVideoProfileDescription> vp9_profile(Optional<CodecParameters> const& parameters)
{
    if (!parameters.has_value())
        return VulkanVideoProfileDescription{VK_VIDEO_CODEC_OPERATION_DECODE_VP9_BIT_KHR, STD_VIDEO_VP9_PROFILE_0, VK_VIDEO_COMPONENT_BIT_DEPTH_8_BIT_KHR};
    auto const& vp9 = parameters->vp9();
    // Profiles 1 and 3 carry 4:2:2 and 4:4:4 chroma, which the GPU path
    // does not output.
    if (vp9.profile != 0 && vp9.profile != 2)
        return {};
    // The stream's profile number passes through unchanged, since 0 and 2 are also the values of
    // the matching StdVideoVP9Profile constants. The depth is judged on its own: profile 2 at 10
    // bits is accepted, profile 2 at 12 bits is not.
    return with_bit_depth({VK_VIDEO_CODEC_OPERATION_DECODE_VP9_BIT_KHR, vp9.profile, VK_VIDEO_COMPONENT_BIT_DEPTH_8_BIT_KHR}, vp9.bit_depth);
}

static Optional<VulkanVideoProfileDescription> av1_profile(Optional<CodecParameters> const& parameters)
{
    VulkanVideoProfileDescription main{VK_VIDEO_CODEC_OPERATION_DECODE_AV1_BIT_KHR, STD_VIDEO_AV1_PROFILE_MAIN, VK_VIDEO_COMPONENT_BIT_DEPTH_8_BIT_KHR};
    if (!parameters.has_value())
        return main;
    auto const& av1 = parameters->av1();
    // AV1's Main profile spans 8 and 10 bits, so the profile number cannot settle the depth and
    // bit_depth decides it below.
    if (av1.seq_profile != STD_VIDEO_AV1_PROFILE_MAIN)
        return {};
    return with_bit_depth(main, av1.bit_depth);
}

// The GPU path decodes the Baseline, Main and High families alone.
static Optional<StdVideoH264ProfileIdc> h264_std_profile(H264Parameters const& h264)
{
    auto const profile_class = h264_profile_class(h264);
    if (!profile_class.has_value())
        return {};
    switch (*profile_class) {
    case H264ProfileClass::Baseline:
        return STD_VIDEO_H264_PROFILE_IDC_BASELINE;
    case H264ProfileClass::Main:
        return STD_VIDEO_H264_PROFILE_IDC_MAIN;
    case H264ProfileClass::High:
        return STD_VIDEO_H264_PROFILE_IDC_HIGH;
    // Classes without a case above count as unsupported, so a newly added one stays off the GPU
    // until it is mapped here.
    default:
        return {};
    }
}

static Optional<VulkanVideoProfileDescription> h264_profile(Optional<CodecParameters> const& parameters)
{
    // No H.264 bit depth is consulted in this function: the description stays at 8 bits and only
    // std_profile is replaced by what the stream names.
    VulkanVideoProfileDescription description{VK_VIDEO_CODEC_OPERATION_DECODE_H264_BIT_KHR, STD_VIDEO_H264_PROFILE_IDC_HIGH, VK_VIDEO_COMPONENT_BIT_DEPTH_8_BIT_KHR};
    if (!parameters.has_value())
        return description;
    auto std_profile = h264_std_profile(parameters->h264());
    if (!std_profile.has_value())
        return {};
    description.std_profile = *std_profile;
    return description;
}

static Optional<VulkanVideoProfileDescription> h265_profile(Optional<CodecParameters> const& parameters)
{
    VulkanVideoProfileDescription description{VK_VIDEO_CODEC_OPERATION_DECODE_H265_BIT_KHR, STD_VIDEO_H265_PROFILE_IDC_MAIN, VK_VIDEO_COMPONENT_BIT_DEPTH_8_BIT_KHR};
    if (!parameters.has_value())
        return description;
    // Decoded frames are 4:2:0 at 8 or 10 bits: Main and Main 10 alone.
    auto const profile_class = h265_profile_class(parameters->h265());
    // Here the depth follows from the profile class, not from a parsed depth. Main keeps both
    // defaults, while Main 10 must replace std_profile and bit_depth together, or the query would
    // pair one profile with the other's depth.
    if (profile_class == H265ProfileClass::Main)
        return description;
    if (profile_class != H265ProfileClass::Main10)
        return {};
    description.std_profile = STD_VIDEO_H265_PROFILE_IDC_MAIN_10;
    description.bit_depth = VK_VIDEO_COMPONENT_BIT_DEPTH_10_BIT_KHR;
    return description;
}

Optional<VulkanVideoProfileDescription> vulkan_video_profile_for(ParsedCodec const& codec)
{
    switch (codec.codec()) {
    case CodecID::VP9:
        return vp9_profile(codec.parameters());
    case CodecID::H264:
        return h264_profile(codec.parameters());
    case CodecID::H265:
        return h265_profile(codec.parameters());
    case CodecID::AV1:
        return av1_profile(codec.parameters());
    default:
        return {};
    }
}

VulkanVideoProfileQuery::VulkanVideoProfileQuery(VulkanVideoProfileDescription const& description)
{
    // std_profile is a bare number until the cast in the chosen branch gives it a codec's type, so
    // it must belong to the same codec as the operation. Each branch sets the same member in both
    // unions, which keeps the profile and capability records of one codec together.
    switch (description.operation) {
    case VK_VIDEO_CODEC_OPERATION_DECODE_H264_BIT_KHR:
        m_codec_profile.h264.sType = VK_STRUCTURE_TYPE_VIDEO_DECODE_H264_PROFILE_INFO_KHR;
        m_codec_profile.h264.stdProfileIdc = static_cast<StdVideoH264ProfileIdc>(description.std_profile);
        // The picture layout is part of the profile, so the device answers for progressive
        // pictures and not for interlaced ones.
        m_codec_profile.h264.pictureLayout = VK_VIDEO_DECODE_H264_PICTURE_LAYOUT_PROGRESSIVE_KHR;
        m_codec_capabilities.h264.sType = VK_STRUCTURE_TYPE_VIDEO_DECODE_H264_CAPABILITIES_KHR;
        break;
    case VK_VIDEO_CODEC_OPERATION_DECODE_H265_BIT_KHR:
        m_codec_profile.h265.sType = VK_STRUCTURE_TYPE_VIDEO_DECODE_H265_PROFILE_INFO_KHR;
        m_codec_profile.h265.stdProfileIdc = static_cast<StdVideoH265ProfileIdc>(description.std_profile);
        m_codec_capabilities.h265.sType = VK_STRUCTURE_TYPE_VIDEO_DECODE_H265_CAPABILITIES_KHR;
        break;
    default:
        // Older headers have these two operations only as constants of the
        // compatibility header, which a case label cannot name portably.
        if (description.operation == VK_VIDEO_CODEC_OPERATION_DECODE_VP9_BIT_KHR) {
            m_codec_profile.vp9.sType = VK_STRUCTURE_TYPE_VIDEO_DECODE_VP9_PROFILE_INFO_KHR;
            m_codec_profile.vp9.stdProfile = static_cast<StdVideoVP9Profile>(description.std_profile);
            m_codec_capabilities.vp9.sType = VK_STRUCTURE_TYPE_VIDEO_DECODE_VP9_CAPABILITIES_KHR;
            break;
        }
        // VP9 has already left the switch through the break above, so only AV1 may arrive here. A
        // default-constructed description, whose operation is NONE, stops at this assertion.
        VERIFY(description.operation == VK_VIDEO_CODEC_OPERATION_DECODE_AV1_BIT_KHR);
        m_codec_profile.av1.sType = VK_STRUCTURE_TYPE_VIDEO_DECODE_AV1_PROFILE_INFO_KHR;
        m_codec_profile.av1.stdProfile = static_cast<StdVideoAV1Profile>(description.std_profile);
        // This too is part of the profile: the capabilities that come back are those for decoding
        // without film grain.
        m_codec_profile.av1.filmGrainSupport = VK_FALSE;
        m_codec_capabilities.av1.sType = VK_STRUCTURE_TYPE_VIDEO_DECODE_AV1_CAPABILITIES_KHR;
        break;
    }

    m_profile.sType = VK_STRUCTURE_TYPE_VIDEO_PROFILE_INFO_KHR;
    // A union shares its address with its members, so this one assignment chains whichever codec
    // record was filled above. Vulkan tells the records apart by sType, which is why each branch
    // sets it.
    m_profile.pNext = &m_codec_profile;
    m_profile.videoCodecOperation = description.operation;
    m_profile.chromaSubsampling = VK_VIDEO_CHROMA_SUBSAMPLING_420_BIT_KHR;
    m_profile.lumaBitDepth = description.bit_depth;
    m_profile.chromaBitDepth = description.bit_depth;

    m_decode_capabilities.sType = VK_STRUCTURE_TYPE_VIDEO_DECODE_CAPABILITIES_KHR;
    // The device writes its answer into this chain, general record first, then decode, then codec.
    // Every sType and pNext therefore has to be in place before capabilities() is handed to a
    // query.
    m_decode_capabilities.pNext = &m_codec_capabilities;
    m_capabilities.sType = VK_STRUCTURE_TYPE_VIDEO_CAPABILITIES_KHR;
    m_capabilities.pNext = &m_decode_capabilities;
}

}
