#pragma once

#include <LibWebRTC/Runtime/Race.h>
#include <asio/awaitable.hpp>
#include <chrono>
#include <optional>

namespace webrtc {

using Deadline = std::chrono::steady_clock::time_point;

// Waits on the current executor's timer queue until the time has come.
asio::awaitable<void> sleep_until(Deadline);

// The task's value, or nothing when the deadline came first; the task is
// cancelled then (see race).
template<typename T>
asio::awaitable<std::optional<RaceValue<T>>> timeout_at(Deadline deadline, asio::awaitable<T> task)
{
    auto outcome = co_await race(std::move(task), sleep_until(deadline));
    if (outcome.index() != 0)
        co_return std::nullopt;
    co_return std::move(std::get<0>(outcome));
}

template<typename T>
asio::awaitable<std::optional<RaceValue<T>>> timeout(std::chrono::steady_clock::duration limit, asio::awaitable<T> task)
{
    return timeout_at(std::chrono::steady_clock::now() + limit, std::move(task));
}

}
