#include "IndependentPeer.h"
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

// The bundle policy and the candidate pool, seen from outside the service:
// which sections its candidates are sent for, which UDP sockets it holds,
// and the connection that comes up with the independent peer.
using namespace TessalineTest;

namespace {

std::string configuration_with(std::string const& bundle_policy, int pool_size)
{
    return R"({"ice_servers":[],"ice_transport_policy":"all","bundle_policy":")" + bundle_policy + R"(","ice_candidate_pool_size":)" + std::to_string(pool_size)
        + R"(,"host_candidates":"exposed"})";
}

// The local ports of the UDP sockets the process holds, as the kernel
// lists them.
std::set<std::uint16_t> bound_udp_ports(pid_t pid)
{
    auto const process = "/proc/" + std::to_string(pid);
    std::set<unsigned long> socket_inodes;
    std::error_code error;
    for (auto const& entry : std::filesystem::directory_iterator(process + "/fd", error)) {
        auto const target = std::filesystem::read_symlink(entry.path(), error).string();
        if (!error && target.starts_with("socket:["))
            socket_inodes.insert(std::stoul(target.substr(8)));
    }
    std::set<std::uint16_t> ports;
    std::ifstream table{process + "/net/udp"};
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields{line};
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
        unsigned long inode = 0;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        if (socket_inodes.contains(inode))
            ports.insert(static_cast<std::uint16_t>(std::stoul(local.substr(local.find(':') + 1), nullptr, 16)));
    }
    return ports;
}

// The ports once they are what the condition wants, or as they are after a
// while when they never become so.
std::set<std::uint16_t> await_ports(pid_t pid, std::function<bool(std::set<std::uint16_t> const&)> const& wanted)
{
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto ports = bound_udp_ports(pid);
    while (!wanted(ports) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ports = bound_udp_ports(pid);
    }
    return ports;
}

// The value of each line that starts with the prefix, in order.
std::vector<std::string> lines_starting(std::string const& sdp, std::string const& prefix)
{
    std::vector<std::string> values;
    std::istringstream lines{sdp};
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.starts_with(prefix))
            values.push_back(line.substr(prefix.size()));
    }
    return values;
}

std::string bundle_group_of(std::vector<std::string> const& mids)
{
    std::string group;
    for (auto const& mid : mids)
        group += (group.empty() ? "" : " ") + mid;
    return group;
}

// The offer with each candidate in the section it was sent for, for a peer
// that takes no trickled candidates.
std::string with_candidates_in_their_sections(std::string sdp, std::vector<Client::IceCandidate> const& candidates)
{
    for (auto const& candidate : candidates) {
        auto const mid_line = "a=mid:" + text_of(*candidate.sdp_mid) + "\r\n";
        auto const at = sdp.find(mid_line);
        EXPECT_NE(at, std::string::npos) << mid_line;
        if (at != std::string::npos)
            sdp.insert(at + mid_line.size(), "a=" + text_of(*candidate.candidate) + "\r\n");
    }
    return sdp;
}

std::uint16_t candidate_port(Client::IceCandidate const& candidate)
{
    // "candidate:<foundation> <component> udp <priority> <address> <port> typ ..."
    std::istringstream fields{text_of(*candidate.candidate)};
    std::string foundation, component, transport, priority, address;
    unsigned port = 0;
    fields >> foundation >> component >> transport >> priority >> address >> port;
    return static_cast<std::uint16_t>(port);
}

// The local port of the candidate pair that carries the connection.
std::optional<std::uint16_t> selected_local_port(Client::StatsReport const& report)
{
    auto const parsed = nlohmann::json::parse(text_of(report.json), nullptr, false);
    if (!parsed.is_object())
        return {};
    for (auto const& [id, entry] : parsed.items()) {
        if (entry.value("type", "") != "candidate-pair" || entry.value("state", "") != "succeeded")
            continue;
        auto const local = parsed.find(entry.value("localCandidateId", ""));
        if (local != parsed.end() && local->contains("port"))
            return (*local)["port"].get<std::uint16_t>();
    }
    return {};
}

// Two audio sections and a data channel; gives the offer, already set as
// the connection's local description.
std::string offer_two_audio_sections_and_a_channel(ServiceWithBrowser& session, std::uint64_t pc_id)
{
    session.post(Requests::AddTransceiver{pc_id, pc_id * 10 + 1, "audio", "sendrecv"});
    session.post(Requests::AddTransceiver{pc_id, pc_id * 10 + 2, "audio", "sendrecv"});
    session.post(Requests::CreateDataChannel{pc_id, pc_id * 10 + 3, "chat", true, {}, {}, "", false, {}});
    auto const offer = session.described<Client::CreateOfferResult>(Requests::CreateOffer{pc_id, session.next_request_id(), false});
    session.apply<Client::SetLocalDescriptionResult>(Requests::SetLocalDescription{pc_id, session.next_request_id(), "offer", offer.sdp});
    return text_of(offer.sdp);
}

