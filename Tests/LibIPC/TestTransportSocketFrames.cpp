#include "TransportHelpers.h"
#include <gtest/gtest.h>

using namespace TransportTest;

namespace {

struct ExpectedFrame {
    u8 type;
    u32 payload_size;
    u32 fd_count;
};

struct FramingCase {
    char const* name;
    size_t payload_size;
    u32 fd_count;
    std::vector<ExpectedFrame> frames;
};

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

    std::vector<int> fds;
    for (auto const& expected : test_case.frames) {
        u8 header_bytes[12];
        ASSERT_TRUE(read_exactly(pair.peer, header_bytes, sizeof(header_bytes), fds));
        EXPECT_EQ(std::vector<u8>(header_bytes, header_bytes + 12), frame_header(expected.type, expected.payload_size, expected.fd_count));
        if (expected.type == 0) {
            std::vector<u8> received(expected.payload_size);
            ASSERT_TRUE(read_exactly(pair.peer, received.data(), received.size(), fds));
            EXPECT_EQ(received, payload);
        }
    }
    size_t const shared_memory = test_case.payload_size > 65536 ? 1 : 0;
    ASSERT_EQ(fds.size(), test_case.fd_count + shared_memory);
    for (u32 i = 0; i < test_case.fd_count; ++i)
        EXPECT_EQ(number_of_file(fds[i]), i);
    if (shared_memory) {
        auto content = file_content(fds.back());
        EXPECT_EQ(content, payload);
        EXPECT_NE(::fcntl(fds.back(), F_GETFD) & FD_CLOEXEC, 0);
    }
    for (int fd : fds)
        ::close(fd);

    // Nothing else was written.
    pair.transport->close();
    u8 extra;
    EXPECT_EQ(::recv(pair.peer, &extra, 1, 0), 0);
}

INSTANTIATE_TEST_SUITE_P(Framing, TransportSocketFrames,
    ::testing::Values(
        FramingCase{"Empty", 0, 0, {{0, 0, 0}}},
        FramingCase{"LargestInline", 65536, 0, {{0, 65536, 0}}},
        FramingCase{"SmallestSharedMemory", 65537, 0, {{2, 65537, 1}}},
        FramingCase{"DescriptorsOfOneSendmsg", 10, 128, {{0, 10, 128}}},
        FramingCase{"OneDescriptorTooManyForOneSendmsg", 10, 129, {{1, 0, 128}, {0, 10, 129}}},
        FramingCase{"TwoFullBatches", 10, 256, {{1, 0, 128}, {0, 10, 256}}},
        FramingCase{"SharedMemoryWithDescriptorsAhead", 70000, 200, {{1, 0, 128}, {2, 70000, 201}}}),
    [](auto const& info) { return std::string(info.param.name); });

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
