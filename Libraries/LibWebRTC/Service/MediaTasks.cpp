/*
 * Coroutines that keep reading from the stack for as long as a track, receiver or sender delivers.
 * Audio packets are passed on to the browser, with a sample of them logged, while RTCP is read and
 * thrown away. Each loop waits for one stack callback at a time and ends on an error or when the
 * callback yields no value.
 */
#include <LibWebRTC/Service/Logger.h>
#include <LibWebRTC/Service/MediaTasks.h>
#include <LibWebRTC/Service/StackCallback.h>
#include <LibWebRTC/Stack/Transceiver.h>
#include <unordered_set>

namespace webrtc {

namespace {

    using SsrcSet = std::unordered_set<std::uint32_t>;

    template<typename Values>
    void append_list(ak::String& text, Values const& values, char open, char close)
    {
        text.push_back(open);
        bool first = true;
        for (auto const value : values) {
            if (!first)
                text.append(", ");
            first = false;
            detail::append_log_part(text, static_cast<std::uint64_t>(value));
        }
        text.push_back(close);
    }

    void log_packet(std::uint64_t pc_id, std::uint64_t track_ssrc, stack::RtpPacket const& packet, std::uint64_t count)
    {
        if (!log_enabled(LogLevel::Info, service_log_target))
            return;
        ak::String extension_ids;
        append_list(extension_ids, packet.extension_ids(), '[', ']');
        log(LogLevel::Info, service_log_target, "rtp pc_id=", pc_id, " track_ssrc=", track_ssrc, " pkt_ssrc=", packet.ssrc,
            " pt=", packet.payload_type, " seq=", packet.sequence_number, " ts=", packet.timestamp,
            " ext=", packet.has_extension ? "true" : "false", " ext_ids=", extension_ids,
            " payload_len=", packet.payload.size(), " count=", count);
    }

    template<typename Source>
    asio::awaitable<void> drop_rtcp_until_stopped(std::shared_ptr<Source> source)
    {
        for (;;) {
            // An empty optional and an error both end the loop; the packets themselves are never
            // looked at. The source is held by the coroutine's own parameter, so it outlives each
            // pending read.
            auto packets = co_await await_stack_callback<stack::Result<ak::Vector<stack::RtcpPacket>>>([&](auto completion) { source->read_rtcp(std::move(completion)); });
            if (!packets.has_value() || packets->is_error())
                co_return;
        }
    }

}

asio::awaitable<void> forward_rtp(std::shared_ptr<stack::RemoteTrack> track, PeerConnectionServiceClientProxy client, std::uint64_t pc_id, std::uint64_t track_ssrc)
{
    std::uint64_t count = 0;
    SsrcSet ssrcs;
    // Stands as the reason when a read yields no value; a read error replaces it with its own
    // message.
    ak::String ending{"the track was dropped"};
    for (;;) {
        auto read = co_await await_stack_callback<stack::Result<stack::RtpPacket>>([&](auto completion) { track->read_rtp(std::move(completion)); });
        if (!read.has_value())
            break;
        if (read->is_error()) {
            ending = ak::String{read->error().message()};
            break;
        }
        auto const& packet = read->value();
        // The size is tested before the insert, so the set stops growing at max_recorded_ssrcs.
        // With 64 recorded, a packet from a 65th SSRC is not inserted and does not count as new.
        bool const new_ssrc = ssrcs.size() < max_recorded_ssrcs && ssrcs.insert(packet.ssrc).second;
        // Besides the first packet of each recorded SSRC, this logs packets 0 to 4 and then 200,
        // 400 and so on, which keeps a steady stream from flooding the log.
        if (new_ssrc || count < 5 || count % 200 == 0)
            log_packet(pc_id, track_ssrc, packet, count);
        // Counted before the two skips below, so the total covers packets read, not packets
        // forwarded.
        ++count;
        if (packet.payload.empty())
            continue;
        // Skips the packet but keeps reading, so the track is still drained while the browser
        // lags. Exactly 2048 pending messages still let a packet through; 2049 do not.
        if (client.transport().pending_message_count() > pending_message_limit)
            continue;
        (void)client.post_rtp_packet(pc_id, track_ssrc, packet.ssrc, packet.timestamp, packet.sequence_number, packet.payload_type, packet.payload);
    }
    if (log_enabled(LogLevel::Debug, service_log_target)) {
        ak::String seen;
        append_list(seen, ssrcs, '{', '}');
        log(LogLevel::Debug, service_log_target, "read_rtp ended pc_id=", pc_id, " track_ssrc=", track_ssrc, " after ", count, " pkts ssrcs=", seen, ": ", ending);
    }
    (void)client.post_remote_track_ended(pc_id, track_ssrc);
}

asio::awaitable<void> remote_track_task(std::shared_ptr<stack::RtpReceiver> receiver)
{
    co_await drop_rtcp_until_stopped(std::move(receiver));
}

asio::awaitable<void> rtp_sender_task(std::shared_ptr<stack::RtpSender> sender)
{
    co_await drop_rtcp_until_stopped(std::move(sender));
}

}
