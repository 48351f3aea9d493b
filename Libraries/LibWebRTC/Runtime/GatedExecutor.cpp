/*
 * Queues work that arrives at a closed gate; open posts a single run_held, which runs it in order
 * until the queue is empty or the gate closes.
 */
#include <LibWebRTC/Runtime/GatedExecutor.h>

namespace webrtc {

void ExecutorGate::open()
{
    m_open = true;
    if (m_held.empty() || m_run_held_posted)
        return;
    m_run_held_posted = true;
    asio::require(m_executor, asio::execution::blocking.never).execute([gate = shared_from_this()] { gate->run_held(); });
}

void ExecutorGate::hold(std::unique_ptr<Work> work)
{
    if (!m_holding_work.has_value())
        m_holding_work = asio::prefer(m_executor, asio::execution::outstanding_work.tracked);
    m_held.push_back(std::move(work));
}

// Closed again before or while this runs, the rest waits for the next open.
void ExecutorGate::run_held()
{
    // Cleared before any work runs, so that work which closes and reopens the gate can post
    // another run.
    m_run_held_posted = false;
    while (m_open && !m_held.empty()) {
        auto work = std::move(m_held.front());
        m_held.pop_front();
        work->run();
    }
    if (m_held.empty())
        m_holding_work.reset();
}

}
