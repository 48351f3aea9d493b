#pragma once

#include <AK/Atomic.h>
#include <AK/Time.h>
#include <AK/Types.h>
#include <AK/WeakPtr.h>
#include <LibCore/TimeoutSet.h>

namespace Core {

class EventReceiver;

// The loop timer behind a receiver's timer. Its address is the timer id that
// the receiver keeps. Firing queues a timer delivery for the receiver; a
// reloading timer then counts its next deadline from the firing, so a loop
// that ran late does not make up the periods it missed.
class EventLoopTimer final : public EventLoopTimeout {
public:
    // Registers with the calling thread.
    static FlatPtr register_timer(EventReceiver& owner, Duration interval, bool should_reload);
    // Callable from any thread; does nothing once the owning thread exited.
    static void unregister_timer(FlatPtr timer_id);

    virtual void fire(TimeoutSet&, MonotonicTime now) override;

private:
    EventLoopTimer(EventReceiver& owner, Duration interval, bool should_reload, u64 owner_thread);

    Duration m_interval;
    bool m_should_reload{false};
    WeakPtr<EventReceiver> m_owner;
    u64 m_owner_generation{0};
    u64 m_owner_thread{0};
    // Claimed by the first unregistration, so only one caller frees the timer.
    Atomic<bool> m_unregistered{false};
};

}
