#include "MessageHelpers.h"
#include "TransportHelpers.h"
#include <LibIPC/Wire/SocketTransportFrameReader.h>
#include <algorithm>
#include <gtest/gtest.h>
#include <sys/resource.h>

using namespace TransportTest;
using wire::OwnedFd;
using wire::SocketTransportFrameReader;
using Kind = SocketTransportFrameReader::Outcome::Kind;

namespace {

// Feeds bytes as if one read had put them into the reader's free space.
SocketTransportFrameReader::Outcome feed(SocketTransportFrameReader& reader, std::vector<u8> const& bytes, ak::Vector<wire::MessageRecord>& batch, ak::Vector<OwnedFd> fds = {})
{
    auto space = reader.free_space();
    EXPECT_GE(space.size(), bytes.size());
    std::copy(bytes.begin(), bytes.end(), space.begin());
    return reader.take_read(bytes.size(), std::move(fds), batch);
}

// Unprocessed bytes pile up behind a message that waits for its descriptor,
// up to exactly 128 MiB; one byte more ends the stream.
TEST(SocketTransportFrameReader, UnprocessedBytesStopAtTheirLimit)
{
    SocketTransportFrameReader reader;
    ak::Vector<wire::MessageRecord> batch;
    EXPECT_EQ(feed(reader, inline_frame({1, 2, 3}, 1), batch).kind, Kind::KeepReading);
    size_t total = 15;
    std::vector<u8> const filler(65536, 0);
    while (total + filler.size() <= 134217728) {
        ASSERT_EQ(feed(reader, filler, batch).kind, Kind::KeepReading);
        total += filler.size();
    }
    std::vector<u8> const rest(134217728 - total, 0);
    EXPECT_EQ(feed(reader, rest, batch).kind, Kind::KeepReading);
    EXPECT_EQ(feed(reader, {0}, batch).kind, Kind::OverLimit);
    EXPECT_TRUE(batch.empty());
}

// Received descriptors that no frame claims stop at 16129; the ones that
// would go over are closed.
TEST(SocketTransportFrameReader, UnclaimedDescriptorsStopAtTheirLimit)
{
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_max < 16300)
        GTEST_SKIP() << "the open-file limit is below 16300";
    limit.rlim_cur = std::max<rlim_t>(limit.rlim_cur, 16300);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);

    size_t const descriptors_before = open_descriptor_count();
    {
        SocketTransportFrameReader reader;
        ak::Vector<wire::MessageRecord> batch;
        auto duplicates = [](size_t count) {
            ak::Vector<OwnedFd> fds;
            for (size_t i = 0; i < count; ++i)
                fds.emplace_back(::dup(STDIN_FILENO));
            return fds;
        };
        // The descriptors come with bytes of a payload that is not complete
        // yet, so no frame can claim them.
        EXPECT_EQ(feed(reader, frame_header(0, 65536, 0), batch).kind, Kind::KeepReading);
        for (int i = 0; i < 126; ++i)
            ASSERT_EQ(feed(reader, {0}, batch, duplicates(128)).kind, Kind::KeepReading);
        EXPECT_EQ(feed(reader, {0}, batch, duplicates(1)).kind, Kind::KeepReading);
        size_t const held = open_descriptor_count();
        EXPECT_EQ(feed(reader, {0}, batch, duplicates(1)).kind, Kind::OverLimit);
        EXPECT_EQ(open_descriptor_count(), held);
        EXPECT_TRUE(batch.empty());
    }
    EXPECT_EQ(open_descriptor_count(), descriptors_before);
}

// A message's descriptors leave the ring in arrival order; those of the
// next message stay for it.
TEST(SocketTransportFrameReader, MessagesClaimDescriptorsInArrivalOrder)
{
    SocketTransportFrameReader reader;
    ak::Vector<wire::MessageRecord> batch;
    ak::Vector<OwnedFd> fds;
    for (u32 i = 0; i < 3; ++i)
        fds.emplace_back(numbered_file(i));
    auto stream = inline_frame({1}, 2);
    auto second = inline_frame({2, 2}, 1);
    stream.insert(stream.end(), second.begin(), second.end());
    EXPECT_EQ(feed(reader, stream, batch, std::move(fds)).kind, Kind::KeepReading);
    ASSERT_EQ(batch.size(), 2u);
    EXPECT_EQ(number_of_file(batch[0].fds[0].get()), 0u);
    EXPECT_EQ(number_of_file(batch[0].fds[1].get()), 1u);
    EXPECT_EQ(number_of_file(batch[1].fds[0].get()), 2u);
    EXPECT_EQ(std::vector<u8>(batch[1].bytes.begin(), batch[1].bytes.end()), (std::vector<u8>{2, 2}));
}

}
