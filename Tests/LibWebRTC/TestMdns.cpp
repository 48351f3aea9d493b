/*
 * Checks that host candidates can carry random ".local" names in place of addresses and that the
 * names still lead to a connection. The first test offers such names to a peer in a separate
 * process, exchanges a message and then looks at the statistics. The second connects a hiding and
 * an exposed peer in this process, then takes a name from the hiding one's candidates and looks it
 * up over multicast with a hand-built DNS query. Both run in the private network registered below,
 * whose addresses begin with "10.200.0.".
 */
#include "StackPeerProcess.h"
#include "StackTestPeer.h"
#include <arpa/inet.h>
#include <future>
#include <netinet/in.h>
#include <sys/socket.h>
#include <regex>

namespace {

::testing::Environment* const s_network = ::testing::AddGlobalTestEnvironment(new PrivateNetwork);

stack::Configuration with_host_candidates(stack::HostCandidateMode mode)
{
    stack::Configuration configuration;
    configuration.host_candidates = mode;
    return configuration;
}

// Every candidate line's address, in order.
std::vector<std::string> candidate_addresses(std::string const& sdp)
{
    std::vector<std::string> addresses;
    std::regex const line{"a=candidate:\\S+ \\d+ \\S+ \\d+ (\\S+) \\d+ typ"};
    for (std::sregex_iterator it{sdp.begin(), sdp.end(), line}, end; it != end; ++it)
        addresses.push_back((*it)[1]);
    return addresses;
}

// Asks the group for a name from a socket of the test's own, as any mDNS
// resolver would, and returns the first A record's address of an answer.
std::optional<std::string> query_group(std::string const& name)
{
    int const fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int const one = 1;
    // Both options must be set before bind, so that this socket can share port 5353 with a
    // responder already bound to it.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof(one));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(5353);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // The interface field stays zero, which leaves the choice of interface to the kernel.
    ip_mreq membership{};
    inet_pton(AF_INET, "224.0.0.251", &membership.imr_multiaddr);
    EXPECT_EQ(setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof(membership)), 0);
    // A receive gives up after 200 ms, which ends one round of waiting. With 25 rounds, a name
    // that nobody answers takes about five seconds before the empty result is returned.
    timeval timeout{0, 200000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));

    // Header: id 0, flags 0, one question; then the name, type A, class IN.
    std::vector<std::uint8_t> query{0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0};
    // Each label is written as a length byte and its text. For "ab.local" the first pass writes 2
    // and "ab" and moves to index 3. The second finds no dot, takes the size 8 as the end, and
    // writes 5 and "local". The next start is 9, which ends the loop.
    std::size_t start = 0;
    while (start <= name.size()) {
        auto const dot = std::min(name.find('.', start), name.size());
        query.push_back(static_cast<std::uint8_t>(dot - start));
        query.insert(query.end(), name.begin() + start, name.begin() + dot);
        start = dot + 1;
    }
    query.insert(query.end(), {0, 0, 1, 0, 1});
    sockaddr_in group = address;
    inet_pton(AF_INET, "224.0.0.251", &group.sin_addr);
    std::optional<std::string> found;
    // The query is sent again in each round, since a datagram may be lost. The inner loop reads on
    // past unrelated packets until a match or the timeout.
    for (int attempt = 0; attempt < 25 && !found; ++attempt) {
        sendto(fd, query.data(), query.size(), 0, reinterpret_cast<sockaddr*>(&group), sizeof(group));
        std::uint8_t answer[1500];
        for (auto got = recv(fd, answer, sizeof(answer), 0); got > 0 && !found; got = recv(fd, answer, sizeof(answer), 0)) {
            // A response with one answer: the name written whole, then type
            // A, class IN with the cache-flush bit, TTL and four bytes.
            auto const record = 12 + query.size() - 12 - 4;
            // The record begins where the query's type field stood. For "ab.local" the query has
            // 26 bytes, so the record starts at 22 and needs 14 more. The response bit also rules
            // out our own query, should multicast loop it back.
            if (got < static_cast<ssize_t>(record + 14) || !(answer[2] & 0x80) || answer[7] != 1)
                continue;
            // Compares the encoded name, its closing zero included, byte for byte. An answer for
            // another name, or one with different letter case, is skipped.
            if (!std::equal(query.begin() + 12, query.end() - 4, answer + 12))
                continue;
            auto const* fields = answer + record;
            // Bytes 4 to 7 are the TTL, which may have any value. Bytes 8 and 9 must give a length
            // of 4, so that the address read from offset 10 is complete.
            if (fields[0] != 0 || fields[1] != 1 || fields[2] != 0x80 || fields[3] != 1 || fields[8] != 0 || fields[9] != 4)
                continue;
            char text[INET_ADDRSTRLEN];
            inet_ntop(AF_INET, fields + 10, text, sizeof(text));
            found = text;
        }
    }
    close(fd);
    return found;
}

}

