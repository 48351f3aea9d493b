#pragma once

#include <AK/Types.h>

namespace AK {

// Spreads the bits of a 32-bit key so that neighbouring keys land in distant
// buckets of a power-of-two table.
constexpr u32 u32_hash(u32 key)
{
    key += ~(key << 15);
    key ^= (key >> 10);
    key += (key << 3);
    key ^= (key >> 6);
    key += ~(key << 11);
    key ^= (key >> 16);
    return key;
}

// The 64-bit finaliser mix; the table uses its low 32 bits.
constexpr u32 u64_hash(u64 key)
{
    key ^= key >> 33;
    key *= 0xff51afd7ed558ccdULL;
    key ^= key >> 33;
    key *= 0xc4ceb9fe1a85ec53ULL;
    key ^= key >> 33;
    return static_cast<u32>(key);
}

inline u32 ptr_hash(void const* pointer)
{
    return u64_hash(reinterpret_cast<FlatPtr>(pointer));
}

}

using AK::ptr_hash;
using AK::u32_hash;
using AK::u64_hash;
