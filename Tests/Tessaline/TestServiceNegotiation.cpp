/*
 * Each test starts its own service process, posts requests to it as the browser would, and judges
 * it by the messages that come back and by what it logs. A creation returns an error text, or an
 * empty one once the id and configuration are accepted, which can be before the connection is
 * usable. Later requests bring back their own results, so a step is read before the next one
 * builds on it. Where a real remote offer is needed, the independent peer supplies it and the test
 * passes on the text, sometimes edited. Log counts cover what no result reports, such as dropped
 * candidates or a leaked credential.
 */
#include "IndependentPeer.h"
#include <gtest/gtest.h>
#include <regex>

using namespace TessalineTest;

// Ids are reserved at once and at most 256 at a time; a closed id makes room.
TEST(TessalineCreation, RegistrationChecksIdsLimitAndConfiguration)
{
    ServiceWithBrowser session;
    // The JSON breaks off after a comma. Only the position part of the parser's message is
    // matched, so its wording and the column number may change.
    auto const refusal = session.create(300, R"({"ice_servers":[],)");
    EXPECT_NE(refusal.find(" at line 1 column "), std::string::npos) << refusal;
    EXPECT_EQ(session.create(1), "");
    EXPECT_EQ(session.create(1), "Peer connection id 1 is already in use");
    // Id 1 is already registered, so 2 to 256 fill the limit of 256 exactly. If the refused 300 or
    // the second attempt at 1 had kept a place, id 256 would fail here.
    for (std::uint64_t pc_id = 2; pc_id <= 256; ++pc_id)
        ASSERT_EQ(session.create(pc_id), "") << pc_id;
    EXPECT_EQ(session.create(257), "Too many peer connections");
    // This leaves 255 ids registered. 257 must now be accepted although it was refused a moment
    // ago, so a refusal for lack of room must not leave the id reserved.
    ASSERT_TRUE(session.browser.post(Requests::ClosePeerConnection{2}));
    EXPECT_EQ(session.create(257), "");
    // Every accepted id holds a connection: offers come back for them.
    ASSERT_TRUE(session.browser.post(Requests::CreateOffer{257, 1, false}));
    auto const offer = session.next<Client::CreateOfferResult>();
    EXPECT_TRUE(offer.success) << offer.error_name << ": " << offer.error_message;
    // An accepted creation doesn't prove that the connection was built, so the log is searched as
    // well.
    EXPECT_EQ(session.count_in_log("creating peer connection"), 0u) << session.service.standard_error();
}

// A host name is looked up once, by the browser; while nobody answers the
// other requests wait, and creation goes on after five seconds without it.
// Not even trace logging of the service, GLib and libnice shows the TURN
// credential.
TEST(TessalineCreation, UnansweredLookupDelaysCreationFiveSeconds)
{
    // Both variables matter: with less output, finding no credential at the end would prove
    // little.
    ServiceWithBrowser session{{{"TARNWICK_WEBRTC_LOG", "trace"}, {"G_MESSAGES_DEBUG", "all"}}};
    // Two URLs share one host name under different schemes and ports, and the third is an IP
    // literal, so a single lookup is expected.
    auto const servers = R"([{"urls":["turn:turn.example","stun:turn.example:3479","stun:10.200.0.9"],"username":"user","credential":"s3cret-turn"}])";
    // The clock starts before the creation is posted, so the measured time can't come out shorter
    // than the service's own wait.
    auto const started = std::chrono::steady_clock::now();
    EXPECT_EQ(session.create(1, configuration(servers)), "");
    auto const lookup = session.next<Client::LookUpHost>();
    EXPECT_EQ(std::string{lookup.host}, "turn.example");
    // The lookup is still open, so this offer has to wait behind the creation. The arrival of its
    // result is what gets timed.
    ASSERT_TRUE(session.browser.post(Requests::CreateOffer{1, 7, false}));
    // The synchronous requests pass the waiting creation.
    ASSERT_TRUE(session.browser.post(Requests::InitTransport{1}));
    EXPECT_EQ(session.next_response<Requests::InitTransportResponse>().pid, session.service.pid());
    auto const offer = session.next<Client::CreateOfferResult>();
    auto const waited = std::chrono::steady_clock::now() - started;
    EXPECT_TRUE(offer.success) << offer.error_message;
    EXPECT_EQ(offer.request_id, 7u);
    // The lower bound leaves 100 ms of slack under the five seconds; the upper one is wide so that
    // a slow machine doesn't fail the test.
    EXPECT_GE(waited, std::chrono::milliseconds(4900));
    EXPECT_LT(waited, std::chrono::seconds(15));
    EXPECT_EQ(session.count_in_log("looking up 'turn.example' failed"), 1u) << session.service.standard_error();
    // A late answer is dropped.
    ASSERT_TRUE(session.browser.post(Requests::HostLookupResult{lookup.lookup_id, {"10.200.0.5"}}));
    // The late answer brings no result to wait for, so a synchronous request sent after it shows
    // that the service still responds.
    ASSERT_TRUE(session.browser.post(Requests::InitTransport{2}));
    EXPECT_EQ(session.next_response<Requests::InitTransportResponse>().pid, session.service.pid());
    // The credential is counted only after the session has ended, so that everything logged up to
    // then is searched.
    session.end();
    EXPECT_EQ(session.count_in_log("s3cret-turn"), 0u);
}

