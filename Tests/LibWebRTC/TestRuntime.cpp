/*
 * Exercises the coroutine runtime, its pool for blocking work, its timers and the primitives that
 * tasks use to talk to each other. In most tests one side runs through block_on on the test's own
 * thread while the other runs on a worker or a plain std::thread. Results cross over through
 * one-shots, channels or a join. Senders and receivers are moved into the side that uses them,
 * because their destruction is itself a signal that several tests wait for. The panic cases run in
 * child processes, since they are expected to end in SIGABRT.
 */
#include <ChildProcess.h>
#include <LibWebRTC/Runtime/AsyncMutex.h>
#include <LibWebRTC/Runtime/Channel.h>
#include <LibWebRTC/Runtime/Deadline.h>
#include <LibWebRTC/Runtime/OneShot.h>
#include <LibWebRTC/Runtime/Runtime.h>
#include <LibWebRTC/Runtime/Watch.h>
#include <asio/post.hpp>
#include <atomic>
#include <csignal>
#include <future>
#include <gtest/gtest.h>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using webrtc::Runtime;

namespace {

std::unique_ptr<Runtime> make_runtime()
{
    auto runtime = Runtime::try_create();
    if (runtime.is_error())
        ADD_FAILURE() << std::string{runtime.error().text()};
    return runtime.release_value();
}

// Gives other tasks on the executor their turn.
asio::awaitable<void> yield()
{
    // asio::post does not run its handler inline, so the coroutine suspends here even when nothing
    // else is queued.
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
}

}

TEST(Runtime, BlockOnRunsOnTheCallingThreadAndSpawnedTasksOnAWorkerPerProcessor)
{
    auto runtime = make_runtime();
    cpu_set_t processors;
    // The affinity mask of the calling thread counts, not the processors of the machine: a test
    // run pinned to 2 of 8 processors expects 2 workers.
    ASSERT_EQ(::sched_getaffinity(0, sizeof(processors), &processors), 0);
    EXPECT_EQ(runtime->worker_count(), static_cast<size_t>(CPU_COUNT(&processors)));

    auto const caller = std::this_thread::get_id();
    auto [spawned_sender, spawned] = webrtc::make_one_shot<std::thread::id>();
    // The lambda captures nothing and takes the sender as a parameter, which is moved into the
    // coroutine frame. A capture would live in the temporary closure, which is gone at the end of
    // this statement while the task may still run.
    runtime->spawn([](webrtc::OneShotSender<std::thread::id> sender) -> asio::awaitable<void> {
        sender.send(std::this_thread::get_id());
        co_return;
    }(std::move(spawned_sender)));

    // Here captures are fine: the closure lives to the end of the full expression, and block_on
    // has returned by then. The binding is captured by name because not all compilers let a plain
    // [&] capture a structured binding.
    auto const [awaiting_thread, worker_thread] = runtime->block_on([&, &spawned = spawned]() -> asio::awaitable<std::pair<std::thread::id, std::thread::id>> {
        auto worker = co_await spawned.receive();
        // If no answer came, the caller's id stands in for the worker's, and the EXPECT_NE below
        // fails instead of reading an empty optional.
        co_return std::pair{std::this_thread::get_id(), worker.value_or(caller)};
    }());
    EXPECT_EQ(awaiting_thread, caller);
    EXPECT_NE(worker_thread, caller);
}

TEST(Runtime, BlockingWorkRunsOnThePoolAndResumesTheCaller)
{
    auto runtime = make_runtime();
    auto const caller = std::this_thread::get_id();
    auto const [pool_thread, resumed_on] = runtime->block_on([&]() -> asio::awaitable<std::pair<std::thread::id, std::thread::id>> {
        auto pool_thread = co_await runtime->spawn_blocking([] { return std::this_thread::get_id(); });
        // The second id is read after the co_await, so it names the thread that resumed the
        // coroutine, not the one that did the work.
        co_return std::pair{pool_thread.value_or(caller), std::this_thread::get_id()};
    }());
    EXPECT_NE(pool_thread, caller);
    EXPECT_EQ(resumed_on, caller);
}

