#pragma once

#include "../LibWebRTC/StackPeerProcess.h"
#include "ServiceWithBrowser.h"
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

// The independent peer as the remote of a connection of the service.
namespace TessalineTest {

// The peer's offer of what the commands set up (its channels, its media);
// empty when none came.
inline std::string the_peers_offer(StackPeerProcess& peer, std::vector<nlohmann::json> const& commands)
{
    for (auto const& command : commands)
        peer.send(command);
    peer.send({{"cmd", "offer"}});
    auto const offer = peer.wait_for_event("description");
    EXPECT_TRUE(offer) << "the peer made no offer";
    return offer ? (*offer)["sdp"].get<std::string>() : std::string{};
}

// Connection pc_id of the service, created now, answers the peer's offer
// with its candidates, and the peer takes the answer. Gives the answer, empty
// when a step failed.
inline std::string answer_the_peers_offer(ServiceWithBrowser& session, StackPeerProcess& peer, std::uint64_t pc_id, std::vector<nlohmann::json> const& commands)
{
    auto const offer = the_peers_offer(peer, commands);
    if (offer.empty())
        return {};
    EXPECT_EQ(session.create(pc_id), "");
    auto const answer = session.answer_with_candidates(pc_id, offer);
    if (!answer.empty())
        peer.send({{"cmd", "remote"}, {"type", "answer"}, {"sdp", answer}});
    return answer;
}

// Connection pc_id of the service offers to the peer, its candidates in the
// offer. Gives the peer's answer, empty when none came.
inline std::string the_peers_answer(ServiceWithBrowser& session, StackPeerProcess& peer, std::uint64_t pc_id)
{
    peer.send({{"cmd", "answer"}, {"sdp", session.offer_with_candidates(pc_id)}});
    auto const answer = peer.wait_for_event("description");
    EXPECT_TRUE(answer) << "the peer gave no answer";
    return answer ? (*answer)["sdp"].get<std::string>() : std::string{};
}

inline bool peer_connected(StackPeerProcess& peer)
{
    return peer.wait_for([](nlohmann::json const& event) { return event["event"] == "connection" && event["state"] == "connected"; }).has_value();
}

// The peer's channel of this label has closed.
inline bool peer_closed(StackPeerProcess& peer, std::string const& label)
{
    return peer.wait_for([&](nlohmann::json const& event) { return event["event"] == "close" && event["label"] == label; }).has_value();
}

}
