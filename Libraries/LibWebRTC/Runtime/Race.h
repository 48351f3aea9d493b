#pragma once

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/experimental/cancellation_condition.hpp>
#include <asio/experimental/deferred.hpp>
#include <asio/experimental/parallel_group.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <exception>
#include <optional>
#include <type_traits>
#include <variant>

namespace webrtc {

// What a task of type T yields in a race: std::monostate for a task without a
// value.
template<typename T>
using RaceValue = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

// Whether the failure is the end of a cancelled wait.
bool is_cancellation(std::exception_ptr const&);

// Rethrows a failure other than a cancellation, as a panic when it is not one
// already; where a task's completion does so, it ends the process through the
// failure path instead of being lost.
void rethrow_unless_cancelled(std::exception_ptr const&);

namespace detail {

    template<typename T>
    asio::awaitable<std::optional<RaceValue<T>>> optional_result(asio::awaitable<T> task)
    {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            co_return std::monostate{};
        } else {
            co_return co_await std::move(task);
        }
    }

}

// Runs both tasks on the current executor until the first one ends, then
// cancels the other and waits for it to end too; the value is the first
// one's. A task that is cancelled must end soon: the waits of this runtime
// and Asio's own operations do. Failures are not swallowed: the first task's
// failure, and the other one's unless it is its cancellation, are rethrown.
// The other task may have ended too before it saw its cancellation, and what
// it took is lost then: race the waits that take nothing (ready()) and take
// afterwards.
template<typename First, typename Second>
asio::awaitable<std::variant<RaceValue<First>, RaceValue<Second>>> race(asio::awaitable<First> first, asio::awaitable<Second> second)
{
    auto const executor = co_await asio::this_coro::executor;
    auto group = asio::experimental::make_parallel_group(
        asio::co_spawn(executor, detail::optional_result(std::move(first)), asio::experimental::deferred),
        asio::co_spawn(executor, detail::optional_result(std::move(second)), asio::experimental::deferred));
    auto [order, first_failure, first_value, second_failure, second_value] = co_await group.async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    bool const first_won = order[0] == 0;
    auto const& winner_failure = first_won ? first_failure : second_failure;
    auto const& loser_failure = first_won ? second_failure : first_failure;
    if (winner_failure)
        std::rethrow_exception(winner_failure);
    if (loser_failure && !is_cancellation(loser_failure))
        std::rethrow_exception(loser_failure);
    if (first_won)
        co_return std::variant<RaceValue<First>, RaceValue<Second>>{std::in_place_index<0>, std::move(*first_value)};
    co_return std::variant<RaceValue<First>, RaceValue<Second>>{std::in_place_index<1>, std::move(*second_value)};
}

}
