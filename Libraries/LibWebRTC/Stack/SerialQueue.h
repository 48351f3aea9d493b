#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace webrtc::stack {

using StackTask = std::function<void()>;
// Runs a task on the caller's side (the service's runtime, a test's thread).
// The stack hands it one task at a time per connection, so the executor may
// run tasks of different connections on any threads it likes.
using StackExecutor = std::function<void(StackTask)>;

// Tasks of one connection, run through the executor one after the other in
// the order they were pushed.
class SerialQueue : public std::enable_shared_from_this<SerialQueue> {
public:
    explicit SerialQueue(StackExecutor executor)
        : m_executor(std::move(executor))
    {
    }

    void push(StackTask);

private:
    void drain();

    StackExecutor m_executor;
    std::mutex m_mutex;
    std::deque<StackTask> m_tasks;
    bool m_scheduled{false};
};

}
