#pragma once

#include <LibWebRTC/Runtime/OneShot.h>
#include <LibWebRTC/Stack/Error.h>
#include <asio/awaitable.hpp>
#include <memory>
#include <optional>

namespace webrtc {

// Waits for the one value that a stack call hands its completion; nothing
// when the stack dropped the completion without calling it.
template<typename Value, typename Start>
asio::awaitable<std::optional<Value>> await_stack_callback(Start start)
{
    auto shot = make_one_shot<Value>();
    // The stack copies its completion; the sender itself can only move.
    auto sender = std::make_shared<OneShotSender<Value>>(std::move(shot.sender));
    start([sender](Value value) { (void)sender->send(std::move(value)); });
    auto value = co_await shot.receiver.receive();
    co_return value;
}

// Starts a stack operation and waits for its outcome, which the stack
// delivers on its workers. An outcome the stack dropped unanswered (its
// connection went away) counts as a closed connection.
template<typename T, typename Start>
asio::awaitable<stack::Result<T>> await_stack_result(Start start)
{
    auto received = co_await await_stack_callback<stack::Result<T>>(std::move(start));
    if (!received.has_value())
        co_return stack::StackError{"connection closed"};
    co_return std::move(*received);
}

}
