#include <LibCore/TimeoutSet.h>

namespace Core {

bool TimeoutSet::comes_before(EventLoopTimeout const& a, EventLoopTimeout const& b)
{
    if (a.m_fire_time != b.m_fire_time)
        return a.m_fire_time < b.m_fire_time;
    return a.m_serial < b.m_serial;
}

void TimeoutSet::place(size_t position, EventLoopTimeout& timeout)
{
    m_heap[position] = &timeout;
    timeout.m_index = static_cast<i64>(position);
}

void TimeoutSet::swap_in_heap(size_t a, size_t b)
{
    auto* first = m_heap[a];
    place(a, *m_heap[b]);
    place(b, *first);
}

void TimeoutSet::push_to_heap(EventLoopTimeout& timeout)
{
    m_heap.append(&timeout);
    size_t position = m_heap.size() - 1;
    timeout.m_index = static_cast<i64>(position);
    while (position > 0) {
        size_t parent = (position - 1) / 2;
        if (!comes_before(timeout, *m_heap[parent]))
            break;
        swap_in_heap(position, parent);
        position = parent;
    }
}

void TimeoutSet::schedule_absolute(EventLoopTimeout& timeout)
{
    timeout.m_serial = m_next_serial++;
    push_to_heap(timeout);
}

void TimeoutSet::schedule_relative(EventLoopTimeout& timeout)
{
    timeout.m_serial = m_next_serial++;
    timeout.m_index = ~static_cast<i64>(m_scheduled_timeouts.size());
    m_scheduled_timeouts.append(&timeout);
}

void TimeoutSet::absolutize_relative_timeouts(MonotonicTime now)
{
    for (auto* timeout : m_scheduled_timeouts) {
        timeout->set_fire_time(now + timeout->delay());
        push_to_heap(*timeout);
    }
    m_scheduled_timeouts.clear();
}

Optional<MonotonicTime> TimeoutSet::next_timer_expiration() const
{
    if (m_heap.is_empty())
        return {};
    return m_heap.first()->m_fire_time;
}

void TimeoutSet::sift_down(size_t position)
{
    size_t const size = m_heap.size();
    while (true) {
        size_t left = position * 2 + 1;
        if (left >= size)
            return;
        size_t right = left + 1;
        size_t child = left;
        if (right < size && comes_before(*m_heap[right], *m_heap[left]))
            child = right;
        if (!comes_before(*m_heap[child], *m_heap[position]))
            return;
        swap_in_heap(position, child);
        position = child;
    }
}

EventLoopTimeout& TimeoutSet::pop_heap_root()
{
    auto& root = *m_heap.first();
    auto* last = m_heap.take_last();
    if (!m_heap.is_empty()) {
        place(0, *last);
        sift_down(0);
    }
    root.m_index = EventLoopTimeout::not_scheduled;
    return root;
}

void TimeoutSet::unschedule(EventLoopTimeout& timeout)
{
    if (timeout.m_index == EventLoopTimeout::not_scheduled)
        return;
    if (timeout.m_index < 0) {
        size_t i = static_cast<size_t>(~timeout.m_index);
        VERIFY(m_scheduled_timeouts[i] == &timeout);
        auto* last = m_scheduled_timeouts.last();
        m_scheduled_timeouts[i] = last;
        last->m_index = ~static_cast<i64>(i);
        m_scheduled_timeouts.take_last();
    } else {
        // Lifting the timeout to the root regardless of order keeps the rest
        // of the heap valid; then it leaves like any root.
        for (size_t position = static_cast<size_t>(timeout.m_index); position > 0; position = (position - 1) / 2)
            swap_in_heap(position, (position - 1) / 2);
        pop_heap_root();
    }
    timeout.m_index = EventLoopTimeout::not_scheduled;
}

void TimeoutSet::fire_expired(MonotonicTime now)
{
    while (!m_heap.is_empty() && m_heap.first()->m_fire_time <= now) {
        auto& timeout = pop_heap_root();
        timeout.fire(*this, now);
    }
}

}
