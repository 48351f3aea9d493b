/*
 * Tests a registry where threads or callbacks wait on the address of a value until notified. A
 * wait first compares the value with the expected one and queues only if they match; it then ends
 * by notification, timeout or cancellation. Blocking waits run on their own threads, and the tests
 * poll until a waiter is queued before acting on it. Callback waits run on the test's own thread,
 * so their calls can be checked directly after the call that causes them.
 */
#include <AK/SecondHalf/WaiterRegistry.h>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using ak::AsyncWaiter;
using ak::Waiter;
using ak::WaiterRegistry;
using ak::WaitResult;
using ak::WaitTimeout;
using ak::WaitWidth;

// Makes the order of events certain: a notify sent before the waiter is queued wakes nobody, and
// the waiter would then block for good. This loop itself ends only if the waiter does get queued.
static void wait_until_queued(Waiter const& waiter)
{
    while (!WaiterRegistry::is_waiting(waiter))
        std::this_thread::yield();
}

TEST(WaiterRegistry, ADifferentValueReturnsAtOnceAndQueuesNothing)
{
    std::uint32_t value = 5;
    auto waiter = Waiter::create();
    EXPECT_EQ(WaiterRegistry::wait(WaitWidth::Bits32, &value, 6, WaitTimeout::none(), waiter), WaitResult::ValueDiffered);
    EXPECT_FALSE(WaiterRegistry::is_waiting(*waiter));

    // The low 32 bits of this value are zero, so comparing only those with 0 would match and
    // block. The difference shows only across all 64 bits.
    std::uint64_t wide = 1ULL << 40;
    EXPECT_EQ(WaiterRegistry::wait(WaitWidth::Bits64, &wide, 0, WaitTimeout::none(), waiter), WaitResult::ValueDiffered);
    // Nothing was queued by either wait, so even a request for ten wakes none.
    EXPECT_EQ(WaiterRegistry::notify(&value, 10), 0u);
}

TEST(WaiterRegistry, ZeroTimeoutTimesOutAndLeavesNoEntry)
{
    std::uint32_t value = 0;
    auto waiter = Waiter::create();
    // The value matches, so the wait gets past the comparison, and the timeout of zero is what
    // ends it.
    EXPECT_EQ(WaiterRegistry::wait(WaitWidth::Bits32, &value, 0, WaitTimeout{0, 0}, waiter), WaitResult::TimedOut);
    EXPECT_FALSE(WaiterRegistry::is_waiting(*waiter));
    EXPECT_EQ(WaiterRegistry::wait(WaitWidth::Bits32, &value, 0, WaitTimeout{0, 20'000'000}, waiter), WaitResult::TimedOut);
    // A deadline beyond the clock's range means no deadline; notify ends it.
    std::thread notifier{[&] {
        wait_until_queued(*waiter);
        WaiterRegistry::notify(&value, 1);
    }};
    EXPECT_EQ(WaiterRegistry::wait(WaitWidth::Bits32, &value, 0, WaitTimeout{UINT64_MAX, 0}, waiter), WaitResult::Notified);
    notifier.join();
}

TEST(WaiterRegistry, NotifyWakesTheEarliestWaitersAndKeepsTheOthersInOrder)
{
    std::uint32_t value = 0;
    std::vector<std::shared_ptr<Waiter>> waiters{Waiter::create(), Waiter::create(), Waiter::create()};
    std::vector<std::thread> threads;
    // Filled with a result that a blocking wait is not expected to give, so a thread that never
    // stored its own would be noticed.
    std::vector<WaitResult> results(3, WaitResult::CallbackQueued);
    std::atomic<int> finished{-1};
    for (int i = 0; i < 3; ++i) {
        // i is captured by value because the loop changes it while the thread runs.
        threads.emplace_back([&, i] {
            results[i] = WaiterRegistry::wait(WaitWidth::Bits32, &value, 0, WaitTimeout::none(), waiters[i]);
            finished = i;
        });
        // Queue them one after another, so their order is known.
        wait_until_queued(*waiters[i]);
    }

    for (int woken = 0; woken < 3; ++woken) {
        EXPECT_EQ(WaiterRegistry::notify(&value, 1), 1u);
        // Joining before the next notify means that finished can only hold the number of the
        // thread just woken.
        threads[woken].join();
        EXPECT_EQ(results[woken], WaitResult::Notified);
        EXPECT_EQ(finished.load(), woken);
        for (int later = woken + 1; later < 3; ++later)
            EXPECT_TRUE(WaiterRegistry::is_waiting(*waiters[later]));
    }
    EXPECT_EQ(WaiterRegistry::notify(&value, 1), 0u);
}