// The peer answers the offer with the candidates sent for it, the
// connection takes the answer, and both ends come up. Gives the answer.
std::string connect_with_the_peer(ServiceWithBrowser& session, StackPeerProcess& peer, std::uint64_t pc_id, std::string const& offer, std::vector<Client::IceCandidate> const& candidates)
{
    peer.send({{"cmd", "answer"}, {"sdp", with_candidates_in_their_sections(offer, candidates)}});
    auto const answer = peer.wait_for_event("description");
    EXPECT_TRUE(answer) << "the peer gave no answer";
    if (!answer)
        return {};
    auto const sdp = (*answer)["sdp"].get<std::string>();
    session.apply<Client::SetRemoteDescriptionResult>(Requests::SetRemoteDescription{pc_id, session.next_request_id(), "answer", ak::String{sdp}});
    session.await_recorded<Client::PeerConnectionStateChanged>([pc_id](auto const& change) { return change.pc_id == pc_id && text_of(change.state) == "Connected"; });
    EXPECT_TRUE(peer_connected(peer));
    return sdp;
}

}

TEST(TessalineBundlePolicy, EachPolicyGathersForItsSectionsAndKeepsOneTransportOnceBundled)
{
    struct Case {
        char const* policy;
        // Indexes of the sections (audio, audio, data) that candidates are
        // sent for until the answer.
        std::set<std::size_t> sections_with_candidates;
    };
    Case const cases[] = {
        {"max-bundle", {0}},
        {"balanced", {0, 2}},
        {"max-compat", {0, 1, 2}},
    };
    ServiceWithBrowser session;
    std::uint64_t pc_id = 0;
    for (auto const& [policy, sections_with_candidates] : cases) {
        SCOPED_TRACE(policy);
        ++pc_id;
        ASSERT_EQ(session.create(pc_id, configuration_with(policy, 0)), "");
        auto const offer = offer_two_audio_sections_and_a_channel(session, pc_id);
        auto const mids = lines_starting(offer, "a=mid:");
        ASSERT_EQ(mids.size(), 3u) << offer;
        EXPECT_EQ(lines_starting(offer, "a=group:BUNDLE "), std::vector<std::string>{bundle_group_of(mids)}) << offer;

        auto const candidates = session.gathered_candidates(pc_id);
        std::set<std::size_t> sections;
        std::set<std::uint16_t> first_section_ports;
        for (auto const& candidate : candidates) {
            ASSERT_TRUE(candidate.sdp_mid && candidate.sdp_mline_index);
            auto const index = static_cast<std::size_t>(std::ranges::find(mids, text_of(*candidate.sdp_mid)) - mids.begin());
            EXPECT_EQ(index, *candidate.sdp_mline_index);
            sections.insert(index);
            if (index == 0)
                first_section_ports.insert(candidate_port(candidate));
        }
        EXPECT_EQ(sections, sections_with_candidates);
        // Every transport gathers over both addresses of the namespace.
        EXPECT_EQ(bound_udp_ports(session.service.pid()).size(), first_section_ports.size() * sections_with_candidates.size());

        StackPeerProcess peer{STACK_PEER_SCRIPT};
        auto const answer = connect_with_the_peer(session, peer, pc_id, offer, candidates);
        EXPECT_EQ(lines_starting(answer, "a=group:BUNDLE "), std::vector<std::string>{bundle_group_of(mids)}) << answer;
        // The answer bundled the sections: the first section's transport is
        // the only one left.
        EXPECT_EQ(await_ports(session.service.pid(), [&](auto const& ports) { return ports == first_section_ports; }), first_section_ports);
        session.post(Requests::ClosePeerConnection{pc_id});
        EXPECT_EQ(await_ports(session.service.pid(), [](auto const& ports) { return ports.empty(); }), std::set<std::uint16_t>{});
    }
}

