/*
 * Holds what loop engines share: the queue of the constructing thread, the exit request and the
 * waking of a loop from outside.
 */
#include <LibCore/EventLoopImplementation.h>
#include <LibCore/ThreadEventQueue.h>

namespace Core {

EventLoopImplementation::EventLoopImplementation()
    : m_thread_event_queue(ThreadEventQueue::current())
{
}

EventLoopImplementation::~EventLoopImplementation() = default;

bool EventLoopImplementation::was_exit_requested() const
{
    return m_exit_requested.load(AK::memory_order_acquire);
}

void EventLoopImplementation::request_exit(int code)
{
    m_exit_code.store(code, AK::memory_order_release);
    m_exit_requested.store(true, AK::memory_order_release);
}

bool EventLoopImplementation::is_foreign_thread() const
{
    // A thread without a queue yields null, which differs from the loop's queue and so counts as
    // foreign.
    return ThreadEventQueue::current_or_null() != m_thread_event_queue.ptr();
}

void EventLoopImplementation::deferred_invoke(Function<void()> function)
{
    // Queue first, then wake: a loop woken earlier could find nothing and block again.
    m_thread_event_queue->deferred_invoke(move(function));
    if (is_foreign_thread())
        wake();
}

}
