/*
 * Checks the bytes and descriptors that IPC::Encoder puts into a message buffer. A table of small
 * values pins the exact wire bytes, two tests follow a descriptor into the attachments, and the
 * last one feeds the encoder values a sender must not produce and expects the process to stop.
 * Numbers go out little-endian, and descriptors travel beside the bytes, not among them.
 */
#include "MessageHelpers.h"
#include <ExpectFailure.h>
#include <LibCore/AnonymousBuffer.h>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

using TestSupport::stops_verifying;

// The underlying type sets the encoded width, and the two bytes of 0x0102 differ so that their
// order shows.
enum class Colour : u16 {
    Blue = 0x0102,
};

TEST(Encoder, FieldsHaveTheirWireBytes)
{
    struct Case {
        char const* name;
        std::function<ErrorOr<void>(IPC::Encoder&)> encode;
        std::string expected;
    };
    // Strings and byte buffers carry a u32 length in front. An optional starts with a presence
    // byte, a variant with the index of its alternative, so the second one gives 01. A duration is
    // eight bytes of seconds and four of nanoseconds that stay non-negative: -1 ns becomes -1 s
    // plus 999999999 ns, which is ff c9 9a 3b.
    Case const cases[] = {
        {"u8", [](auto& e) { return e.encode(u8{0x7f}); }, "7f"},
        {"i32 -2", [](auto& e) { return e.encode(i32{-2}); }, "fe ff ff ff"},
        {"u64", [](auto& e) { return e.encode(u64{0x0102030405060708}); }, "08 07 06 05 04 03 02 01"},
        {"float", [](auto& e) { return e.encode(1.0f); }, "00 00 80 3f"},
        {"double", [](auto& e) { return e.encode(-2.0); }, "00 00 00 00 00 00 00 c0"},
        {"enumeration", [](auto& e) { return e.encode(Colour::Blue); }, "02 01"},
        {"bools", [](auto& e) -> ErrorOr<void> { TRY(e.encode(true)); return e.encode(false); }, "01 00"},
        {"empty string", [](auto& e) { return e.encode(StringView{}); }, "00 00 00 00"},
        {"empty byte string", [](auto& e) { return e.encode(ByteString{}); }, "00 00 00 00"},
        {"byte string", [](auto& e) { return e.encode(ByteString{"abc"sv}); }, "03 00 00 00 61 62 63"},
        {"byte buffer", [](auto& e) { return e.encode(MUST(ByteBuffer::copy(bytes_of("\x01\x00"s)))); }, "02 00 00 00 01 00"},
        {"duration of -1 ns", [](auto& e) { return e.encode(Duration::from_nanoseconds(-1)); }, "ff ff ff ff ff ff ff ff ff c9 9a 3b"},
        {"duration of 2.5 s", [](auto& e) { return e.encode(Duration::from_milliseconds(2500)); }, "02 00 00 00 00 00 00 00 00 65 cd 1d"},
        {"empty optional", [](auto& e) { return e.encode(Optional<u16>{}); }, "00"},
        {"optional", [](auto& e) { return e.encode(Optional<u16>{5}); }, "01 05 00"},
        {"variant", [](auto& e) { return e.encode(Variant<u8, ByteString>{ByteString{"x"sv}}); }, "01 01 00 00 00 78"},
        {"invalid shared buffer", [](auto& e) { return e.encode(Core::AnonymousBuffer{}); }, "00"},
    };
    for (auto const& test_case : cases) {
        auto buffer = encoded_message(test_case.encode);
        EXPECT_EQ(hex_of(buffer.data().bytes()), test_case.expected) << test_case.name;
        EXPECT_TRUE(buffer.attachments().is_empty()) << test_case.name;
    }
}

TEST(Encoder, SharedBufferTravelsAsSizeAndADuplicateDescriptor)
{
    auto shared = MUST(Core::AnonymousBuffer::create_with_size(4096));
    auto buffer = encoded_message([&](auto& e) { return e.encode(shared); });

    // The leading 01 marks a valid buffer; 4096 is 0x1000, so its eight-byte size begins 00 10.
    EXPECT_EQ(hex_of(buffer.data().bytes()), "01 00 10 00 00 00 00 00 00");
    ASSERT_EQ(buffer.attachments().size(), 1u);
    int const sent_fd = buffer.attachments()[0].fd();
    // A different number for the same file, so the sender's buffer and the message can each close
    // their own.
    EXPECT_NE(sent_fd, shared.fd());
    EXPECT_TRUE(same_file(sent_fd, shared.fd()));
    // The close-on-exec flag belongs to the descriptor, so a duplicate does not inherit it by
    // itself.
    EXPECT_NE(::fcntl(sent_fd, F_GETFD) & FD_CLOEXEC, 0);
}

TEST(Encoder, FileMovesItsDescriptorIntoTheMessage)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[1]);
    auto file = IPC::File::adopt_fd(fds[0]);
    {
        auto buffer = encoded_message([&](auto& e) { return e.encode_file(file); });
        // The file has let go of the descriptor; otherwise both it and the message would close it.
        EXPECT_EQ(file.fd(), -1);
        EXPECT_EQ(buffer.data().size(), 0u);
        ASSERT_EQ(buffer.attachments().size(), 1u);
        EXPECT_EQ(buffer.attachments()[0].fd(), fds[0]);
    }
    // The message owned it, and closed it with itself.
    EXPECT_FALSE(is_open(fds[0]));
}

TEST(Encoder, SenderBugsStopTheProcess)
{
    // 2^32 is the first size that a u32 length cannot hold; cut to 32 bits it would read as 0.
    EXPECT_TRUE(stops_verifying([] {
        IPC::MessageBuffer buffer;
        (void)IPC::Encoder{buffer}.encode_size(size_t{1} << 32);
    },
        "size <= NumericLimits<u32>::max()", "Libraries/LibIPC/Encoder.cpp"));
    EXPECT_TRUE(stops_verifying([] {
        IPC::MessageBuffer buffer;
        IPC::File none;
        (void)IPC::Encoder{buffer}.encode_file(none);
    },
        "fd >= 0", "Libraries/LibIPC/Encoder.cpp"));
    // Nanoseconds run from 0 to 999999999, so this is the first value out of range.
    EXPECT_TRUE(stops_verifying([] {
        IPC::MessageBuffer buffer;
        (void)IPC::Encoder{buffer}.encode(Duration{0, 1'000'000'000});
    },
        "m_nanoseconds < 1'000'000'000", "AK/Time.h"));
}
