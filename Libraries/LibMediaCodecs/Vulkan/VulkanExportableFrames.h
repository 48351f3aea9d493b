#pragma once

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <AK/ErrorOr.h>
#include <LibMediaCodecs/DecoderError.h>
#include <LibMediaCodecs/Vulkan/VulkanCompat.h>

namespace Media {

// The copies are written by the copy and sampled by the client.
constexpr VkImageUsageFlags exportable_copy_usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;

// The usage that FFmpeg's decode output images get so that decoded frames
// can reach the client, from the usage FFmpeg proposed. Storage use is
// dropped: nothing writes decoded images from a shader, and asking for it
// would rule out layouts that offer everything else. Frames that are copied
// for export must not be FFmpeg's reference images: the copy changes the
// layout of the image it reads, which FFmpeg still predicts later frames
// from.
ErrorOr<VkImageUsageFlags, DecoderError> usage_of_exportable_decode_images(AVPixelFormat software_format, VkImageUsageFlags proposed, bool direct_export);

}
