/*
 * Gives tests a stack executor backed by one worker thread. The closure from executor() appends
 * tasks to a locked queue, and the worker runs them in the order posted. Destruction lets the
 * queue drain, then joins the worker.
 */
#pragma once

#include <LibWebRTC/Stack/SerialQueue.h>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace stack = webrtc::stack;

// Runs the stack's tasks on one plain thread, as the service's runtime will.
class TestExecutor {
public:
    TestExecutor()
        : m_thread([this] { run(); })
    {
    }
    ~TestExecutor()
    {
        {
            std::lock_guard lock{m_mutex};
            m_stopping = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }

    // The closure holds a bare pointer to this object, so it must not be called once the object is
    // destroyed.
    stack::StackExecutor executor()
    {
        return [this](stack::StackTask task) {
            std::lock_guard lock{m_mutex};
            m_tasks.push_back(std::move(task));
            m_changed.notify_all();
        };
    }

private:
    void run()
    {
        while (true) {
            stack::StackTask task;
            {
                std::unique_lock lock{m_mutex};
                m_changed.wait(lock, [&] { return m_stopping || !m_tasks.empty(); });
                // Stopping alone doesn't end the loop; tasks still queued run first.
                if (m_tasks.empty())
                    return;
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            // Runs with the mutex released, so a task can post another without deadlocking.
            task();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<stack::StackTask> m_tasks;
    bool m_stopping{false};
    // Declared last so that the mutex, condition, queue and flag exist before the thread starts
    // using them.
    std::thread m_thread;
};
