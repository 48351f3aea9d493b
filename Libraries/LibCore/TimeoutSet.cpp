/*
 * Keeps timeouts in a heap of deadlines, with a side list for those that have only a delay so far.
 * absolutize_relative_timeouts moves the list into the heap and must run before
 * next_timer_expiration or fire_expired can take those timeouts into account, as both look at the
 * heap alone. Heap and list hold bare pointers, so a timeout has to be unscheduled before it is
 * destroyed.
 */
#include <LibCore/TimeoutSet.h>

namespace Core {

ALWAYS_INLINE bool TimeoutSet::comes_before(EventLoopTimeout const& a, EventLoopTimeout const& b)
{
    if (auto order = a.m_fire_time <=> b.m_fire_time; order != 0)
        return order < 0;
    return a.m_serial < b.m_serial;
}

void TimeoutSet::place(size_t position, EventLoopTimeout& timeout)
{
    m_heap.data()[position] = &timeout;
    timeout.m_index = static_cast<i64>(position);
}

// The sifts move a hole instead of swapping: each displaced entry is written
// once, and the sifted timeout only at its final place.
void TimeoutSet::sift_up(size_t position, EventLoopTimeout& timeout)
{
    auto* heap = m_heap.data();
    while (position > 0) {
        // Position 5 has its parent at (5 - 1) / 2 = 2, whose children are 5 and 6.
        size_t parent = (position - 1) / 2;
        if (!comes_before(timeout, *heap[parent]))
            break;
        place(position, *heap[parent]);
        position = parent;
    }
    place(position, timeout);
}

void TimeoutSet::sift_down(size_t position, EventLoopTimeout& timeout)
{
    auto* heap = m_heap.data();
    size_t const size = m_heap.size();
    while (true) {
        size_t child = position * 2 + 1;
        if (child >= size)
            break;
        // The earlier child has to move up, because it becomes the parent of its sibling.
        if (child + 1 < size && comes_before(*heap[child + 1], *heap[child]))
            ++child;
        if (!comes_before(*heap[child], timeout))
            break;
        place(position, *heap[child]);
        position = child;
    }
    place(position, timeout);
}

void TimeoutSet::push_to_heap(EventLoopTimeout& timeout)
{
    // The append only makes room; sift_up writes the final place and the index.
    m_heap.append(&timeout);
    sift_up(m_heap.size() - 1, timeout);
}

// The timeout must not be scheduled already: a second entry would overwrite m_index and leave the
// first one untracked.
void TimeoutSet::schedule_absolute(EventLoopTimeout& timeout)
{
    timeout.m_serial = m_next_serial++;
    push_to_heap(timeout);
}

void TimeoutSet::schedule_relative(EventLoopTimeout& timeout)
{
    timeout.m_serial = m_next_serial++;
    // The complement keeps list positions apart from heap positions even at 0: position 0 is
    // stored as -1, position 2 as -3.
    timeout.m_index = ~static_cast<i64>(m_scheduled_timeouts.size());
    m_scheduled_timeouts.append(&timeout);
}

void TimeoutSet::absolutize_relative_timeouts(MonotonicTime now)
{
    for (auto* timeout : m_scheduled_timeouts) {
        // The delay is read from the same field that the deadline then overwrites. The serial
        // stays as it was, so equal deadlines fire in the order of scheduling.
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

EventLoopTimeout& TimeoutSet::pop_heap_root()
{
    auto& root = *m_heap.first();
    auto* last = m_heap.take_last();
    // If the heap is empty now, last was the root itself and there is nothing to sift.
    if (!m_heap.is_empty())
        sift_down(0, *last);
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
        // When the timeout is itself the last entry, this writes it onto itself, and its index is
        // reset at the end.
        m_scheduled_timeouts[i] = last;
        last->m_index = ~static_cast<i64>(i);
        m_scheduled_timeouts.take_last();
    } else {
        // Lifting the timeout to the root regardless of order keeps the rest
        // of the heap valid: its ancestors each move down one level. Then it
        // leaves like any root.
        size_t position = static_cast<size_t>(timeout.m_index);
        for (; position > 0; position = (position - 1) / 2)
            place(position, *m_heap[(position - 1) / 2]);
        place(0, timeout);
        pop_heap_root();
    }
    timeout.m_index = EventLoopTimeout::not_scheduled;
}

void TimeoutSet::fire_expired(MonotonicTime now)
{
    while (!m_heap.is_empty() && m_heap.first()->m_fire_time <= now) {
        // Popped before it fires, so fire may schedule the same timeout again. A new deadline at
        // or before now fires in this same loop, while a relative one stays in the side list.
        auto& timeout = pop_heap_root();
        timeout.fire(*this, now);
    }
}

}
