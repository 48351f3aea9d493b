#include "FrameExpectations.h"
#include "TransportHelpers.h"
#include <gtest/gtest.h>

using namespace TransportTest;

namespace {

class TransportSocketFrames : public ::testing::TestWithParam<FramingCase> { };

// Sends one message and reads its frames back on the bare peer end: headers,
// inline bytes, the payload of a shared-memory file, and every descriptor in
// the order the message listed them.
TEST_P(TransportSocketFrames, MessageGoesOutAsItsFrames)
{
    auto const& test_case = GetParam();
    TransportPair pair;
    auto payload = pattern(test_case.payload_size, 3);
    IPC::MessageData bytes;
    MUST(bytes.try_append(payload.data(), payload.size()));
    Vector<IPC::Attachment> attachments;
    for (u32 i = 0; i < test_case.fd_count; ++i)
        attachments.append(IPC::Attachment::from_fd(numbered_file(i)));
    MUST(pair.transport->transfer_message(move(bytes), attachments));
    // The transport took every descriptor.
    for (auto const& attachment : attachments)
        EXPECT_EQ(attachment.fd(), -1);

    expect_message_frames(pair.peer, payload, test_case);

    // Nothing else was written.
    pair.transport->close();
    u8 extra;
    EXPECT_EQ(::recv(pair.peer, &extra, 1, 0), 0);
}

INSTANTIATE_TEST_SUITE_P(Framing, TransportSocketFrames, ::testing::ValuesIn(framing_cases()), framing_case_name);

TEST(TransportSocketFrames, SmallMessageBytesOnTheWire)
{
    TransportPair pair;
    transfer(*pair.transport, {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'});

    std::vector<u8> received(22);
    std::vector<int> fds;
    ASSERT_TRUE(read_exactly(pair.peer, received.data(), received.size(), fds));
    std::vector<u8> expected{0, 0, 0, 0, 0x0a, 0, 0, 0, 0, 0, 0, 0};
    expected.insert(expected.end(), {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'});
    EXPECT_EQ(received, expected);
    EXPECT_TRUE(fds.empty());
}

// Senders that find the socket full leave their frames to the IO thread,
// which writes them in queue order once the peer reads again.
TEST(TransportSocketFrames, QueuedFramesLeaveInOrderWhenThePeerCatchesUp)
{
    TransportPair pair;
    constexpr int message_count = 64;
    for (int i = 0; i < message_count; ++i) {
        Vector<IPC::Attachment> attachments;
        attachments.append(IPC::Attachment::from_fd(numbered_file(i)));
        transfer(*pair.transport, pattern(60000, static_cast<u8>(i)), move(attachments));
    }

    std::vector<int> fds;
    for (int i = 0; i < message_count; ++i) {
        std::vector<u8> frame(12 + 60000);
        ASSERT_TRUE(read_exactly(pair.peer, frame.data(), frame.size(), fds));
        auto expected = inline_frame(pattern(60000, static_cast<u8>(i)), 1);
        ASSERT_EQ(frame, expected) << "message " << i;
    }
    ASSERT_EQ(fds.size(), static_cast<size_t>(message_count));
    for (int i = 0; i < message_count; ++i) {
        EXPECT_EQ(number_of_file(fds[i]), static_cast<u32>(i));
        ::close(fds[i]);
    }
}

}
