/*
 * Checks the JSON that stats_to_json makes of a StatsReport. Small reports are compared as exact
 * text, which also pins member order and number format; a large mixed one is parsed back and
 * compared by structure. report_of and candidate build the input, and text_of turns the result
 * into a string for the comparison.
 */
#include "ServiceTestHelpers.h"
#include <LibWebRTC/Service/StatsReportJson.h>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

using namespace webrtc;

namespace {

// Keeps the order of the pairs, which lets a test hand in unsorted identifiers. The key comes from
// the pair alone: the entry's own id is left as it is, so a caller that wants the two to match
// must set both. The pairs are taken by value so that the entries can be moved out.
StatsReport report_of(std::vector<std::pair<char const*, StatsEntry>> entries)
{
    StatsReport report;
    for (auto& [identifier, entry] : entries)
        report.entries.emplace_back(ak::String{identifier}, std::move(entry));
    return report;
}

// Only side, type and address vary between callers. The url and the relay protocol stay at their
// defaults and appear in the JSON as empty strings, just as deleted appears as false.
CandidateStats candidate(CandidateStats::Side side, StatsIceCandidateType type, char const* ip)
{
    CandidateStats stats;
    stats.side = side;
    stats.id = ak::String{"c"};
    // In seconds; the expected texts show it as 1500.0.
    stats.timestamp = 1.5;
    stats.candidate_type = type;
    stats.ip = ak::String{ip};
    stats.network_type = StatsNetworkType::Udp4;
    stats.port = 5000;
    stats.priority = 2130706431;
    return stats;
}

}

TEST(StatsReportJson, CandidatesShowTheirAddressUnlessPeerReflexiveAndRemote)
{
    struct Case {
        char const* name;
        CandidateStats candidate;
        char const* json;
    };
    Case const cases[] = {
        {"local host", candidate(CandidateStats::Side::Local, StatsIceCandidateType::Host, "10.0.0.1"),
            R"({"c":{"address":"10.0.0.1","candidateType":"host","deleted":false,"id":"c","networkType":"udp4","port":5000,"priority":2130706431,"relayProtocol":"","timestamp":1500.0,"type":"local-candidate","url":""}})"},
        {"local peer-reflexive", candidate(CandidateStats::Side::Local, StatsIceCandidateType::PeerReflexive, "10.0.0.2"),
            R"({"c":{"address":"10.0.0.2","candidateType":"prflx","deleted":false,"id":"c","networkType":"udp4","port":5000,"priority":2130706431,"relayProtocol":"","timestamp":1500.0,"type":"local-candidate","url":""}})"},
        {"remote peer-reflexive", candidate(CandidateStats::Side::Remote, StatsIceCandidateType::PeerReflexive, "198.51.100.7"),
            R"({"c":{"address":null,"candidateType":"prflx","deleted":false,"id":"c","networkType":"udp4","port":5000,"priority":2130706431,"relayProtocol":"","timestamp":1500.0,"type":"remote-candidate","url":""}})"},
        {"remote server-reflexive", candidate(CandidateStats::Side::Remote, StatsIceCandidateType::ServerReflexive, "198.51.100.8"),
            R"({"c":{"address":"198.51.100.8","candidateType":"srflx","deleted":false,"id":"c","networkType":"udp4","port":5000,"priority":2130706431,"relayProtocol":"","timestamp":1500.0,"type":"remote-candidate","url":""}})"},
    };
    for (auto const& test_case : cases)
        EXPECT_EQ(text_of(stats_to_json(report_of({{"c", test_case.candidate}}))), test_case.json) << test_case.name;
}