// An answered lookup ends the wait at once; IP literals need none. Not even
// trace logging of the service, GLib and libnice shows the TURN credential
// while the connection gathers with it.
TEST(TessalineCreation, AnsweredLookupCreatesAtOnce)
{
    ServiceWithBrowser session{{{"TARNWICK_WEBRTC_LOG", "trace"}, {"G_MESSAGES_DEBUG", "all"}}};
    // Both servers are IP literals, so the first lookup read below must belong to connection 2.
    // The IPv6 one is left out with a warning, which is counted at the end.
    EXPECT_EQ(session.create(1, configuration(R"([{"urls":["stun:10.200.0.9","turn:[::1]"],"username":"u","credential":"s3cret-turn"}])")), "");
    EXPECT_EQ(session.create(2, configuration(R"([{"urls":["turn:turn.example"],"username":"u","credential":"s3cret-turn"},{"urls":["stun:turn.example"],"username":"","credential":""}])")), "");
    auto const lookup = session.next<Client::LookUpHost>();
    EXPECT_EQ(std::string{lookup.host}, "turn.example");
    // The IPv6 address comes first on purpose: gathering uses IPv4 only, so the answer has to be
    // usable through its second entry.
    ASSERT_TRUE(session.browser.post(Requests::HostLookupResult{lookup.lookup_id, {"::1", "10.200.0.5"}}));
    // Three seconds is well below the five-second timeout, so an offer within that limit shows
    // that the answer ended the wait and not the timeout.
    auto const started = std::chrono::steady_clock::now();
    ASSERT_TRUE(session.browser.post(Requests::CreateOffer{2, 1, false}));
    auto const offer = session.next<Client::CreateOfferResult>();
    EXPECT_TRUE(offer.success) << offer.error_message;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    // Applying the local description starts gathering, which is when the TURN credential is put to
    // use. Without this step the search for it in the log would miss that phase.
    ASSERT_TRUE(session.browser.post(Requests::SetLocalDescription{2, 2, "offer", offer.sdp}));
    auto const applied = session.next<Client::SetLocalDescriptionResult>();
    EXPECT_TRUE(applied.success) << applied.error_message;
    session.end();
    EXPECT_EQ(session.count_in_log("ignoring ICE server 'turn:[::1]': ICE only gathers over IPv4"), 1u) << session.service.standard_error();
    EXPECT_EQ(session.count_in_log("failed"), 0u) << session.service.standard_error();
    EXPECT_EQ(session.count_in_log("s3cret-turn"), 0u);
}

