#pragma once

#include "../LibWebRTC/StackPeerProcess.h"
#include "ServiceWithBrowser.h"
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace TessalineTest {

// The independent peer offers what the commands set up (its channels, its
// media); connection pc_id of the service, created now, answers with its
// candidates, and the peer takes the answer. Gives the answer, empty when a
// step failed.
inline std::string answer_the_peers_offer(ServiceWithBrowser& session, StackPeerProcess& peer, std::uint64_t pc_id, std::vector<nlohmann::json> const& commands)
{
    for (auto const& command : commands)
        peer.send(command);
    peer.send({{"cmd", "offer"}});
    auto const offer = peer.wait_for_event("description");
    EXPECT_TRUE(offer) << "the peer made no offer";
    if (!offer)
        return {};
    EXPECT_EQ(session.create(pc_id), "");
    auto const answer = session.answer_with_candidates(pc_id, (*offer)["sdp"].get<std::string>());
    if (!answer.empty())
        peer.send({{"cmd", "remote"}, {"type", "answer"}, {"sdp", answer}});
    return answer;
}

// Connection pc_id of the service offers to the independent peer, its
// candidates in the offer. Gives the peer's answer, empty when none came.
inline std::string the_peers_answer(ServiceWithBrowser& session, StackPeerProcess& peer, std::uint64_t pc_id)
{
    peer.send({{"cmd", "answer"}, {"sdp", session.offer_with_candidates(pc_id)}});
    auto const answer = peer.wait_for_event("description");
    EXPECT_TRUE(answer) << "the peer gave no answer";
    return answer ? (*answer)["sdp"].get<std::string>() : std::string{};
}

}
