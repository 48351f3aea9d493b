#pragma once

#include <AK/SecondHalf/Allocator.h>
#include <LibWebRTC/Runtime/WaitQueue.h>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/use_awaitable.hpp>
#include <memory>
#include <mutex>
#include <optional>

namespace webrtc {

namespace detail {

    template<typename T>
    struct OneShotState {
        bool is_ready() const { return value.has_value() || !sender_alive; }

        std::mutex mutex;
        std::optional<T> value;
        bool sender_alive{true};
        bool receiver_alive{true};
        WaitQueue<> waiters;
    };

}

// Sends one value, from any thread. A sender dropped without sending closes
// the channel: the receiver then sees that nothing will come.
template<typename T>
class OneShotSender {
public:
    explicit OneShotSender(std::shared_ptr<detail::OneShotState<T>> state)
        : m_state(std::move(state))
    {
    }

    OneShotSender(OneShotSender&&) = default;
    OneShotSender& operator=(OneShotSender&& other)
    {
        if (this != &other) {
            close();
            m_state = std::move(other.m_state);
        }
        return *this;
    }
    ~OneShotSender() { close(); }

    // Uses the sender up. False when the receiver is gone: the value is
    // dropped then.
    bool send(T value)
    {
        auto const state = std::move(m_state);
        std::unique_lock lock(state->mutex);
        state->sender_alive = false;
        if (!state->receiver_alive)
            return false;
        state->value = std::move(value);
        detail::wake_all(lock, state->waiters);
        return true;
    }

private:
    void close()
    {
        if (!m_state)
            return;
        std::unique_lock lock(m_state->mutex);
        m_state->sender_alive = false;
        detail::wake_all(lock, m_state->waiters);
        m_state.reset();
    }

    std::shared_ptr<detail::OneShotState<T>> m_state;
};

template<typename T>
class OneShotReceiver {
public:
    explicit OneShotReceiver(std::shared_ptr<detail::OneShotState<T>> state)
        : m_state(std::move(state))
    {
    }

    OneShotReceiver(OneShotReceiver&&) = default;
    OneShotReceiver& operator=(OneShotReceiver&&) = delete;
    ~OneShotReceiver()
    {
        if (!m_state)
            return;
        std::optional<T> dropped;
        std::scoped_lock lock(m_state->mutex);
        m_state->receiver_alive = false;
        dropped.swap(m_state->value);
    }

    // The value, when it has arrived and was not taken yet.
    std::optional<T> try_receive()
    {
        std::scoped_lock lock(m_state->mutex);
        return std::exchange(m_state->value, std::nullopt);
    }

    // The sender is gone and no value waits: nothing will come.
    bool is_closed() const
    {
        std::scoped_lock lock(m_state->mutex);
        return !m_state->sender_alive && !m_state->value.has_value();
    }

    // Completes when the value has arrived or the sender is gone, without
    // taking the value, so that waiting can be raced against other waits
    // without losing it.
    template<typename CompletionToken = asio::use_awaitable_t<>>
    auto ready(CompletionToken&& token = {})
    {
        return detail::async_wait_until(
            m_state, [](auto const& state) { return state.is_ready(); }, std::forward<CompletionToken>(token));
    }

    // The value, waiting for it; nothing when the sender went away without
    // sending ("closed").
    asio::awaitable<std::optional<T>> receive()
    {
        return detail::receive_when_ready(*this);
    }

private:
    std::shared_ptr<detail::OneShotState<T>> m_state;
};

template<typename T>
struct OneShot {
    OneShotSender<T> sender;
    OneShotReceiver<T> receiver;
};

template<typename T>
OneShot<T> make_one_shot()
{
    auto state = std::allocate_shared<detail::OneShotState<T>>(ak::Allocator<detail::OneShotState<T>>{});
    return {OneShotSender<T>{state}, OneShotReceiver<T>{state}};
}

}
