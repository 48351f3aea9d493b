/*
 * Carries POSIX signals from the asynchronous handler to ordinary functions on one thread. The
 * handler raises a per-signal counter and writes to the owner's wake pipe;
 * dispatch_pending_signals later takes the counts and runs the matching record's functions once
 * per delivery. The first registration in a process makes the calling thread the owner, and a
 * forked child is told apart by its pid.
 */
#include <AK/Atomic.h>
#include <AK/NonnullRefPtr.h>
#include <AK/Singleton.h>
#include <LibCore/SignalHandlers.h>
#include <LibCore/ThreadData.h>
#include <LibCore/WakePipe.h>
#include <cerrno>
#include <unistd.h>

namespace Core {

namespace {

    struct SignalRegistry {
        HashMap<int, NonnullRefPtr<SignalHandlers>> records;
        u32 next_handler_id{0};
    };

}

static Singleton<SignalRegistry> s_registry;

// What the POSIX handler touches: atomics and the owner's pid only.
static Atomic<int> s_signal_wake_pipe_write_fd{-1};
static Atomic<pid_t> s_signal_owner_pid{0};
static Atomic<u32> s_pending_signal_counts[NSIG];

static void handle_signal(int signal_number)
{
    VERIFY(signal_number > 0 && signal_number < NSIG);
    // The interrupted code may be about to read errno, which the write below can change.
    int saved_errno = errno;
    // A forked child inherits this handler and the parent's pipe. Until the child registers a
    // handler itself, its pid differs from the stored one, so its signals do not wake the parent.
    if (getpid() == s_signal_owner_pid.load(AK::memory_order_acquire)) {
        // Counted before the wake, so that a loop woken by the write finds the count already
        // raised.
        s_pending_signal_counts[signal_number].fetch_add(1, AK::memory_order_acq_rel);
        int fd = s_signal_wake_pipe_write_fd.load(AK::memory_order_acquire);
        // A failed write is no loss: a full pipe wakes the owner anyway.
        if (fd >= 0)
            (void)WakePipe::write_wake_word(fd);
    }
    errno = saved_errno;
}

int signal_wake_pipe_write_fd()
{
    return s_signal_wake_pipe_write_fd.load(AK::memory_order_acquire);
}

SignalHandlers::SignalHandlers(int signal_number)
    : m_signal_number(signal_number)
    , m_previous_disposition(signal(signal_number, handle_signal))
{
}

SignalHandlers::~SignalHandlers()
{
    signal(m_signal_number, m_previous_disposition);
}

void SignalHandlers::add(u32 handler_id, Function<void(int)> handler)
{
    // dispatch may be iterating over m_handlers, so the new function waits in the queue until the
    // loop is done.
    if (m_calling_handlers)
        m_pending_changes.set(handler_id, move(handler));
    else
        m_handlers.set(handler_id, move(handler));
}

bool SignalHandlers::remove(u32 handler_id)
{
    if (!m_calling_handlers)
        return m_handlers.remove(handler_id);
    if (m_handlers.contains(handler_id)) {
        m_pending_changes.set(handler_id, nullptr);
        return true;
    }
    auto pending = m_pending_changes.get(handler_id);
    // An addition still waiting in the queue is turned into a removal. Removing the same id again
    // then finds an empty function and returns false.
    if (pending.has_value() && pending.value()) {
        pending.value() = nullptr;
        return true;
    }
    return false;
}

bool SignalHandlers::has_pending_additions() const
{
    for (auto const& change : m_pending_changes) {
        if (change.value)
            return true;
    }
    return false;
}

void SignalHandlers::dispatch()
{
    NonnullRefPtr<SignalHandlers> protector{*this};
    bool was_calling_handlers = exchange(m_calling_handlers, true);
    for (auto& handler : m_handlers)
        handler.value(m_signal_number);
    for (auto& change : m_pending_changes) {
        if (change.value) {
            // An addition carries a freshly counted id, so the map must not know it yet.
            auto result = m_handlers.set(change.key, move(change.value));
            VERIFY(result == AK::HashSetResult::InsertedNewEntry);
        } else {
            m_handlers.remove(change.key);
        }
    }
    m_pending_changes.clear();
    m_calling_handlers = was_calling_handlers;
}

static void become_signal_owner(ThreadData& thread_data)
{
    // The order matters: handle_signal checks the pid before it reads the descriptor. With the pid
    // stored last, a handler that sees the new pid also sees cleared counts and the new pipe.
    // Counts inherited over a fork belong to the parent's deliveries and are dropped.
    s_signal_wake_pipe_write_fd.store(-1, AK::memory_order_release);
    for (auto& count : s_pending_signal_counts)
        count.store(0, AK::memory_order_relaxed);
    thread_data.signal_owner = true;
    s_signal_wake_pipe_write_fd.store(thread_data.wake_pipe->write_fd(), AK::memory_order_release);
    s_signal_owner_pid.store(getpid(), AK::memory_order_release);
}

u32 register_signal_handler(int signal_number, Function<void(int)> handler)
{
    VERIFY(signal_number > 0 && signal_number < NSIG);
    auto& thread_data = ThreadData::the();
    // An owner exists already, and the caller must be that thread: its own wake pipe has to be the
    // stored one.
    if (getpid() == s_signal_owner_pid.load(AK::memory_order_acquire))
        VERIFY(s_signal_wake_pipe_write_fd.load(AK::memory_order_acquire) == thread_data.wake_pipe->write_fd());
    else
        become_signal_owner(thread_data);

    auto& registry = *s_registry;
    // Incrementing first makes 1 the first id and keeps 0 as the value that
    // unregister_signal_handler refuses.
    u32 handler_id = ++registry.next_handler_id;
    if (auto record = registry.records.get(signal_number); record.has_value()) {
        record.value()->add(handler_id, move(handler));
        return handler_id;
    }
    auto record = make_ref_counted<SignalHandlers>(signal_number);
    record->add(handler_id, move(handler));
    registry.records.set(signal_number, move(record));
    return handler_id;
}

void unregister_signal_handler(u32 handler_id)
{
    VERIFY(handler_id != 0);
    auto& registry = *s_registry;
    for (auto& entry : registry.records) {
        auto& record = *entry.value;
        if (!record.remove(handler_id))
            continue;
        // Queued additions do not show in is_empty, so a record that has some must stay.
        if (record.is_calling_handlers() && record.has_pending_additions())
            return;
        // A record in the middle of a dispatch goes when that dispatch lets
        // go of it.
        if (record.is_empty()) {
            int signal_number = entry.key;
            registry.records.remove(signal_number);
        }
        return;
    }
}

void dispatch_pending_signals()
{
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        // The exchange reads and clears in one step, so a signal that lands meanwhile is kept for
        // the next call. Three deliveries give a count of 3 and three dispatches.
        u32 count = s_pending_signal_counts[signal_number].exchange(0, AK::memory_order_acq_rel);
        for (u32 i = 0; i < count; ++i) {
            // Looked up again in each round, because a function that just ran may have changed the
            // registry.
            if (auto record = s_registry->records.get(signal_number); record.has_value())
                record.value()->dispatch();
        }
    }
}

}
