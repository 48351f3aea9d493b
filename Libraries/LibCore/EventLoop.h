#pragma once

#include <AK/Function.h>
#include <AK/NonnullOwnPtr.h>
#include <AK/Platform.h>
#include <AK/Time.h>
#include <AK/Types.h>
#include <LibCore/HeapAllocated.h>

namespace Core {

class EventLoopImplementation;
class EventReceiver;
class Notifier;

// A thread's event loop: each iteration waits for descriptor readiness, a
// due timer, a wake-up or a signal, then runs what the wait queued for the
// thread. A thread has at most one loop; loops do not nest.
class EventLoop {
    AK_MAKE_NONCOPYABLE(EventLoop);
    AK_MAKE_NONMOVABLE(EventLoop);
    CORE_MAKE_HEAP_ALLOCATED()

public:
    enum class PumpMode : u32 {
        WaitForEvents = 0,
        DontWaitForEvents = 1,
    };

    EventLoop();
    ~EventLoop();

    // The calling thread's loop; the thread must have one.
    static EventLoop& current();

    // Runs iterations until a quit; returns its code.
    int exec();
    // Runs one iteration; returns how many queued entries it processed.
    size_t pump(PumpMode = PumpMode::WaitForEvents);
    // Callable from any thread: the loop stops after its current iteration.
    void quit(int code);
    // Callable from any thread: runs the function on this loop's thread.
    void deferred_invoke(Function<void()>);

    static FlatPtr register_timer(EventReceiver&, Duration interval, bool should_reload);
    static void unregister_timer(FlatPtr timer_id);
    static void register_notifier(Notifier&);
    static void unregister_notifier(Notifier&);

private:
    NonnullOwnPtr<EventLoopImplementation> m_impl;
};

// Runs the function on the calling thread's loop.
void deferred_invoke(Function<void()>);

}
