/*
 * Passes records between threads through a deque guarded by one mutex. Producers change the state
 * under the lock and notify after releasing it, so that woken consumers need not wait for the
 * notifier.
 */
#include <LibIPC/Wire/MessageQueue.h>

namespace wire {

void MessageQueue::push(MessageRecord record)
{
    {
        std::lock_guard locker{m_mutex};
        m_records.push_back(std::move(record));
    }
    m_condition.notify_all();
}

void MessageQueue::push_batch(ak::Vector<MessageRecord> records)
{
    {
        std::lock_guard locker{m_mutex};
        for (auto& record : records)
            m_records.push_back(std::move(record));
    }
    m_condition.notify_all();
}

void MessageQueue::close()
{
    {
        std::lock_guard locker{m_mutex};
        m_closed = true;
    }
    m_condition.notify_all();
}

std::optional<MessageRecord> MessageQueue::pop_wait()
{
    std::unique_lock locker{m_mutex};
    // The condition is tested again after every wake-up, because another consumer may have taken
    // the record first.
    m_condition.wait(locker, [this] { return !m_records.empty() || m_closed; });
    if (m_records.empty())
        return {};
    auto record = std::move(m_records.front());
    m_records.pop_front();
    return record;
}

}
