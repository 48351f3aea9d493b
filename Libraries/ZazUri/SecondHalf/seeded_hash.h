#pragma once

// Hashing for tables whose keys may come from elsewhere (a page's texts, a
// catalog blob from another party): every table draws a seed at random, so
// that nobody can choose keys that pile up in one place of it.

#include <cstdint>

namespace gfx {

inline constexpr std::uint64_t hash_multiplier_a = 0xa0761d6478bd642full;
inline constexpr std::uint64_t hash_multiplier_b = 0xe7037ed1a0b428dbull;

// The two halves of the 128-bit product, folded together.
inline std::uint64_t fold_multiply(std::uint64_t a, std::uint64_t b)
{
    auto const product = static_cast<unsigned __int128>(a) * b;
    return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

// From the kernel's random source; without it, still different from run to
// run and from table to table.
std::uint64_t random_hash_seed();

// A 64-bit key mixed with its table's seed, in every bit of the result.
struct SeededIntegerHash {
    std::uint64_t seed{0};
    std::uint64_t operator()(std::uint64_t key) const { return fold_multiply(key ^ seed, hash_multiplier_a); }
};

}