// The independent peer's offer is applied and answered through the real
// program; failures come back as results with the error names.
TEST(TessalineNegotiation, OfferAnswerAndCandidatesWithTheIndependentPeer)
{
    StackPeerProcess peer{STACK_PEER_SCRIPT};
    auto const offer = the_peers_offer(peer, {{{"cmd", "channel"}, {"label", "chat"}}});
    ASSERT_FALSE(offer.empty());

    ServiceWithBrowser session;
    ASSERT_EQ(session.create(1), "");
    // The order is fixed by WebRTC's signaling states: an answer can be created only once a remote
    // offer is applied, and it must be created before it can be set locally.
    ASSERT_TRUE(session.browser.post(Requests::SetRemoteDescription{1, 1, "offer", ak::String{offer}}));
    auto const remote = session.next<Client::SetRemoteDescriptionResult>();
    EXPECT_TRUE(remote.success) << remote.error_name << ": " << remote.error_message;
    ASSERT_TRUE(session.browser.post(Requests::CreateAnswer{1, 2}));
    auto const answer = session.next<Client::CreateAnswerResult>();
    ASSERT_TRUE(answer.success) << answer.error_message;
    EXPECT_EQ(std::string{answer.type}, "answer");
    ASSERT_TRUE(session.browser.post(Requests::SetLocalDescription{1, 3, "answer", answer.sdp}));
    auto const local = session.next<Client::SetLocalDescriptionResult>();
    EXPECT_TRUE(local.success) << local.error_name << ": " << local.error_message;
    // An IP candidate for the first section is taken; an index past 16 bits
    // names no section and adds nothing.
    ASSERT_TRUE(session.browser.post(Requests::AddIceCandidate{1, 4, "candidate:7 1 udp 2122260223 10.200.0.2 5007 typ host", "0", 0, {}}));
    auto const added = session.next<Client::AddIceCandidateResult>();
    EXPECT_TRUE(added.success) << added.error_message;
    // 65536 is 2^16, so cut down to 16 bits it would become 0 and wrongly name the first section.
    // With no sdp_mid given, the index alone decides.
    ASSERT_TRUE(session.browser.post(Requests::AddIceCandidate{1, 5, "candidate:8 1 udp 2122260223 10.200.0.2 5008 typ host", {}, 65536, {}}));
    auto const wrapped = session.next<Client::AddIceCandidateResult>();
    EXPECT_FALSE(wrapped.success);
    EXPECT_EQ(std::string{wrapped.error_name}, "OperationError");
    // No connection has id 99. A candidate with a host name is dropped with success even so, while
    // the IP candidate after it gets as far as the id and fails with InvalidStateError.
    ASSERT_TRUE(session.browser.post(Requests::AddIceCandidate{99, 6, "candidate:1 1 udp 2122260223 host.example 5000 typ host", {}, {}, {}}));
    EXPECT_TRUE(session.next<Client::AddIceCandidateResult>().success);
    ASSERT_TRUE(session.browser.post(Requests::AddIceCandidate{99, 7, "candidate:1 1 udp 2122260223 10.200.0.2 5000 typ host", {}, 0, {}}));
    EXPECT_EQ(std::string{session.next<Client::AddIceCandidateResult>().error_name}, "InvalidStateError");

    // A remote offer whose host name is dropped, and whose mDNS name and IP
    // literal are kept and added after it; a session-level candidate names
    // no section and is refused alone.
    ASSERT_EQ(session.create(2), "");
    auto const host_name_line = "a=candidate:9 1 udp 2122260223 host.example 5000 typ host";
    auto const with_candidates = with_lines_after_first_mid(offer,
        std::string{host_name_line} + "\r\na=candidate:10 1 udp 2122260223 x.local 5001 typ host\r\n"
                                      "a=candidate:11 1 udp 2122260223 10.200.0.2 5011 typ host\r\n");
    auto with_session_candidate = with_candidates;
    // Placed before the first media section, the line belongs to the session as a whole, unlike
    // the three candidates inserted after the first mid.
    with_session_candidate.insert(with_session_candidate.find("m="), "a=candidate:12 1 udp 2122260223 10.200.0.2 5012 typ host\r\n");
    // The upper-case type must be accepted like "offer"; the unknown type further down is not.
    ASSERT_TRUE(session.browser.post(Requests::SetRemoteDescription{2, 1, "OFFER", ak::String{with_session_candidate}}));
    auto const kept = session.next<Client::SetRemoteDescriptionResult>();
    EXPECT_TRUE(kept.success) << kept.error_name << ": " << kept.error_message;
    EXPECT_EQ(session.count_in_log(std::string{"ignoring a remote candidate with a host name: "} + host_name_line + "\n"), 1u) << session.service.standard_error();
    // The newline is part of the search: lines of the SDP itself end in \r\n and can't match, so
    // only a message ending in this candidate would count.
    EXPECT_EQ(session.count_in_log("x.local 5001 typ host\n"), 0u);
    // A count of one shows that only the session-level candidate was refused for lacking a
    // section, and the description as a whole still succeeded.
    EXPECT_EQ(session.count_in_log("trickle ICE candidate from SDP failed: a candidate needs an sdp_mid or an sdp_mline_index\n"), 1u) << session.service.standard_error();

    ASSERT_TRUE(session.create(3).empty());
    // This offer is never applied, so connection 3 has no negotiation pending when the refusals
    // below use it.
    ASSERT_TRUE(session.browser.post(Requests::CreateOffer{3, 1, true}));
    auto const our_offer = session.next<Client::CreateOfferResult>();
    EXPECT_TRUE(our_offer.success) << our_offer.error_message;
    EXPECT_EQ(std::string{our_offer.type}, "offer");

    struct Refusal {
        std::uint64_t pc_id;
        char const* type;
        std::string sdp;
        char const* error_name;
        char const* error_message;
    };
    // Each row has one thing wrong: the id, the type or the SDP. A bad type gives the same error
    // as bad SDP, so the message doesn't tell the two apart.
    Refusal const refusals[] = {
        {99, "offer", offer, "InvalidStateError", "unknown pc_id"},
        {3, "bogus", offer, "InvalidAccessError", "could not parse SDP"},
        {3, "", offer, "InvalidAccessError", "could not parse SDP"},
        {3, "offer", "v=0\r\ngarbage\r\n", "InvalidAccessError", "could not parse SDP"},
    };
    for (auto const& refusal : refusals) {
        // Request id 9 can serve every round because each result is read before the next request
        // is posted.
        ASSERT_TRUE(session.browser.post(Requests::SetRemoteDescription{refusal.pc_id, 9, refusal.type, ak::String{refusal.sdp}}));
        auto const result = session.next<Client::SetRemoteDescriptionResult>();
        EXPECT_FALSE(result.success) << refusal.type;
        EXPECT_EQ(std::string{result.error_name}, refusal.error_name) << refusal.type;
        EXPECT_EQ(std::string{result.error_message}, refusal.error_message) << refusal.type;
    }
    ASSERT_TRUE(session.browser.post(Requests::CreateOffer{99, 2, false}));
    auto const unknown = session.next<Client::CreateOfferResult>();
    EXPECT_FALSE(unknown.success);
    EXPECT_EQ(std::string{unknown.error_name}, "InvalidStateError");
    EXPECT_EQ(std::string{unknown.error_message}, "unknown pc_id");
    EXPECT_TRUE(unknown.type.empty() && unknown.sdp.empty());
    EXPECT_EQ(session.count_in_log("handler error"), 0u) << session.service.standard_error();
}

