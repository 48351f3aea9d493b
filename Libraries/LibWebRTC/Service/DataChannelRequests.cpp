/*
 * Carries out the browser's requests to create, write to and close data channels. The registry
 * decides which channel an id names: a send looks its channel up and checks the limits before it
 * writes, and a close takes the channel out before it asks the stack to close it. The registry
 * lock is released before the browser is told or the stack is asked to close, so neither can hold
 * up other requests.
 */
#include <LibWebRTC/Service/DataChannelEvents.h>
#include <LibWebRTC/Service/DataChannelRequests.h>
#include <LibWebRTC/Service/Logger.h>
#include <LibWebRTC/Service/StackCallback.h>
#include <LibWebRTC/Service/Utf8Lossy.h>
#include <LibWebRTC/Stack/PeerConnection.h>

namespace webrtc {

namespace {

    namespace Requests = Messages::PeerConnectionService;

    // Until the stack has carried the close out, or refused it.
    asio::awaitable<stack::Result<void>> close_in_stack(std::shared_ptr<stack::DataChannel> const& channel)
    {
        // The channel is only borrowed, also by the callback's lambda, so the caller must keep it
        // alive until the await ends.
        co_return co_await await_stack_result<void>([&](auto done) { channel->close(std::move(done)); });
    }

    // Only the caller that takes the channel out of the registry tells the
    // page and closes it: a channel that lags on every message is closed once.
    asio::awaitable<void> close_data_channel_with_reason(ServiceState& state, std::uint64_t channel_id, std::shared_ptr<stack::DataChannel> channel, std::string_view reason)
    {
        bool removed = false;
        {
            auto registry = co_await state.registry.lock();
            removed = registry->remove_data_channel_if_current(channel_id, channel.get());
        }
        if (!removed)
            co_return;
        log(LogLevel::Warn, service_log_target, "closing data channel ", channel_id, ": ", reason);
        (void)state.client.post_data_channel_error(channel_id, reason);
        (void)co_await close_in_stack(channel);
    }

    stack::DataChannelInit data_channel_init(Requests::CreateDataChannel const& request)
    {
        stack::DataChannelInit init;
        init.ordered = request.ordered;
        init.max_packet_life_time = request.max_packet_life_time;
        init.max_retransmits = request.max_retransmits;
        init.protocol = string_from_utf8_lossy_owned(request.protocol);
        // The id is passed on only for a negotiated channel; otherwise it is left out, and the
        // number is up to the stack.
        if (request.negotiated)
            init.negotiated_id = request.id;
        return init;
    }