TEST(StatsReportJson, TimestampsBecomeMilliseconds)
{
    struct Case {
        double seconds;
        char const* json;
    };
    // The value is multiplied by 1000 and remains a floating-point number, so 3 becomes 3000.0 and
    // not 3000. The last two cases guard precision: 1700000000.123 must give 1700000000123.0
    // without stray digits, and 0.0001234 must give 0.1234 instead of being cut to whole
    // milliseconds.
    Case const cases[] = {
        {2.5, R"({"p":{"dataChannelsAccepted":0,"dataChannelsClosed":0,"dataChannelsOpened":0,"dataChannelsRequested":0,"id":"p","timestamp":2500.0,"type":"peer-connection"}})"},
        {3, R"({"p":{"dataChannelsAccepted":0,"dataChannelsClosed":0,"dataChannelsOpened":0,"dataChannelsRequested":0,"id":"p","timestamp":3000.0,"type":"peer-connection"}})"},
        {1700000000.123, R"({"p":{"dataChannelsAccepted":0,"dataChannelsClosed":0,"dataChannelsOpened":0,"dataChannelsRequested":0,"id":"p","timestamp":1700000000123.0,"type":"peer-connection"}})"},
        {0.0001234, R"({"p":{"dataChannelsAccepted":0,"dataChannelsClosed":0,"dataChannelsOpened":0,"dataChannelsRequested":0,"id":"p","timestamp":0.1234,"type":"peer-connection"}})"},
    };
    for (auto const& test_case : cases) {
        PeerConnectionStats stats;
        stats.id = ak::String{"p"};
        stats.timestamp = test_case.seconds;
        EXPECT_EQ(text_of(stats_to_json(report_of({{"p", stats}}))), test_case.json) << test_case.seconds;
    }
}

TEST(StatsReportJson, EmptyReportIsAnEmptyObject)
{
    // The braces make a report without entries. It must still come out as an object, not as null.
    EXPECT_EQ(text_of(stats_to_json({})), "{}");
}

