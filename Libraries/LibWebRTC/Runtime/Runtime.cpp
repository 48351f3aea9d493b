/*
 * Starts worker threads that all run one shared context, lets the calling thread drive the main
 * context until a flag is set, and ends the workers and the blocking pool. A work guard keeps idle
 * workers from returning; shutdown_timeout drops it, stops the context and joins the threads. It
 * acts only once, so the destructor does nothing more after an explicit shutdown.
 */
#include <LibWebRTC/Runtime/Runtime.h>
#include <sched.h>
#include <system_error>

namespace webrtc {

// The processors this process may run on. Read from the affinity mask, which
// needs no file: the runtime is built inside the sandbox.
static std::size_t available_processors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<std::size_t>(CPU_COUNT(&set));
    return 1;
}

Runtime::Runtime(std::size_t worker_count)
    : m_workers(SharedContext::make(static_cast<int>(worker_count)))
    , m_keep_workers_running(asio::make_work_guard(*m_workers))
{
    m_worker_threads.reserve(worker_count);
}

Result<std::unique_ptr<Runtime>> Runtime::try_create()
{
    return try_create(available_processors());
}

Result<std::unique_ptr<Runtime>> Runtime::try_create(std::size_t worker_count)
{
    std::unique_ptr<Runtime> runtime{new Runtime(worker_count)};
    for (std::size_t i = 0; i < worker_count; ++i) {
        try {
            runtime->m_worker_threads.emplace_back([&workers = *runtime->m_workers] {
                ak::guard_entry_point([&] { workers.run(); });
            });
        } catch (std::system_error const& error) {
            // Returning destroys the runtime, whose destructor stops and joins the workers already
            // started.
            return Error{error.code().message()}.with_context("could not start the runtime's worker threads");
        }
    }
    return runtime;
}

Runtime::~Runtime()
{
    shutdown_timeout(std::chrono::steady_clock::duration::zero());
}

void Runtime::run_main_context_until(bool const& done)
{
    // A context that ran out of work stays stopped, and run_one would return 0 at once until it is
    // restarted.
    if (m_main_context->stopped())
        m_main_context->restart();
    while (!done) {
        if (m_main_context->run_one() == 0)
            ak::panic("the task that block_on waits for was dropped unfinished");
    }
}

void Runtime::shutdown_timeout(std::chrono::steady_clock::duration blocking_grace)
{
    if (std::exchange(m_shut_down, true))
        return;
    m_blocking.shutdown(std::chrono::steady_clock::now() + blocking_grace);
    m_keep_workers_running.reset();
    m_workers->stop();
    for (auto& thread : m_worker_threads)
        thread.join();
}

}
