#include "../ZazUri/MallocBackedAllocator.h"
#include <LibWebRTC/Runtime/AsyncMutex.h>
#include <LibWebRTC/Runtime/OneShot.h>
#include <LibWebRTC/Runtime/Runtime.h>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/use_future.hpp>
#include <future>
#include <gtest/gtest.h>

using webrtc::Runtime;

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

// A task that a runtime leaves waiting when it goes away must not touch that
// runtime's memory once its wait ends later, nor the runtimes made after it.
TEST(RuntimeLifetime, WaitersLeftByAGoneRuntimeTouchNoOtherRuntime)
{
    ak::Vector<webrtc::OneShotSender<int>> senders;
    for (int round = 0; round < 4; ++round) {
        auto runtime = Runtime::try_create(2).release_value();
        for (auto& sender : senders)
            (void)std::move(sender).send(round);
        senders.clear();
        auto [main_sender, main_receiver] = webrtc::make_one_shot<int>();
        auto [worker_sender, worker_receiver] = webrtc::make_one_shot<int>();
        auto [started_sender, started] = webrtc::make_one_shot<bool>();
        runtime->spawn([](webrtc::OneShotReceiver<int> receiver, webrtc::OneShotSender<bool> started) -> asio::awaitable<void> {
            started.send(true);
            co_await receiver.receive();
        }(std::move(worker_receiver), std::move(started_sender)));
        runtime->block_on([&]() -> asio::awaitable<void> {
            auto executor = co_await asio::this_coro::executor;
            asio::co_spawn(
                executor, [](webrtc::OneShotReceiver<int> receiver) -> asio::awaitable<void> {
                    co_await receiver.receive();
                }(std::move(main_receiver)),
                asio::detached);
            co_await started.receive();
            co_await asio::post(executor, asio::use_awaitable);
        }());
        // The worker's task may still be on its way into the wait; either way
        // the runtime must stay sound.
        EXPECT_EQ(runtime->block_on([]() -> asio::awaitable<int> { co_return 5; }()), 5);
        runtime.reset();
        senders.push_back(std::move(main_sender));
        senders.push_back(std::move(worker_sender));
    }
}
