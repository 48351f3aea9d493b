/*
 * Keeps at most one drain() handed to the executor, so tasks run in push order without
 * overlapping.
 */
#include <LibWebRTC/Stack/SerialQueue.h>

namespace webrtc::stack {

void SerialQueue::push(StackTask task)
{
    {
        std::lock_guard lock{m_mutex};
        m_tasks.push_back(std::move(task));
        if (m_scheduled)
            return;
        m_scheduled = true;
    }
    m_executor([self = shared_from_this()] { self->drain(); });
}

void SerialQueue::drain()
{
    while (true) {
        StackTask task;
        {
            std::lock_guard lock{m_mutex};
            if (m_tasks.empty()) {
                m_scheduled = false;
                return;
            }
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        // Runs with the mutex released, so a task may itself push() to this queue.
        task();
    }
}

}
