/*
 * Exercises the SDP parser and serializer through a sample data channel offer and a hand-written
 * audio and video description. The first test pins the values parsed out of the offer, and the
 * second sends texts through parse, serialize and parse again and compares the two results. The
 * third breaks the offer one edit at a time and expects an exact error text for each edit. The
 * last test maps type names to enum values and back.
 */
#include "StackTestHelpers.h"
#include <LibWebRTC/Stack/SessionDescription.h>
#include <gtest/gtest.h>

using webrtc::stack::DtlsSetup;
using webrtc::stack::MediaKind;
using webrtc::stack::SessionDescription;

TEST(SessionDescription, ReadsADataChannelOffer)
{
    // A failed ASSERT leaves the test at once, so value() is reached only with a parsed
    // description. The size checks further down stand before the indexing for the same reason.
    auto parsed = SessionDescription::parse(browser_offer());
    ASSERT_FALSE(parsed.is_error()) << stack_error_text(parsed);
    auto const& description = parsed.value();
    // The id lies just above 2^62, so a field of 32 bits could not hold it.
    EXPECT_EQ(description.session_id, 4611731400430051336u);
    EXPECT_EQ(description.session_version, 2u);
    // The word BUNDLE is not kept as a mid: "a=group:BUNDLE 0" yields the single entry "0".
    ASSERT_EQ(description.bundle_mids.size(), 1u);
    EXPECT_EQ(description.bundle_mids[0], "0");
    ASSERT_EQ(description.media.size(), 1u);
    auto const& section = description.media[0];
    EXPECT_EQ(section.kind, MediaKind::Application);
    EXPECT_EQ(section.protocol, "UDP/DTLS/SCTP");
    EXPECT_EQ(*section.mid, "0");
    EXPECT_EQ(*section.ice_ufrag, "EsAw");
    EXPECT_EQ(*section.ice_pwd, "P2uYro0UCOQ4zxjKXaWCBui1");
    ASSERT_EQ(section.ice_options.size(), 1u);
    EXPECT_EQ(section.ice_options[0], "trickle");
    EXPECT_EQ(section.fingerprint->algorithm, "sha-256");
    ASSERT_EQ(section.fingerprint->digest.size(), 32u);
    EXPECT_EQ(section.fingerprint->digest[0], 0xD2);
    // The digest is held as bytes, not as the colon-separated hex text. Its last pair, "0F",
    // becomes 0x0F at index 31 of the 32 bytes of a SHA-256 hash.
    EXPECT_EQ(section.fingerprint->digest[31], 0x0F);
    EXPECT_EQ(section.setup, DtlsSetup::ActPass);
    EXPECT_EQ(section.sctp_port, 5000);
    EXPECT_EQ(section.max_message_size, 262144u);
    ASSERT_EQ(section.candidates.size(), 1u);
    // A candidate is kept as one string that still has its "candidate:" prefix. It is checked
    // while parsing all the same, since the malformed table gets an error for a port that is not a
    // number.
    EXPECT_EQ(section.candidates[0], "candidate:1467250027 1 udp 2122260223 10.200.0.2 46243 typ host generation 0");
}

TEST(SessionDescription, WritesWhatItReadsAndReadsWhatItWrites)
{
    // Session-level ICE and DTLS values hold for each section; LF line ends
    // are read as well.
    std::string const session_level = "v=0\no=alice 1 1 IN IP4 0.0.0.0\ns=x\nt=0 0\nr=7d 1h 0\nt=1 2\n"
                                      "a=ice-ufrag:abcd\na=ice-pwd:0123456789012345678901\n"
                                      "a=fingerprint:SHA-1 00:01:02:03:04:05:06:07:08:09:0a:0b:0c:0d:0e:0f:10:11:12:13\n"
                                      "m=audio 9 UDP/TLS/RTP/SAVPF 111\nc=IN IP4 0.0.0.0\nb=AS:30\na=rtpmap:111 opus/48000/2\na=mid:a\na=sendonly\na=rtcp-mux\n"
                                      "m=video 0 UDP/TLS/RTP/SAVPF 96\na=mid:v\n";
    // A BUNDLE group without mids before the first one that names mids.
    auto empty_group_first = browser_offer();
    // The insert goes in front of the group line the offer already has, so the text ends up with
    // two BUNDLE groups, the empty one first.
    empty_group_first.insert(empty_group_first.find("a=group:BUNDLE"), "a=group:BUNDLE\r\n");
    for (auto const& text : {browser_offer(), session_level, empty_group_first}) {
        auto first = SessionDescription::parse(text);
        ASSERT_FALSE(first.is_error()) << stack_error_text(first);
        // The written text need not match the input byte for byte, because line ends and the place
        // of session-level values may differ. The comparison below is therefore between parsed
        // values.
        auto const written = first.value().serialize();
        auto second = SessionDescription::parse(written);
        // Printing the written text along with the error shows which line of the serializer's
        // output the parser refused.
        ASSERT_FALSE(second.is_error()) << stack_error_text(second) << "\n"
                                        << written;
        EXPECT_EQ(second.value(), first.value()) << written;
    }
    // No error check is needed here, as the loop has already asserted that this same text parses.
    auto parsed = SessionDescription::parse(session_level);
    auto const& audio = parsed.value().media[0];
    EXPECT_EQ(*audio.ice_ufrag, "abcd");
    // The input spells the algorithm "SHA-1", so parsing lowers the case of the name.
    EXPECT_EQ(audio.fingerprint->algorithm, "sha-1");
    // The video section has port 0 in its m= line, which marks it as rejected. It still takes over
    // the session's ICE user fragment, as the next check shows.
    EXPECT_TRUE(parsed.value().media[1].is_rejected());
    EXPECT_FALSE(parsed.value().media[1].ice_ufrag == std::nullopt);
}

