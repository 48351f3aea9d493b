/*
 * Checks how IceUrl::parse splits STUN and TURN URLs into scheme, host, port and transport, and
 * how serialize writes them back. Accepted URLs go through both and are parsed a second time,
 * which must give an equal value. Refused URLs must fail with an exact reason. The server filter's
 * error text ends in such a reason, so new wording here also affects TestIceServerFilter.cpp.
 */
#include "ServiceTestHelpers.h"
#include <LibWebRTC/Service/IceUrl.h>
#include <gtest/gtest.h>

using webrtc::IceHostKind;
using webrtc::IceScheme;
using webrtc::IceTransport;
using webrtc::IceUrl;

TEST(IceUrl, ParsesSchemeHostPortAndTransport)
{
    struct Case {
        char const* text;
        IceScheme scheme;
        char const* host;
        IceHostKind host_kind;
        uint16_t port;
        IceTransport transport;
        // Has the port filled in even if the input left it out, but the transport only for turn
        // and turns, since STUN URLs take no query.
        char const* serialized;
    };
    // Without a port, stun and turn get 3478, stuns and turns 5349. Without a query, the first two
    // use UDP and the others TCP. Scheme and query ignore case, while the host keeps its own, as
    // in STUN:H:1. The brackets of an IPv6 address are left out of host and put back by serialize.
    // Port 0 is accepted.
    Case const cases[] = {
        {"stun:stun.example.org", IceScheme::Stun, "stun.example.org", IceHostKind::Name, 3478, IceTransport::Udp, "stun:stun.example.org:3478"},
        {"stuns:stun.example.org", IceScheme::Stuns, "stun.example.org", IceHostKind::Name, 5349, IceTransport::Tcp, "stuns:stun.example.org:5349"},
        {"turn:10.0.0.1", IceScheme::Turn, "10.0.0.1", IceHostKind::IPv4, 3478, IceTransport::Udp, "turn:10.0.0.1:3478?transport=udp"},
        {"turns:h:443", IceScheme::Turns, "h", IceHostKind::Name, 443, IceTransport::Tcp, "turns:h:443?transport=tcp"},
        {"turn:h:3479?transport=tcp", IceScheme::Turn, "h", IceHostKind::Name, 3479, IceTransport::Tcp, "turn:h:3479?transport=tcp"},
        {"turns:h?transport=udp", IceScheme::Turns, "h", IceHostKind::Name, 5349, IceTransport::Udp, "turns:h:5349?transport=udp"},
        {"STUN:H:1", IceScheme::Stun, "H", IceHostKind::Name, 1, IceTransport::Udp, "stun:H:1"},
        {"turn:h?TRANSPORT=UDP", IceScheme::Turn, "h", IceHostKind::Name, 3478, IceTransport::Udp, "turn:h:3478?transport=udp"},
        {"stun:[::1]", IceScheme::Stun, "::1", IceHostKind::IPv6, 3478, IceTransport::Udp, "stun:[::1]:3478"},
        {"turn:[2001:db8::7]:65535?transport=udp", IceScheme::Turn, "2001:db8::7", IceHostKind::IPv6, 65535, IceTransport::Udp, "turn:[2001:db8::7]:65535?transport=udp"},
        {"stun:h:0", IceScheme::Stun, "h", IceHostKind::Name, 0, IceTransport::Udp, "stun:h:0"},
        // Not a dotted quad, so a name.
        {"stun:1.2.3", IceScheme::Stun, "1.2.3", IceHostKind::Name, 3478, IceTransport::Udp, "stun:1.2.3:3478"},
    };
    for (auto const& test_case : cases) {
        auto parsed = IceUrl::parse(test_case.text);
        ASSERT_FALSE(parsed.is_error()) << test_case.text << ": " << error_text_of(parsed);
        auto const& url = parsed.value();
        EXPECT_EQ(url.scheme, test_case.scheme) << test_case.text;
        EXPECT_EQ(text_of(url.host), test_case.host) << test_case.text;
        EXPECT_EQ(url.host_kind, test_case.host_kind) << test_case.text;
        EXPECT_EQ(url.port, test_case.port) << test_case.text;
        EXPECT_EQ(url.transport, test_case.transport) << test_case.text;
        auto const serialized = url.serialize();
        EXPECT_EQ(text_of(serialized), test_case.serialized) << test_case.text;
        // The filled-in form must equal the short one, so equality cannot depend on whether a port
        // was written or defaulted.
        auto reparsed = IceUrl::parse(serialized);
        ASSERT_FALSE(reparsed.is_error()) << test_case.text;
        EXPECT_EQ(reparsed.value(), url) << test_case.text;
    }
}

TEST(IceUrl, RefusesMalformedUrlsWithTheReason)
{
    struct Case {
        char const* text;
        char const* reason;
    };
    Case const cases[] = {
        {"", "missing scheme"},
        {"stun.example.org", "missing scheme"},
        {"http://h", "the scheme is none of stun, stuns, turn and turns"},
        {"stun:", "missing host"},
        {"stun::3478", "missing host"},
        {"stun://h", "invalid character in host"},
        {"stun:user@h", "invalid character in host"},
        {"stun:h%41", "invalid character in host"},
        {"stun:h:", "invalid port"},
        {"stun:h:65536", "invalid port"},
        {"stun:h:123456", "invalid port"},
        {"stun:h:+1", "invalid port"},
        {"stun:h:1:2", "invalid port"},
        {"stun:h?transport=udp", "STUN URLs take no query"},
        {"turn:h?", "the only query is \"transport=\""},
        {"turn:h?foo=bar", "the only query is \"transport=\""},
        {"turn:h?transport=sctp", "the transport is neither udp nor tcp"},
        {"turn:[::1", "unterminated IPv6 address"},
        {"turn:[]", "invalid IPv6 address"},
        {"turn:[10.0.0.1]", "invalid IPv6 address"},
        {"turn:[::1]x", "unexpected text after the IPv6 address"},
        {"turn:::1", "missing host"},
    };
    for (auto const& test_case : cases) {
        auto const parsed = IceUrl::parse(test_case.text);
        ASSERT_TRUE(parsed.is_error()) << test_case.text;
        EXPECT_EQ(parsed.error().message(), test_case.reason) << test_case.text;
    }
}
