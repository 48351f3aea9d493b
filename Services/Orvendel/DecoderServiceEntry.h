#pragma once

#include <AK/ByteBuffer.h>
#include <AK/ErrorOr.h>
#include <AK/Optional.h>
#include <AK/StringView.h>
#include <LibMain/Main.h>

namespace Orvendel {

// Starts the video decoding service and serves its one client until either
// of its connections ends; the value is the exit status.
ErrorOr<int> decoder_service_entry(MainArguments);

// The identity that "gpu-device" names: 1 to 64 bytes written in hexadecimal.
Optional<ByteBuffer> parse_gpu_device_identity(StringView);

}
