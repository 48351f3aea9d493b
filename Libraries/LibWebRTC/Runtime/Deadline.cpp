/*
 * Suspends the calling task on a steady timer; a deadline already past ends the wait without
 * delay.
 */
#include <LibWebRTC/Runtime/Deadline.h>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace webrtc {

asio::awaitable<void> sleep_until(Deadline deadline)
{
    asio::steady_timer timer{co_await asio::this_coro::executor, deadline};
    co_await timer.async_wait(asio::use_awaitable);
}

}
