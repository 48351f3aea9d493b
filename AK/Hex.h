#pragma once

#include <AK/ByteBuffer.h>
#include <AK/ErrorOr.h>
#include <AK/StringView.h>

namespace AK {

// Turns pairs of hexadecimal digits (either case), high nibble first, into
// bytes.
ErrorOr<ByteBuffer> decode_hex(StringView);

}

using AK::decode_hex;
