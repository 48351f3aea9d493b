#pragma once

#include <AK/Optional.h>
#include <AK/Span.h>
#include <Services/Quarrow/GPUDescription.h>

namespace Quarrow {

// Describes the GPU named by the preferred identity, or the one Vulkan
// would pick otherwise. Nothing when the machine has no Vulkan driver or no
// device; that is an answer, not an error.
Optional<GPUDescription> describe_gpu(Optional<ReadonlyBytes> preferred_identity);

}
