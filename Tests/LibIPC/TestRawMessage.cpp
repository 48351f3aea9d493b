/*
 * Checks that a RawMessage hands back the header fields and bytes it was built from, refuses to be
 * encoded, and keeps its descriptors open until it is destroyed.
 */
#include "MessageHelpers.h"
#include <LibIPC/RawMessage.h>
#include <gtest/gtest.h>
#include <sys/mman.h>

TEST(RawMessage, KeepsWhatArrivedAndClosesItsDescriptors)
{
    int const fd = ::memfd_create("raw", MFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    u8 const received[] = {1, 2, 3};
    auto bytes = MUST(IPC::ReceivedMessageBytes::copy({received, sizeof(received)}));
    {
        Vector<IPC::Attachment> attachments;
        // The attachment takes ownership here; fd stays behind as a bare number for the is_open
        // checks inside and after the scope.
        attachments.append(IPC::Attachment::from_fd(fd));
        IPC::RawMessage message{0x147BC47D, 4, "Orvendel::DestroyDecoder"sv, move(bytes), move(attachments)};
        EXPECT_EQ(message.endpoint_magic(), 0x147BC47Du);
        EXPECT_EQ(message.message_id(), 4);
        EXPECT_EQ(message.message_name(), "Orvendel::DestroyDecoder"sv);
        EXPECT_EQ(hex_of(message.bytes()), "01 02 03");
        auto encoded = message.encode();
        ASSERT_TRUE(encoded.is_error());
        EXPECT_EQ(error_text(encoded), "A message that arrived undecoded cannot be encoded");
        EXPECT_TRUE(is_open(fd));
    }
    EXPECT_FALSE(is_open(fd));
}
