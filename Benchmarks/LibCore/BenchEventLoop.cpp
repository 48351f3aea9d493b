/*
 * Times three jobs of an event loop, each beside a hand-written counterpart: running callbacks
 * posted from another thread, firing timeouts in deadline order, and finding the one readable
 * descriptor among a thousand. The posting case is one template over two loop-thread classes with
 * the same post(). The timer and descriptor cases are written out twice but share their deadlines
 * and pipes, so both sides get the same input.
 */
#include <LibCore/EventLoop.h>
#include <LibCore/Notifier.h>
#include <LibCore/TimeoutSet.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <future>
#include <mutex>
#include <poll.h>
#include <queue>
#include <random>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Each case runs our loop and the hand-written form of the same job: a pipe,
// poll and a locked deque for posting across threads, a priority queue for
// timers, a plain poll loop for descriptors.

namespace {

// Our loop, running exec on a thread of its own.
class OurLoopThread {
public:
    OurLoopThread()
    {
        // The loop lives on the new thread's stack, so its address comes back through the promise.
        // The constructor waits for it; otherwise post() could run while m_loop is still null.
        std::promise<Core::EventLoop*> started;
        auto loop = started.get_future();
        m_thread = std::thread([&started] {
            Core::EventLoop loop;
            started.set_value(&loop);
            loop.exec();
        });
        m_loop = loop.get();
    }
    ~OurLoopThread()
    {
        // exec has to return before the thread can end, so quit comes before join. The loop is
        // destroyed as the thread's function returns, after which m_loop dangles.
        m_loop->quit(0);
        m_thread.join();
    }
    template<typename Callable>
    void post(Callable callable)
    {
        m_loop->deferred_invoke(std::move(callable));
    }

private:
    std::thread m_thread;
    Core::EventLoop* m_loop{nullptr};
};

// The same job by hand: a wake pipe, poll, and a mutex-guarded deque.
class RawLoopThread {
public:
    RawLoopThread()
    {
        // Non-blocking on both ends: a post to a full pipe returns at once instead of stalling the
        // sender.
        if (pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
            std::abort();
        m_thread = std::thread([this] { run(); });
    }
    ~RawLoopThread()
    {
        // Stopping goes through the queue, so the job both clears the flag and wakes poll, and
        // jobs posted earlier still run. The pipe is closed only after the join, when the thread
        // no longer polls it.
        post([this] { m_running = false; });
        m_thread.join();
        close(m_pipe[0]);
        close(m_pipe[1]);
    }
    template<typename Callable>
    void post(Callable callable)
    {
        {
            // The job is queued before the wake-up is written, so a thread woken by the write
            // finds it. The write's result can be ignored: if the pipe is full, unread bytes
            // already there wake the loop.
            std::lock_guard guard{m_mutex};
            m_queue.emplace_back(std::move(callable));
        }
        int const word = 0;
        (void)!write(m_pipe[1], &word, sizeof(word));
    }

private:
    void run()
    {
        while (m_running) {
            pollfd polled{m_pipe[0], POLLIN, 0};
            bool has_work;
            {
                std::lock_guard guard{m_mutex};
                has_work = !m_queue.empty();
            }
            // Waits without limit only if the queue was empty. A job posted between that check and
            // this call has its word in the pipe, so poll still returns.
            poll(&polled, 1, has_work ? 0 : -1);
            if (polled.revents & POLLIN) {
                // Takes up to eight 4-byte wake-ups at once. Words left over only cause another
                // turn, and a job whose word is read here is already queued and is taken by the
                // swap below.
                char buffer[32];
                (void)!read(m_pipe[0], buffer, sizeof(buffer));
            }
            // Jobs are taken under the lock but run outside it, so senders are not held up and a
            // job may itself post without locking m_mutex twice.
            std::deque<std::function<void()>> taken;
            {
                std::lock_guard guard{m_mutex};
                taken.swap(m_queue);
            }
            for (auto& function : taken)
                function();
        }
    }

    int m_pipe[2];
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_queue;
    // Not atomic: once the thread has started, only it reads the flag, and the job that clears it
    // runs there too.
    bool m_running{true};
    std::thread m_thread;
};

template<typename LoopThread>
void post_and_wait(benchmark::State& state)
{
    LoopThread loop;
    long const batch = state.range(0);
    std::atomic<long> done{0};
    for (auto _ : state) {
        done.store(0, std::memory_order_relaxed);
        for (long i = 0; i < batch; ++i)
            loop.post([&done] { done.fetch_add(1, std::memory_order_release); });
        // Acquire pairs with the release in the callbacks. Waiting for the whole batch also means
        // that no callback still refers to done when it is destroyed, which happens before loop
        // is.
        while (done.load(std::memory_order_acquire) != batch)
            std::this_thread::yield();
    }
    state.SetItemsProcessed(state.iterations() * batch);
}

}

// Batch 1 is the latency of one post; batch 1000 the throughput.
static void Ours_CrossThreadDeferredInvoke(benchmark::State& state) { post_and_wait<OurLoopThread>(state); }
// The callbacks run on another thread, so wall time is measured rather than this thread's CPU
// time.
BENCHMARK(Ours_CrossThreadDeferredInvoke)->Arg(1)->Arg(1000)->UseRealTime();

static void Raw_CrossThreadPipeAndDeque(benchmark::State& state) { post_and_wait<RawLoopThread>(state); }
BENCHMARK(Raw_CrossThreadPipeAndDeque)->Arg(1)->Arg(1000)->UseRealTime();

namespace {

class NullTimeout final : public Core::EventLoopTimeout {
public:
    void fire(Core::TimeoutSet&, MonotonicTime) override { }
};

// Deadlines lie below 1,000,000 ns, that is within the first millisecond. The fixed seed gives
// both timer benchmarks the same list for the same count.
std::vector<i64> random_deadlines(size_t count)
{
    std::mt19937_64 random{42};
    std::vector<i64> deadlines(count);
    for (auto& deadline : deadlines)
        deadline = static_cast<i64>(random() % 1'000'000);
    return deadlines;
}

}

// Schedules timeouts at random deadlines, then fires them all in order.
static void Ours_TimeoutSet(benchmark::State& state)
{
    std::vector<MonotonicTime> deadlines;
    for (auto deadline : random_deadlines(static_cast<size_t>(state.range(0))))
        deadlines.push_back(MonotonicTime::from_offset(Duration::from_nanoseconds(deadline)));
    // Sized once and never grown, so the timeouts keep their addresses while they are scheduled.
    std::vector<NullTimeout> timeouts(deadlines.size());
    Core::TimeoutSet set;
    // One second is later than any of the deadlines, so the whole batch is due in fire_expired().
    MonotonicTime const now = MonotonicTime::from_offset(Duration::from_seconds(1));
    for (auto _ : state) {
        for (size_t i = 0; i < deadlines.size(); ++i) {
            timeouts[i].set_fire_time(deadlines[i]);
            set.schedule_absolute(timeouts[i]);
        }
        set.fire_expired(now);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(Ours_TimeoutSet)->Arg(8)->Arg(1000);

static void Std_PriorityQueue(benchmark::State& state)
{
    struct Entry {
        i64 deadline;
        u64 serial;
        NullTimeout* timeout;
        // With std::greater this puts the earliest deadline on top. Equal deadlines go by serial,
        // so they leave in the order they were pushed: {5, 1} comes before {5, 2}.
        bool operator>(Entry const& other) const { return deadline != other.deadline ? deadline > other.deadline : serial > other.serial; }
    };
    auto deadlines = random_deadlines(static_cast<size_t>(state.range(0)));
    std::vector<NullTimeout> timeouts(deadlines.size());
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
    // fire() requires a set to be passed; NullTimeout ignores it.
    Core::TimeoutSet unused_set;
    u64 serial = 0;
    MonotonicTime const now = MonotonicTime::from_offset(Duration::from_seconds(1));
    for (auto _ : state) {
        for (size_t i = 0; i < deadlines.size(); ++i)
            queue.push({deadlines[i], serial++, &timeouts[i]});
        while (!queue.empty() && queue.top().deadline <= now.nanoseconds()) {
            // Copied out first, since pop() destroys the entry that top() refers to.
            auto* timeout = queue.top().timeout;
            queue.pop();
            timeout->fire(unused_set, now);
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(Std_PriorityQueue)->Arg(8)->Arg(1000);

namespace {

constexpr int notifier_count = 1000;

// 1000 pipes; one of them turns readable per iteration.
struct Pipes {
    Pipes()
    {
        // 1000 pipes need 2000 descriptors, more than a common soft limit of 1024, so the soft
        // limit is raised to the hard one. That applies to the whole process and is not undone; if
        // it is still too low, pipe2 fails and the program aborts.
        rlimit limit;
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
        for (auto& fds : pipes) {
            if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
                std::abort();
        }
    }
    ~Pipes()
    {
        for (auto& fds : pipes) {
            close(fds[0]);
            close(fds[1]);
        }
    }
    void make_readable(int index) { (void)!write(pipes[index][1], "x", 1); }
    // Takes back the single byte from make_readable(). Left in place, it would keep the pipe
    // readable and activate it again in the next iteration.
    void consume(int index)
    {
        char byte;
        (void)!read(pipes[index][0], &byte, 1);
    }

    int pipes[notifier_count][2];
};

}

static void Ours_ThousandNotifiers(benchmark::State& state)
{
    // Declared first and so destroyed last: the descriptors stay open until the notifiers and the
    // loop are gone.
    Pipes pipes;
    Core::EventLoop loop;
    std::vector<NonnullRefPtr<Core::Notifier>> notifiers;
    long activations = 0;
    for (int i = 0; i < notifier_count; ++i) {
        auto& notifier = *notifiers.emplace_back(make_ref_counted<Core::Notifier>(pipes.pipes[i][0], Core::Notifier::Type::Read));
        notifier.on_activation = [&pipes, &activations, i] {
            pipes.consume(i);
            ++activations;
        };
    }
    int next = 0;
    for (auto _ : state) {
        pipes.make_readable(next);
        loop.pump();
        // 7 and 1000 share no factor, so the steps reach all 1000 pipes before repeating: 0, 7,
        // and so on to 994, then 1.
        next = (next + 7) % notifier_count;
    }
    // One byte is written per iteration, so the counts must match; a lost or repeated activation
    // turns the result into an error.
    if (activations != state.iterations())
        state.SkipWithError("missed activations");
}
BENCHMARK(Ours_ThousandNotifiers);

static void Raw_ThousandDescriptorPollLoop(benchmark::State& state)
{
    Pipes pipes;
    std::vector<pollfd> polled(notifier_count);
    std::vector<std::function<void()>> handlers(notifier_count);
    long activations = 0;
    for (int i = 0; i < notifier_count; ++i) {
        polled[i] = {pipes.pipes[i][0], POLLIN, 0};
        handlers[i] = [&pipes, &activations, i] {
            pipes.consume(i);
            ++activations;
        };
    }
    int next = 0;
    for (auto _ : state) {
        pipes.make_readable(next);
        // The byte is already written, so the unlimited wait returns at once. poll tells how many
        // descriptors are ready but not which, hence the scan over all of them.
        if (poll(polled.data(), polled.size(), -1) > 0) {
            for (int i = 0; i < notifier_count; ++i) {
                if (polled[i].revents & POLLIN)
                    handlers[i]();
            }
        }
        next = (next + 7) % notifier_count;
    }
    if (activations != state.iterations())
        state.SkipWithError("missed activations");
}
BENCHMARK(Raw_ThousandDescriptorPollLoop);
