/*
 * Drives an event loop with ppoll(). Each pump copies the thread's poll list under its mutex,
 * waits with the mutex released, then takes it again to handle the wake pipe, ready notifiers and
 * due timers. What that queues is run afterwards by process(), outside the lock. Slot 0 of the
 * poll list belongs to the wake pipe, through which other threads interrupt the wait.
 */
#include <AK/Error.h>
#include <AK/Format.h>
#include <LibCore/EventLoopImplementationUnix.h>
#include <LibCore/Notifier.h>
#include <LibCore/SignalHandlers.h>
#include <LibCore/System.h>
#include <LibCore/ThreadData.h>
#include <LibCore/ThreadEventQueue.h>
#include <cerrno>
#include <poll.h>

namespace Core {

EventLoopImplementationUnix::EventLoopImplementationUnix()
    : m_wake_pipe(ThreadData::the().wake_pipe)
{
    VERIFY(m_wake_pipe->write_fd() >= 0);
}

EventLoopImplementationUnix::~EventLoopImplementationUnix() = default;

int EventLoopImplementationUnix::exec()
{
    // The request is looked at between pumps, so a quit lets the current one finish, and a quit
    // before exec() makes it return without pumping.
    while (!was_exit_requested())
        pump(EventLoop::PumpMode::WaitForEvents);
    return exit_code();
}

size_t EventLoopImplementationUnix::pump(EventLoop::PumpMode mode)
{
    wait_for_events(mode);
    return m_thread_event_queue->process();
}

void EventLoopImplementationUnix::quit(int code)
{
    request_exit(code);
    // A loop blocked without timers would otherwise never see the request.
    if (is_foreign_thread())
        wake();
}

void EventLoopImplementationUnix::wake()
{
    m_wake_pipe->wake();
}

static PollSnapshot& take_poll_snapshot(ThreadData& thread_data)
{
    // The copy lets other code change the live lists while ppoll() uses this one. Both arrays have
    // to be copied under the same lock, since fds[i] and notifiers[i] are matched by index. The
    // removal count tells later whether a copied notifier pointer may have gone stale.
    auto& snapshot = thread_data.poll_snapshot;
    snapshot.fds.clear_with_capacity();
    snapshot.notifiers.clear_with_capacity();
    snapshot.fds.append(thread_data.poll_list.data(), thread_data.poll_list.size());
    snapshot.notifiers.append(thread_data.notifiers.data(), thread_data.notifiers.size());
    snapshot.notifier_removals = thread_data.notifier_removals;
    return snapshot;
}

static Optional<timespec> poll_timeout(ThreadData& thread_data, EventLoop::PumpMode mode, bool has_pending_events, MonotonicTime now)
{
    // An empty result means waiting without a limit, zero means just checking. A timer due in 50
    // ms gives 50 ms; one that is 20 ms late gives zero, as ppoll() rejects a negative timeout.
    if (mode == EventLoop::PumpMode::DontWaitForEvents || has_pending_events)
        return Duration::zero().to_timespec();
    auto next_expiration = thread_data.timeouts.next_timer_expiration();
    if (!next_expiration.has_value())
        return {};
    auto remaining = next_expiration.value() - now;
    if (remaining.is_negative())
        remaining = Duration::zero();
    return remaining.to_timespec();
}

static int poll_retrying(PollSnapshot& snapshot, Optional<timespec> const& timeout)
{
    while (true) {
        auto ready = System::ppoll(snapshot.fds.span(), timeout.has_value() ? &timeout.value() : nullptr, nullptr);
        if (!ready.is_error())
            return ready.value();
        if (ready.error().code() == EINTR)
            continue;
        dbgln("EventLoopImplementationUnix::wait_for_events: {}", ready.error());
        VERIFY_NOT_REACHED();
    }
}

static Notifier::Type notifier_type_for(pollfd const& polled)
{
    using Type = Notifier::Type;
    auto type = Type::None;
    // A hang-up wakes readers and writers alike, so whichever side a notifier watches learns of
    // it. POLLIN with POLLHUP gives Read, Write and HangUp.
    if (polled.revents & POLLHUP)
        type = Type::Read | Type::Write | Type::HangUp;
    else if (polled.revents & (POLLIN | POLLOUT))
        type = (polled.revents & POLLIN ? Type::Read : Type::None) | (polled.revents & POLLOUT ? Type::Write : Type::None);
    // A descriptor closed under its notifier is reported as an error: left
    // unreported, it would make every poll return at once.
    if (polled.revents & (POLLERR | POLLNVAL))
        type = type | Type::Read | Type::Write | Type::Error;
    return type;
}

static void post_notifier_activations(ThreadData& thread_data, PollSnapshot const& snapshot)
{
    // An unchanged count spares the lookup for each ready descriptor.
    bool may_be_stale = snapshot.notifier_removals != thread_data.notifier_removals;
    auto& queue = ThreadEventQueue::current();
    // Starts at 1 because slot 0 is the wake pipe, which has no notifier to activate.
    for (size_t i = 1; i < snapshot.fds.size(); ++i) {
        auto const& polled = snapshot.fds[i];
        if (polled.revents == 0)
            continue;
        // Until the check below has passed, the pointer may dangle and serves just as a lookup
        // key.
        auto* notifier = snapshot.notifiers[i];
        // Only the owning thread registers, and it was polling: a notifier
        // still registered now is the one that was polled.
        if (may_be_stale && !thread_data.notifier_positions.contains(notifier))
            continue;
        if (polled.revents & POLLNVAL)
            dbgln("Notifier {:p} watches descriptor {}, which is not open", notifier, polled.fd);
        if (has_any_flag(notifier_type_for(polled), notifier->type()))
            queue.post_event(*notifier, Event::Type::NotifierActivation);
    }
}

void EventLoopImplementationUnix::wait_for_events(EventLoop::PumpMode mode)
{
    auto& thread_data = ThreadData::the();
    thread_data.mutex.lock();
    // Entries already queued turn the wait into a mere check, so they are not held up until some
    // descriptor becomes ready.
    bool has_pending_events = ThreadEventQueue::current().has_pending_events();
    auto now = MonotonicTime::now();
    thread_data.timeouts.absolutize_relative_timeouts(now);
    auto timeout = poll_timeout(thread_data, mode, has_pending_events, now);
    auto& snapshot = take_poll_snapshot(thread_data);
    thread_data.mutex.unlock();

    // The mutex must not be held here, or a thread that needs it would be stuck for as long as the
    // wait lasts.
    int ready = poll_retrying(snapshot, timeout);

    MutexLocker locker{thread_data.mutex};
    // The wait may have taken long, so the earlier time would miss timers that came due during it.
    now = MonotonicTime::now();
    if (snapshot.fds[0].revents & POLLIN) {
        // Unread bytes would keep the pipe readable and make the next ppoll() return at once.
        thread_data.wake_pipe->drain();
        // Signals are dispatched just by the thread whose wake pipe is the one registered for
        // signals.
        if (thread_data.wake_pipe->write_fd() == signal_wake_pipe_write_fd())
            dispatch_pending_signals();
    }
    if (ready > 0)
        post_notifier_activations(thread_data, snapshot);
    thread_data.timeouts.fire_expired(now);
}

}
