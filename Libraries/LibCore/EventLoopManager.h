#pragma once

#include <AK/Function.h>
#include <AK/NonnullOwnPtr.h>
#include <AK/Time.h>
#include <AK/Types.h>
#include <LibCore/HeapAllocated.h>

namespace Core {

class EventLoopImplementation;
class EventReceiver;
class Notifier;

// The process-wide object that makes loop engines and keeps the
// registrations of timers, notifiers and signal handlers.
class EventLoopManager {
    CORE_MAKE_HEAP_ALLOCATED()

public:
    // Made on first use by any thread and never destroyed.
    static EventLoopManager& the();

    virtual ~EventLoopManager();

    virtual NonnullOwnPtr<EventLoopImplementation> make_implementation() = 0;

    // Registers with the calling thread; the id is never 0.
    virtual FlatPtr register_timer(EventReceiver&, Duration interval, bool should_reload) = 0;
    // Callable from any thread.
    virtual void unregister_timer(FlatPtr timer_id) = 0;

    // Registers with the calling thread.
    virtual void register_notifier(Notifier&) = 0;
    // Callable from any thread.
    virtual void unregister_notifier(Notifier&) = 0;

    virtual void did_post_event() = 0;

    // Handlers run on the loop of the first thread that registered one;
    // ids start at 1.
    virtual u32 register_signal(int signal_number, Function<void(int)> handler) = 0;
    virtual void unregister_signal(u32 handler_id) = 0;

protected:
    EventLoopManager() = default;
};

}
