/*
 * Builds a snapshot of the connection by copying counters and state into one flat list of entries.
 * collect_stats goes from the connection itself through certificates, data channels, ICE and SCTP
 * transports to the codecs and RTP streams of each transceiver, skipping parts that do not exist
 * yet. Entries point at each other by id strings, so an id has to be spelled the same way where it
 * is defined and where it is referred to. Most entries share one timestamp, while those based on
 * the peer's RTCP reports carry the time at which the report was recorded.
 */
#include <LibWebRTC/Stack/ConnectionCore.h>
#include <LibWebRTC/Stack/StackClock.h>
#include <LibWebRTC/Stack/TextParsing.h>
#include <algorithm>

// The statistics report of one connection, read on the stack thread.
namespace webrtc::stack {

namespace {

    // Prefix "outbound-rtp-" with number 1234 gives "outbound-rtp-1234". Calling it again with the
    // same prefix and number yields the same id, which is how one entry can refer to another.
    ak::String numbered_id(std::string_view prefix, std::uint64_t number)
    {
        ak::String id{prefix};
        append_decimal(id, number);
        return id;
    }

    // The switch has no default, so a compiler can warn when an enumerator is added without a
    // mapping. The return after it catches values outside the enumeration.
    StatsIceCandidateType stats_candidate_type(CandidateType type)
    {
        switch (type) {
        case CandidateType::Host:
            return StatsIceCandidateType::Host;
        case CandidateType::ServerReflexive:
            return StatsIceCandidateType::ServerReflexive;
        case CandidateType::PeerReflexive:
            return StatsIceCandidateType::PeerReflexive;
        case CandidateType::Relay:
            return StatsIceCandidateType::Relay;
        }
        return StatsIceCandidateType::Unspecified;
    }

    StatsDataChannelState stats_channel_state(DataChannelState state)
    {
        switch (state) {
        case DataChannelState::Connecting:
            return StatsDataChannelState::Connecting;
        case DataChannelState::Open:
            return StatsDataChannelState::Open;
        case DataChannelState::Closing:
            return StatsDataChannelState::Closing;
        case DataChannelState::Closed:
            return StatsDataChannelState::Closed;
        }
        return StatsDataChannelState::Unspecified;
    }

    // "AB:CD:..." as the statistics write a fingerprint, without its
    // algorithm.
    ak::String fingerprint_digits(Fingerprint const& fingerprint)
    {
        // The text starts with the algorithm name and one separator, so for "sha-256" the first 8
        // characters are skipped. A text shorter than that would make substr throw. The result is
        // built as its own string because the view dies with the local text.
        auto text = fingerprint_text(fingerprint);
        return ak::String{std::string_view{text}.substr(fingerprint.algorithm.size() + 1)};
    }

