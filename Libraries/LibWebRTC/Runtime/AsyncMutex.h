#pragma once

#include <AK/SecondHalf/Allocator.h>
#include <LibWebRTC/Runtime/WaitQueue.h>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/use_awaitable.hpp>
#include <memory>
#include <mutex>

namespace webrtc {

template<typename T>
class AsyncMutex;

namespace detail {

    template<typename T>
    struct AsyncMutexState;

}

// Access to the value of an AsyncMutex; the lock is released, and handed to
// the longest waiting task, when the guard is dropped.
template<typename T>
class AsyncMutexGuard {
public:
    AsyncMutexGuard() = default;
    explicit AsyncMutexGuard(std::shared_ptr<detail::AsyncMutexState<T>> state)
        : m_state(std::move(state))
    {
    }

    AsyncMutexGuard(AsyncMutexGuard&&) = default;
    AsyncMutexGuard& operator=(AsyncMutexGuard&& other)
    {
        if (this != &other) {
            unlock();
            m_state = std::move(other.m_state);
        }
        return *this;
    }
    ~AsyncMutexGuard() { unlock(); }

    T& operator*() const { return m_state->value; }
    T* operator->() const { return &m_state->value; }

    void unlock();

private:
    std::shared_ptr<detail::AsyncMutexState<T>> m_state;
};

namespace detail {

    template<typename T>
    struct AsyncMutexState {
        template<typename... Arguments>
        explicit AsyncMutexState(Arguments&&... arguments)
            : value(std::forward<Arguments>(arguments)...)
        {
        }

        std::mutex mutex;
        bool locked{false};
        WaitQueue<AsyncMutexGuard<T>> waiters;
        T value;
    };

}

template<typename T>
void AsyncMutexGuard<T>::unlock()
{
    auto const state = std::move(m_state);
    if (!state)
        return;
    std::unique_lock lock(state->mutex);
    auto next = state->waiters.take_first();
    // The lock passes straight to the next waiter, so that no task can take
    // it in between and waiters are served in order.
    state->locked = static_cast<bool>(next);
    lock.unlock();
    if (next)
        next.complete(AsyncMutexGuard<T>{state});
}

// A mutex for tasks: waiting for it suspends the task instead of blocking its
// thread, so a guard may be held across a co_await. Waiters are served in the
// order they asked.
template<typename T>
class AsyncMutex {
public:
    template<typename... Arguments>
    explicit AsyncMutex(Arguments&&... arguments)
        : m_state(std::allocate_shared<detail::AsyncMutexState<T>>(ak::Allocator<detail::AsyncMutexState<T>>{}, std::forward<Arguments>(arguments)...))
    {
    }

    AsyncMutex(AsyncMutex const&) = delete;
    AsyncMutex& operator=(AsyncMutex const&) = delete;

    // A waiter cancelled before its turn leaves the queue; one cancelled
    // after it was handed the lock releases it with its guard.
    template<typename CompletionToken = asio::use_awaitable_t<>>
    auto lock(CompletionToken&& token = {})
    {
        return asio::async_initiate<CompletionToken, void(std::error_code, AsyncMutexGuard<T>)>(
            [state = m_state](auto handler) {
                std::unique_lock lock(state->mutex);
                if (!state->locked) {
                    state->locked = true;
                    lock.unlock();
                    detail::StoredCompletion<AsyncMutexGuard<T>>{std::move(handler)}.complete(AsyncMutexGuard<T>{state});
                    return;
                }
                detail::enqueue_waiter(state, std::move(handler));
            },
            token);
    }

private:
    std::shared_ptr<detail::AsyncMutexState<T>> m_state;
};

}
