/*
 * Connects one stack connection's events to the browser. Events that carry a plain value are
 * posted straight from the stack's callback. A remote track or data channel needs the registry,
 * whose lock has to be awaited, so its callback starts a coroutine on the workers that settles the
 * id and then posts. The callbacks hold the client by value and the service state only weakly,
 * since the state's registry comes to own the connection that stores them.
 */
#include <LibWebRTC/Service/ConnectionEvents.h>
#include <LibWebRTC/Service/DataChannelEvents.h>
#include <LibWebRTC/Service/DataChannelRequests.h>
#include <LibWebRTC/Service/Logger.h>
#include <LibWebRTC/Service/MediaTasks.h>
#include <LibWebRTC/Stack/PeerConnection.h>

namespace webrtc {

namespace {

    // The browser gets these words as the track's kind, and announce_track compares with "audio"
    // to decide whether to start forward_rtp, so a changed word affects both.
    std::string_view kind_name(stack::RtpCodecKind kind)
    {
        switch (kind) {
        case stack::RtpCodecKind::Audio:
            return "audio";
        case stack::RtpCodecKind::Video:
            return "video";
        default:
            return "Unspecified";
        }
    }

    // The transceiver id stays 0 when the state is gone or the registry has no entry for the
    // transceiver under pc_id; the track is announced all the same. The handles are taken by value
    // because the coroutine may run after the callback that started it has returned.
    asio::awaitable<void> announce_track(std::weak_ptr<ServiceState> weak_state, asio::any_io_executor workers, PeerConnectionServiceClientProxy client, std::uint64_t pc_id,
        std::shared_ptr<stack::RemoteTrack> track, std::shared_ptr<stack::RtpReceiver> receiver, std::shared_ptr<stack::RtpTransceiver> transceiver)
    {
        std::uint64_t const track_ssrc = track->ssrc();
        std::uint64_t transceiver_id = 0;
        if (auto const state = weak_state.lock()) {
            auto registry = co_await state->registry.lock();
            if (auto const id = registry->find_transceiver_id(pc_id, transceiver.get()))
                transceiver_id = *id;
        }
        spawn_on_workers(workers, remote_track_task(std::move(receiver)));
        auto const kind = kind_name(track->kind());
        auto const mid = transceiver->mid().value_or(ak::String{});
        log(LogLevel::Info, service_log_target, "on_track pc_id=", pc_id, " transceiver_id=", transceiver_id, " kind=", kind, " ssrc=", track->ssrc(),
            " pt=", track->payload_type(), " id=", track->id(), " stream_id=", track->stream_id(), " mid=", mid, " rid=", track->rid());
        ak::Vector<ak::String> const stream_ids{ak::String{track->stream_id()}};
        (void)client.post_track(pc_id, track_ssrc, transceiver_id, kind, stream_ids);
        // Started after post_track, so that the announcement goes first. The same call moves track
        // away, and the order of arguments is unspecified, so the SSRC comes from the copy made at
        // the start.
        if (kind == "audio")
            spawn_on_workers(workers, forward_rtp(std::move(track), client, pc_id, track_ssrc));
    }

    // The channel is registered before the browser hears of it, so that a
    // send answering the announcement finds it; the stack holds the
    // channel's events until its handlers are set, after the announcement.
    asio::awaitable<void> announce_remote_data_channel(std::weak_ptr<ServiceState> weak_state, std::uint64_t pc_id, std::shared_ptr<stack::DataChannel> channel)
    {
        auto const state = weak_state.lock();
        if (!state)
            co_return;
        std::optional<std::uint64_t> channel_id;
        {
            auto registry = co_await state->registry.lock();
            if (registry->admits_data_channel()) {
                // A browser may have taken an id from this range too.
                auto id = state->next_remote_data_channel_id.fetch_add(1);
                // The search and the insert share one lock, so no other task can take the id
                // between them. With 7 and 8 in use and the counter at 7, the loop ends with id 9
                // and leaves the counter at 10.
                while (registry->find_data_channel(id))
                    id = state->next_remote_data_channel_id.fetch_add(1);
                registry->insert_data_channel(id, pc_id, channel);
                channel_id = id;
            }
        }
        if (!channel_id) {
            log(LogLevel::Warn, service_log_target, "refusing a data channel from the remote peer: too many data channels");
            // The browser has not heard of this channel, so the task closes it without touching
            // the registry or posting an event.
            spawn_on_workers(state->stack_workers, close_data_channel_wrapper_task(std::move(channel)));
            co_return;
        }
        (void)state->client.post_remote_data_channel(pc_id, *channel_id, channel->label(), channel->ordered(), channel->max_packet_life_time(),
            channel->max_retransmits(), channel->protocol(), channel->negotiated(), channel->id());
        install_data_channel_handlers(state, *channel_id, channel);
    }

}

void register_event_handlers(std::shared_ptr<ServiceState> const& state, std::uint64_t pc_id, stack::PeerConnection& connection)
{
    // Copied so that a handler can post or spawn work even after the state is gone; the coroutines
    // that need the registry lock weak_state themselves.
    auto const client = state->client;
    auto const workers = state->stack_workers;
    std::weak_ptr<ServiceState> const weak_state = state;
    stack::PeerConnectionHandlers handlers;
    handlers.on_peer_connection_state_change = [client, pc_id](stack::PeerConnectionState value) {
        (void)client.post_peer_connection_state_changed(pc_id, stack::state_name(value));
    };
    handlers.on_signaling_state_change = [client, pc_id](stack::SignalingState value) {
        (void)client.post_signaling_state_changed(pc_id, stack::state_name(value));
    };
    handlers.on_ice_connection_state_change = [client, pc_id](stack::IceConnectionState value) {
        (void)client.post_ice_connection_state_changed(pc_id, stack::state_name(value));
    };
    handlers.on_ice_gathering_state_change = [client, pc_id](stack::IceGatheringState value) {
        (void)client.post_ice_gathering_state_changed(pc_id, stack::state_name(value));
    };
    handlers.on_ice_candidate = [client, pc_id](std::optional<stack::IceCandidateInit> const& candidate) {
        // A call without a candidate is still passed on, with empty fields, and has to return here
        // because the code below dereferences the candidate.
        if (!candidate) {
            (void)client.post_ice_candidate(pc_id, {}, {}, {});
            return;
        }
        // The view points into the stack's candidate, so the post must happen before this callback
        // returns. A missing line index likewise stays missing and does not become 0, which is a
        // valid index.
        std::optional<std::string_view> sdp_mid;
        if (candidate->sdp_mid)
            sdp_mid = *candidate->sdp_mid;
        std::optional<std::uint32_t> sdp_mline_index;
        if (candidate->sdp_mline_index)
            sdp_mline_index = *candidate->sdp_mline_index;
        (void)client.post_ice_candidate(pc_id, std::string_view{candidate->candidate}, sdp_mid, sdp_mline_index);
    };
    handlers.on_negotiation_needed = [client, pc_id] { (void)client.post_negotiation_needed(pc_id); };
    handlers.on_track = [weak_state, workers, client, pc_id](auto const& track, auto const& receiver, auto const& transceiver) {
        spawn_on_workers(workers, announce_track(weak_state, workers, client, pc_id, track, receiver, transceiver));
    };
    handlers.on_data_channel = [weak_state, workers, pc_id](std::shared_ptr<stack::DataChannel> const& channel) {
        spawn_on_workers(workers, announce_remote_data_channel(weak_state, pc_id, channel));
    };
    connection.set_handlers(std::move(handlers));
}

}
