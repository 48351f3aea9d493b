#pragma once

#include <AK/SecondHalf/Allocator.h>
#include <LibWebRTC/Runtime/WaitQueue.h>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/use_awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace webrtc {

namespace detail {

    template<typename T>
    struct WatchState {
        explicit WatchState(T initial)
            : value(std::move(initial))
        {
        }

        std::mutex mutex;
        T value;
        // Counts the values sent; each receiver remembers the last one it saw.
        std::uint64_t version{0};
        bool sender_alive{true};
        std::size_t receiver_count{1};
        WaitQueue<> waiters;
    };

}

// Sets a watched value, from any thread, and wakes those who wait for a
// change. Dropping it wakes them too: no change will come any more.
template<typename T>
class WatchSender {
public:
    explicit WatchSender(std::shared_ptr<detail::WatchState<T>> state)
        : m_state(std::move(state))
    {
    }

    WatchSender(WatchSender&&) = default;
    WatchSender& operator=(WatchSender&&) = delete;
    ~WatchSender()
    {
        if (!m_state)
            return;
        std::unique_lock lock(m_state->mutex);
        m_state->sender_alive = false;
        detail::wake_all(lock, m_state->waiters);
    }

    // False, and nothing changes, once every receiver is gone.
    bool send(T value)
    {
        std::unique_lock lock(m_state->mutex);
        if (m_state->receiver_count == 0)
            return false;
        m_state->value = std::move(value);
        ++m_state->version;
        detail::wake_all(lock, m_state->waiters);
        return true;
    }

private:
    std::shared_ptr<detail::WatchState<T>> m_state;
};

// Reads the watched value and waits for it to change. Each copy keeps its own
// record of the last value it saw.
template<typename T>
class WatchReceiver {
public:
    WatchReceiver(std::shared_ptr<detail::WatchState<T>> state, std::uint64_t seen_version)
        : m_state(std::move(state))
        , m_seen_version(seen_version)
    {
    }

    WatchReceiver(WatchReceiver const& other)
        : m_state(other.m_state)
        , m_seen_version(other.m_seen_version)
    {
        std::scoped_lock lock(m_state->mutex);
        ++m_state->receiver_count;
    }

    WatchReceiver(WatchReceiver&&) = default;
    WatchReceiver& operator=(WatchReceiver const&) = delete;
    WatchReceiver& operator=(WatchReceiver&&) = delete;
    ~WatchReceiver()
    {
        if (!m_state)
            return;
        std::scoped_lock lock(m_state->mutex);
        --m_state->receiver_count;
    }

    T current() const
    {
        std::scoped_lock lock(m_state->mutex);
        return m_state->value;
    }

    // A value was sent that this receiver has not seen.
    bool has_changed() const
    {
        std::scoped_lock lock(m_state->mutex);
        return m_state->version != m_seen_version;
    }

    // The sender is gone: no value will change any more.
    bool is_closed() const
    {
        std::scoped_lock lock(m_state->mutex);
        return !m_state->sender_alive;
    }

    // Completes when a value was sent that this receiver has not seen, or the
    // sender is gone, without marking anything seen: in a race, wait with
    // ready() and look afterwards, as the winner's wait is the only one that
    // is sure to have taken nothing.
    template<typename CompletionToken = asio::use_awaitable_t<>>
    auto ready(CompletionToken&& token = {})
    {
        return detail::async_wait_until(
            m_state, [seen_version = m_seen_version](auto const& state) { return state.version != seen_version || !state.sender_alive; }, std::forward<CompletionToken>(token));
    }

    // True once a value this receiver had not seen was sent, which it now has
    // seen; false when the sender went away without sending one.
    asio::awaitable<bool> changed()
    {
        for (;;) {
            co_await detail::throw_if_cancelled();
            {
                std::scoped_lock lock(m_state->mutex);
                if (m_state->version != m_seen_version) {
                    m_seen_version = m_state->version;
                    co_return true;
                }
                if (!m_state->sender_alive)
                    co_return false;
            }
            co_await ready();
        }
    }

private:
    std::shared_ptr<detail::WatchState<T>> m_state;
    std::uint64_t m_seen_version;
};

template<typename T>
struct Watch {
    WatchSender<T> sender;
    WatchReceiver<T> receiver;
};

template<typename T>
Watch<T> make_watch(T initial)
{
    auto state = std::allocate_shared<detail::WatchState<T>>(ak::Allocator<detail::WatchState<T>>{}, std::move(initial));
    return {WatchSender<T>{state}, WatchReceiver<T>{state, 0}};
}

}
