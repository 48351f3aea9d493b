/*
 * Passes a data channel's events on to the browser under the channel's id. Open, error and
 * low-buffer events are posted as they come; a close first goes to a worker, which takes the
 * channel out of the registry, and a message is posted only while the channel is not closing and
 * the queue to the browser is short enough. The handlers refer to channel and state weakly, as the
 * channel stores the handlers and the state's registry holds the channel.
 */
#include <LibWebRTC/Service/DataChannelEvents.h>
#include <LibWebRTC/Service/DataChannelRequests.h>
#include <LibWebRTC/Service/MediaTasks.h>
#include <LibWebRTC/Service/Utf8Lossy.h>
#include <LibWebRTC/Stack/DataChannel.h>

namespace webrtc {

namespace {

    // Comparing the pointer keeps a newer channel registered if it has taken over the id. With the
    // state or the channel gone there is nothing to remove, but the browser is still told of the
    // close.
    asio::awaitable<void> announce_close(PeerConnectionServiceClientProxy client, std::weak_ptr<ServiceState> weak_state, std::uint64_t channel_id, std::weak_ptr<stack::DataChannel> weak_channel)
    {
        auto const state = weak_state.lock();
        auto const channel = weak_channel.lock();
        if (state && channel) {
            auto registry = co_await state->registry.lock();
            registry->remove_data_channel_if_current(channel_id, channel.get());
        }
        (void)client.post_data_channel_closed(channel_id);
    }

}

void install_data_channel_handlers(std::shared_ptr<ServiceState> const& state, std::uint64_t channel_id, std::shared_ptr<stack::DataChannel> const& channel)
{
    auto const client = state->client;
    auto const workers = state->stack_workers;
    std::weak_ptr<ServiceState> const weak_state = state;
    std::weak_ptr<stack::DataChannel> const weak_channel = channel;
    stack::DataChannel::Handlers handlers;
    handlers.on_open = [client, channel_id] { (void)client.post_data_channel_open(channel_id); };
    handlers.on_close = [client, workers, weak_state, channel_id, weak_channel] {
        spawn_on_workers(workers, announce_close(client, weak_state, channel_id, weak_channel));
    };
    handlers.on_error = [client, channel_id](std::string_view error) { (void)client.post_data_channel_error(channel_id, error); };
    handlers.on_message = [client, weak_state, channel_id, weak_channel](std::span<std::uint8_t const> bytes, bool is_text) {
        auto channel = weak_channel.lock();
        // A closing channel forwards nothing more, as the page's own channel
        // would not: after a close for lagging, what the peer still sends
        // would reach the page past the gap of the dropped messages.
        if (channel && (channel->ready_state() == stack::DataChannelState::Closing || channel->ready_state() == stack::DataChannelState::Closed))
            return;
        if (auto const state = weak_state.lock()) {
            // A queue of exactly pending_message_limit is still accepted; above it this message is
            // dropped and the channel closed. The close has to await the registry lock, which a
            // plain callback cannot do, hence the task.
            if (client.transport().pending_message_count() > pending_message_limit) {
                if (channel)
                    spawn_on_workers(state->stack_workers, close_data_channel_task(state, channel_id, std::move(channel)));
                return;
            }
        }
        if (!is_text) {
            (void)client.post_data_channel_binary_message(channel_id, bytes);
            return;
        }
        // Text arrives as raw bytes that need not be valid UTF-8, so it is converted first; binary
        // data goes out unchanged.
        auto const text = string_from_utf8_lossy_owned(ak::String{reinterpret_cast<char const*>(bytes.data()), bytes.size()});
        (void)client.post_data_channel_text_message(channel_id, text);
    };
    handlers.on_buffered_amount_low = [client, channel_id] { (void)client.post_data_channel_buffered_amount_low(channel_id); };
    channel->set_handlers(std::move(handlers));
}

}
