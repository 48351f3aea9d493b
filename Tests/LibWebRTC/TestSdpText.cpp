/*
 * Checks the service's SDP text helpers and its rewriting of ICE server URLs, mostly with tables
 * of input and expected output. Log lines count as part of the result: a global test environment
 * installs a logger that writes to a memory file, and CapturedLog::take() reads and empties it.
 * Because all tests share that file, a test calls take() once to discard earlier lines, runs the
 * code, then calls it again to get what that code logged.
 */
#include <LibWebRTC/Service/IceServerRewrite.h>
#include <LibWebRTC/Service/Logger.h>
#include <LibWebRTC/Service/SdpText.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

// The service's log lines, written to a memory file of the test's own.
class CapturedLog : public ::testing::Environment {
public:
    // Runs once before the first test, so the logger is in place for the whole program and its
    // descriptor is left open.
    void SetUp() override
    {
        s_fd = memfd_create("log", 0);
        ASSERT_GE(s_fd, 0);
        ASSERT_TRUE(webrtc::install_logger(webrtc::Logger{webrtc::LogFilter::parse("debug"), webrtc::LogStyle::Never, s_fd}));
    }

    // What was logged since the last call.
    static std::string take()
    {
        std::string text;
        char buffer[4096];
        // The logger writes through the same descriptor, so the offset stands at the end of its
        // last line and must go back to the start before reading.
        lseek(s_fd, 0, SEEK_SET);
        // read gives 0 at the end of the file and a negative number on failure; both end the loop.
        for (auto got = read(s_fd, buffer, sizeof(buffer)); got > 0; got = read(s_fd, buffer, sizeof(buffer)))
            text.append(buffer, static_cast<std::size_t>(got));
        EXPECT_EQ(ftruncate(s_fd, 0), 0);
        // Truncating does not move the offset. Without this, after 100 bytes of log the next line
        // would be written at offset 100, behind 100 zero bytes.
        lseek(s_fd, 0, SEEK_SET);
        return text;
    }

private:
    // Static, because tests call take() without having the environment object at hand.
    static inline int s_fd{-1};
};

::testing::Environment* const s_log = ::testing::AddGlobalTestEnvironment(new CapturedLog);

// The search goes on one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa".
std::size_t count(std::string const& text, std::string const& part)
{
    std::size_t found = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

// Shared by the offer, pranswer and answer cases below, so that those differ in the type alone.
constexpr char const* valid_offer = "v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0\r\n"
                                    "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\nc=IN IP4 0.0.0.0\r\na=mid:0\r\n"
                                    "a=ice-ufrag:abcd\r\na=ice-pwd:abcdefghijklmnopqrstuvwx\r\n"
                                    "a=fingerprint:sha-256 AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89\r\n"
                                    "a=setup:actpass\r\na=sctp-port:5000\r\n";

}

// The fifth field decides; IP literals and mDNS names are no host names, nor
// is a line too short to have one.
TEST(SdpText, HostNameCandidates)
{
    struct Case {
        char const* candidate;
        bool is_host_name;
    };
    Case const cases[] = {
        {"candidate:1 1 udp 2122260223 host.example 5000 typ host", true},
        {"a=candidate:1 1 udp 2122260223 host.example 5000 typ host", true},
        {"candidate:1 1 udp 2122260223 10.0.0.1 5000 typ host", false},
        {"candidate:1 1 udp 2122260223 2001:db8::1 5000 typ host", false},
        {"candidate:1 1 udp 2122260223 x.local 5000 typ host", false},
        {"candidate:1 1 udp 2122260223 x.LOCAL 5000 typ host", false},
        {"candidate:1 1 udp 2122260223 .local 5000 typ host", false},
        {"candidate:1 1 udp 2122260223 local 5000 typ host", true},
        {"candidate:1 1 udp 2122260223", false},
        {"candidate:1\t1  udp\r\n2122260223 \fname 5000", true},
        {"candidate:1 1 udp 2122260223 999.1.1.1 5000 typ host", true},
        {"a=", false},
        {"", false},
    };
    for (auto const& test_case : cases)
        EXPECT_EQ(webrtc::is_host_name_candidate(test_case.candidate), test_case.is_host_name) << test_case.candidate;
}

