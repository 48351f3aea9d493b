#pragma once

#include <AK/Types.h>

namespace AK {

// One-at-a-time over the bytes, each sign-extended to 32 bits first, so that
// every string type of the library hashes equal text equally. Empty text
// hashes to 0.
constexpr u32 string_hash(char const* characters, size_t length)
{
    u32 hash = 0;
    for (size_t i = 0; i < length; ++i) {
        hash += static_cast<u32>(static_cast<i32>(static_cast<signed char>(characters[i])));
        hash += hash << 10;
        hash ^= hash >> 6;
    }
    hash += hash << 3;
    hash ^= hash >> 11;
    hash += hash << 15;
    return hash;
}

}

using AK::string_hash;
