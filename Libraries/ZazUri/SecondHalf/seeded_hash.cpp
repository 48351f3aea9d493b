/*
 * Draws 64-bit hash seeds from getrandom, or mixes clock and counter when the kernel gives no full
 * seed.
 */
#include <ZazUri/SecondHalf/seeded_hash.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <sys/random.h>

namespace gfx {

std::uint64_t random_hash_seed()
{
    std::uint64_t seed = 0;
    ssize_t got = 0;
    do
        got = getrandom(&seed, sizeof seed, 0);
    while (got < 0 && errno == EINTR);
    if (got == sizeof seed)
        return seed;
    // Two fallback draws at the same clock reading still mix different counter values.
    static std::atomic<std::uint64_t> s_fallback_count{0};
    auto const now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return fold_multiply(now ^ hash_multiplier_b, s_fallback_count.fetch_add(1, std::memory_order_relaxed) ^ hash_multiplier_a);
}

}