// Only whole candidate lines that name a host go; every other byte stays.
TEST(SdpText, StrippingKeepsEveryOtherByte)
{
    struct Case {
        std::string sdp;
        std::string stripped;
    };
    // A line goes together with its line end, whether that is \r\n, \n or the end of the text. A
    // leading blank means that the line does not start with a=candidate, so it stays, and so does
    // a candidate too short to have a host.
    Case const cases[] = {
        {"v=0\r\na=candidate:1 1 udp 1 host.example 9 typ host\r\na=mid:0\r\n", "v=0\r\na=mid:0\r\n"},
        {"v=0\na=candidate:1 1 udp 1 host.example 9 typ host\n a=candidate:1 1 udp 1 host.example 9 typ host\n",
            "v=0\n a=candidate:1 1 udp 1 host.example 9 typ host\n"},
        {"a=candidate:1 1 udp 1 10.0.0.1 9 typ host\r\na=candidate:2 1 udp 1 x.local 9 typ host\r\r\n",
            "a=candidate:1 1 udp 1 10.0.0.1 9 typ host\r\na=candidate:2 1 udp 1 x.local 9 typ host\r\r\n"},
        {"a=candidate:1 1 udp 1 host.example 9 typ host", ""},
        {"a=candidate:\r\nno line end", "a=candidate:\r\nno line end"},
        {"", ""},
    };
    for (auto const& test_case : cases)
        EXPECT_EQ(std::string{webrtc::strip_host_name_candidates(test_case.sdp)}, test_case.stripped) << test_case.sdp;
    // The cases above have logged their own dropped candidates; discard those lines so that the
    // count below covers the next call alone.
    CapturedLog::take();
    webrtc::strip_host_name_candidates("a=candidate:1 1 udp 1 host.example 9 typ host \r\n");
    // The input has a blank before its line end, but here the newline follows "host" directly: the
    // logged line is trimmed.
    EXPECT_EQ(count(CapturedLog::take(), "ignoring a remote candidate with a host name: a=candidate:1 1 udp 1 host.example 9 typ host\n"), 1u);
}

// Candidates take the mid and index of their section, even before its mid
// line; duplicates fold within one section only.
TEST(SdpText, CollectedCandidates)
{
    // The first candidate stands before any m-line. The audio section holds one candidate twice,
    // once padded with blanks and once after the mid line, and it comes out once. The video
    // section repeats it and keeps it, with a mid that is present but empty. The last section has
    // no mid line and no final line end.
    auto const candidates = webrtc::collect_sdp_candidates(
        "v=0\r\na=candidate:0 1 udp 1 10.0.0.1 9 typ host\r\n"
        "m=audio 9 RTP/AVP 0\r\n  a=candidate:1 1 udp 1 10.0.0.1 9 typ host  \r\na=mid:a\r\na=candidate:1 1 udp 1 10.0.0.1 9 typ host\r\n"
        "m=video 9 RTP/AVP 96\na=candidate:1 1 udp 1 10.0.0.1 9 typ host\na=mid:\n"
        "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\na=candidate:2 1 udp 1 10.0.0.2 9 typ host");
    // Optionals keep an absent mid apart from an empty one: the third entry has "", the fourth has
    // none.
    struct Expected {
        char const* candidate;
        std::optional<std::string> mid;
        std::optional<std::uint16_t> index;
    };
    Expected const expected[] = {
        {"candidate:0 1 udp 1 10.0.0.1 9 typ host", {}, {}},
        {"candidate:1 1 udp 1 10.0.0.1 9 typ host", "a", 0},
        {"candidate:1 1 udp 1 10.0.0.1 9 typ host", "", 1},
        {"candidate:2 1 udp 1 10.0.0.2 9 typ host", {}, 2},
    };
    // Fatal, because the loop below uses the same index for both lists.
    ASSERT_EQ(candidates.size(), std::size(expected));
    for (std::size_t index = 0; index < candidates.size(); ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(std::string{candidates[index].candidate}, expected[index].candidate);
        EXPECT_EQ(candidates[index].sdp_mid.has_value(), expected[index].mid.has_value());
        // A mismatch in presence was reported just above; this keeps the comparison from reading
        // an empty optional.
        if (candidates[index].sdp_mid && expected[index].mid) {
            EXPECT_EQ(std::string{*candidates[index].sdp_mid}, *expected[index].mid);
        }
        EXPECT_EQ(candidates[index].sdp_mline_index, expected[index].index);
        EXPECT_FALSE(candidates[index].username_fragment.has_value());
    }
}

// Four m-lines are counted and three logged; a repeated extmap counts once.
TEST(SdpText, SummaryLog)
{
    CapturedLog::take();
    webrtc::log_sdp_summary("remote-offer", 7,
        "v=0\r\nm=audio 1 RTP/AVP 0\r\na=mid:0\r\na=extmap:1 urn:x\r\na=ssrc:1 cname:a\r\na=sendrecv\r\n"
        "m=video 2 RTP/AVP 96\r\na=mid:1\r\na=extmap:1 urn:x\r\na=ssrc:2 cname:a\r\na=ssrc:2 msid:b\r\na=recvonly\r\n"
        "m=video 3 RTP/AVP 96\r\na=inactive\r\nm=application 4 UDP/DTLS/SCTP webrtc-datachannel\r\na=mid:\r\n");
    auto const log = CapturedLog::take();
    // ssrc_lines counts lines, not sources: ssrc 2 has two lines, which makes 3. The section
    // without a mid adds nothing to mids, while the empty mid line adds "". The application
    // section has no direction, so three are listed.
    EXPECT_EQ(count(log, R"(remote-offer SDP pc_id=7 m_sections=4 ssrc_lines=3 extmaps=1 directions=["sendrecv", "recvonly", "inactive"] mids=["0", "1", ""])"), 1u) << log;
    EXPECT_EQ(count(log, "  extmap: extmap:1 urn:x\n"), 1u) << log;
    EXPECT_EQ(count(log, "  m=: "), 3u) << log;
    EXPECT_EQ(count(log, "  m=: m=application"), 0u) << log;
}

