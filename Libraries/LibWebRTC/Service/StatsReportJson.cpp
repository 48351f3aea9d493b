/*
 * Turns a statistics report into JSON text in two stages. Each entry first becomes a StatsObject,
 * a sorted map from member name to a small variant, through the to_stats_object overload for its
 * type. While it is still a map, the candidate address and the timestamp are rewritten, which
 * would be awkward in finished text. The objects are then gathered in a second sorted map and
 * written out in one pass, so neither the report's order nor the order of the set calls affects
 * the output.
 */
#include <LibWebRTC/Service/JsonWriter.h>
#include <LibWebRTC/Service/StatsReportJson.h>
#include <array>
#include <concepts>
#include <functional>
#include <map>
#include <string_view>
#include <type_traits>

namespace webrtc {

namespace {

    using StatsValue = std::variant<std::nullptr_t, bool, std::int64_t, std::uint64_t, double, ak::String>;

    // The transparent comparator lets find take a string_view without building an ak::String for
    // the lookup.
    template<typename Value>
    using OrderedMap = std::map<ak::String, Value, std::less<>, ak::Allocator<std::pair<ak::String const, Value>>>;

    // Members ordered by name, as they are written.
    class StatsObject {
    public:
        // Widens each unsigned type to the variant's one unsigned alternative, so a narrow integer
        // is held as a number. The concept also admits bool, but the non-template bool overload
        // wins for a bool argument, which keeps true from being written as 1.
        template<std::unsigned_integral T>
        void set(std::string_view name, T value)
        {
            set_value(name, static_cast<std::uint64_t>(value));
        }
        // Signed values keep their own alternative, so a negative count stays negative instead of
        // wrapping to a huge unsigned number.
        template<std::signed_integral T>
        void set(std::string_view name, T value)
        {
            set_value(name, static_cast<std::int64_t>(value));
        }
        void set(std::string_view name, bool value) { set_value(name, value); }
        void set(std::string_view name, double value) { set_value(name, value); }
        // An absent value is written as null rather than left out, so the member is present in
        // either case.
        void set(std::string_view name, std::optional<double> value)
        {
            if (value)
                set_value(name, *value);
            else
                set_value(name, nullptr);
        }
        void set(std::string_view name, std::string_view value) { set_value(name, ak::String{value}); }
        // Text literals would otherwise convert to bool.
        void set(std::string_view name, char const* value) { set(name, std::string_view{value}); }
        void set(std::string_view name, ak::String const& value) { set_value(name, value); }
        // Setting a name again replaces the earlier value, so a name occurs once in an object. The
        // overloads above end here, and a caller that needs an explicit null calls it directly.
        void set_value(std::string_view name, StatsValue value) { m_members.insert_or_assign(ak::String{name}, std::move(value)); }

        // Gives null when there is no such member. The pointer leads into the map and stays good
        // while other members come and go, until this one is erased.
        StatsValue* find(std::string_view name)
        {
            auto const member = m_members.find(name);
            return member == m_members.end() ? nullptr : &member->second;
        }
        // Looks the member up first because the map's erase by key would need an ak::String; an
        // absent name is ignored.
        void erase(std::string_view name)
        {
            if (auto const member = m_members.find(name); member != m_members.end())
                m_members.erase(member);
        }

        // Defined after write_value, which it calls and which in turn needs StatsValue alone.
        void write(ak::String& json) const;

    private:
        OrderedMap<StatsValue> m_members;
    };

    // Picks the JSON form from the alternative held, at compile time. Null, bool and text have
    // their own branches, so what reaches the last one is a signed, an unsigned or a
    // floating-point number.
    void write_value(ak::String& json, StatsValue const& value)
    {
        std::visit([&](auto const& held) {
            using Held = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<Held, std::nullptr_t>)
                json.append("null");
            else if constexpr (std::is_same_v<Held, bool>)
                json.append(held ? "true" : "false");
            else if constexpr (std::is_same_v<Held, ak::String>)
                append_json_string(json, held);
            else
                append_json_number(json, held);
        },
            value);
    }

    // Appends to the text already in json, so an object can be nested without a copy. An object
    // without members gives "{}".
    void StatsObject::write(ak::String& json) const
    {
        json.push_back('{');
        bool first = true;
        for (auto const& [name, value] : m_members) {
            if (!first)
                json.push_back(',');
            first = false;
            append_json_string(json, name);
            json.push_back(':');
            write_value(json, value);
        }
        json.push_back('}');
    }

