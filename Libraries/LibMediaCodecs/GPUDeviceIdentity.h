#pragma once

#include <AK/ByteBuffer.h>
#include <AK/Optional.h>
#include <AK/Span.h>
#include <AK/String.h>
#include <AK/StringView.h>

namespace Media {

// A GPU travels between processes as its identity (the Vulkan device UUID
// followed by the driver UUID) written as lowercase hexadecimal digits.

// Two digits per byte, either letter case; nothing for text that is not
// hexadecimal or that gives no byte or more than 64 bytes.
Optional<ByteBuffer> parse_gpu_device_identity(StringView);

// Two lowercase digits per byte, no separators.
String gpu_device_identity_text(ReadonlyBytes);

}
