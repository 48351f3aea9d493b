/*
 * Runs blocking jobs on detached threads that share one State, guarded by its mutex. submit queues
 * a job and starts a thread when the idle ones cannot cover the queue; serve takes jobs oldest
 * first, runs them unlocked and reports their outcome under the lock. shutdown stops the intake,
 * finishes queued jobs as not run, then waits for the thread count to reach zero.
 */
#include <AK/SecondHalf/Allocator.h>
#include <AK/SecondHalf/Panic.h>
#include <LibWebRTC/Runtime/BlockingPool.h>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace webrtc {

struct BlockingPool::State {
    explicit State(std::size_t thread_limit)
        : thread_limit(thread_limit)
    {
    }

    using Jobs = std::deque<std::unique_ptr<detail::BlockingJob>, ak::Allocator<std::unique_ptr<detail::BlockingJob>>>;

    std::mutex mutex;
    std::condition_variable work_available;
    std::condition_variable thread_ended;
    Jobs jobs;
    std::size_t const thread_limit;
    std::size_t threads{0};
    std::size_t idle_threads{0};
    bool stopping{false};
    bool abandoned{false};
};

BlockingPool::BlockingPool(std::size_t thread_limit)
    : m_state(std::allocate_shared<State>(ak::Allocator<State>{}, thread_limit))
{
}

BlockingPool::~BlockingPool()
{
    shutdown(std::chrono::steady_clock::now());
}

// Threads are detached from the start: a shutdown must be able to leave one
// that does not return. Each holds the state, so that it outlives the pool.
void BlockingPool::serve(std::shared_ptr<State> state)
{
    ak::guard_entry_point([&] {
        std::unique_lock lock(state->mutex);
        for (;;) {
            ++state->idle_threads;
            state->work_available.wait(lock, [&] { return !state->jobs.empty() || state->stopping; });
            --state->idle_threads;
            if (state->jobs.empty())
                break;
            auto job = std::move(state->jobs.front());
            state->jobs.pop_front();
            lock.unlock();
            job->run();
            lock.lock();
            // Decided under the lock, so that a shutdown that gave up on the
            // job and the job's finishing cannot cross.
            if (state->abandoned) {
                // Released after abandon without being deleted, so the job's destructor never
                // runs: what it holds may depend on an executor that is gone.
                job->abandon();
                (void)job.release();
                continue;
            }
            job->finish();
            lock.unlock();
            job.reset();
            lock.lock();
        }
        --state->threads;
        lock.unlock();
        state->thread_ended.notify_all();
    });
}

void BlockingPool::submit(std::unique_ptr<detail::BlockingJob> job)
{
    std::unique_lock lock(m_state->mutex);
    if (m_state->stopping) {
        lock.unlock();
        job->finish();
        return;
    }
    m_state->jobs.push_back(std::move(job));
    // A notified thread counts as idle until it wakes, so idle threads are compared with the whole
    // queue, this job included: with one idle thread and two queued jobs, 1 >= 2 fails and another
    // thread starts if the limit allows.
    if (m_state->idle_threads >= m_state->jobs.size() || m_state->threads >= m_state->thread_limit) {
        lock.unlock();
        m_state->work_available.notify_one();
        return;
    }
    ++m_state->threads;
    try {
        std::thread(serve, m_state).detach();
    } catch (std::system_error const&) {
        // Running threads take the job in time; without any, it cannot run.
        if (--m_state->threads > 0)
            return;
        // The lock has been held since the push, so the last job is still this one.
        auto refused = std::move(m_state->jobs.back());
        m_state->jobs.pop_back();
        lock.unlock();
        refused->finish();
    }
}

void BlockingPool::shutdown(Deadline deadline)
{
    std::unique_lock lock(m_state->mutex);
    m_state->stopping = true;
    State::Jobs waiting;
    // Taken out under the lock, so that no thread can start a job that is about to be finished as
    // not run.
    waiting.swap(m_state->jobs);
    lock.unlock();
    m_state->work_available.notify_all();
    for (auto& job : waiting)
        job->finish();

    lock.lock();
    if (!m_state->thread_ended.wait_until(lock, deadline, [&] { return m_state->threads == 0; }))
        m_state->abandoned = true;
}

}
