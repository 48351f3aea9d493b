#pragma once

#include <AK/HashMap.h>
#include <AK/Mutex.h>
#include <AK/NonnullRefPtr.h>
#include <AK/Platform.h>
#include <AK/Types.h>
#include <AK/Vector.h>
#include <LibCore/HeapAllocated.h>
#include <LibCore/TimeoutSet.h>
#include <LibCore/WakePipe.h>
#include <poll.h>

namespace Core {

class Notifier;

// A wait step's private copy of the poll list: the kernel writes into it
// during ppoll while the thread's mutex is free, so other threads can
// unregister meanwhile instead of waiting for the poll to end.
struct PollSnapshot {
    Vector<pollfd, 32> fds;
    Vector<Notifier*, 32> notifiers;
    u64 notifier_removals{0};
};

// What one thread's loop waits on: its timeouts, its notifiers with their
// poll list, and its wake pipe. Made on the thread's first loop operation and
// destroyed when the thread exits. The mutex guards every field; other
// threads reach a thread's data only to unregister, through OwnerLocker.
class ThreadData {
    AK_MAKE_NONCOPYABLE(ThreadData);
    AK_MAKE_NONMOVABLE(ThreadData);
    CORE_MAKE_HEAP_ALLOCATED()

public:
    // The calling thread's data, made on first use.
    static ThreadData& the();

    // Takes the registry's read lock, then the mutex of the thread with the
    // given id, so that thread cannot exit meanwhile. data() is null when the
    // thread has exited already.
    class OwnerLocker {
        AK_MAKE_NONCOPYABLE(OwnerLocker);
        AK_MAKE_NONMOVABLE(OwnerLocker);

    public:
        explicit OwnerLocker(u64 thread_id);
        ~OwnerLocker();

        ThreadData* data() const { return m_data; }

    private:
        ThreadData* m_data{nullptr};
    };

    // With the mutex held by the calling (owning) thread.
    void add_notifier(Notifier&);
    // With the mutex held, by any thread.
    void remove_notifier(Notifier&);

    Mutex mutex;
    TimeoutSet timeouts;
    HashMap<Notifier*, size_t> notifier_positions;
    // Entry 0 stands for the wake pipe; the lists stay ready for ppoll.
    Vector<Notifier*, 32> notifiers;
    Vector<pollfd, 32> poll_list;
    // Counts removals, so a wait step can tell whether its copy of the poll
    // list went stale while it was blocked.
    u64 notifier_removals{0};
    NonnullRefPtr<WakePipe> wake_pipe;
    // Used only by the thread's own wait step, outside the mutex.
    PollSnapshot poll_snapshot;
    // The thread that runs POSIX signal handlers; its wake pipe outlives it.
    bool signal_owner{false};
    // Never reused within the process, unlike kernel thread ids, so a
    // registration that outlives its thread can never reach a newer thread.
    u64 thread_id;

private:
    ThreadData();
    ~ThreadData();

    static void destroy_at_thread_exit(void* data);
};

}
