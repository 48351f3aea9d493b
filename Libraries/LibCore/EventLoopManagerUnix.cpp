/*
 * Connects the manager interface to per-thread loop data. Timer and signal calls are passed
 * straight on, while notifiers are put into or taken out of a thread's data here, under that
 * thread's lock.
 */
#include <LibCore/EventLoopImplementationUnix.h>
#include <LibCore/EventLoopManagerUnix.h>
#include <LibCore/EventLoopTimer.h>
#include <LibCore/Notifier.h>
#include <LibCore/SignalHandlers.h>
#include <LibCore/ThreadData.h>

namespace Core {

NonnullOwnPtr<EventLoopImplementation> EventLoopManagerUnix::make_implementation()
{
    return make<EventLoopImplementationUnix>();
}

FlatPtr EventLoopManagerUnix::register_timer(EventReceiver& receiver, Duration interval, bool should_reload)
{
    return EventLoopTimer::register_timer(receiver, interval, should_reload);
}

void EventLoopManagerUnix::unregister_timer(FlatPtr timer_id)
{
    EventLoopTimer::unregister_timer(timer_id);
}

void EventLoopManagerUnix::register_notifier(Notifier& notifier)
{
    // Needs the lock even on its own thread, as other threads may be removing notifiers from the
    // same data.
    auto& thread_data = ThreadData::the();
    MutexLocker locker{thread_data.mutex};
    thread_data.add_notifier(notifier);
}

void EventLoopManagerUnix::unregister_notifier(Notifier& notifier)
{
    ThreadData::OwnerLocker locker{notifier.owner_thread()};
    // No data means that the owning thread has exited, so there is nothing left to remove the
    // notifier from.
    if (auto* owner = locker.data())
        owner->remove_notifier(notifier);
}

u32 EventLoopManagerUnix::register_signal(int signal_number, Function<void(int)> handler)
{
    return register_signal_handler(signal_number, move(handler));
}

void EventLoopManagerUnix::unregister_signal(u32 handler_id)
{
    unregister_signal_handler(handler_id);
}

}
