/*
 * Parks threads and callbacks in one process-wide queue, in arrival order, until their address is
 * notified, their time runs out or they are cancelled. wait and wait_async compare the value and
 * queue their entry under a single hold of the registry's mutex, which notify takes too. notify
 * takes the entries it wakes off the queue itself, while a thread that times out or is cancelled
 * clears its own. Callbacks run once the mutex is released.
 */
#include <AK/SecondHalf/WaiterRegistry.h>
#include <chrono>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <variant>

namespace ak {

namespace {

    using Clock = std::chrono::steady_clock;

    // The queue shares ownership of the waiter, so the waiter lives at least as long as its entry.
    // The stored address is only compared, not read through.
    struct Entry {
        std::variant<std::shared_ptr<Waiter>, std::shared_ptr<AsyncWaiter>> record;
        void const* address;

        Waiter* thread_waiter() const
        {
            auto const* waiter = std::get_if<std::shared_ptr<Waiter>>(&record);
            return waiter ? waiter->get() : nullptr;
        }
        AsyncWaiter* callback_waiter() const
        {
            auto const* waiter = std::get_if<std::shared_ptr<AsyncWaiter>>(&record);
            return waiter ? waiter->get() : nullptr;
        }
    };

    struct Registry {
        std::mutex mutex;
        std::deque<Entry, Allocator<Entry>> queue;

        // Calls the predicate once per entry, from oldest to newest; notify depends on that, as
        // its predicate counts and wakes while it decides. The caller must hold the mutex.
        template<typename Predicate>
        bool remove_entries(Predicate predicate)
        {
            bool removed = false;
            for (auto it = queue.begin(); it != queue.end();) {
                if (predicate(*it)) {
                    it = queue.erase(it);
                    removed = true;
                } else {
                    ++it;
                }
            }
            return removed;
        }

        void remove_entries_of(Waiter const& waiter)
        {
            remove_entries([&](Entry const& entry) { return entry.thread_waiter() == &waiter; });
        }
    };

    Registry& registry()
    {
        static Registry s_registry;
        return s_registry;
    }

    // A 32-bit wait looks at the low half of expected: 0x100000005 matches a stored 5. The address
    // must be aligned for the width, as atomic_ref requires.
    bool value_equals(WaitWidth width, void const* address, std::uint64_t expected)
    {
        if (width == WaitWidth::Bits64)
            return std::atomic_ref<std::uint64_t>(*const_cast<std::uint64_t*>(static_cast<std::uint64_t const*>(address))).load() == expected;
        return std::atomic_ref<std::uint32_t>(*const_cast<std::uint32_t*>(static_cast<std::uint32_t const*>(address))).load() == static_cast<std::uint32_t>(expected);
    }

