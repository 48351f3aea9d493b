#include "../ZazUri/MallocBackedAllocator.h"
#include <LibWebRTC/Runtime/AsyncMutex.h>
#include <LibWebRTC/Runtime/Runtime.h>
#include <asio/use_future.hpp>
#include <future>
#include <gtest/gtest.h>

// Completions whose executor tracks no work (a future's) keep that executor
// by value.
TEST(RuntimeLifetime, AsyncMutexHandsItsGuardToAFutureAtOnceAndAfterWaiting)
{
    webrtc::AsyncMutex<int> mutex{7};
    auto first = mutex.lock(asio::use_future);
    auto guard = first.get();
    EXPECT_EQ(*guard, 7);
    auto second = mutex.lock(asio::use_future);
    EXPECT_EQ(second.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    guard.unlock();
    EXPECT_EQ(*second.get(), 7);
}
