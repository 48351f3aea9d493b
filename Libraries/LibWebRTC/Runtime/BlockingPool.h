#pragma once

#include <LibWebRTC/Runtime/Deadline.h>
#include <cstddef>
#include <memory>

namespace webrtc {

namespace detail {

    // Work for the pool, and how the task that waits for it hears the outcome.
    class BlockingJob {
    public:
        virtual ~BlockingJob() = default;
        virtual void run() = 0;
        // Hands the outcome to the waiting task: nothing when the job never ran.
        virtual void finish() = 0;
        // The runtime was shut down while the job ran; the waiting task's
        // executor may be gone, so it hears nothing.
        virtual void abandon() = 0;
    };

}

// Threads for work that blocks, so that it holds up no worker. Threads start
// when work comes and no idle one is left, up to a limit; beyond it, work
// waits for a thread.
class BlockingPool {
public:
    explicit BlockingPool(std::size_t thread_limit);
    ~BlockingPool();
    BlockingPool(BlockingPool const&) = delete;
    BlockingPool& operator=(BlockingPool const&) = delete;

    // A job the pool cannot take (it was shut down, or no thread runs and
    // none can start) is finished at once as not run.
    void submit(std::unique_ptr<detail::BlockingJob>);

    // Takes no more work and finishes the waiting jobs as not run, then gives
    // the running ones until the deadline; those still running then are
    // abandoned, and their threads end when they return.
    void shutdown(Deadline);

private:
    struct State;
    static void serve(std::shared_ptr<State>);

    std::shared_ptr<State> m_state;
};

}
