/*
 * Pins how a MessageBuffer holds a message before it is sent: bytes start in inline storage, move
 * out of it when they outgrow it, and leave through take_data_for_transfer. The descriptor limit
 * is checked at that transfer, not while attachments are appended.
 */
#include "MessageHelpers.h"
#include <ExpectFailure.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

using TestSupport::stops_verifying;

TEST(MessageBuffer, GrowsByAQuarterPlusFourBeyondItsInlineBytes)
{
    IPC::MessageBuffer buffer;
    EXPECT_EQ(buffer.data().capacity(), 1024u);
    MUST(buffer.append_data(nullptr, 0));
    EXPECT_EQ(buffer.data().size(), 0u);

    // One byte more than fits inline.
    std::vector<u8> bytes(1025);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<u8>(i * 7);
    MUST(buffer.append_data(bytes.data(), 1000));
    EXPECT_TRUE(buffer.data().is_inline());
    MUST(buffer.append_data(bytes.data() + 1000, 25));
    EXPECT_FALSE(buffer.data().is_inline());
    // A quarter of 1025 is 256, so at least 1285 bytes; the allocator may round up.
    EXPECT_GE(buffer.data().capacity(), 1025u + 256 + 4);
    EXPECT_EQ(std::vector<u8>(buffer.data().bytes().begin(), buffer.data().bytes().end()), bytes);
}

TEST(MessageBuffer, TransferTakesTheBytesAndLeavesAnEmptyInlineBuffer)
{
    IPC::MessageBuffer buffer;
    std::vector<u8> bytes(3000, 0x5a);
    MUST(buffer.append_data(bytes.data(), bytes.size()));

    auto data = buffer.take_data_for_transfer();
    EXPECT_EQ(data.size(), 3000u);
    EXPECT_EQ(data.bytes()[2999], 0x5a);
    EXPECT_EQ(buffer.data().size(), 0u);
    // Back on its own inline bytes, the buffer shares nothing with the data just taken.
    EXPECT_TRUE(buffer.data().is_inline());
    EXPECT_EQ(buffer.data().capacity(), 1024u);
}

TEST(MessageBuffer, TooManyDescriptorsAreNotTransferred)
{
    EXPECT_TRUE(stops_verifying([] {
        rlimit limits{16100, 16100};
        if (::setrlimit(RLIMIT_NOFILE, &limits) < 0)
            _exit(2);
        IPC::MessageBuffer buffer;
        // The <= makes one descriptor too many. Each attachment owns its descriptor, so each needs
        // a duplicate of its own.
        for (size_t i = 0; i <= IPC::MAX_MESSAGE_FD_COUNT; ++i)
            MUST(buffer.append_attachment(IPC::Attachment::from_fd(::fcntl(0, F_DUPFD_CLOEXEC, 0))));
        (void)buffer.take_data_for_transfer();
    },
        "m_attachments.size() <= MAX_MESSAGE_FD_COUNT", "Libraries/LibIPC/Message.cpp"));
}