// Work that ends within the grace is waited for; work that does not is left
// behind, and the shutdown returns all the same. Work asked for afterwards
// does not run.
TEST(Runtime, ShutdownGivesBlockingWorkItsGraceThenLeavesIt)
{
    auto runtime = make_runtime();
    std::atomic<bool> quick_work_done{false};
    std::promise<void> release_stuck_work;
    // A shared future can be copied, so the stuck work holds its own copy and its wait does not
    // depend on this local.
    auto stuck_work_may_end = release_stuck_work.get_future().share();
    std::promise<void> both_running;
    std::atomic<int> running{0};
    auto start = [&] {
        // The atomic increment returns a different number to each caller, so exactly one of the
        // two sees 2. A second set_value on the same promise would throw.
        if (++running == 2)
            both_running.set_value();
    };
    // Named, so that they outlive the tasks that run their bodies.
    auto quick_work = [&]() -> asio::awaitable<void> {
        co_await runtime->spawn_blocking([&] {
            start();
            std::this_thread::sleep_for(20ms);
            quick_work_done = true;
        });
    };
    auto stuck_work = [&]() -> asio::awaitable<void> {
        co_await runtime->spawn_blocking([&, stuck_work_may_end] {
            start();
            stuck_work_may_end.wait();
        });
    };
    runtime->spawn(quick_work());
    runtime->spawn(stuck_work());
    // Both pieces of work must be running before the shutdown starts; otherwise the test could not
    // tell work that was left behind from work that never began.
    both_running.get_future().wait();

    // The quick work needs about 20ms of the 200ms. The stuck work cannot end before its promise
    // is set below, so the shutdown has to return by its limit.
    runtime->shutdown_timeout(200ms);
    EXPECT_TRUE(quick_work_done);

    // block_on still works after the shutdown; the refused work shows as an empty result.
    auto const late = runtime->block_on(runtime->spawn_blocking([] { return 1; }));
    EXPECT_FALSE(late.has_value());
    // Lets the abandoned thread finish. Setting this any earlier could let the stuck work end
    // within the grace.
    release_stuck_work.set_value();
}

TEST(Runtime, ChannelHandsValuesOverInOrderAndHoldsSendersWhileFull)
{
    constexpr size_t capacity = 4;
    constexpr int count = 200;
    auto runtime = make_runtime();
    auto [sender, receiver] = webrtc::make_channel<int>(capacity);
    std::atomic<int> received{0};
    // For each send: how many values had been counted as taken when it
    // returned. The count lags the channel by the one value in the
    // receiver's hands.
    std::vector<int> taken_when_sent(count);
    // The thread's closure owns the sender, so the channel loses it when the producer ends. That
    // is what finishes the receive loop below.
    std::thread producer([&, sender = std::move(sender)]() mutable {
        for (int i = 0; i < count; ++i) {
            EXPECT_TRUE(sender.blocking_send(i));
            taken_when_sent[i] = received;
        }
    });

    auto const values = runtime->block_on([&, &receiver = receiver]() -> asio::awaitable<std::vector<int>> {
        std::vector<int> values;
        // The condition tests whether the optional holds a value, not the value itself, so the
        // first value, 0, does not end the loop.
        while (auto value = co_await receiver.receive()) {
            values.push_back(*value);
            ++received;
            // The pauses give the producer time to fill the channel, so that its sends can meet a
            // full one.
            if (values.size() % 7 == 0)
                co_await yield();
        }
        co_return values;
    }());
    // taken_when_sent is a plain vector written by the producer; the join orders those writes
    // before the reads below.
    producer.join();

    ASSERT_EQ(values.size(), static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(values[i], i);
        // When send 10 returns, 11 values have been sent and at most 4 are still in the channel,
        // so at least 7 were taken. One of those may not be counted yet, which leaves 6, or 10 -
        // 4.
        EXPECT_GE(taken_when_sent[i], i - static_cast<int>(capacity)) << i;
    }
    EXPECT_TRUE(receiver.is_closed());
}

