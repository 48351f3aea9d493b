#include "ServiceWithBrowser.h"
#include <gtest/gtest.h>
#include <sstream>

using namespace TessalineTest;

namespace {

// What an offer says of one media section.
struct Section {
    bool operator==(Section const&) const = default;

    std::string media;
    std::string port;
    // The direction attribute; none in a stopped section.
    std::string direction;
};

std::ostream& operator<<(std::ostream& out, Section const& section)
{
    return out << section.media << " " << section.port << " " << section.direction;
}

std::vector<Section> sections_of(std::string const& sdp)
{
    std::vector<Section> sections;
    std::istringstream lines{sdp};
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.starts_with("m=")) {
            std::istringstream fields{line.substr(2)};
            Section section;
            fields >> section.media >> section.port;
            sections.push_back(section);
        } else if (!sections.empty() && (line == "a=sendrecv" || line == "a=sendonly" || line == "a=recvonly" || line == "a=inactive")) {
            sections.back().direction = line.substr(2);
        }
    }
    return sections;
}

// A service with two created connections, 1 and 2.
struct TransceiverSession : ServiceWithBrowser {
    TransceiverSession()
    {
        EXPECT_EQ(create(1), "");
        EXPECT_EQ(create(2), "");
    }

    std::vector<Section> offer_sections(std::uint64_t pc_id)
    {
        return sections_of(std::string{described<Client::CreateOfferResult>(Requests::CreateOffer{pc_id, next_request_id(), false}).sdp});
    }
};

}

// The requested direction is what the next offer shows, whatever the kind
// starts with; a direction of the wrong case falls back to sendrecv, and an
// unknown kind adds nothing.
TEST(TessalineTransceivers, AddedTransceiversShowInTheNextOffer)
{
    TransceiverSession session;
    struct Case {
        Requests::AddTransceiver request;
        std::string warning;
        bool added;
    };
    Case const cases[] = {
        {{1, 10, "video", "sendonly"}, "", true},
        {{1, 11, "audio", "SendRecv"}, "AddTransceiver: unknown direction SendRecv\n", true},
        // The direction of an unknown kind is not looked at.
        {{1, 12, "Video", "bogus"}, "AddTransceiver: unknown kind Video\n", false},
        // An encoded surrogate passes the wire and is compared as three
        // U+FFFD.
        {{1, 13, "\xED\xA0\x80video", "sendonly"}, "AddTransceiver: unknown kind \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDvideo\n", false},
        {{99, 14, "audio", "sendonly"}, "", false},
    };
    for (auto const& test_case : cases)
        session.post(test_case.request);
    EXPECT_EQ(session.offer_sections(1), (std::vector<Section>{{"video", "9", "sendonly"}, {"audio", "9", "sendrecv"}}));
    EXPECT_TRUE(session.offer_sections(2).empty());
    for (auto const& test_case : cases) {
        SCOPED_TRACE(test_case.request.transceiver_id);
        if (!test_case.warning.empty()) {
            EXPECT_EQ(session.count_in_log("WARN  tarnwick_webrtc::service] " + test_case.warning), 1u) << session.service.standard_error();
        }
        EXPECT_EQ(session.transceiver_ssrc(test_case.request.transceiver_id) != 0, test_case.added);
    }
    EXPECT_EQ(session.count_in_log("unknown direction bogus"), 0u);
    // Each sender has an SSRC of its own, and keeps it.
    auto const video_ssrc = session.transceiver_ssrc(10);
    EXPECT_NE(video_ssrc, session.transceiver_ssrc(11));
    EXPECT_EQ(video_ssrc, session.transceiver_ssrc(10));
    EXPECT_EQ(session.transceiver_ssrc(999), 0u);
    session.end();
    EXPECT_EQ(session.count_in_log("handler error"), 0u) << session.service.standard_error();
}

// Only the owning connection changes or stops a transceiver; an invalid
// direction for one it owns is refused, with no fallback.
TEST(TessalineTransceivers, DirectionAndStopChangeOnlyOwnedTransceivers)
{
    TransceiverSession session;
    session.post(Requests::AddTransceiver{1, 10, "video", "sendonly"});
    session.post(Requests::AddTransceiver{1, 11, "audio", "sendrecv"});
    auto const video_ssrc = session.transceiver_ssrc(10);

    session.post(Requests::SetTransceiverDirection{1, 10, "SendRecv"});
    session.post(Requests::SetTransceiverDirection{1, 999, "SendRecv"});
    session.post(Requests::SetTransceiverDirection{1, 11, "recvonly"});
    session.post(Requests::SetTransceiverDirection{2, 11, "bogus"});
    session.post(Requests::SetTransceiverDirection{2, 11, "inactive"});
    session.post(Requests::StopTransceiver{2, 10});
    session.post(Requests::StopTransceiver{1, 999});
    EXPECT_EQ(session.offer_sections(1), (std::vector<Section>{{"video", "9", "sendonly"}, {"audio", "9", "recvonly"}}));
    EXPECT_EQ(session.count_in_log("WARN  tarnwick_webrtc::service] handler error: Invalid transceiver direction\n"), 1u) << session.service.standard_error();

    // A negotiated section that stops is kept, with port 0.
    session.negotiate_through_browser(1, 2);
    session.post(Requests::StopTransceiver{1, 10});
    // A stopped transceiver can still be named; it stays stopped.
    session.post(Requests::SetTransceiverDirection{1, 10, "sendrecv"});
    session.post(Requests::StopTransceiver{1, 10});
    EXPECT_EQ(session.offer_sections(1), (std::vector<Section>{{"video", "0", ""}, {"audio", "9", "recvonly"}}));
    EXPECT_EQ(session.transceiver_ssrc(10), video_ssrc);
    session.end();
    EXPECT_EQ(session.count_in_log("handler error"), 1u) << session.service.standard_error();
}

// The 1025th transceiver is refused, a replacement too; closing a
// connection makes room.
TEST(TessalineTransceivers, AtMost1024TransceiversAreRegistered)
{
    TransceiverSession session;
    for (std::uint64_t transceiver_id = 0; transceiver_id < 1024; ++transceiver_id)
        session.post(Requests::AddTransceiver{1, transceiver_id, transceiver_id % 2 ? "audio" : "video", "sendrecv"});
    auto const last_ssrc = session.transceiver_ssrc(1023);
    EXPECT_NE(last_ssrc, 0u);
    session.post(Requests::AddTransceiver{2, 5000, "audio", "sendrecv"});
    session.post(Requests::AddTransceiver{1, 1023, "audio", "sendrecv"});
    EXPECT_EQ(session.transceiver_ssrc(5000), 0u);
    EXPECT_EQ(session.transceiver_ssrc(1023), last_ssrc);
    EXPECT_EQ(session.count_in_log("WARN  tarnwick_webrtc::service] handler error: Too many transceivers\n"), 2u) << session.service.standard_error();

    session.post(Requests::ClosePeerConnection{1});
    EXPECT_EQ(session.transceiver_ssrc(1023), 0u);
    session.post(Requests::AddTransceiver{2, 5000, "audio", "sendrecv"});
    EXPECT_NE(session.transceiver_ssrc(5000), 0u);
    EXPECT_EQ(session.offer_sections(2), (std::vector<Section>{{"audio", "9", "sendrecv"}}));
}
