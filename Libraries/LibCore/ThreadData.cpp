/*
 * Gives each thread its loop data on demand and tears it down when the thread ends. The thread
 * finds its own data through a thread-local pointer, a pthread key holds the same pointer so that
 * a destructor runs at exit, and a registry leads other threads from an id to the data.
 * OwnerLocker takes the registry lock before a thread's mutex, and exit takes the write side,
 * which waits until no OwnerLocker holds the read side.
 */
#include <AK/Atomic.h>
#include <AK/RWLock.h>
#include <AK/Singleton.h>
#include <LibCore/Notifier.h>
#include <LibCore/ThreadData.h>
#include <LibCore/ThreadEventQueue.h>
#include <pthread.h>

namespace Core {

namespace {

    struct ThreadDataRegistry {
        RWLock lock;
        HashMap<u64, ThreadData*> threads;
    };

}

static Singleton<ThreadDataRegistry> s_registry;
static Atomic<u64> s_next_thread_id{1};

static thread_local ThreadData* s_this_thread_data = nullptr;
static pthread_key_t s_this_thread_data_key;
static pthread_once_t s_this_thread_data_key_once = PTHREAD_ONCE_INIT;

ThreadData& ThreadData::the()
{
    pthread_once(&s_this_thread_data_key_once, [] {
        VERIFY(pthread_key_create(&s_this_thread_data_key, destroy_at_thread_exit) == 0);
    });
    if (s_this_thread_data)
        return *s_this_thread_data;
    auto* data = new ThreadData;
    s_this_thread_data = data;
    VERIFY(pthread_setspecific(s_this_thread_data_key, s_this_thread_data) == 0);
    RWLockWriteLocker locker{s_registry->lock};
    s_registry->threads.set(data->thread_id, data);
    return *data;
}

ThreadData::ThreadData()
    : wake_pipe(WakePipe::create())
    , thread_id(s_next_thread_id.fetch_add(1, AK::memory_order_relaxed))
{
    // Both lists get their entry 0 together, so they match index for index and notifiers start at
    // 1.
    poll_list.append({wake_pipe->read_fd(), POLLIN, 0});
    notifiers.append(nullptr);
}

ThreadData::~ThreadData() = default;

void ThreadData::destroy_at_thread_exit(void* data)
{
    auto* thread_data = static_cast<ThreadData*>(data);
    // Runs while the() still finds this data: destructors of dropped entries may need it, and with
    // the pointer cleared the() would build a second one.
    ThreadEventQueue::destroy_current();
    s_this_thread_data = nullptr;
    // A signal may arrive at any time, and its handler writes to the owner's
    // pipe: that pipe is never closed.
    if (thread_data->signal_owner)
        thread_data->wake_pipe->ref();
    {
        RWLockWriteLocker locker{s_registry->lock};
        s_registry->threads.remove(thread_data->thread_id);
    }
    delete thread_data;
}

ThreadData::OwnerLocker::OwnerLocker(u64 thread_id)
{
    s_registry->lock.lock_read();
    auto data = s_registry->threads.get(thread_id);
    // The read lock stays held even for an unknown id; the destructor releases it either way.
    if (!data.has_value())
        return;
    m_data = data.value();
    m_data->mutex.lock();
}

ThreadData::OwnerLocker::~OwnerLocker()
{
    // The mutex lives inside the data, so it is released first. In the other order the exiting
    // thread could delete it before the unlock.
    if (m_data)
        m_data->mutex.unlock();
    s_registry->lock.unlock_read();
}

void ThreadData::add_notifier(Notifier& notifier)
{
    notifier_positions.set(&notifier, poll_list.size());
    notifiers.append(&notifier);
    short events = 0;
    if (has_any_flag(notifier.type(), Notifier::Type::Read))
        events |= POLLIN;
    if (has_any_flag(notifier.type(), Notifier::Type::Write))
        events |= POLLOUT;
    poll_list.append({notifier.fd(), events, 0});
    notifier.set_owner_thread(thread_id);
}

void ThreadData::remove_notifier(Notifier& notifier)
{
    // The last entry fills the gap, so nothing is shifted. With the wake pipe at 0 and A, B, C at
    // 1 to 3, removing A moves C to 1 and records that position.
    size_t index = notifier_positions.take(&notifier).value();
    size_t last = poll_list.size() - 1;
    if (index != last) {
        notifiers[index] = notifiers[last];
        poll_list[index] = poll_list[last];
        notifier_positions.set(notifiers[index], index);
    }
    notifiers.take_last();
    poll_list.take_last();
    ++notifier_removals;
}

}
