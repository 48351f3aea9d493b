#pragma once

#include <AK/Atomic.h>
#include <AK/Function.h>
#include <AK/NonnullRefPtr.h>
#include <AK/Platform.h>
#include <LibCore/EventLoop.h>
#include <LibCore/HeapAllocated.h>

namespace Core {

class ThreadEventQueue;

// The engine behind one EventLoop, bound to the thread that made it.
class EventLoopImplementation {
    AK_MAKE_NONCOPYABLE(EventLoopImplementation);
    AK_MAKE_NONMOVABLE(EventLoopImplementation);
    CORE_MAKE_HEAP_ALLOCATED()

public:
    virtual ~EventLoopImplementation();

    virtual int exec() = 0;
    virtual size_t pump(EventLoop::PumpMode) = 0;
    virtual void quit(int code) = 0;
    // Callable from any thread: interrupts the loop's wait.
    virtual void wake() = 0;
    virtual bool was_exit_requested() const;
    // Callable from any thread; a post from the loop's own thread needs no
    // wake-up, since the loop checks its queue before it blocks.
    virtual void deferred_invoke(Function<void()>);

protected:
    EventLoopImplementation();

    // Any thread may quit a loop, so these are atomic: the code is stored
    // before the request is published.
    void request_exit(int code);
    int exit_code() const { return m_exit_code.load(AK::memory_order_acquire); }
    // True when the caller is not the loop's own thread.
    bool is_foreign_thread() const;

    NonnullRefPtr<ThreadEventQueue> m_thread_event_queue;

private:
    Atomic<int> m_exit_code{0};
    Atomic<bool> m_exit_requested{false};
};

}
