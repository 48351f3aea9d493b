#pragma once

#include "TransportHelpers.h"
#include <gtest/gtest.h>

namespace TransportTest {

struct ExpectedFrame {
    u8 type;
    u32 payload_size;
    u32 fd_count;
};

// One message of numbered files and patterned bytes, and the frames a
// transport must turn it into.
struct FramingCase {
    char const* name;
    size_t payload_size;
    u32 fd_count;
    std::vector<ExpectedFrame> frames;
};

// The messages whose frames every transport of the format must write alike.
inline std::vector<FramingCase> framing_cases()
{
    return {
        {"Empty", 0, 0, {{0, 0, 0}}},
        {"LargestInline", 65536, 0, {{0, 65536, 0}}},
        {"SmallestSharedMemory", 65537, 0, {{2, 65537, 1}}},
        {"SharedMemoryCountsItsFile", 65537, 2, {{2, 65537, 3}}},
        {"DescriptorsOfOneSendmsg", 10, 128, {{0, 10, 128}}},
        {"OneDescriptorTooManyForOneSendmsg", 10, 129, {{1, 0, 128}, {0, 10, 129}}},
        {"TwoFullBatches", 10, 256, {{1, 0, 128}, {0, 10, 256}}},
        {"SharedMemoryWithDescriptorsAhead", 70000, 200, {{1, 0, 128}, {2, 70000, 201}}},
    };
}

inline std::string framing_case_name(::testing::TestParamInfo<FramingCase> const& info)
{
    return info.param.name;
}

// Reads the frames of one sent message on the bare peer end: headers,
// inline bytes, the payload of a shared-memory file, and every descriptor in
// the order the message listed them.
inline void expect_message_frames(int peer, std::vector<u8> const& payload, FramingCase const& test_case)
{
    std::vector<int> fds;
    for (auto const& expected : test_case.frames) {
        u8 header_bytes[12];
        ASSERT_TRUE(read_exactly(peer, header_bytes, sizeof(header_bytes), fds));
        EXPECT_EQ(std::vector<u8>(header_bytes, header_bytes + 12), frame_header(expected.type, expected.payload_size, expected.fd_count));
        if (expected.type == 0) {
            std::vector<u8> received(expected.payload_size);
            ASSERT_TRUE(read_exactly(peer, received.data(), received.size(), fds));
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
}

}
