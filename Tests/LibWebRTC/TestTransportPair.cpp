/*
 * Passes a message with a descriptor across a transport pair both ways, then checks that a
 * shutdown ends the other side's stream.
 */
#include "OpenDescriptors.h"
#include <LibWebRTC/Service/TransportPair.h>
#include <gtest/gtest.h>
#include <unistd.h>

// What one posts, the other receives, descriptors included, in either
// direction; the pair leaves nothing open behind.
TEST(TransportPair, EachEndReceivesWhatTheOtherPosts)
{
    // Counted before the pair exists and again after the inner block, whose end destroys the pair
    // along with what it holds.
    size_t const descriptors_before = open_descriptor_count();
    {
        auto pair = webrtc::create_transport_pair();
        ASSERT_FALSE(pair.is_error());
        auto& [first, second] = pair.value();
        for (auto [from, to] : {std::pair{first.get(), second.get()}, std::pair{second.get(), first.get()}}) {
            int pipe_fds[2];
            ASSERT_EQ(::pipe(pipe_fds), 0);
            ::close(pipe_fds[1]);
            ak::Vector<wire::OwnedFd> fds;
            fds.emplace_back(pipe_fds[0]);
            ASSERT_FALSE(from->post_message(ak::Vector<wire::Byte>{1, 2, 3}, std::move(fds)).is_error());
            auto received = to->receive();
            ASSERT_TRUE(received.has_value());
            EXPECT_EQ(received->bytes, (ak::Vector<wire::Byte>{1, 2, 3}));
            EXPECT_EQ(received->fds.size(), 1u);
        }
        // Both messages have been received by now, so the empty result comes from the shutdown.
        first->shutdown();
        EXPECT_FALSE(second->receive().has_value());
    }
    EXPECT_EQ(open_descriptor_count(), descriptors_before);
}
