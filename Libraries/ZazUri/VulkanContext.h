#pragma once

#include <AK/ByteBuffer.h>
#include <AK/ErrorOr.h>
#include <AK/Optional.h>
#include <AK/Span.h>
#include <vulkan/vulkan.h>

namespace Gfx {

// How the caller names a GPU; the preferred identity is compared with it
// byte for byte.
using GPUIdentityReader = ByteBuffer (*)(VkPhysicalDevice);

// The GPU to work on: the first whose identity equals the preferred one;
// otherwise (with a warning when a preference was given) the last discrete
// GPU, or the first device when there is none.
ErrorOr<VkPhysicalDevice> pick_physical_device(VkInstance, Optional<ReadonlyBytes> preferred_identity, GPUIdentityReader);

}
