#pragma once

// A process-wide registry of threads and callbacks waiting until a 32-bit or
// 64-bit value at an address is notified. A waiter queues only while the
// value still equals the expected one, checked under the registry's lock, so
// a notify between the check and the sleep is never lost.

#include <AK/SecondHalf/Allocator.h>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace ak {

enum class WaitResult : std::uint8_t {
    Notified = 0,
    ValueDiffered = 1,
    TimedOut = 2,
    Cancelled = 3,
    CallbackQueued = 255,
};

enum class WaitWidth : std::uint8_t {
    Bits32 = 0,
    Bits64 = 1,
};

struct WaitTimeout {
    static constexpr std::uint32_t no_timeout_nanoseconds = 0xffffffff;

    static constexpr WaitTimeout none() { return {0, no_timeout_nanoseconds}; }
    bool is_none() const { return nanoseconds == no_timeout_nanoseconds; }

    std::uint64_t seconds{0};
    std::uint32_t nanoseconds{no_timeout_nanoseconds};
};

// A thread's wait record; it may serve one wait after another.
class Waiter {
public:
    static std::shared_ptr<Waiter> create();

    // Wakes the waiting thread, which then answers Cancelled.
    void cancel();
    bool is_cancelled() const { return m_cancelled.load(); }

private:
    friend class WaiterRegistry;

    std::condition_variable m_condition;
    std::atomic<bool> m_cancelled{false};
    // Guarded by the registry's lock.
    bool m_notified{false};
};

// A queued callback, called with Notified or TimedOut on the thread that
// notifies or times it out, after the registry's lock is released.
class AsyncWaiter {
public:
    virtual ~AsyncWaiter() = default;
    virtual void on_wake(WaitResult) = 0;

    template<typename Callback>
    static std::shared_ptr<AsyncWaiter> create(Callback callback)
    {
        struct CallbackWaiter final : AsyncWaiter {
            explicit CallbackWaiter(Callback callback)
                : m_callback(std::move(callback))
            {
            }
            void on_wake(WaitResult result) override { m_callback(result); }
            Callback m_callback;
        };
        return std::allocate_shared<CallbackWaiter>(Allocator<CallbackWaiter>{}, std::move(callback));
    }
};

class WaiterRegistry {
public:
    // Sleeps until notified, timed out or cancelled, unless the value at the
    // address already differs from the expected one.
    static WaitResult wait(WaitWidth, void const* address, std::uint64_t expected, WaitTimeout, std::shared_ptr<Waiter> const&);
    // Queues the callback unless the value differs (ValueDiffered) or the
    // wait has already expired (TimedOut).
    static WaitResult wait_async(WaitWidth, void const* address, std::uint64_t expected, bool already_expired, std::shared_ptr<AsyncWaiter> const&);
    // Wakes up to count waiters on the address in the order they came;
    // returns how many it woke.
    static std::size_t notify(void const* address, std::size_t count);

    static bool is_waiting(Waiter const&);
    // Removes the callback's entries without calling it.
    static bool cancel_async(AsyncWaiter const&);
    // Removes the callback's entries and, if there were any, calls it with
    // TimedOut.
    static void time_out_async(AsyncWaiter const&);
};

}
