#pragma once

#include <AK/AtomicRefCounted.h>
#include <AK/Function.h>
#include <AK/Mutex.h>
#include <AK/Types.h>
#include <AK/Vector.h>
#include <AK/WeakPtr.h>
#include <LibCore/Event.h>
#include <LibCore/EventReceiver.h>

namespace Core {

// The deliveries waiting for one thread: timer firings and descriptor
// readiness for its receivers, and functions to run on it. Any thread may
// append; only the owning thread processes. The queue never wakes anybody:
// that is the poster's business.
//
// The thread holds one reference and gives it up when it exits; a loop of the
// thread holds another, so a late post from elsewhere finds a closed queue
// instead of freed memory.
class ThreadEventQueue : public AtomicRefCounted<ThreadEventQueue> {
public:
    static ThreadEventQueue* current_or_null();
    static ThreadEventQueue& current();
    // Called at thread exit: closes the thread's queue, dropping what it holds.
    static void destroy_current();

    ~ThreadEventQueue();

    void post_event(EventReceiver&, Event::Type);
    void post_timer_event(EventReceiver&, u64 timer_generation);
    void deferred_invoke(Function<void()>);

    // Runs what was queued when it started; returns how many entries it took.
    size_t process();
    bool has_pending_events() const;

private:
    ThreadEventQueue() = default;

    struct QueuedEvent {
        WeakPtr<EventReceiver> receiver;
        u64 timer_generation{0};
        Function<void()> invokee;
        Event::Type type{Event::Type::Invalid};
    };

    static void release_at_thread_exit(void* queue);
    void append(QueuedEvent&&);
    void close_for_thread_exit();

    // Past this, a burst's storage is given back rather than kept.
    static constexpr size_t max_spare_capacity = 4096;

    mutable Mutex m_mutex;
    Vector<QueuedEvent> m_queued_events;
    // Used by the owning thread only.
    Vector<QueuedEvent> m_spare_storage;
    // Set when the owning thread exits; later posts are dropped.
    bool m_closed{false};
};

}
