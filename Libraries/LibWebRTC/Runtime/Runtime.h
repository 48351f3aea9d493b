#pragma once

#include <AK/SecondHalf/Allocator.h>
#include <AK/SecondHalf/Panic.h>
#include <LibWebRTC/Runtime/BlockingPool.h>
#include <LibWebRTC/Runtime/Race.h>
#include <LibWebRTC/Runtime/SharedContext.h>
#include <LibWebRTC/Runtime/WaitQueue.h>
#include <LibWebRTC/Service/Error.h>
#include <asio/any_io_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>

namespace webrtc {

namespace detail {

    template<typename Function, typename Value>
    class BlockingCall final : public BlockingJob {
    public:
        BlockingCall(Function function, StoredCompletion<std::optional<Value>> completion)
            : m_function(std::move(function))
            , m_completion(std::move(completion))
        {
        }

        void run() override
        {
            if constexpr (std::is_void_v<std::invoke_result_t<Function&>>) {
                m_function();
                m_result.emplace();
            } else {
                m_result.emplace(m_function());
            }
        }

        void finish() override { m_completion.complete(std::move(m_result)); }
        void abandon() override { m_completion.abandon(); }

    private:
        Function m_function;
        StoredCompletion<std::optional<Value>> m_completion;
        std::optional<Value> m_result;
    };

}

// The service's asynchronous runtime: tasks are C++ coroutines on Asio
// executors, with timers and I/O on the reactor's epoll (never a timerfd,
// which the service's seccomp filter refuses).
//
// - Workers: one thread per available processor runs the spawned tasks.
// - The blocking pool runs work that would hold up a worker.
// - block_on runs one task on the calling thread, which is no worker: the
//   service's main loop and everything it awaits run there.
class Runtime {
public:
    // Threads beyond this wait for a thread of the blocking pool.
    static constexpr std::size_t blocking_thread_limit = 64;

    static Result<std::unique_ptr<Runtime>> try_create();
    static Result<std::unique_ptr<Runtime>> try_create(std::size_t worker_count);

    // Shuts down without grace for blocking work.
    ~Runtime();
    Runtime(Runtime const&) = delete;
    Runtime& operator=(Runtime const&) = delete;

    std::size_t worker_count() const { return m_worker_threads.size(); }
    asio::any_io_executor executor() { return m_workers->get_executor(); }

    // Runs the task on the workers. A task that fails other than by its
    // cancellation ends the process through the failure path.
    void spawn(asio::awaitable<void> task)
    {
        asio::co_spawn(*m_workers, std::move(task), [](std::exception_ptr failure) { rethrow_unless_cancelled(failure); });
    }

    // Runs the function on the blocking pool, and resumes on the caller's
    // executor with its value; nothing when the runtime shut down before it
    // ran. The work itself cannot be cancelled.
    template<typename Function>
    auto spawn_blocking(Function function)
    {
        using Value = RaceValue<std::invoke_result_t<Function&>>;
        return asio::async_initiate<asio::use_awaitable_t<> const&, void(std::error_code, std::optional<Value>)>(
            [this](auto handler, Function function) {
                m_blocking.submit(std::make_unique<detail::BlockingCall<Function, Value>>(
                    std::move(function), detail::StoredCompletion<std::optional<Value>>{std::move(handler)}));
            },
            asio::use_awaitable, std::move(function));
    }

    // Runs the task on the calling thread until it ends, with its value or
    // its failure. Other tasks that it started on this thread run meanwhile
    // and go on in the next block_on.
    template<typename T>
    T block_on(asio::awaitable<T> task)
    {
        std::optional<RaceValue<T>> value;
        std::exception_ptr failure;
        bool done = false;
        asio::co_spawn(*m_main_context, detail::optional_result(std::move(task)), [&](std::exception_ptr task_failure, std::optional<RaceValue<T>> task_value) {
            failure = task_failure;
            value = std::move(task_value);
            done = true;
        });
        run_main_context_until(done);
        if (failure)
            std::rethrow_exception(failure);
        if constexpr (!std::is_void_v<T>)
            return std::move(*value);
    }

    // Stops the workers, and gives work on the blocking pool until the grace
    // has passed before it is abandoned. Tasks that have not ended are never
    // resumed.
    void shutdown_timeout(std::chrono::steady_clock::duration blocking_grace);

private:
    explicit Runtime(std::size_t worker_count);
    void run_main_context_until(bool const& done);

    // Waits left behind when the runtime goes keep these alive.
    std::shared_ptr<asio::io_context> m_main_context{SharedContext::make(1)};
    std::shared_ptr<asio::io_context> m_workers;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> m_keep_workers_running;
    ak::Vector<std::thread> m_worker_threads;
    BlockingPool m_blocking{blocking_thread_limit};
    bool m_shut_down{false};
};

}