// Types in any case; rollback ignores its SDP; unknown types and SDP that
// does not parse give nothing, with a warning.
TEST(SdpText, DescriptionFromParts)
{
    // An empty parsed means that no description is expected, and a null warning means that nothing
    // may be logged.
    struct Case {
        char const* type;
        char const* sdp;
        std::optional<webrtc::stack::SdpType> parsed;
        char const* warning;
    };
    // The "Bogus" case shows that the type is put in lower case before it is reported. The last
    // warning has no newline because the parser's own message follows it.
    Case const cases[] = {
        {"offer", valid_offer, webrtc::stack::SdpType::Offer, nullptr},
        {"OfFeR", valid_offer, webrtc::stack::SdpType::Offer, nullptr},
        {"PRANSWER", valid_offer, webrtc::stack::SdpType::Pranswer, nullptr},
        {"Answer", valid_offer, webrtc::stack::SdpType::Answer, nullptr},
        {"ROLLBACK", "not sdp", webrtc::stack::SdpType::Rollback, nullptr},
        {"", valid_offer, {}, "unknown sdp type: \n"},
        {"Bogus", valid_offer, {}, "unknown sdp type: bogus\n"},
        {"unspecified", valid_offer, {}, "unknown sdp type: unspecified\n"},
        {"offer", "v=0\r\ngarbage\r\n", {}, "session description parse: "},
    };
    for (auto const& test_case : cases) {
        SCOPED_TRACE(test_case.type);
        CapturedLog::take();
        auto const description = webrtc::session_description_from_parts(test_case.type, test_case.sdp);
        auto const log = CapturedLog::take();
        // Fatal, so that parsed can be read below whenever there is a description.
        ASSERT_EQ(description.has_value(), test_case.parsed.has_value());
        if (description) {
            EXPECT_EQ(description->type, *test_case.parsed);
            // A rollback comes back with empty SDP, which is why the text "not sdp" does no harm
            // in its case.
            EXPECT_EQ(std::string{description->sdp}, *test_case.parsed == webrtc::stack::SdpType::Rollback ? "" : test_case.sdp);
        }
        if (test_case.warning) {
            EXPECT_EQ(count(log, std::string{" WARN  tarnwick_webrtc::service] "} + test_case.warning), 1u) << log;
        } else {
            // A successful call must leave the log empty, not merely free of warnings.
            EXPECT_EQ(log, "");
        }
    }
}

// Host names become one URL per IPv4 address; IPv4 literals stay as written,
// IPv6 literals and unresolved names go, and so does a server left empty.
TEST(IceServerRewrite, HostNamesBecomeOneUrlPerIPv4Address)
{
    webrtc::RTCConfiguration configuration;
    // The three servers cover a mix of kept and dropped URLs, a server that loses all of its URLs,
    // and a name with two addresses.
    configuration.ice_servers.push_back({{"turn:turn.example", "stun:[::1]", "stun:10.0.0.9:3479"}, "user", "s3cret"});
    configuration.ice_servers.push_back({{"stun:unknown.example", "stun:[2001:db8::1]"}, "", ""});
    configuration.ice_servers.push_back({{"stun:two.example:19302"}, "", ""});
    // ipv4_addresses drops "::1" and the text that is no address, so turn.example has one address
    // left. unknown.example is in the table with an empty list, as a lookup without a result.
    webrtc::HostTable const addresses = {
        {"turn.example", webrtc::ipv4_addresses({"::1", "10.200.0.5", "not an address"})},
        {"two.example", webrtc::ipv4_addresses({"10.0.0.1", "10.0.0.2"})},
        {"unknown.example", {}},
    };
    CapturedLog::take();
    webrtc::rewrite_ice_servers(configuration, addresses);
    auto const log = CapturedLog::take();
    // Fatal, because index 1 is read below. The second server lost both URLs and was removed, so
    // the third one moved up to that place.
    ASSERT_EQ(configuration.ice_servers.size(), 2u);
    std::vector<std::string> const first{configuration.ice_servers[0].urls.begin(), configuration.ice_servers[0].urls.end()};
    // The TURN URL gets port 3478 and the udp transport written out, while the STUN literal keeps
    // its text.
    EXPECT_EQ(first, (std::vector<std::string>{"turn:10.200.0.5:3478?transport=udp", "stun:10.0.0.9:3479"}));
    EXPECT_EQ(std::string{configuration.ice_servers[0].credential}, "s3cret");
    std::vector<std::string> const second{configuration.ice_servers[1].urls.begin(), configuration.ice_servers[1].urls.end()};
    // The port from the original URL is carried to each address, and the addresses keep the order
    // of the table.
    EXPECT_EQ(second, (std::vector<std::string>{"stun:10.0.0.1:19302", "stun:10.0.0.2:19302"}));
    EXPECT_EQ(count(log, "ignoring ICE server 'stun:[::1]': ICE only gathers over IPv4\n"), 1u) << log;
    EXPECT_EQ(count(log, "ignoring ICE server 'stun:[2001:db8::1]': ICE only gathers over IPv4\n"), 1u) << log;
}