    // None when there is no time-out or the deadline lies beyond the clock.
    std::optional<Clock::time_point> deadline_after(WaitTimeout timeout)
    {
        if (timeout.is_none())
            return std::nullopt;
        using Rep = Clock::duration::rep;
        constexpr std::uint64_t nanoseconds_per_second = 1'000'000'000;
        auto const now = Clock::now().time_since_epoch();
        auto const now_nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
        // The nanoseconds left before the clock's type overflows. With room for 5,500,000,000, a
        // time-out of 6 seconds is refused by the division, while 5 seconds leaves 500,000,000 for
        // the nanoseconds part.
        auto const room = static_cast<std::uint64_t>(std::numeric_limits<Rep>::max() - now_nanoseconds);
        if (timeout.seconds > room / nanoseconds_per_second)
            return std::nullopt;
        std::uint64_t const span = timeout.seconds * nanoseconds_per_second;
        if (timeout.nanoseconds > room - span)
            return std::nullopt;
        return Clock::time_point{now + std::chrono::nanoseconds(static_cast<Rep>(span + timeout.nanoseconds))};
    }

}

std::shared_ptr<Waiter> Waiter::create()
{
    return std::allocate_shared<Waiter>(Allocator<Waiter>{});
}

void Waiter::cancel()
{
    // The flag is set before the lock is taken, so a thread in wait either sees it at a check or
    // is already asleep when notify_one comes. Without the lock, the call could land between the
    // check and the sleep and be missed.
    m_cancelled.exchange(true);
    std::lock_guard lock{registry().mutex};
    m_condition.notify_one();
}

WaitResult WaiterRegistry::wait(WaitWidth width, void const* address, std::uint64_t expected, WaitTimeout timeout, std::shared_ptr<Waiter> const& waiter)
{
    // Taken before the lock, so time spent waiting for the mutex counts towards the time-out.
    auto const deadline = deadline_after(timeout);
    auto& registry = ak::registry();
    std::unique_lock lock{registry.mutex};
    if (waiter->is_cancelled())
        return WaitResult::Cancelled;
    if (!value_equals(width, address, expected))
        return WaitResult::ValueDiffered;

    // A waiter may be reused, and a flag left from its last wait would end this one at once.
    waiter->m_notified = false;
    registry.queue.push_back({waiter, address});
    if (waiter->is_cancelled()) {
        registry.remove_entries_of(*waiter);
        return WaitResult::Cancelled;
    }
    for (;;) {
        // Checked before the time: a waiter both notified and timed out
        // was notified.
        if (waiter->m_notified)
            return WaitResult::Notified;
        if (!deadline) {
            waiter->m_condition.wait(lock);
        } else {
            auto const now = Clock::now();
            if (now >= *deadline) {
                registry.remove_entries_of(*waiter);
                return WaitResult::TimedOut;
            }
            // May return early; the loop then looks at the flags and the clock again.
            waiter->m_condition.wait_for(lock, *deadline - now);
        }
        if (waiter->is_cancelled()) {
            registry.remove_entries_of(*waiter);
            return WaitResult::Cancelled;
        }
    }
}

WaitResult WaiterRegistry::wait_async(WaitWidth width, void const* address, std::uint64_t expected, bool already_expired, std::shared_ptr<AsyncWaiter> const& callback)
{
    auto& registry = ak::registry();
    std::lock_guard lock{registry.mutex};
    if (!value_equals(width, address, expected))
        return WaitResult::ValueDiffered;
    // Comes after the comparison, so a differing value is reported even when the time is up.
    if (already_expired)
        return WaitResult::TimedOut;
    registry.queue.push_back({callback, address});
    return WaitResult::CallbackQueued;
}

std::size_t WaiterRegistry::notify(void const* address, std::size_t count)
{
    auto& registry = ak::registry();
    Vector<std::shared_ptr<AsyncWaiter>> callbacks;
    std::size_t woken = 0;
    {
        std::lock_guard lock{registry.mutex};
        registry.remove_entries([&](Entry const& entry) {
            if (entry.address != address)
                return false;
            // A cancelled thread is dropped without being counted, so it doesn't use up a wake-up
            // meant for another waiter.
            auto* waiter = entry.thread_waiter();
            if (waiter && waiter->is_cancelled())
                return true;
            if (woken == count)
                return false;
            ++woken;
            if (waiter) {
                waiter->m_notified = true;
                waiter->m_condition.notify_one();
            } else {
                // Keeps the callback alive after its entry is erased, and puts off the call:
                // on_wake may use the registry, whose mutex isn't recursive.
                callbacks.push_back(std::get<std::shared_ptr<AsyncWaiter>>(entry.record));
            }
            return true;
        });
    }
    for (auto const& callback : callbacks)
        callback->on_wake(WaitResult::Notified);
    return woken;
}

bool WaiterRegistry::is_waiting(Waiter const& waiter)
{
    auto& registry = ak::registry();
    std::lock_guard lock{registry.mutex};
    for (auto const& entry : registry.queue) {
        if (entry.thread_waiter() == &waiter)
            return true;
    }
    return false;
}

bool WaiterRegistry::cancel_async(AsyncWaiter const& callback)
{
    auto& registry = ak::registry();
    std::lock_guard lock{registry.mutex};
    return registry.remove_entries([&](Entry const& entry) { return entry.callback_waiter() == &callback; });
}

void WaiterRegistry::time_out_async(AsyncWaiter const& callback)
{
    auto& registry = ak::registry();
    std::shared_ptr<AsyncWaiter> removed;
    {
        std::lock_guard lock{registry.mutex};
        registry.remove_entries([&](Entry const& entry) {
            if (entry.callback_waiter() != &callback)
                return false;
            // Whoever removes an entry makes the call, so notify and this method can't both answer
            // for it. Several entries of one callback lead to a single call here.
            removed = std::get<std::shared_ptr<AsyncWaiter>>(entry.record);
            return true;
        });
    }
    if (removed)
        removed->on_wake(WaitResult::TimedOut);
}

}