    // The enumerator's value is the index, so the names must stand in the order of the
    // enumerators, counted from 0. No range is checked: a new enumerator needs its name here too.
    std::string_view state_name(StatsIceCandidatePairState state)
    {
        constexpr std::array<std::string_view, 5> names{"unspecified", "waiting", "in-progress", "failed", "succeeded"};
        // The view refers to a string literal, not to the local array, so it stays valid after the
        // return.
        return names[static_cast<std::size_t>(state)];
    }

    // Indexed like the candidate-pair states, but with names of its own; the two lists must not be
    // merged, as the same number means different states.
    std::string_view state_name(StatsDataChannelState state)
    {
        constexpr std::array<std::string_view, 5> names{"unspecified", "connecting", "open", "closing", "closed"};
        return names[static_cast<std::size_t>(state)];
    }

    // These are the short forms used for candidates in SDP, such as "srflx" for server reflexive
    // and "prflx" for peer reflexive.
    std::string_view candidate_type_name(StatsIceCandidateType type)
    {
        constexpr std::array<std::string_view, 5> names{"unspecified", "host", "srflx", "prflx", "relay"};
        return names[static_cast<std::size_t>(type)];
    }

    // Joins the protocol and the IP version in one name, so "udp6" is UDP over IPv6.
    std::string_view network_type_name(StatsNetworkType type)
    {
        constexpr std::array<std::string_view, 5> names{"unspecified", "udp4", "udp6", "tcp4", "tcp6"};
        return names[static_cast<std::size_t>(type)];
    }

    // Starts an object with the three members shared by all kinds of statistics. The timestamp is
    // still in seconds here; stats_to_json scales it once the whole object is built.
    StatsObject object_with_identity(std::string_view type, ak::String const& id, double timestamp)
    {
        StatsObject object;
        object.set("type", type);
        object.set("id", id);
        object.set("timestamp", timestamp);
        return object;
    }

    // Only the member named "timestamp" is scaled to milliseconds later. The other times here,
    // such as lastPacketSentTimestamp and consentExpiredTimestamp, keep the unit in which the
    // stack gives them.
    StatsObject to_stats_object(CandidatePairStats const& stats)
    {
        auto object = object_with_identity("candidate-pair", stats.id, stats.timestamp);
        object.set("localCandidateId", stats.local_candidate_id);
        object.set("remoteCandidateId", stats.remote_candidate_id);
        object.set("state", state_name(stats.state));
        object.set("nominated", stats.nominated);
        object.set("packetsSent", stats.packets_sent);
        object.set("packetsReceived", stats.packets_received);
        object.set("bytesSent", stats.bytes_sent);
        object.set("bytesReceived", stats.bytes_received);
        object.set("lastPacketSentTimestamp", stats.last_packet_sent_timestamp);
        object.set("lastPacketReceivedTimestamp", stats.last_packet_received_timestamp);
        object.set("totalRoundTripTime", stats.total_round_trip_time);
        object.set("currentRoundTripTime", stats.current_round_trip_time);
        object.set("availableOutgoingBitrate", stats.available_outgoing_bitrate);
        object.set("availableIncomingBitrate", stats.available_incoming_bitrate);
        object.set("requestsReceived", stats.requests_received);
        object.set("requestsSent", stats.requests_sent);
        object.set("responsesReceived", stats.responses_received);
        object.set("responsesSent", stats.responses_sent);
        object.set("consentRequestsSent", stats.consent_requests_sent);
        object.set("circuitBreakerTriggerCount", stats.circuit_breaker_trigger_count);
        object.set("consentExpiredTimestamp", stats.consent_expired_timestamp);
        object.set("firstRequestTimestamp", stats.first_request_timestamp);
        object.set("lastRequestTimestamp", stats.last_request_timestamp);
        object.set("retransmissionsSent", stats.retransmissions_sent);
        return object;
    }

    StatsObject to_stats_object(CertificateStats const& stats)
    {
        auto object = object_with_identity("certificate", stats.id, stats.timestamp);
        object.set("fingerprint", stats.fingerprint);
        object.set("fingerprintAlgorithm", stats.fingerprint_algorithm);
        return object;
    }