TEST(TessalineBundlePolicy, PooledTransportsGatherBeforeAnyDescriptionAndServeTheFirstSections)
{
    struct Case {
        char const* policy;
        int pool_size;
        // The sections (audio, audio, data) whose transports come from the
        // pool.
        std::set<std::size_t> pooled_sections;
    };
    Case const cases[] = {
        {"balanced", 1, {0}},
        {"max-compat", 2, {0, 1}},
    };
    for (auto const& [policy, pool_size, pooled_sections] : cases) {
        SCOPED_TRACE(policy);
        ServiceWithBrowser session;
        // Without a pool nothing is gathered before a description: the
        // pooled connection created after it holds every socket there is.
        ASSERT_EQ(session.create(1, configuration_with(policy, 0)), "");
        ASSERT_EQ(session.create(2, configuration_with(policy, pool_size)), "");
        auto const pid = session.service.pid();
        auto pooled_ports = await_ports(pid, [](auto const& ports) { return !ports.empty(); });
        ASSERT_FALSE(pooled_ports.empty()) << "no socket before any description\n"
                                           << session.service.standard_error();
        // The pool opens its sockets in one go; read them again so that the
        // first reading cannot have fallen into the middle of it.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        pooled_ports = bound_udp_ports(pid);

        // What the pool gathered is announced only with the local
        // description, each transport's for its own section; until then
        // gathering has not begun as far as the page can tell.
        session.sync_record();
        EXPECT_TRUE(session.recorded<Client::IceCandidate>().empty());
        EXPECT_TRUE(session.recorded<Client::IceGatheringStateChanged>().empty());
        auto const offer = offer_two_audio_sections_and_a_channel(session, 2);
        auto const candidates = session.gathered_candidates(2);
        std::set<std::uint16_t> pooled_section_ports;
        std::set<std::uint16_t> first_section_ports;
        for (auto const& candidate : candidates) {
            if (pooled_sections.contains(candidate.sdp_mline_index.value_or(3)))
                pooled_section_ports.insert(candidate_port(candidate));
            if (candidate.sdp_mline_index == 0u)
                first_section_ports.insert(candidate_port(candidate));
        }
        EXPECT_EQ(pooled_section_ports, pooled_ports);
        EXPECT_TRUE(session.recorded<Client::IceCandidate>([](auto const& candidate) { return candidate.pc_id == 1; }).empty());

        StackPeerProcess peer{STACK_PEER_SCRIPT};
        (void)connect_with_the_peer(session, peer, 2, offer, candidates);
        auto const port = selected_local_port(session.stats_report(2));
        ASSERT_TRUE(port);
        EXPECT_TRUE(first_section_ports.contains(*port)) << *port;
        EXPECT_EQ(await_ports(pid, [&](auto const& ports) { return ports == first_section_ports; }), first_section_ports);
    }
}

// A peer that refuses our first section bundles the others on the next
// one: its transport is the one kept, though another section gathered it.
TEST(TessalineBundlePolicy, AnAnswerThatRefusesTheFirstSectionKeepsTheNextSectionsTransport)
{
    struct Case {
        char const* policy;
        // The section whose candidates carry the connection.
        std::size_t kept_section;
    };
    Case const cases[] = {
        {"max-compat", 1},
        // The second audio section gathers on the first one's transport.
        {"balanced", 0},
    };
    ServiceWithBrowser session;
    std::uint64_t offerer = 0;
    for (auto const& [policy, kept_section] : cases) {
        SCOPED_TRACE(policy);
        offerer += 10;
        auto const answerer = offerer + 1;
        ASSERT_EQ(session.create(offerer, configuration_with(policy, 0)), "");
        ASSERT_EQ(session.create(answerer), "");
        auto offer = offer_two_audio_sections_and_a_channel(session, offerer);
        auto const mids = lines_starting(offer, "a=mid:");
        ASSERT_EQ(mids.size(), 3u) << offer;
        auto const offered_candidates = session.gathered_candidates(offerer);

        // The answerer sees the first section refused and out of the group.
        auto const first_section = offer.find("m=audio 9 ");
        ASSERT_NE(first_section, std::string::npos) << offer;
        offer.replace(first_section, 10, "m=audio 0 ");
        auto const group = "a=group:BUNDLE " + bundle_group_of(mids);
        offer.replace(offer.find(group), group.size(), "a=group:BUNDLE " + bundle_group_of({mids[1], mids[2]}));
        session.apply<Client::SetRemoteDescriptionResult>(Requests::SetRemoteDescription{answerer, session.next_request_id(), "offer", ak::String{offer}});
        for (auto const& candidate : offered_candidates)
            session.apply<Client::AddIceCandidateResult>(Requests::AddIceCandidate{answerer, session.next_request_id(), *candidate.candidate, candidate.sdp_mid, candidate.sdp_mline_index, {}});
        auto const answer = session.described<Client::CreateAnswerResult>(Requests::CreateAnswer{answerer, session.next_request_id()});
        EXPECT_EQ(lines_starting(text_of(answer.sdp), "a=group:BUNDLE "), std::vector<std::string>{bundle_group_of({mids[1], mids[2]})});
        session.apply<Client::SetLocalDescriptionResult>(Requests::SetLocalDescription{answerer, session.next_request_id(), "answer", answer.sdp});

        session.apply<Client::SetRemoteDescriptionResult>(Requests::SetRemoteDescription{offerer, session.next_request_id(), "answer", answer.sdp});
        for (auto const& candidate : session.gathered_candidates(answerer))
            session.apply<Client::AddIceCandidateResult>(Requests::AddIceCandidate{offerer, session.next_request_id(), *candidate.candidate, candidate.sdp_mid, candidate.sdp_mline_index, {}});
        for (auto const pc_id : {offerer, answerer})
            session.await_recorded<Client::PeerConnectionStateChanged>([pc_id](auto const& change) { return change.pc_id == pc_id && text_of(change.state) == "Connected"; });

        std::set<std::uint16_t> kept_ports;
        for (auto const& candidate : offered_candidates) {
            if (candidate.sdp_mline_index == kept_section)
                kept_ports.insert(candidate_port(candidate));
        }
        auto const port = selected_local_port(session.stats_report(offerer));
        ASSERT_TRUE(port);
        EXPECT_TRUE(kept_ports.contains(*port)) << *port;
    }
}
