/*
 * Supplies equality and hashing for key types, chosen at compile time by specialization. Equality
 * comes from operator== in the shared base, and each specialization adds a hash that must agree
 * with it.
 */
#pragma once

#include <AK/HashFunctions.h>
#include <AK/StringHash.h>
#include <AK/StringView.h>
#include <AK/Types.h>
#include <type_traits>

namespace AK {

// How a hash table hashes and compares its keys.
template<typename T>
struct GenericTraits {
    static constexpr bool equals(T const& a, T const& b) { return a == b; }
};

// Has no hash, so a type without a specialization can be compared but not hashed here.
template<typename T>
struct Traits : GenericTraits<T> {
};

template<typename T>
requires(std::is_integral_v<T> || std::is_enum_v<T>) struct Traits<T> : GenericTraits<T> {
    static constexpr u32 hash(T value)
    {
        if constexpr (sizeof(T) <= sizeof(u32))
            return u32_hash(static_cast<u32>(value));
        else
            return u64_hash(static_cast<u64>(value));
    }
};

// Keys are addresses: equal objects in two places count as different.
template<typename T>
struct Traits<T*> : GenericTraits<T*> {
    static u32 hash(T const* pointer) { return ptr_hash(pointer); }
};

template<>
struct Traits<StringView> : GenericTraits<StringView> {
    static u32 hash(StringView view) { return string_hash(view.characters_without_null_termination(), view.length()); }
};

}

using AK::GenericTraits;
using AK::Traits;