TEST(WaiterRegistry, ACancelledWaiterLeavesAndIsNotCounted)
{
    std::uint32_t value = 0;
    auto cancelled = Waiter::create();
    auto kept = Waiter::create();
    WaitResult cancelled_result{};
    WaitResult kept_result{};
    std::thread first{[&] { cancelled_result = WaiterRegistry::wait(WaitWidth::Bits32, &value, 0, WaitTimeout::none(), cancelled); }};
    // The waiter to be cancelled is queued first. If it kept its place, the notify for one below
    // would be spent on it and the second thread would stay blocked.
    wait_until_queued(*cancelled);
    std::thread second{[&] { kept_result = WaiterRegistry::wait(WaitWidth::Bits32, &value, 0, WaitTimeout::none(), kept); }};
    wait_until_queued(*kept);

    cancelled->cancel();
    first.join();
    EXPECT_EQ(cancelled_result, WaitResult::Cancelled);
    EXPECT_FALSE(WaiterRegistry::is_waiting(*cancelled));

    EXPECT_EQ(WaiterRegistry::notify(&value, 1), 1u);
    second.join();
    EXPECT_EQ(kept_result, WaitResult::Notified);

    // A cancelled record answers at once from then on.
    EXPECT_EQ(WaiterRegistry::wait(WaitWidth::Bits32, &value, 0, WaitTimeout::none(), cancelled), WaitResult::Cancelled);
}

TEST(WaiterRegistry, CallbacksAreCalledOnceWithTheirStatus)
{
    std::uint64_t value = 7;
    std::vector<WaitResult> calls;
    // The callback writes to calls by reference, so calls must outlive any queued wait.
    auto callback = AsyncWaiter::create([&](WaitResult result) { calls.push_back(result); });

    EXPECT_EQ(WaiterRegistry::wait_async(WaitWidth::Bits64, &value, 8, false, callback), WaitResult::ValueDiffered);
    // The value matches, but true asks for an immediate timeout. This result and the one above are
    // returned directly, and the callback is not called for either.
    EXPECT_EQ(WaiterRegistry::wait_async(WaitWidth::Bits64, &value, 7, true, callback), WaitResult::TimedOut);
    EXPECT_TRUE(calls.empty());

    EXPECT_EQ(WaiterRegistry::wait_async(WaitWidth::Bits64, &value, 7, false, callback), WaitResult::CallbackQueued);
    WaiterRegistry::time_out_async(*callback);
    // The first call took the entry out, so this one finds nothing and the callback is not run
    // twice.
    WaiterRegistry::time_out_async(*callback);
    EXPECT_EQ(calls, std::vector<WaitResult>{WaitResult::TimedOut});

    // The same record can be queued again once its earlier wait has ended.
    EXPECT_EQ(WaiterRegistry::wait_async(WaitWidth::Bits64, &value, 7, false, callback), WaitResult::CallbackQueued);
    EXPECT_EQ(WaiterRegistry::notify(&value, 5), 1u);
    EXPECT_EQ(calls, (std::vector<WaitResult>{WaitResult::TimedOut, WaitResult::Notified}));

    EXPECT_EQ(WaiterRegistry::wait_async(WaitWidth::Bits64, &value, 7, false, callback), WaitResult::CallbackQueued);
    // Cancelling reports whether there was an entry to remove, so the second try gives false. It
    // does not run the callback, which is why calls still holds two results.
    EXPECT_TRUE(WaiterRegistry::cancel_async(*callback));
    EXPECT_FALSE(WaiterRegistry::cancel_async(*callback));
    EXPECT_EQ(WaiterRegistry::notify(&value, 5), 0u);
    EXPECT_EQ(calls.size(), 2u);
}

TEST(WaiterRegistry, ACallbackMayWaitAgainFromInsideItsCall)
{
    std::uint32_t value = 1;
    int calls = 0;
    // Declared before it is assigned, so that the lambda can refer to it and pass it to wait_async
    // again.
    std::shared_ptr<AsyncWaiter> callback;
    callback = AsyncWaiter::create([&](WaitResult) {
        // Only the first call queues again; otherwise every notify would leave a new entry. Notify
        // must allow the registry to be used while it runs a callback, or this inner wait could
        // not go through.
        if (++calls == 1) {
            EXPECT_EQ(WaiterRegistry::wait_async(WaitWidth::Bits32, &value, 1, false, callback), WaitResult::CallbackQueued);
        }
    });
    EXPECT_EQ(WaiterRegistry::wait_async(WaitWidth::Bits32, &value, 1, false, callback), WaitResult::CallbackQueued);
    EXPECT_EQ(WaiterRegistry::notify(&value, 1), 1u);
    // Wakes the entry that was queued from inside the first call, which brings the number of calls
    // to two.
    EXPECT_EQ(WaiterRegistry::notify(&value, 1), 1u);
    EXPECT_EQ(calls, 2);
    callback.reset();
}
