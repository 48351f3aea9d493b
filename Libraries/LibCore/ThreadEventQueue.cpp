/*
 * Carries work to one thread: posts are appended under a mutex, and the owning thread takes the
 * whole batch with one swap and delivers it with the mutex free. A pthread key leads each thread
 * to its queue and closes that queue at exit. Event handlers, invoked functions and destructors of
 * dropped entries run outside the lock, so they may post again.
 */
#include <LibCore/EventLoopManager.h>
#include <LibCore/ThreadEventQueue.h>
#include <pthread.h>

namespace Core {

static pthread_key_t s_queue_key;
static pthread_once_t s_queue_key_once = PTHREAD_ONCE_INIT;

void ThreadEventQueue::release_at_thread_exit(void* queue)
{
    auto* thread_queue = static_cast<ThreadEventQueue*>(queue);
    thread_queue->close_for_thread_exit();
    thread_queue->unref();
}

ThreadEventQueue* ThreadEventQueue::current_or_null()
{
    pthread_once(&s_queue_key_once, [] {
        VERIFY(pthread_key_create(&s_queue_key, release_at_thread_exit) == 0);
    });
    return static_cast<ThreadEventQueue*>(pthread_getspecific(s_queue_key));
}

ThreadEventQueue& ThreadEventQueue::current()
{
    if (auto* queue = current_or_null())
        return *queue;
    // The key owns the thread's reference.
    auto* queue = new ThreadEventQueue;
    VERIFY(pthread_setspecific(s_queue_key, queue) == 0);
    return *queue;
}

void ThreadEventQueue::destroy_current()
{
    // Dropped entries may post again (a destructor queueing work), which
    // makes a new queue: keep going until none is left.
    while (auto* queue = current_or_null()) {
        // The slot is cleared before the release; otherwise a destructor that posts would find the
        // closed queue and its entry would be refused.
        VERIFY(pthread_setspecific(s_queue_key, nullptr) == 0);
        release_at_thread_exit(queue);
    }
}

ThreadEventQueue::~ThreadEventQueue() = default;

void ThreadEventQueue::close_for_thread_exit()
{
    // Declared outside the locked block, so the entries die after the mutex is free. A destructor
    // that posts to this queue would otherwise wait for a mutex its own thread holds.
    Vector<QueuedEvent> dropped;
    {
        MutexLocker locker{m_mutex};
        m_closed = true;
        dropped = move(m_queued_events);
    }
}

void ThreadEventQueue::append(QueuedEvent&& entry)
{
    {
        MutexLocker locker{m_mutex};
        // A refused entry dies with the caller's temporary, outside the lock.
        if (!m_closed)
            m_queued_events.append(move(entry));
    }
    // Called with the mutex released, and also when the entry was refused.
    EventLoopManager::the().did_post_event();
}

void ThreadEventQueue::post_event(EventReceiver& receiver, Event::Type type)
{
    append({receiver.make_weak_ptr(), 0, {}, type});
}

void ThreadEventQueue::post_timer_event(EventReceiver& receiver, u64 timer_generation)
{
    append({receiver.make_weak_ptr(), timer_generation, {}, Event::Type::Timer});
}

void ThreadEventQueue::deferred_invoke(Function<void()> function)
{
    append({{}, 0, move(function), Event::Type::DeferredInvoke});
}

// Knows two event types. Any other type given to post_event stops the process here, at delivery,
// and not at the post.
static void deliver(EventReceiver& receiver, Event::Type type, u64 timer_generation)
{
    switch (type) {
    case Event::Type::NotifierActivation: {
        NotifierActivationEvent event;
        receiver.event(event);
        return;
    }
    case Event::Type::Timer: {
        TimerEvent event{timer_generation};
        receiver.event(event);
        return;
    }
    default:
        VERIFY_NOT_REACHED();
    }
}

size_t ThreadEventQueue::process()
{
    // The storage of the previous step takes the place of the queue's, so a
    // steady stream of posts needs no allocation.
    Vector<QueuedEvent> events = move(m_spare_storage);
    {
        MutexLocker locker{m_mutex};
        // Posts made while the batch runs land in the queue's new storage and wait for the next
        // call, so a handler that keeps posting cannot hold this loop forever.
        swap(events, m_queued_events);
    }
    for (auto& queued : events) {
        auto* receiver = queued.receiver.ptr();
        // The event is dropped when its receiver is gone or its count has already reached 0. The
        // protector keeps the receiver alive if its handler releases the last other reference.
        if (receiver && receiver->ref_count() > 0) {
            NonnullRefPtr<EventReceiver> protector{*receiver};
            deliver(*receiver, queued.type, queued.timer_generation);
        } else if (queued.type == Event::Type::DeferredInvoke) {
            queued.invokee();
        }
    }
    size_t count = events.size();
    // Capacity decides, not the number of entries: room for 4096 is kept, room for 5000 is freed
    // on return.
    if (events.capacity() <= max_spare_capacity) {
        events.clear_with_capacity();
        m_spare_storage = move(events);
    }
    return count;
}

bool ThreadEventQueue::has_pending_events() const
{
    MutexLocker locker{m_mutex};
    return !m_queued_events.is_empty();
}

}
