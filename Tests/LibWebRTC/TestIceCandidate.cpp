/*
 * Checks the reading and writing of ICE candidate lines through IceCandidate::parse and to_sdp.
 * Accepted lines go from text to candidate to text and back to a candidate, which must equal the
 * first one. Refused lines must yield an exact error text that says what was wrong. Each test is a
 * local table and a loop, so a new rule is covered by adding a row.
 */
#include "StackTestHelpers.h"
#include <LibWebRTC/Stack/IceCandidate.h>
#include <gtest/gtest.h>

using webrtc::stack::CandidateAddressKind;
using webrtc::stack::CandidateType;
using webrtc::stack::IceCandidate;

TEST(IceCandidate, ReadsAndWritesCandidateLines)
{
    struct Case {
        char const* text;
        CandidateAddressKind kind;
        CandidateType type;
        // Not always the input: the transport is written in lower case, so UDP becomes udp, and a
        // leading "a=" is dropped. Extension pairs such as generation 0 come back in their order.
        char const* written;
    };
    Case const cases[] = {
        {"candidate:1 1 UDP 2122260223 10.200.0.2 46243 typ host", CandidateAddressKind::IPv4, CandidateType::Host, "candidate:1 1 udp 2122260223 10.200.0.2 46243 typ host"},
        {"a=candidate:a+/b 2 udp 1 10.0.0.1 1 typ srflx raddr 10.200.0.1 rport 5000 generation 0 network-id 1", CandidateAddressKind::IPv4, CandidateType::ServerReflexive,
            "candidate:a+/b 2 udp 1 10.0.0.1 1 typ srflx raddr 10.200.0.1 rport 5000 generation 0 network-id 1"},
        {"candidate:3 1 udp 5 2001:db8::1 9 typ relay raddr :: rport 0", CandidateAddressKind::IPv6, CandidateType::Relay, "candidate:3 1 udp 5 2001:db8::1 9 typ relay raddr :: rport 0"},
        {"candidate:4 1 tcp 5 b6c1.local 9 typ prflx tcptype active", CandidateAddressKind::Name, CandidateType::PeerReflexive, "candidate:4 1 tcp 5 b6c1.local 9 typ prflx tcptype active"},
    };
    for (auto const& test_case : cases) {
        auto parsed = IceCandidate::parse(test_case.text);
        ASSERT_FALSE(parsed.is_error()) << test_case.text << ": " << stack_error_text(parsed);
        EXPECT_EQ(parsed.value().address_kind, test_case.kind) << test_case.text;
        EXPECT_EQ(parsed.value().type, test_case.type) << test_case.text;
        EXPECT_EQ(parsed.value().to_sdp(), test_case.written);
        // Reading the output again shows that writing loses nothing that equality compares, even
        // where the text itself changed.
        auto reparsed = IceCandidate::parse(parsed.value().to_sdp());
        ASSERT_FALSE(reparsed.is_error());
        EXPECT_EQ(reparsed.value(), parsed.value());
    }
}

TEST(IceCandidate, RefusesMalformedCandidatesWithTheField)
{
    struct Case {
        char const* text;
        char const* reason;
    };
    Case const cases[] = {
        {"candidate:garbage", "invalid ICE candidate: too few fields"},
        {"garbage", "invalid ICE candidate: missing \"candidate:\""},
        {"", "invalid ICE candidate: missing \"candidate:\""},
        {"candidate:1 1 udp 1 10.0.0.1 notaport typ host", "invalid ICE candidate: invalid port"},
        {"candidate:1 1 udp 1 10.0.0.1 65536 typ host", "invalid ICE candidate: invalid port"},
        {"candidate:1 1 udp 1 999.1.1.1 9 typ host", "invalid ICE candidate: invalid IPv4 address"},
        {"candidate:1 1 udp 1 1:2:3 9 typ host", "invalid ICE candidate: invalid IPv6 address"},
        {"candidate:1 1 udp 1 bad_name 9 typ host", "invalid ICE candidate: invalid address"},
        {"candidate:1 0 udp 1 10.0.0.1 9 typ host", "invalid ICE candidate: invalid component id"},
        {"candidate:1 1 udp 4294967296 10.0.0.1 9 typ host", "invalid ICE candidate: invalid priority"},
        {"candidate:1 1 udp -1 10.0.0.1 9 typ host", "invalid ICE candidate: invalid priority"},
        {"candidate:1  1 udp 1 10.0.0.1 9 typ host", "invalid ICE candidate: invalid component id"},
        {"candidate:123456789012345678901234567890123 1 udp 1 10.0.0.1 9 typ host", "invalid ICE candidate: invalid foundation"},
        {"candidate:1 1 udp 1 10.0.0.1 9 type host", "invalid ICE candidate: missing \"typ\""},
        {"candidate:1 1 udp 1 10.0.0.1 9 typ best", "invalid ICE candidate: unknown candidate type"},
        {"candidate:1 1 udp 1 10.0.0.1 9 typ host generation", "invalid ICE candidate: extension without a value"},
        {"candidate:1 1 udp 1 10.0.0.1 9 typ srflx raddr 10.0.0.300 rport 1", "invalid ICE candidate: invalid IPv4 address"},
    };
    for (auto const& test_case : cases)
        EXPECT_EQ(stack_error_text(IceCandidate::parse(test_case.text)), test_case.reason) << test_case.text;
}