    // Anything that is not video is reported as audio.
    std::string_view kind_text(RtpCodecKind kind)
    {
        return kind == RtpCodecKind::Video ? "video" : "audio";
    }

}

webrtc::StatsReport ConnectionCore::collect_stats() const
{
    webrtc::StatsReport report;
    // Read once, so that the entries taken from local counters describe the same moment.
    auto const now = seconds_since_epoch();
    // The entry arrives as a copy, so moving it into the report leaves the caller's object intact.
    // That matters further down, where an entry's id and kind are read again after it was added.
    auto const add = [&](ak::String const& id, webrtc::StatsEntry entry) { report.entries.emplace_back(id, std::move(entry)); };

    webrtc::PeerConnectionStats connection;
    connection.id = m_stats_id;
    connection.timestamp = now;
    connection.data_channels_opened = m_channels_opened;
    connection.data_channels_closed = m_channels_closed;
    connection.data_channels_requested = m_channels_requested;
    connection.data_channels_accepted = m_channels_accepted;
    add(connection.id, connection);

    webrtc::CertificateStats local_certificate;
    local_certificate.id = "certificate-local";
    local_certificate.timestamp = now;
    local_certificate.fingerprint = fingerprint_digits(m_certificate->fingerprint());
    local_certificate.fingerprint_algorithm = m_certificate->fingerprint().algorithm;
    add(local_certificate.id, local_certificate);
    // The peer's certificate is known only through the fingerprint in its description, so there is
    // no entry before a description with a digest has been applied.
    if (m_remote && !m_remote->fingerprint.digest.empty()) {
        webrtc::CertificateStats remote_certificate;
        remote_certificate.id = "certificate-remote";
        remote_certificate.timestamp = now;
        remote_certificate.fingerprint = fingerprint_digits(m_remote->fingerprint);
        remote_certificate.fingerprint_algorithm = m_remote->fingerprint.algorithm;
        add(remote_certificate.id, remote_certificate);
    }

    for (auto const& channel : m_channels) {
        webrtc::DataChannelStats stats;
        // A channel without an id yet is named with 65535, while data_channel_identifier reports
        // it as -1. A channel with id 3 becomes "data-channel-3".
        stats.id = numbered_id("data-channel-", channel->id().value_or(65535));
        stats.timestamp = now;
        stats.label = channel->m_label;
        stats.protocol = channel->m_init.protocol;
        stats.data_channel_identifier = channel->id() ? *channel->id() : -1;
        stats.state = stats_channel_state(channel->ready_state());
        stats.messages_sent = channel->m_messages_sent;
        stats.messages_received = channel->m_messages_received;
        stats.bytes_sent = channel->m_bytes_sent;
        stats.bytes_received = channel->m_bytes_received;
        add(stats.id, stats);
    }

    if (m_ice) {
        // These counters belong to the ICE transport as a whole and fill both the transport entry
        // and the selected pair below, so the two show the same byte totals.
        auto const& counters = m_ice->counters();
        webrtc::TransportStats transport;
        transport.kind = webrtc::TransportStats::Kind::Ice;
        transport.id = "transport-ice";
        transport.timestamp = now;
        transport.bytes_sent = counters.bytes_sent;
        transport.bytes_received = counters.bytes_received;
        add(transport.id, transport);
        // Only the selected pair and its two candidates are reported; until one is selected, the
        // transport entry stands alone.
        if (auto const pair = m_ice->selected_pair()) {
            // Serves both ends of the pair. The ids are fixed strings, which the pair entry
            // repeats to link to its candidates.
            auto const candidate = [&](IceCandidate const& source, webrtc::CandidateStats::Side side, std::string_view id) {
                webrtc::CandidateStats stats;
                stats.side = side;
                stats.id = ak::String{id};
                stats.timestamp = now;
                stats.candidate_type = stats_candidate_type(source.type);
                // A page that hides its host addresses sees none here either.
                bool const hidden = side == webrtc::CandidateStats::Side::Local && source.type == CandidateType::Host && m_configuration.host_candidates != HostCandidateMode::Exposed;
                stats.ip = source.address;
                if (hidden) {
                    // Its name, never its address, which the page asked to
                    // hide.
                    stats.ip = ak::String{};
                    // If no name is recorded for the address, the field stays empty and does not
                    // fall back to the address.
                    for (auto const& [address, name] : m_mdns_names) {
                        if (address == source.address)
                            stats.ip = name;
                    }
                }
                stats.network_type = StatsNetworkType::Udp4;
                stats.port = source.port;
                stats.priority = source.priority;
                if (source.type == CandidateType::Relay)
                    stats.relay_protocol = "udp";
                add(stats.id, stats);
            };
            candidate(pair->first, webrtc::CandidateStats::Side::Local, "candidate-local");
            candidate(pair->second, webrtc::CandidateStats::Side::Remote, "candidate-remote");
            webrtc::CandidatePairStats stats;
            stats.id = "candidate-pair-selected";
            stats.timestamp = now;
            stats.local_candidate_id = "candidate-local";
            stats.remote_candidate_id = "candidate-remote";
            // Loaded once, so state and nominated cannot disagree if the value changes in between.
            // A pair can already be selected while the connection is still checking, and then
            // counts as in progress.
            auto const ice = m_ice_state.load();
            bool const connected = ice == IceConnectionState::Connected || ice == IceConnectionState::Completed;
            stats.state = connected ? StatsIceCandidatePairState::Succeeded : StatsIceCandidatePairState::InProgress;
            stats.nominated = connected;
            // These fields are 32 bits wide, so the packet counts wrap at 2^32, unlike the byte
            // counts.
            stats.packets_sent = static_cast<std::uint32_t>(counters.packets_sent);
            stats.packets_received = static_cast<std::uint32_t>(counters.packets_received);
            stats.bytes_sent = counters.bytes_sent;
            stats.bytes_received = counters.bytes_received;
            stats.last_packet_sent_timestamp = counters.last_packet_sent;
            stats.last_packet_received_timestamp = counters.last_packet_received;
            add(stats.id, stats);
        }
    }
    // SCTP traffic has its own byte counters in the connection, separate from the ICE totals
    // above.
    if (m_sctp) {
        webrtc::TransportStats transport;
        transport.kind = webrtc::TransportStats::Kind::Sctp;
        transport.id = "transport-sctp";
        transport.timestamp = now;
        transport.bytes_sent = m_sctp_bytes_sent;
        transport.bytes_received = m_sctp_bytes_received;
        add(transport.id, transport);
    }

    for (auto const& transceiver : transceivers()) {
        // A transceiver that has no mid yet is reported with an empty one.
        auto const mid = transceiver->mid().value_or("");
        for (auto const& codec : transceiver->negotiated.codecs) {
            webrtc::CodecStats stats;
            // The mid is part of the id because two sections can use the same payload type. Mid
            // "0" with payload type 111 gives "codec-0-111".
            stats.id = ak::String{"codec-"};
            stats.id.append(mid);
            stats.id.push_back('-');
            append_decimal(stats.id, codec.payload_type);
            stats.timestamp = now;
            stats.payload_type = codec.payload_type;
            stats.mime_type = codec.capability.mime_type;
            stats.channels = codec.capability.channels;
            stats.clock_rate = codec.capability.clock_rate;
            stats.sdp_fmtp_line = codec.capability.sdp_fmtp_line;
            add(stats.id, stats);
        }
        auto const sender = transceiver->sender();
        // A sender that has started is listed with zero counts even before its first packet; one
        // that has done neither is left out.
        if (sender->packets_sent > 0 || sender->has_started()) {
            webrtc::OutboundRtpStats stats;
            stats.id = numbered_id("outbound-rtp-", sender->ssrc());
            stats.timestamp = now;
            stats.ssrc = sender->ssrc();
            stats.kind = ak::String{kind_text(transceiver->kind())};
            stats.packets_sent = sender->packets_sent;
            stats.bytes_sent = sender->bytes_sent;
            stats.header_bytes_sent = sender->header_bytes_sent;
            if (auto const track = sender->track())
                stats.track_identifier = ak::String{track->id()};
            stats.mid = mid;
            add(stats.id, stats);
            // Set by note_rtcp when a report block names this sender's SSRC, so the entry is
            // absent until the peer has reported.
            if (auto const& block = sender->remote_report) {
                webrtc::RemoteInboundRtpStats remote;
                remote.id = numbered_id("remote-inbound-rtp-", sender->ssrc());
                // The time the peer's report was recorded, so a reader can tell how old these
                // figures are.
                remote.timestamp = sender->remote_report_timestamp;
                remote.ssrc = sender->ssrc();
                remote.kind = stats.kind;
                remote.local_id = stats.id;
                remote.packets_lost = block->cumulative_lost;
                // A report block carries the loss but no received count, so it is derived: 1000
                // sent and 30 lost give 970. A negative loss raises it above the number sent, and
                // a loss greater than that number yields 0 instead of wrapping to a huge unsigned
                // value.
                remote.packets_received = static_cast<std::uint64_t>(std::max<std::int64_t>(0, static_cast<std::int64_t>(sender->packets_sent) - block->cumulative_lost));
                // The wire value counts 256ths, so 64 becomes 0.25 and the largest, 255, stays
                // just under 1.
                remote.fraction_lost = block->fraction_lost / 256.0;
                // Comes from the latest block that allowed a measurement, which can be older than
                // the loss figures beside it.
                remote.round_trip_time = sender->round_trip_time;
                remote.total_round_trip_time = sender->total_round_trip_time;
                add(remote.id, remote);
            }
        }
        // The peer's own totals exist only once a sender report for this track has arrived;
        // receiver reports do not count.
        if (auto const track = transceiver->receiver()->track(); track && track->remote_reports > 0) {
            webrtc::RemoteOutboundRtpStats remote;
            remote.id = numbered_id("remote-outbound-rtp-", track->ssrc());
            remote.timestamp = track->remote_report_timestamp;
            remote.ssrc = track->ssrc();
            remote.kind = ak::String{kind_text(track->kind())};
            // Names the inbound entry that the next block adds for the same track, so both must
            // use the same prefix and SSRC.
            remote.local_id = numbered_id("inbound-rtp-", track->ssrc());
            remote.packets_sent = track->remote_packets_sent;
            remote.bytes_sent = track->remote_bytes_sent;
            remote.reports_sent = track->remote_reports;
            add(remote.id, remote);
        }
        // Needs just a track, so a stream from which nothing has arrived is still listed.
        if (auto const track = transceiver->receiver()->track()) {
            webrtc::InboundRtpStats stats;
            stats.id = numbered_id("inbound-rtp-", track->ssrc());
            stats.timestamp = now;
            stats.ssrc = track->ssrc();
            stats.kind = ak::String{kind_text(track->kind())};
            stats.packets_received = track->packets_received;
            stats.bytes_received = track->bytes_received;
            stats.header_bytes_received = track->header_bytes_received;
            stats.last_packet_received_timestamp = track->last_packet_received_timestamp;
            stats.track_identifier = ak::String{track->id()};
            stats.mid = mid;
            add(stats.id, stats);
        }
    }
    return report;
}

}