TEST(Runtime, DroppingTheReceiverReleasesSendersAndDropsItsValues)
{
    auto [sender, receiver] = webrtc::make_channel<std::shared_ptr<int>>(1);
    auto const value = std::make_shared<int>(1);
    std::promise<void> first_sent;
    std::thread producer([&, sender = std::move(sender)]() mutable {
        EXPECT_TRUE(sender.blocking_send(value));
        first_sent.set_value();
        // The first value fills the single slot, so this send either waits until the receiver goes
        // or finds it gone already. It fails both ways.
        EXPECT_FALSE(sender.blocking_send(value));
    });
    first_sent.get_future().wait();
    {
        // A structured binding cannot be destroyed early, so the receiver is moved into a local
        // that ends with this block.
        auto dropped = std::move(receiver);
    }
    producer.join();
    // One owner is left, the local above: the copy queued in the channel and the one given to the
    // failed send are both gone.
    EXPECT_EQ(value.use_count(), 1);
}

// Racing waits that take nothing: whichever wins, the values stay for the
// winner's owner to take in its own order.
TEST(Runtime, RacedReadinessLosesNothing)
{
    auto runtime = make_runtime();
    auto [request_sender, requests] = webrtc::make_channel<int>(8);
    auto [signal_sender, signal] = webrtc::make_watch(false);
    ASSERT_TRUE(request_sender.blocking_send(5));
    ASSERT_TRUE(signal_sender.send(true));
    // Both sides are ready before the race starts, so either may win; the checks below hold for
    // both outcomes.
    runtime->block_on(webrtc::race(signal.ready(), requests.ready()));
    EXPECT_TRUE(signal.has_changed());
    EXPECT_EQ(requests.try_receive(), 5);
    // Unlike ready(), changed() marks the value as seen, which is why has_changed() turns false
    // after it.
    EXPECT_TRUE(runtime->block_on(signal.changed()));
    EXPECT_FALSE(signal.has_changed());
    EXPECT_TRUE(signal.current());
}

TEST(Runtime, OneShotDeliversOnceOrTellsThatNothingWillCome)
{
    auto runtime = make_runtime();
    {
        auto [sender, receiver] = webrtc::make_one_shot<std::string>();
        EXPECT_EQ(receiver.try_receive(), std::nullopt);
        EXPECT_FALSE(receiver.is_closed());
        EXPECT_TRUE(sender.send("answer"));
        EXPECT_EQ(runtime->block_on(receiver.receive()), "answer");
        EXPECT_TRUE(receiver.is_closed());
        // Once the value has been taken, a further receive gives nothing at once instead of
        // waiting.
        EXPECT_EQ(runtime->block_on(receiver.receive()), std::nullopt);
    }
    {
        auto [sender, receiver] = webrtc::make_one_shot<std::string>();
        // The closure owns the sender and never uses it, so the sender is destroyed unsent when
        // the thread ends.
        std::thread dropper([sender = std::move(sender)] {});
        dropper.join();
        EXPECT_EQ(runtime->block_on(receiver.receive()), std::nullopt);
    }
    {
        auto [sender, receiver] = webrtc::make_one_shot<std::string>();
        {
            auto dropped = std::move(receiver);
        }
        EXPECT_FALSE(sender.send("unheard"));
    }
}

TEST(Runtime, WatchReceiversSeeEachChangeOnceAndTheSenderGoing)
{
    auto runtime = make_runtime();
    auto [sender, receiver] = webrtc::make_watch(0);
    auto copy = receiver;
    ASSERT_TRUE(sender.send(1));
    ASSERT_TRUE(sender.send(2));
    // Two sends before the first look count as one change, and the latest value, 2, is what
    // current() gives. The copy keeps its own record of what it has seen.
    EXPECT_TRUE(runtime->block_on(receiver.changed()));
    EXPECT_EQ(receiver.current(), 2);
    EXPECT_FALSE(receiver.has_changed());
    EXPECT_TRUE(copy.has_changed());

    std::thread setter([sender = std::move(sender)]() mutable { EXPECT_TRUE(sender.send(3)); });
    // The send may come before or during this wait, and the sender may even be gone already: an
    // unseen change is still reported first.
    EXPECT_TRUE(runtime->block_on(receiver.changed()));
    setter.join();
    EXPECT_EQ(receiver.current(), 3);
    // The sender went at the end of the thread.
    EXPECT_FALSE(runtime->block_on(receiver.changed()));
    EXPECT_TRUE(receiver.is_closed());
}