TEST(Mdns, HiddenHostCandidatesCarryLocalNamesAndStillConnectToTheIndependentPeer)
{
    TestExecutor executor;
    StackPeerProcess peer{STACK_PEER_SCRIPT};
    TestPeer ours{executor, with_host_candidates(stack::HostCandidateMode::Obfuscated)};
    auto const channel = ours.create_channel("chat");
    auto const offer = ours.local_description_after_gathering(true);
    auto const addresses = candidate_addresses(offer);
    ASSERT_FALSE(addresses.empty()) << offer;
    // The pattern asks for a version 4 UUID: the third group starts with 4 and the fourth with 8,
    // 9, a or b.
    std::regex const uuid_name{"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.local"};
    for (auto const& address : addresses)
        EXPECT_TRUE(std::regex_match(address, uuid_name)) << address;
    // Searches the whole offer, since an address could also show up outside the candidate lines'
    // address field.
    EXPECT_EQ(offer.find("10.200.0."), std::string::npos) << offer;

    peer.send({{"cmd", "answer"}, {"sdp", offer}});
    auto const answer = peer.wait_for_event("description");
    ASSERT_TRUE(answer);
    ASSERT_FALSE(ours.set_remote(description_from(*answer)).is_error());
    ASSERT_TRUE(ours.connected());
    ASSERT_TRUE(ours.wait_until([&] { return ours.logs["chat"].open; }));
    ASSERT_FALSE(channel->send_text("through a hidden address").is_error());
    // The peer echoes what it gets, so one message in our log shows that data went both ways.
    ASSERT_TRUE(ours.wait_until([&] { return ours.logs["chat"].messages.size() == 1; }));

    // The statistics name the local candidate by its name too.
    std::promise<webrtc::StatsReport> report;
    ours.connection->get_stats([&](webrtc::StatsReport value) { report.set_value(std::move(value)); });
    bool saw_local = false;
    for (auto const& [id, entry] : report.get_future().get().entries) {
        if (auto const* candidate = std::get_if<webrtc::CandidateStats>(&entry); candidate && candidate->side == webrtc::CandidateStats::Side::Local) {
            saw_local = true;
            // This holds for each local candidate, whatever its type. A host candidate must in
            // addition carry a name of the UUID form.
            EXPECT_EQ(std::string_view{candidate->ip}.find("10.200.0."), std::string_view::npos) << candidate->ip;
            if (candidate->candidate_type == webrtc::StatsIceCandidateType::Host) {
                EXPECT_TRUE(std::regex_match(std::string{candidate->ip}, uuid_name)) << candidate->ip;
            }
        }
    }
    // Without this check a report with no local candidate would pass, as the loop would have
    // compared nothing.
    EXPECT_TRUE(saw_local);
}

// The two share a process but not a shortcut: the query goes out on the
// group and the hiding peer's answer comes back on it.
TEST(Mdns, AQueryOnlyPeerResolvesTheNamesOfAHidingOne)
{
    TestExecutor executor;
    TestPeer hiding{executor, with_host_candidates(stack::HostCandidateMode::Obfuscated)};
    TestPeer resolving{executor, with_host_candidates(stack::HostCandidateMode::Exposed)};
    hiding.create_channel("chat");
    connect_pair(hiding, resolving);
    {
        // The lock covers just this scan and is released before the waits below.
        std::lock_guard lock{hiding.mutex};
        for (auto const& candidate : hiding.candidates)
            EXPECT_NE(std::string_view{candidate.candidate}.find(".local "), std::string_view::npos) << candidate.candidate;
    }
    {
        std::lock_guard lock{resolving.mutex};
        for (auto const& candidate : resolving.candidates)
            EXPECT_EQ(std::string_view{candidate.candidate}.find(".local"), std::string_view::npos) << candidate.candidate;
    }
    // A channel arriving at the other end shows that the resolved names led to a working
    // connection.
    EXPECT_TRUE(resolving.wait_until([&] { return resolving.remote_channels.size() == 1; }));

    // Our responder answers a resolver of the test's own for that name with
    // the host address behind it.
    std::string name;
    {
        std::lock_guard lock{hiding.mutex};
        ASSERT_FALSE(hiding.candidates.empty());
        std::smatch match;
        // The match keeps iterators into the searched text, so the line needs a string of its own
        // that outlives it.
        std::string const line{hiding.candidates.front().candidate};
        ASSERT_TRUE(std::regex_search(line, match, std::regex{" (\\S+\\.local) "}));
        name = match[1];
    }
    // The lock is no longer held here, as the query can wait for several seconds.
    auto const address = query_group(name);
    ASSERT_TRUE(address);
    EXPECT_TRUE(address->starts_with("10.200.0.")) << *address;
    // A well-formed name that neither peer announced must stay unanswered. This call runs through
    // all 25 rounds.
    EXPECT_FALSE(query_group("00000000-0000-4000-8000-000000000000.local"));
}