    StatsObject to_stats_object(CodecStats const& stats)
    {
        auto object = object_with_identity("codec", stats.id, stats.timestamp);
        object.set("payloadType", stats.payload_type);
        object.set("mimeType", stats.mime_type);
        object.set("channels", stats.channels);
        object.set("clockRate", stats.clock_rate);
        object.set("sdpFmtpLine", stats.sdp_fmtp_line);
        return object;
    }

    // The identity's "id" names this entry in the report, while dataChannelIdentifier is the
    // channel's own number; a reader should not take one for the other.
    StatsObject to_stats_object(DataChannelStats const& stats)
    {
        auto object = object_with_identity("data-channel", stats.id, stats.timestamp);
        object.set("bytesReceived", stats.bytes_received);
        object.set("bytesSent", stats.bytes_sent);
        object.set("dataChannelIdentifier", stats.data_channel_identifier);
        object.set("label", stats.label);
        object.set("messagesReceived", stats.messages_received);
        object.set("messagesSent", stats.messages_sent);
        object.set("protocol", stats.protocol);
        object.set("state", state_name(stats.state));
        return object;
    }

    // One struct serves both ends of a connection, and its side decides the type member. The
    // address goes in as "ip" here and is replaced by "address" in stats_to_json, so this object
    // alone is not yet in its final form.
    StatsObject to_stats_object(CandidateStats const& stats)
    {
        auto const type = stats.side == CandidateStats::Side::Local ? "local-candidate" : "remote-candidate";
        auto object = object_with_identity(type, stats.id, stats.timestamp);
        object.set("candidateType", candidate_type_name(stats.candidate_type));
        object.set("deleted", stats.deleted);
        object.set("ip", stats.ip);
        object.set("networkType", network_type_name(stats.network_type));
        object.set("port", stats.port);
        object.set("priority", stats.priority);
        object.set("relayProtocol", stats.relay_protocol);
        object.set("url", stats.url);
        return object;
    }

    StatsObject to_stats_object(PeerConnectionStats const& stats)
    {
        auto object = object_with_identity("peer-connection", stats.id, stats.timestamp);
        object.set("dataChannelsClosed", stats.data_channels_closed);
        object.set("dataChannelsOpened", stats.data_channels_opened);
        object.set("dataChannelsAccepted", stats.data_channels_accepted);
        object.set("dataChannelsRequested", stats.data_channels_requested);
        return object;
    }

    // One struct serves two kinds as well: an Ice entry becomes "transport" and any other kind
    // "sctp-transport".
    StatsObject to_stats_object(TransportStats const& stats)
    {
        auto object = object_with_identity(stats.kind == TransportStats::Kind::Ice ? "transport" : "sctp-transport", stats.id, stats.timestamp);
        object.set("bytesReceived", stats.bytes_received);
        object.set("bytesSent", stats.bytes_sent);
        return object;
    }

    // Counts what this end receives. Header bytes have a member of their own beside bytesReceived
    // and are not added to it here.
    StatsObject to_stats_object(InboundRtpStats const& stats)
    {
        auto object = object_with_identity("inbound-rtp", stats.id, stats.timestamp);
        object.set("ssrc", stats.ssrc);
        object.set("kind", stats.kind);
        object.set("packetsReceived", stats.packets_received);
        object.set("trackIdentifier", stats.track_identifier);
        object.set("mid", stats.mid);
        object.set("lastPacketReceivedTimestamp", stats.last_packet_received_timestamp);
        object.set("headerBytesReceived", stats.header_bytes_received);
        object.set("bytesReceived", stats.bytes_received);
        return object;
    }

    // Counts what this end sends. Unlike the inbound form it carries rid, which tells apart the
    // simulcast layers of one track, and the counts of feedback messages.
    StatsObject to_stats_object(OutboundRtpStats const& stats)
    {
        auto object = object_with_identity("outbound-rtp", stats.id, stats.timestamp);
        object.set("ssrc", stats.ssrc);
        object.set("kind", stats.kind);
        object.set("packetsSent", stats.packets_sent);
        object.set("bytesSent", stats.bytes_sent);
        object.set("trackIdentifier", stats.track_identifier);
        object.set("mid", stats.mid);
        object.set("rid", stats.rid);
        object.set("headerBytesSent", stats.header_bytes_sent);
        object.set("nackCount", stats.nack_count);
        object.set("firCount", stats.fir_count);
        object.set("pliCount", stats.pli_count);
        return object;
    }

