/*
 * Pairs each name lookup with a one-shot channel. begin files the sender under a new id and
 * returns the receiver; complete, cancel and clear take the sender out again under the mutex, so a
 * lookup is answered at most once.
 */
#include <LibWebRTC/Service/HostLookups.h>
#include <optional>

namespace webrtc {

HostLookups::Lookup HostLookups::begin()
{
    auto const id = m_next_id.fetch_add(1, std::memory_order_relaxed);
    auto [sender, receiver] = make_one_shot<HostAddresses>();
    std::scoped_lock lock(m_mutex);
    // Only after the counter wrapped can an id still be waiting; that waiter
    // sees its lookup closed.
    m_pending.insert_or_assign(id, std::move(sender));
    return {id, std::move(receiver)};
}

void HostLookups::complete(std::uint64_t id, HostAddresses addresses)
{
    std::scoped_lock lock(m_mutex);
    auto const entry = m_pending.find(id);
    if (entry == m_pending.end())
        return;
    auto sender = std::move(entry->second);
    m_pending.erase(entry);
    (void)sender.send(std::move(addresses));
}

void HostLookups::cancel(std::uint64_t id)
{
    // Declared before the lock, so it is destroyed after the mutex is released and the waiter's
    // channel closes outside it.
    std::optional<OneShotSender<HostAddresses>> cancelled;
    std::scoped_lock lock(m_mutex);
    if (auto const entry = m_pending.find(id); entry != m_pending.end()) {
        cancelled.emplace(std::move(entry->second));
        m_pending.erase(entry);
    }
}

void HostLookups::clear()
{
    // Outlives the lock for the same reason as in cancel.
    Pending cleared;
    std::scoped_lock lock(m_mutex);
    cleared.swap(m_pending);
}

}