TEST(SessionDescription, RefusesMalformedDescriptionsWithTheReason)
{
    // Changes only the first match, in a copy, so the offer stays intact for the next case. If the
    // wanted text is absent, the check reports it and std::string::replace then throws
    // std::out_of_range, so a case cannot pass on an unedited offer.
    auto const replace = [](std::string text, std::string_view from, std::string_view to) {
        auto const at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    auto const& offer = browser_offer();
    struct Case {
        std::string text;
        char const* reason;
    };
    Case const cases[] = {
        {"this is not sdp at all", "not a session description: it does not start with \"v=0\""},
        {"", "empty session description"},
        {offer.substr(0, offer.size() / 2), "line 10: no line end (the description is cut short)"},
        {offer.substr(0, offer.find("a=ice-ufrag")), "media section 0: missing a=mid"},
        {replace(offer, "a=ice-ufrag:EsAw\r\n", ""), "media section 0: missing a=ice-ufrag"},
        {replace(offer, "a=ice-pwd:P2uYro0UCOQ4zxjKXaWCBui1\r\n", ""), "media section 0: missing a=ice-pwd"},
        {replace(offer, "a=fingerprint:sha-256 D2:FA", "a=fingerprint-not:sha-256 D2:FA"), "media section 0: missing a=fingerprint"},
        {replace(offer, "a=mid:0\r\n", ""), "media section 0: missing a=mid"},
        {replace(offer, "a=ice-ufrag:EsAw", "a=ice-ufrag:E"), "line 11: invalid a=ice-ufrag"},
        {replace(offer, ":0F\r\n", ":0\r\n"), "line 14: invalid a=fingerprint"},
        {replace(offer, "sha-256", "sha-3"), "line 14: unknown a=fingerprint algorithm"},
        {replace(offer, "a=setup:actpass", "a=setup:both"), "line 15: invalid a=setup"},
        {replace(offer, "46243", "notaport"), "line 10: invalid ICE candidate: invalid port"},
        {replace(offer, "a=sctp-port:5000", "a=sctp-port:70000"), "line 17: invalid a=sctp-port"},
        {replace(offer, "a=max-message-size:262144", "a=max-message-size:-1"), "line 18: invalid a=max-message-size"},
        {replace(offer, "s=-\r\n", ""), "missing o= or s= line"},
        {replace(offer, "t=0 0\r\n", ""), "missing t= line"},
        {replace(offer, "t=0 0", "t=0"), "line 4: invalid t= line"},
        {replace(offer, "c=IN IP4 0.0.0.0", "c=IN IP4"), "line 9: invalid c= line"},
        {replace(offer, "m=application 9 UDP/DTLS/SCTP webrtc-datachannel", "m=application 9 UDP/DTLS/SCTP"), "line 8: invalid m= line"},
        {replace(offer, "m=application 9", "m=application 99999"), "line 8: invalid m= line"},
        {replace(offer, "o=- 4611731400430051336 2", "o=- x 2"), "line 2: invalid o= line"},
        {replace(offer, "a=mid:0\r\n", "a=mid:0\r\na=mid:1\r\n"), "line 17: more than one a=mid"},
        {replace(offer, "a=group:BUNDLE 0", "a=group:BUNDLE 0 1"), "a=group:BUNDLE names an unknown mid"},
        {replace(offer, "a=setup:actpass\r\n", "a=setup:actpass\r\n\r\n"), "line 16: empty line"},
        {replace(offer, "a=setup:actpass\r\n", "x: 1\r\n"), "line 15: not of the form <letter>=<value>"},
        {replace(offer, "a=setup:actpass\r\n", "y=1\r\n"), "line 15: unknown or misplaced line type"},
        {replace(offer, "a=setup:actpass\r\n", "c=IN IP4 0.0.0.0\r\n"), "line 15: line out of order"},
        {offer + offer.substr(offer.find("m=")), "two media sections share a mid"},
    };
    for (auto const& test_case : cases) {
        auto const parsed = SessionDescription::parse(test_case.text);
        // The whole message is compared, so rewording an error or changing which check comes first
        // breaks a case here.
        EXPECT_EQ(stack_error_text(parsed), test_case.reason) << test_case.text;
    }
}

TEST(SessionDescription, KnowsItsTypeNames)
{
    using webrtc::stack::SdpType;
    EXPECT_EQ(webrtc::stack::sdp_type_from_name("offer"), SdpType::Offer);
    EXPECT_EQ(webrtc::stack::sdp_type_from_name("pranswer"), SdpType::Pranswer);
    EXPECT_EQ(webrtc::stack::sdp_type_from_name("answer"), SdpType::Answer);
    EXPECT_EQ(webrtc::stack::sdp_type_from_name("rollback"), SdpType::Rollback);
    // Names match by exact case, and "Unspecified" is no name for this enum, although the
    // service's RTCSdpType has such a value.
    EXPECT_EQ(webrtc::stack::sdp_type_from_name("Offer"), std::nullopt);
    EXPECT_EQ(webrtc::stack::sdp_type_from_name("Unspecified"), std::nullopt);
    EXPECT_EQ(webrtc::stack::sdp_type_name(SdpType::Answer), "answer");
}
