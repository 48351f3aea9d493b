#pragma once

#include <LibMediaCodecs/Vulkan/VulkanCompat.h>
#include <Services/Quarrow/GPUDescription.h>

namespace Quarrow {

// Whether the video decoding service could decode on this GPU, and, when it
// could, what the GPU offers for each codec. Every negative answer of the
// driver becomes a false field or the reason text; nothing here fails.
void describe_video_decoding(VkInstance, VkPhysicalDevice, GPUDescription&);

}