TEST(Runtime, WatchSenderWithoutReceiversChangesNothing)
{
    auto [sender, receiver] = webrtc::make_watch(false);
    {
        auto dropped = std::move(receiver);
    }
    EXPECT_FALSE(sender.send(true));
}

// Waiters get the lock in the order they asked; one that gave up waiting
// does not get it.
TEST(Runtime, AsyncMutexServesWaitersInOrderAndSkipsCancelledOnes)
{
    auto runtime = make_runtime();
    webrtc::AsyncMutex<std::vector<int>> mutex;
    auto [give_up_sender, give_up] = webrtc::make_watch(false);
    auto const order = runtime->block_on([&, &give_up_sender = give_up_sender, &give_up = give_up]() -> asio::awaitable<std::vector<int>> {
        auto executor = co_await asio::this_coro::executor;
        // Taking the lock before the tasks are spawned forces all three to queue behind it.
        auto holder = co_await mutex.lock();
        auto waiter = [&](int number) -> asio::awaitable<void> {
            auto guard = co_await mutex.lock();
            guard->push_back(number);
        };
        auto impatient = [&]() -> asio::awaitable<void> {
            auto outcome = co_await webrtc::race(mutex.lock(), give_up.ready());
            // Index 0 means that the lock won the race. A 3 in the result would therefore show
            // that the cancelled waiter was served after all.
            if (outcome.index() == 0)
                std::get<0>(outcome)->push_back(3);
        };
        int finished = 0;
        // A task that failed for a reason other than cancellation rethrows here instead of being
        // counted as finished.
        auto count = [&](std::exception_ptr failure) {
            webrtc::rethrow_unless_cancelled(failure);
            ++finished;
        };
        asio::co_spawn(executor, waiter(2), count);
        asio::co_spawn(executor, impatient(), count);
        asio::co_spawn(executor, waiter(4), count);
        // Lets the three tasks start and reach their waits, in the order 2, 3, 4, before the
        // signal is sent.
        for (int i = 0; i < 3; ++i)
            co_await yield();
        give_up_sender.send(true);
        // The impatient task must leave the queue while the lock is still held; if the unlock came
        // first, it could be handed the lock.
        co_await yield();
        holder->push_back(1);
        holder.unlock();
        // The spawned tasks use locals of this coroutine by reference, so it must not return
        // before all three have ended.
        while (finished < 3)
            co_await yield();
        auto guard = co_await mutex.lock();
        co_return *guard;
    }());
    EXPECT_EQ(order, (std::vector<int>{1, 2, 4}));
}

// Tasks on several workers that hold the lock across a suspension never
// interleave their read and write.
TEST(Runtime, AsyncMutexExcludesTasksOnEveryWorker)
{
    constexpr int tasks = 8;
    constexpr int rounds = 200;
    auto runtime = make_runtime();
    webrtc::AsyncMutex<int> counter{0};
    auto [done_sender, done] = webrtc::make_channel<int>(tasks);
    auto count_up = [](webrtc::AsyncMutex<int>& counter, webrtc::ChannelSender<int> done) -> asio::awaitable<void> {
        for (int round = 0; round < rounds; ++round) {
            auto guard = co_await counter.lock();
            // The read and the write are split by a suspension on purpose. If two tasks held the
            // lock together, both could read 5 and both write 6, and the total would fall short of
            // 8 * 200 = 1600.
            int const seen = *guard;
            co_await yield();
            *guard = seen + 1;
        }
        // The channel has room for one value per task, so this blocking call never holds up a
        // worker.
        EXPECT_TRUE(done.blocking_send(1));
    };
    for (int task = 0; task < tasks; ++task)
        runtime->spawn(count_up(counter, done_sender));
    {
        // The tasks hold their own copies of the sender. While this original existed, the receive
        // loop below would wait on after the last task.
        auto dropped = std::move(done_sender);
    }
    int const finished = runtime->block_on([&, &done = done]() -> asio::awaitable<int> {
        int finished = 0;
        while (co_await done.receive())
            ++finished;
        co_return finished;
    }());
    EXPECT_EQ(finished, tasks);
    EXPECT_EQ(*runtime->block_on(counter.lock()), tasks * rounds);
}