// Texts from the browser are repaired before they are used, each ill-formed
// sequence becoming U+FFFD: an encoded surrogate in a remote offer's stream id
// comes back so in the Track, and in a description's type and in a
// candidate so in the log.
TEST(TessalineNegotiation, TextsFromTheBrowserAreRepairedBeforeUse)
{
    // UTF-8 doesn't allow surrogates, so none of these three bytes starts or continues a valid
    // sequence. Each is replaced by itself, which is why three U+FFFD are expected and not one.
    std::string const surrogate = "\xED\xA0\x80";
    std::string const replacements = "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD";
    StackPeerProcess peer{STACK_PEER_SCRIPT};
    // The audio track is what puts an a=msid line, and with it a stream id, into the offer.
    auto offer = the_peers_offer(peer, {{{"cmd", "audio"}}});
    std::smatch msid;
    ASSERT_TRUE(std::regex_search(offer, msid, std::regex{"a=msid:([^ \r\n]+) "})) << offer;
    std::string const stream_id = msid[1];
    // The bytes go at the end of the stream id, before the space. The match refers into the offer
    // and is invalid once the insertion changes it, so the id is copied first and msid must not be
    // used afterwards.
    offer.insert(static_cast<std::size_t>(msid.position(1) + msid.length(1)), surrogate);

    ServiceWithBrowser session;
    ASSERT_EQ(session.create(1), "");
    auto const answer = session.answer_with_candidates(1, offer);
    ASSERT_FALSE(answer.empty());
    peer.send({{"cmd", "remote"}, {"type", "answer"}, {"sdp", answer}});
    auto const track = session.try_await_recorded<Client::Track>([](auto const& track) { return track.pc_id == 1; });
    ASSERT_TRUE(track.has_value()) << session.service.standard_error();
    ASSERT_EQ(track->stream_ids.size(), 1u);
    EXPECT_EQ(std::string{track->stream_ids[0]}, stream_id + replacements);

    // The same SDP was accepted above, so only the type can cause this refusal. The result is
    // picked by request id because the record may also hold the one from the first description.
    Requests::SetRemoteDescription const bad_type{1, session.next_request_id(), ak::String{"offer" + surrogate}, ak::String{offer}};
    session.post(bad_type);
    auto const refused = session.await_recorded<Client::SetRemoteDescriptionResult>([&](auto const& result) { return result.request_id == bad_type.request_id; });
    EXPECT_EQ(std::string{refused.error_message}, "could not parse SDP");
    EXPECT_EQ(session.count_in_log("] offer" + replacements + " SDP pc_id=1 "), 1u) << session.service.standard_error();

    // The damaged bytes sit inside a host name because such a candidate is dropped with a log line
    // quoting it, which makes the repaired text visible.
    std::string const named_host = "candidate:1 1 udp 2122260223 host" + surrogate + ".example 5000 typ host";
    session.apply<Client::AddIceCandidateResult>(Requests::AddIceCandidate{1, session.next_request_id(), ak::String{named_host}, {}, {}, {}});
    EXPECT_EQ(session.count_in_log("ignoring a remote candidate with a host name: candidate:1 1 udp 2122260223 host" + replacements + ".example 5000 typ host\n"), 1u)
        << session.service.standard_error();
}
