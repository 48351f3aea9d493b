#pragma once

#include <AK/SecondHalf/Allocator.h>
#include <AK/SecondHalf/Panic.h>
#include <LibWebRTC/Runtime/WaitQueue.h>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/use_awaitable.hpp>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace webrtc {

namespace detail {

    template<typename T>
    struct ChannelState {
        explicit ChannelState(std::size_t capacity)
            : capacity(capacity)
        {
        }

        bool is_ready() const { return !buffer.empty() || sender_count == 0; }

        std::mutex mutex;
        std::condition_variable space_available;
        std::deque<T, ak::Allocator<T>> buffer;
        std::size_t const capacity;
        std::size_t sender_count{1};
        bool receiver_alive{true};
        WaitQueue<> waiters;
    };

}

// The sending side of a bounded channel, used from plain threads; copies send
// into the same channel. The channel closes when the last sender is gone.
template<typename T>
class ChannelSender {
public:
    explicit ChannelSender(std::shared_ptr<detail::ChannelState<T>> state)
        : m_state(std::move(state))
    {
    }

    ChannelSender(ChannelSender const& other)
        : m_state(other.m_state)
    {
        std::scoped_lock lock(m_state->mutex);
        ++m_state->sender_count;
    }

    ChannelSender(ChannelSender&&) = default;
    ChannelSender& operator=(ChannelSender const&) = delete;
    ChannelSender& operator=(ChannelSender&&) = delete;
    ~ChannelSender() { release(); }

    // Blocks the calling thread while the channel is full; never call it from
    // a task of the runtime. False when the receiver is gone: the value is
    // dropped then.
    [[nodiscard]] bool blocking_send(T value)
    {
        std::unique_lock lock(m_state->mutex);
        m_state->space_available.wait(lock, [&] { return !m_state->receiver_alive || m_state->buffer.size() < m_state->capacity; });
        if (!m_state->receiver_alive)
            return false;
        m_state->buffer.push_back(std::move(value));
        detail::wake_all(lock, m_state->waiters);
        return true;
    }

private:
    void release()
    {
        if (!m_state)
            return;
        std::unique_lock lock(m_state->mutex);
        if (--m_state->sender_count > 0)
            return;
        detail::wake_all(lock, m_state->waiters);
    }

    std::shared_ptr<detail::ChannelState<T>> m_state;
};

// The one receiving side of a bounded channel, used from tasks. Dropping it
// closes the channel for the senders and drops what they had sent.
template<typename T>
class ChannelReceiver {
public:
    explicit ChannelReceiver(std::shared_ptr<detail::ChannelState<T>> state)
        : m_state(std::move(state))
    {
    }

    ChannelReceiver(ChannelReceiver&&) = default;
    ChannelReceiver& operator=(ChannelReceiver&&) = delete;
    ~ChannelReceiver()
    {
        if (!m_state)
            return;
        std::unique_lock lock(m_state->mutex);
        m_state->receiver_alive = false;
        decltype(m_state->buffer) dropped;
        dropped.swap(m_state->buffer);
        lock.unlock();
        m_state->space_available.notify_all();
    }

    // The oldest value, when one waits.
    std::optional<T> try_receive()
    {
        std::unique_lock lock(m_state->mutex);
        if (m_state->buffer.empty())
            return {};
        std::optional<T> value{std::move(m_state->buffer.front())};
        m_state->buffer.pop_front();
        lock.unlock();
        m_state->space_available.notify_one();
        return value;
    }

    // Every sender is gone and every value was taken: nothing will come.
    bool is_closed() const
    {
        std::scoped_lock lock(m_state->mutex);
        return m_state->sender_count == 0 && m_state->buffer.empty();
    }

    // Completes when a value waits or the channel has closed, without taking
    // anything, so that waiting can be raced against other waits without
    // losing a value.
    template<typename CompletionToken = asio::use_awaitable_t<>>
    auto ready(CompletionToken&& token = {})
    {
        return detail::async_wait_until(
            m_state, [](auto const& state) { return state.is_ready(); }, std::forward<CompletionToken>(token));
    }

    // The oldest value, waiting for one; nothing once the channel has closed.
    asio::awaitable<std::optional<T>> receive()
    {
        return detail::receive_when_ready(*this);
    }

private:
    std::shared_ptr<detail::ChannelState<T>> m_state;
};

template<typename T>
struct Channel {
    ChannelSender<T> sender;
    ChannelReceiver<T> receiver;
};

// At most capacity values wait in the channel; a sender blocks while it is
// full.
template<typename T>
Channel<T> make_channel(std::size_t capacity)
{
    if (capacity == 0)
        ak::panic("a channel needs room for one value");
    auto state = std::allocate_shared<detail::ChannelState<T>>(ak::Allocator<detail::ChannelState<T>>{}, capacity);
    return {ChannelSender<T>{state}, ChannelReceiver<T>{state}};
}

}
