#pragma once

#include <AK/Span.h>
#include <AK/StringView.h>
#include <LibMediaCodecs/Vulkan/VulkanCompat.h>
#include <LibMediaCodecs/Vulkan/VulkanVideoProfile.h>
#include <Services/Quarrow/GPUDescription.h>

namespace Quarrow {

// The two video queries, as the instance hands them out; either may be
// missing.
struct VideoQueryEntryPoints {
    PFN_vkGetPhysicalDeviceVideoCapabilitiesKHR get_capabilities{nullptr};
    PFN_vkGetPhysicalDeviceVideoFormatPropertiesKHR get_format_properties{nullptr};
};

// Each codec is asked about the profile that most of its streams use.
struct CodecQuery {
    CodecDecodeSupport GPUDescription::*field;
    StringView extension;
    Media::VulkanVideoProfileDescription profile;
};

// The codecs the report describes, in its order.
Span<CodecQuery const> probed_codecs();

// What the device offers for one codec; all false unless the device lists
// the codec's extension, both queries exist and the device reports
// capabilities for the profile.
CodecDecodeSupport query_codec_decode_support(VkPhysicalDevice, Span<VkExtensionProperties const> extensions, VideoQueryEntryPoints, CodecQuery const&);

}