TEST(Runtime, TimeoutGivesTheValueOrNothingOnceTheDeadlinePassed)
{
    auto runtime = make_runtime();
    auto [silent_sender, silent] = webrtc::make_one_shot<int>();
    auto [answering_sender, answering] = webrtc::make_one_shot<int>();
    ASSERT_TRUE(answering_sender.send(7));
    // The outer optional tells whether the wait ended in time, the inner one is the receive's own
    // answer. Here the outer one is empty; in the next check both are filled.
    EXPECT_EQ(runtime->block_on(webrtc::timeout(10ms, silent.receive())), std::nullopt);
    EXPECT_EQ(runtime->block_on(webrtc::timeout(10s, answering.receive())), std::optional<std::optional<int>>{7});
    // The waiter that timed out left the channel usable.
    ASSERT_TRUE(silent_sender.send(8));
    EXPECT_EQ(silent.try_receive(), 8);

    // Timers serve the workers as well.
    auto [sender, receiver] = webrtc::make_one_shot<bool>();
    runtime->spawn([](webrtc::OneShotSender<bool> sender) -> asio::awaitable<void> {
        co_await webrtc::sleep_until(std::chrono::steady_clock::now() + 5ms);
        sender.send(true);
    }(std::move(sender)));
    EXPECT_EQ(runtime->block_on(receiver.receive()), true);
}

namespace {

// The co_return makes this a coroutine, so the panic happens when it is awaited, not when it is
// called.
asio::awaitable<int> panic_at_once()
{
    ak::panic("the task broke");
    co_return 0;
}

asio::awaitable<void> panic_in_a_spawned_task()
{
    co_await panic_at_once();
}

// Its blocking work does not end on cancellation, and it panics after it.
asio::awaitable<void> panic_after_blocking_work(Runtime& runtime)
{
    co_await runtime.spawn_blocking([] { std::this_thread::sleep_for(20ms); });
    ak::panic("the task broke");
}

}

// A panic inside a task ends the process with its report, wherever the task
// runs: nothing swallows it.
TEST(Runtime, APanicInATaskEndsTheProcess)
{
    struct Case {
        char const* name;
        std::function<void(Runtime&)> run;
    };
    Case const cases[] = {
        {"spawned", [](Runtime& runtime) {
             runtime.spawn(panic_in_a_spawned_task());
             // Keeps the child alive while the worker reaches the panic. Were the panic swallowed,
             // the child would end after 10s without SIGABRT.
             runtime.block_on(webrtc::sleep_until(std::chrono::steady_clock::now() + 10s));
         }},
        {"losing a race", [](Runtime& runtime) {
             // The sleep's deadline has already come, so it wins while the other side is still in
             // its 20ms of blocking work. The panic then comes from a task whose race is already
             // decided.
             runtime.block_on(webrtc::race(webrtc::sleep_until(std::chrono::steady_clock::now()), panic_after_blocking_work(runtime)));
         }},
        {"under a timeout", [](Runtime& runtime) {
             runtime.block_on(webrtc::timeout(10s, panic_at_once()));
         }},
    };
    for (auto const& test_case : cases) {
        // As in the service, whose entry point ends the process on a panic
        // that reaches it.
        auto const outcome = TestSupport::run_in_child([&] {
            ak::guard_entry_point([&] {
                auto runtime = make_runtime();
                test_case.run(*runtime);
            });
        });
        EXPECT_EQ(outcome.signal, SIGABRT) << test_case.name;
        EXPECT_NE(outcome.standard_error.find("the task broke"), std::string::npos) << test_case.name << outcome.standard_error;
    }
}