    // What the remote peer reports about the streams sent from here, hence packetsReceived and
    // packetsLost for outgoing media. The localId member ties it to the matching entry of this
    // end.
    StatsObject to_stats_object(RemoteInboundRtpStats const& stats)
    {
        auto object = object_with_identity("remote-inbound-rtp", stats.id, stats.timestamp);
        object.set("ssrc", stats.ssrc);
        object.set("kind", stats.kind);
        object.set("packetsReceived", stats.packets_received);
        object.set("packetsLost", stats.packets_lost);
        object.set("localId", stats.local_id);
        object.set("roundTripTime", stats.round_trip_time);
        object.set("totalRoundTripTime", stats.total_round_trip_time);
        object.set("fractionLost", stats.fraction_lost);
        return object;
    }

    // The peer's account of the streams it sends here. The total and the number of round-trip
    // measurements are both given, so a reader can work out the mean.
    StatsObject to_stats_object(RemoteOutboundRtpStats const& stats)
    {
        auto object = object_with_identity("remote-outbound-rtp", stats.id, stats.timestamp);
        object.set("ssrc", stats.ssrc);
        object.set("kind", stats.kind);
        object.set("packetsSent", stats.packets_sent);
        object.set("bytesSent", stats.bytes_sent);
        object.set("localId", stats.local_id);
        object.set("roundTripTime", stats.round_trip_time);
        object.set("reportsSent", stats.reports_sent);
        object.set("totalRoundTripTime", stats.total_round_trip_time);
        object.set("roundTripTimeMeasurements", stats.round_trip_time_measurements);
        return object;
    }

    // The address member of a candidate, which a peer-reflexive remote candidate
    // does not show: only the remote peer may reveal its own address.
    void replace_ip_with_address(StatsObject& object, CandidateStats const& candidate)
    {
        // A remote PeerReflexive candidate makes both tests false and gets null. A local one of
        // that type keeps its address, and so does a remote Host candidate.
        bool const shown = candidate.side == CandidateStats::Side::Local || candidate.candidate_type != StatsIceCandidateType::PeerReflexive;
        // Removed in either case, so a withheld address cannot remain in the output under its old
        // name.
        object.erase("ip");
        if (shown)
            object.set("address", candidate.ip);
        else
            object.set_value("address", nullptr);
    }

    // Seconds since the epoch become milliseconds, as a floating-point number.
    void timestamp_to_milliseconds(StatsObject& object)
    {
        auto* timestamp = object.find("timestamp");
        if (!timestamp)
            return;
        // The product is computed before the assignment replaces the value that held refers to. A
        // time of 1.5 becomes 1500, and an integer becomes a double; a null, bool or text is left
        // as it is.
        std::visit([&](auto const& held) {
            using Held = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<Held, double> || std::is_same_v<Held, std::int64_t> || std::is_same_v<Held, std::uint64_t>)
                *timestamp = static_cast<double>(held) * 1000;
        },
            *timestamp);
    }

}

// Works on its own objects and leaves the report unchanged.
ak::String stats_to_json(StatsReport const& report)
{
    OrderedMap<StatsObject> objects;
    for (auto const& [identifier, entry] : report.entries) {
        // Overload resolution picks the converter, so an entry type without a to_stats_object does
        // not compile. All of them return StatsObject, as std::visit needs one result type.
        auto object = std::visit([](auto const& stats) { return to_stats_object(stats); }, entry);
        // Reads the side and the candidate type from the original entry, so the decision does not
        // depend on the names already written to the object.
        if (auto const* candidate = std::get_if<CandidateStats>(&entry))
            replace_ip_with_address(object, *candidate);
        // Must run once for each object, as a second pass would multiply by 1000 again.
        timestamp_to_milliseconds(object);
        // Keyed by the report's identifier, not by the object's own "id" member. Should an
        // identifier repeat, the later entry wins.
        objects.insert_or_assign(identifier, std::move(object));
    }

    // The comma goes before each object but the first, so none trails: two entries give
    // {"a":{...},"b":{...}}, and an empty report gives {}.
    ak::String json{"{"};
    bool first = true;
    for (auto const& [identifier, object] : objects) {
        if (!first)
            json.push_back(',');
        first = false;
        append_json_string(json, identifier);
        json.push_back(':');
        object.write(json);
    }
    json.push_back('}');
    return json;
}

}
