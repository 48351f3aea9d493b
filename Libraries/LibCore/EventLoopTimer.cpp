/*
 * Takes a receiver's timer from registration to firing. Registering puts a heap-allocated timer
 * into the calling thread's timeout set and returns its address as the id. When due, fire()
 * reschedules a reloading timer and then queues a delivery for the receiver, tagged with the
 * generation recorded at registration.
 */
#include <LibCore/EventLoopTimer.h>
#include <LibCore/EventReceiver.h>
#include <LibCore/ThreadData.h>
#include <LibCore/ThreadEventQueue.h>

namespace Core {

EventLoopTimer::EventLoopTimer(EventReceiver& owner, Duration interval, bool should_reload, u64 owner_thread)
    : m_interval(interval)
    , m_should_reload(should_reload)
    , m_owner(owner.make_weak_ptr())
    , m_owner_generation(owner.timer_generation())
    , m_owner_thread(owner_thread)
{
}

FlatPtr EventLoopTimer::register_timer(EventReceiver& owner, Duration interval, bool should_reload)
{
    VERIFY(!interval.is_negative());
    auto& thread_data = ThreadData::the();
    MutexLocker locker{thread_data.mutex};
    auto* timer = new EventLoopTimer(owner, interval, should_reload, thread_data.thread_id);
    timer->set_fire_time(MonotonicTime::now() + interval);
    thread_data.timeouts.schedule_absolute(*timer);
    return reinterpret_cast<FlatPtr>(timer);
}

void EventLoopTimer::unregister_timer(FlatPtr timer_id)
{
    auto* timer = reinterpret_cast<EventLoopTimer*>(timer_id);
    ThreadData::OwnerLocker locker{timer->m_owner_thread};
    if (!locker.data())
        return;
    bool expected = false;
    if (!timer->m_unregistered.compare_exchange_strong(expected, true))
        return;
    // The timer must leave the set before it is freed, or the set would keep a dangling pointer.
    locker.data()->timeouts.unschedule(*timer);
    delete timer;
}

void EventLoopTimer::fire(TimeoutSet& timeouts, MonotonicTime now)
{
    // A count of 0 means that the receiver is already being destroyed, too late to take a new
    // reference.
    auto* owner = m_owner.ptr();
    if (!owner || owner->ref_count() == 0)
        return;
    NonnullRefPtr<EventReceiver> protector{*owner};
    if (m_should_reload) {
        // With an interval of 10 and a deadline of 100, firing at 103 gives 110, while firing at
        // 125 gives 135, as 110 has already passed.
        auto next = fire_time() + m_interval;
        if (next <= now)
            next = now + m_interval;
        if (next == now) {
            // A zero interval fires again in the next iteration, never twice
            // in one.
            set_delay(Duration::zero());
            timeouts.schedule_relative(*this);
        } else {
            set_fire_time(next);
            timeouts.schedule_absolute(*this);
        }
    }
    ThreadEventQueue::current().post_timer_event(*owner, m_owner_generation);
}

}
