/*
 * Lets sixteen threads ask for the same Singleton at once and checks that one object is built and
 * that every thread gets its address. The slow constructor widens the window in which the others
 * find the creation under way.
 */
#include <AK/Singleton.h>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

std::atomic<int> s_constructions;

struct Registry {
    Registry()
    {
        ++s_constructions;
        // Keep the word at "being created" long enough for others to see it.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
};

Singleton<Registry> s_registry;

}

TEST(Singleton, RacingThreadsGetOneObject)
{
    constexpr int thread_count = 16;
    std::atomic<int> ready{0};
    std::vector<Registry*> seen(thread_count);
    std::vector<std::thread> threads;
    for (int i = 0; i < thread_count; ++i) {
        threads.emplace_back([&, i] {
            ++ready;
            // Spinning holds all threads back until the last has started, so that the calls to
            // ptr() collide.
            while (ready < thread_count) { }
            // Each thread writes only its own element, so the vector needs no lock, and it is read
            // after the joins.
            seen[i] = s_registry.ptr();
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(s_constructions, 1);
    EXPECT_TRUE(s_registry.is_initialized());
    for (auto* registry : seen)
        EXPECT_EQ(registry, seen[0]);
}