    // A message the stack refuses (above the peer's max-message-size) is
    // lost, so the page hears why; the channel stays open.
    Result<void> report_refused_send(ServiceState& state, std::uint64_t channel_id, std::string_view request_name, stack::Result<void> const& outcome)
    {
        if (!outcome.is_error())
            return {};
        log(LogLevel::Warn, service_log_target, request_name, ": ", outcome.error().message());
        return sent(state.client.post_data_channel_error(channel_id, outcome.error().message()));
    }

}

// Both limits are inclusive, and the service's total contains this channel's own waiting bytes.
// With 16,000,000 bytes waiting on the channel, a message of 777,216 reaches 16,777,216, exactly
// 16 MiB, and passes if the total allows it; one of 777,217 closes the channel.
asio::awaitable<std::shared_ptr<stack::DataChannel>> send_data_channel_message(ServiceState& state, std::uint64_t channel_id, std::uint64_t length)
{
    std::shared_ptr<stack::DataChannel> channel;
    std::uint64_t waiting_in_service = 0;
    {
        auto registry = co_await state.registry.lock();
        channel = registry->find_data_channel(channel_id);
        // Summed under the lock, so that no channel is added or removed halfway through.
        registry->for_each_data_channel([&](stack::DataChannel const& each) { waiting_in_service += each.buffered_amount(); });
    }
    if (!channel)
        co_return nullptr;
    // Each term is at most a few GiB, so the sums cannot wrap.
    if (channel->buffered_amount() + length <= data_channel_send_limit && waiting_in_service + length <= service_send_limit)
        co_return channel;
    co_await close_data_channel_with_reason(state, channel_id, std::move(channel), too_much_data_waiting);
    co_return nullptr;
}

// Shares ownership of the state, because a message handler starts this task and returns without
// waiting for it.
asio::awaitable<void> close_data_channel_task(std::shared_ptr<ServiceState> state, std::uint64_t channel_id, std::shared_ptr<stack::DataChannel> channel)
{
    co_await close_data_channel_with_reason(*state, channel_id, std::move(channel), page_not_keeping_up);
}

// Owns the channel for the length of the close, since close_in_stack only borrows it. There is no
// registry entry to remove and nothing to tell the browser.
asio::awaitable<void> close_data_channel_wrapper_task(std::shared_ptr<stack::DataChannel> channel)
{
    (void)co_await close_in_stack(channel);
}

asio::awaitable<Result<void>> create_data_channel(std::shared_ptr<ServiceState> state, Requests::CreateDataChannel request)
{
    bool admitted = false;
    {
        auto registry = co_await state->registry.lock();
        admitted = registry->admits_data_channel();
    }
    if (!admitted) {
        // The browser chose the id and may already be using it, so a refusal has to end the
        // channel on that side: the error gives the reason and the closed event ends it. If the
        // error cannot be sent, the second message is not tried.
        auto const told = sent(state->client.post_data_channel_error(request.channel_id, too_many_data_channels));
        if (told.is_error())
            co_return told;
        co_return sent(state->client.post_data_channel_closed(request.channel_id));
    }
    auto const connection = co_await find_peer_connection(*state, request.pc_id);
    // An unknown connection, for instance one closed while the request was on its way, is not an
    // error.
    if (!connection)
        co_return Result<void>{};
    auto const label = string_from_utf8_lossy_owned(request.label);
    auto created = connection->create_data_channel(label, data_channel_init(request));
    if (created.is_error()) {
        log(LogLevel::Warn, service_log_target, "create_data_channel: ", created.error().message());
        co_return Result<void>{};
    }
    auto channel = created.release_value();
    // Done while this function still holds the channel; the insert below moves it into the
    // registry.
    install_data_channel_handlers(state, request.channel_id, channel);
    // Declared outside the block so that the old channel is closed after the lock is released.
    std::shared_ptr<stack::DataChannel> replaced;
    {
        auto registry = co_await state->registry.lock();
        replaced = registry->insert_data_channel(request.channel_id, request.pc_id, std::move(channel));
    }
    // The browser reused a live id: the channel it replaces can no longer be
    // named, so it must not stay open unseen.
    if (replaced)
        replaced->close();
    co_return Result<void>{};
}

asio::awaitable<Result<void>> data_channel_send_text(ServiceState& state, Requests::DataChannelSendText request)
{
    // Converted before the check, so that the limits are applied to the bytes that are really
    // sent.
    auto const text = string_from_utf8_lossy_owned(std::move(request.text));
    auto const channel = co_await send_data_channel_message(state, request.channel_id, text.size());
    if (!channel)
        co_return Result<void>{};
    co_return report_refused_send(state, request.channel_id, "data_channel_send_text", channel->send_text(text));
}

asio::awaitable<Result<void>> data_channel_send_binary(ServiceState& state, Requests::DataChannelSendBinary request)
{
    auto const channel = co_await send_data_channel_message(state, request.channel_id, request.data.size());
    if (!channel)
        co_return Result<void>{};
    co_return report_refused_send(state, request.channel_id, "data_channel_send_binary", channel->send_binary(request.data));
}

// Once taken out, the channel cannot be found by a later send or a second close, even while the
// stack is still closing it. An unknown id does nothing, and a close that fails is logged but not
// returned as an error.
asio::awaitable<Result<void>> data_channel_close(ServiceState& state, Requests::DataChannelClose request)
{
    std::shared_ptr<stack::DataChannel> channel;
    {
        auto registry = co_await state.registry.lock();
        channel = registry->remove_data_channel(request.channel_id);
    }
    if (!channel)
        co_return Result<void>{};
    auto const closed = co_await close_in_stack(channel);
    if (closed.is_error())
        log(LogLevel::Warn, service_log_target, "data_channel_close: ", closed.error().message());
    co_return Result<void>{};
}

}
