#pragma once

#include <AK/SecondHalf/Allocator.h>
#include <LibWebRTC/Runtime/SharedContext.h>
#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/cancellation_type.hpp>
#include <asio/error.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>
#include <asio/this_coro.hpp>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <type_traits>

// What the runtime's waiting primitives share: a suspended operation's
// completion handler, kept until the operation's outcome is known, and the
// queue of such handlers with their cancellation.
namespace webrtc::detail {

// The handler of an operation that completes with (std::error_code, Extra...).
// While it is kept, the handler's executor counts it as outstanding work, so a
// context that runs nothing but this wait does not run out of work; a shared
// context is kept alive by it too.
template<typename... Extra>
class StoredCompletion {
public:
    StoredCompletion() = default;

    template<typename Handler>
    explicit StoredCompletion(Handler handler)
        : m_holder(std::make_unique<Holder<Handler>>(std::move(handler)))
    {
    }

    explicit operator bool() const { return m_holder != nullptr; }

    // The handler runs on its executor, never inline: the caller may hold
    // locks that the resumed code takes.
    void complete(Extra... extra) { post({}, std::move(extra)...); }
    void complete_cancelled() { post(asio::error::operation_aborted, Extra{}...); }

    // For a process that ends: the handler's executor may be gone already, so
    // the handler is neither run nor destroyed.
    void abandon() { (void)m_holder.release(); }

private:
    void post(std::error_code error, Extra... extra)
    {
        auto holder = std::move(m_holder);
        holder->post(error, std::move(extra)...);
    }

    struct Base {
        virtual ~Base() = default;
        virtual void post(std::error_code, Extra&&...) = 0;
    };

    template<typename Handler>
    struct Holder final : Base {
        explicit Holder(Handler&& handler)
            : context(SharedContext::owner_of(asio::get_associated_executor(handler)))
            , handler(std::move(handler))
            , work(asio::prefer(asio::get_associated_executor(this->handler), asio::execution::outstanding_work.tracked))
        {
        }

        void post(std::error_code error, Extra&&... extra) override
        {
            asio::post(work, [handler = std::move(handler), error, ... extra = std::move(extra)]() mutable {
                std::move(handler)(error, std::move(extra)...);
            });
        }

        // Declared first: the handler and the work count go before it.
        std::shared_ptr<asio::io_context> context;
        Handler handler;
        // Held by value: for an executor without work tracking, prefer hands
        // back a reference to its argument, a temporary here.
        std::decay_t<decltype(asio::prefer(asio::get_associated_executor(std::declval<Handler&>()), asio::execution::outstanding_work.tracked))> work;
    };

    std::unique_ptr<Base> m_holder;
};

// Suspended operations in arrival order. It has no lock of its own: its owner
// guards it with the lock that also guards the condition they wait for.
template<typename... Extra>
class WaitQueue {
public:
    using Completion = StoredCompletion<Extra...>;

    std::uint64_t add(Completion completion)
    {
        auto const id = m_next_id++;
        m_waiters.push_back({id, std::move(completion)});
        return id;
    }

    // Empty when the waiter was completed or cancelled already.
    Completion remove(std::uint64_t id)
    {
        for (auto it = m_waiters.begin(); it != m_waiters.end(); ++it) {
            if (it->id == id) {
                auto completion = std::move(it->completion);
                m_waiters.erase(it);
                return completion;
            }
        }
        return {};
    }

    Completion take_first()
    {
        if (m_waiters.empty())
            return {};
        auto completion = std::move(m_waiters.front().completion);
        m_waiters.pop_front();
        return completion;
    }

    ak::Vector<Completion> take_all()
    {
        ak::Vector<Completion> completions;
        completions.reserve(m_waiters.size());
        for (auto& waiter : m_waiters)
            completions.push_back(std::move(waiter.completion));
        m_waiters.clear();
        return completions;
    }

private:
    struct Waiter {
        std::uint64_t id;
        Completion completion;
    };

    std::deque<Waiter, ak::Allocator<Waiter>> m_waiters;
    std::uint64_t m_next_id{0};
};

// Wakes every waiter once the caller has changed what they wait for. The
// lock is released first, so that none of their code runs under it.
inline void wake_all(std::unique_lock<std::mutex>& lock, WaitQueue<>& waiters)
{
    auto completions = waiters.take_all();
    lock.unlock();
    for (auto& completion : completions)
        completion.complete();
}

// Puts the handler into the state's queue; the caller holds state->mutex.
// A cancellation request takes it out again and completes it with
// operation_aborted, unless its outcome was decided before.
template<typename State, typename Handler>
void enqueue_waiter(std::shared_ptr<State> const& state, Handler handler)
{
    auto slot = asio::get_associated_cancellation_slot(handler);
    using Completion = typename decltype(state->waiters)::Completion;
    auto const id = state->waiters.add(Completion{std::move(handler)});
    if (!slot.is_connected())
        return;
    slot.assign([weak_state = std::weak_ptr<State>(state), id](asio::cancellation_type) {
        auto const state = weak_state.lock();
        if (!state)
            return;
        std::unique_lock lock(state->mutex);
        auto completion = state->waiters.remove(id);
        lock.unlock();
        if (completion)
            completion.complete_cancelled();
    });
}

// Completes a handler at once, through its executor like any other.
template<typename Handler>
void complete_now(Handler handler)
{
    StoredCompletion<>{std::move(handler)}.complete();
}

// An operation that completes once is_ready(state) holds, checked under
// state->mutex; whoever makes it hold wakes the state's waiters. It takes
// nothing from the state.
template<typename State, typename IsReady, typename CompletionToken>
auto async_wait_until(std::shared_ptr<State> state, IsReady is_ready, CompletionToken&& token)
{
    return asio::async_initiate<CompletionToken, void(std::error_code)>(
        [state = std::move(state), is_ready](auto handler) {
            std::unique_lock lock(state->mutex);
            if (is_ready(*state)) {
                lock.unlock();
                complete_now(std::move(handler));
                return;
            }
            enqueue_waiter(state, std::move(handler));
        },
        token);
}

// The waits complete without taking anything; the coroutine takes the value
// once it runs again. A coroutine that was cancelled in between (it lost a
// race, say) must leave the value where it is for the next one.
inline asio::awaitable<void> throw_if_cancelled()
{
    auto const state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none)
        throw std::system_error(asio::error::operation_aborted);
}

// The next value of a receiver with try_receive, is_closed and ready: taken
// at once when one waits, else after waiting; nothing once closed.
template<typename Receiver>
auto receive_when_ready(Receiver& receiver) -> asio::awaitable<decltype(receiver.try_receive())>
{
    for (;;) {
        co_await throw_if_cancelled();
        if (auto value = receiver.try_receive())
            co_return value;
        if (receiver.is_closed())
            co_return std::nullopt;
        co_await receiver.ready();
    }
}

}
