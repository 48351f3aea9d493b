/*
 * Gives the fixed-width integer types short names and lifts them, together with FlatPtr and Empty,
 * into the global namespace, so that code outside AK can use them unqualified.
 */
#pragma once

#include <cstddef>
#include <cstdint>

namespace AK {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using i8 = std::int8_t;
using i16 = std::int16_t;
using i32 = std::int32_t;
using i64 = std::int64_t;
using FlatPtr = std::uintptr_t;
using std::nullptr_t;
using std::size_t;

// Marker for the empty alternative of a variant (ErrorOr<void>, for one).
struct Empty {
    // There are no members to compare, so two Empty values compare equal.
    constexpr bool operator==(Empty const&) const = default;
};

}

using AK::Empty;
using AK::FlatPtr;
using AK::i16;
using AK::i32;
using AK::i64;
using AK::i8;
using AK::u16;
using AK::u32;
using AK::u64;
using AK::u8;