TEST(StatsReportJson, EveryKindIsJsonWithSortedIdentifiersAndMembers)
{
    CandidatePairStats pair;
    // The quote and the newline have to be escaped in the key as well as in the id, or the parse
    // below fails. After parsing, the raw spelling finds the entry again.
    pair.id = ak::String{"pair\"1\n"};
    pair.state = StatsIceCandidatePairState::InProgress;
    // Its counterpart for received packets stays unset, so the checks at the end see one number
    // and one null. The number is expected back as 1.25: unlike the entry's own timestamp, it is
    // not turned into milliseconds.
    pair.last_packet_sent_timestamp = 1.25;
    DataChannelStats channel;
    channel.state = StatsDataChannelState::Open;
    channel.label = ak::String{"chat \xC3\xA9"};
    RemoteInboundRtpStats remote_inbound;
    // A negative count must keep its sign and not wrap to a huge unsigned number.
    remote_inbound.packets_lost = -3;
    TransportStats sctp;
    // One struct serves two JSON types: this kind gives "sctp-transport", while the default entry
    // above "sctp" in the report gives "transport".
    sctp.kind = TransportStats::Kind::Sctp;
    // Reported in an order that the output must not keep.
    auto const report = report_of({
        {"remote-outbound", RemoteOutboundRtpStats{}},
        {"remote-inbound", remote_inbound},
        {"outbound", OutboundRtpStats{}},
        {"inbound", InboundRtpStats{}},
        {"transport", TransportStats{}},
        {"sctp", sctp},
        {"PeerConnection-1", PeerConnectionStats{}},
        {"candidate", candidate(CandidateStats::Side::Local, StatsIceCandidateType::Relay, "10.0.0.3")},
        {"channel", channel},
        {"codec", CodecStats{}},
        {"certificate", CertificateStats{}},
        {"pair\"1\n", pair},
    });
    auto const text = text_of(stats_to_json(report));
    // The ordered variant keeps the members as they stand in the text. Plain nlohmann::json sorts
    // its keys, and the checks for sorted names below would then pass for any order.
    auto const json = nlohmann::ordered_json::parse(text);

    // For each identifier, the expected type and the members besides id, type and timestamp, which
    // are added in the loop. The names may be listed in any order here, since a set sorts them.
    std::map<std::string, std::pair<std::string, std::set<std::string>>> const expected = {
        {"PeerConnection-1", {"peer-connection", {"dataChannelsClosed", "dataChannelsOpened", "dataChannelsAccepted", "dataChannelsRequested"}}},
        {"candidate", {"local-candidate", {"address", "candidateType", "deleted", "networkType", "port", "priority", "relayProtocol", "url"}}},
        {"certificate", {"certificate", {"fingerprint", "fingerprintAlgorithm"}}},
        {"channel", {"data-channel", {"bytesReceived", "bytesSent", "dataChannelIdentifier", "label", "messagesReceived", "messagesSent", "protocol", "state"}}},
        {"codec", {"codec", {"payloadType", "mimeType", "channels", "clockRate", "sdpFmtpLine"}}},
        {"inbound", {"inbound-rtp", {"ssrc", "kind", "packetsReceived", "trackIdentifier", "mid", "lastPacketReceivedTimestamp", "headerBytesReceived", "bytesReceived"}}},
        {"outbound", {"outbound-rtp", {"ssrc", "kind", "packetsSent", "bytesSent", "trackIdentifier", "mid", "rid", "headerBytesSent", "nackCount", "firCount", "pliCount"}}},
        {"pair\"1\n", {"candidate-pair", {"localCandidateId", "remoteCandidateId", "state", "nominated", "packetsSent", "packetsReceived", "bytesSent", "bytesReceived", "lastPacketSentTimestamp", "lastPacketReceivedTimestamp", "totalRoundTripTime", "currentRoundTripTime", "availableOutgoingBitrate", "availableIncomingBitrate", "requestsReceived", "requestsSent", "responsesReceived", "responsesSent", "consentRequestsSent", "circuitBreakerTriggerCount", "consentExpiredTimestamp", "firstRequestTimestamp", "lastRequestTimestamp", "retransmissionsSent"}}},
        {"remote-inbound", {"remote-inbound-rtp", {"ssrc", "kind", "packetsReceived", "packetsLost", "localId", "roundTripTime", "totalRoundTripTime", "fractionLost"}}},
        {"remote-outbound", {"remote-outbound-rtp", {"ssrc", "kind", "packetsSent", "bytesSent", "localId", "roundTripTime", "reportsSent", "totalRoundTripTime", "roundTripTimeMeasurements"}}},
        {"sctp", {"sctp-transport", {"bytesReceived", "bytesSent"}}},
        {"transport", {"transport", {"bytesReceived", "bytesSent"}}},
    };
    std::vector<std::string> identifiers;
    for (auto const& [identifier, object] : json.items()) {
        identifiers.push_back(identifier);
        // ASSERT, because at() below throws for an identifier that is not in the table.
        ASSERT_TRUE(expected.contains(identifier)) << identifier;
        auto const& [type, members] = expected.at(identifier);
        EXPECT_EQ(object["type"], type) << identifier;
        std::vector<std::string> names;
        for (auto const& [name, value] : object.items())
            names.push_back(name);
        // Order is checked on the list as it was read; the set comparison below would lose it.
        EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << identifier;
        auto expected_names = members;
        expected_names.insert({"id", "type", "timestamp"});
        // Equality of sets catches a missing member as well as an extra one, including members
        // that hold null because their value is unset.
        EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected_names) << identifier;
    }
    // Each identifier seen is in the table, so equal counts mean that none of the expected ones is
    // missing.
    EXPECT_EQ(identifiers.size(), expected.size());
    // The order is by bytes, which puts capitals first: "PeerConnection-1" comes before
    // "candidate".
    EXPECT_TRUE(std::is_sorted(identifiers.begin(), identifiers.end()));

    EXPECT_EQ(json["pair\"1\n"]["state"], "in-progress");
    EXPECT_EQ(json["pair\"1\n"]["lastPacketSentTimestamp"], 1.25);
    EXPECT_TRUE(json["pair\"1\n"]["lastPacketReceivedTimestamp"].is_null());
    EXPECT_EQ(json["channel"]["state"], "open");
    EXPECT_EQ(json["channel"]["label"], "chat \xC3\xA9");
    EXPECT_EQ(json["remote-inbound"]["packetsLost"], -3);
    // The first space or newline must be the one in the label, so there is no indentation or line
    // break ahead of it. The search for the raw bytes C3 A9 also shows that the accented letter is
    // written as UTF-8: as an escape it would not be found, and the two positions would differ.
    EXPECT_EQ(text.find_first_of(" \n"), text.find(" \xC3\xA9")) << "only the label holds a space";
}
