#pragma once

#include <LibCore/EventLoop.h>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>

namespace TestSupport {

// An event loop running exec on a thread of its own. If the loop never ends,
// the thread is left behind so that the test fails instead of hanging.
class LoopThread {
public:
    // setup runs on the loop's thread before exec, with its loop made.
    explicit LoopThread(std::function<void(Core::EventLoop&)> setup = {})
    {
        std::promise<Core::EventLoop*> started;
        auto loop_future = started.get_future();
        m_thread = std::thread([state = m_state, setup = std::move(setup), started = std::move(started)]() mutable {
            state->thread_id = std::this_thread::get_id();
            Core::EventLoop loop;
            if (setup)
                setup(loop);
            started.set_value(&loop);
            state->exit_code.set_value(loop.exec());
        });
        m_loop = loop_future.get();
        m_exit_code = m_state->exit_code.get_future();
    }

    ~LoopThread()
    {
        if (m_finished || m_exit_code.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
            m_thread.join();
        else
            m_thread.detach();
    }

    // Valid until the loop's exec has returned.
    Core::EventLoop& loop() const { return *m_loop; }
    std::thread::id thread_id() const { return m_state->thread_id; }

    // The loop's exit code, or nothing when it is still running after the
    // deadline (generous, for a loaded machine).
    std::optional<int> wait_for_exit(std::chrono::milliseconds deadline = std::chrono::seconds(20))
    {
        if (m_exit_code.wait_for(deadline) != std::future_status::ready)
            return {};
        m_finished = true;
        return m_exit_code.get();
    }

private:
    struct State {
        std::thread::id thread_id;
        std::promise<int> exit_code;
    };

    std::shared_ptr<State> m_state{std::make_shared<State>()};
    std::thread m_thread;
    Core::EventLoop* m_loop{nullptr};
    std::future<int> m_exit_code;
    bool m_finished{false};
};

}
