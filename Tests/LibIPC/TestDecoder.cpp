/*
 * Feeds encoded or hand-written messages to IPC::Decoder through ReceivedMessage and checks the
 * values, the error texts and the fate of the descriptors. The first tests cover single fields,
 * the size limit and files. The later ones go through receive_shared_buffer, which lets a test
 * claim a size that differs from that of the file it sends. A descriptor given to a message
 * belongs to it from then on, so a test that needs its own afterwards passes a duplicate.
 */
#include "MessageHelpers.h"
#include <LibCore/AnonymousBuffer.h>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

// Descriptors to stand for the ones a message brought along.
static std::vector<int> pipe_ends(size_t count)
{
    std::vector<int> fds;
    while (fds.size() < count) {
        int pair[2];
        EXPECT_EQ(::pipe(pair), 0);
        fds.push_back(pair[0]);
        fds.push_back(pair[1]);
    }
    // Pipes come in pairs, so an odd count leaves one end over: for a count of 1 the write end is
    // closed and the read end returned.
    if (fds.size() > count) {
        ::close(fds.back());
        fds.pop_back();
    }
    return fds;
}

TEST(Decoder, MalformedFieldsAreErrors)
{
    struct Case {
        char const* name;
        std::string bytes;
        size_t descriptors;
        std::function<std::string(IPC::Decoder&)> decode;
        std::string expected;
    };
    // The pointer is never used; its type alone selects T, so that each row of the table can name
    // what it decodes.
    auto decoding = []<typename T>(T*) {
        return [](IPC::Decoder& decoder) { return error_text(decoder.decode<T>()); };
    };
    // The two length rows differ in one descriptor. A length of 5 is checked against the 3 bytes
    // left plus the descriptors: with 2 the sum is 5, so the check passes and the read itself
    // fails; with 1 it is 4, and the length is refused beforehand. In the duration rows the last
    // four bytes are the nanoseconds, lowest byte first: 00 ca 9a 3b is 1,000,000,000, one more
    // than the largest valid value.
    Case const cases[] = {
        {"short u32", "01 02 03", 0, decoding((u32*)nullptr), "Can't read past the end of the stream memory"},
        {"bool 2", "02", 0, decoding((bool*)nullptr), "IPC decode: Invalid bool value"},
        {"optional presence 2", "02 05", 0, decoding((Optional<u8>*)nullptr), "IPC decode: Invalid bool value"},
        {"variant index 2 of 2", "02 00", 0, decoding((Variant<u8, u16>*)nullptr), "IPC decode: Invalid variant index"},
        {"nanoseconds of -1", "00 00 00 00 00 00 00 00 ff ff ff ff", 0, decoding((Duration*)nullptr), "IPC: Invalid duration"},
        {"nanoseconds of 1e9", "00 00 00 00 00 00 00 00 00 ca 9a 3b", 0, decoding((Duration*)nullptr), "IPC: Invalid duration"},
        {"length past the bytes but within the descriptors", "05 00 00 00 61 62 63", 2, decoding((ByteString*)nullptr), "Can't read past the end of the stream memory"},
        {"length past the bytes and the descriptors", "05 00 00 00 61 62 63", 1, decoding((ByteString*)nullptr), "IPC decode: Size exceeds the rest of the message"},
        {"buffer length past the message", "ff ff ff ff 00", 0, decoding((ByteBuffer*)nullptr), "IPC decode: Size exceeds the rest of the message"},
        {"shared buffer validity 2", "02", 0, decoding((Core::AnonymousBuffer*)nullptr), "IPC decode: Invalid bool value"},
        {"shared buffer without descriptor", "01 00 10 00 00 00 00 00 00", 0, decoding((Core::AnonymousBuffer*)nullptr), "No such file or directory (errno=2)"},
        {"file without descriptor", "", 0, decoding((IPC::File*)nullptr), "No such file or directory (errno=2)"},
    };
    for (auto const& test_case : cases) {
        // A fresh message for each row, so that no bytes, descriptors or errors carry over; it
        // also takes ownership of the pipe ends.
        ReceivedMessage message{from_hex(test_case.bytes), pipe_ends(test_case.descriptors)};
        EXPECT_EQ(test_case.decode(message.decoder), test_case.expected) << test_case.name;
    }
}

TEST(Decoder, ValuesComeBackAsEncoded)
{
    auto buffer = encoded_message([](IPC::Encoder& e) -> ErrorOr<void> {
        TRY(e.encode(true));
        TRY(e.encode(i16{-300}));
        TRY(e.encode(0.25));
        TRY(e.encode(ByteString{}));
        TRY(e.encode(ByteString{"text"sv}));
        TRY(e.encode(MUST(ByteBuffer::copy(bytes_of(std::string(100, 'b'))))));
        // A negative duration is held as whole seconds rounded down plus positive nanoseconds,
        // here -1 s and 999,999,999 ns, so it passes the range check that rejects -1 in the table
        // above.
        TRY(e.encode(Duration::from_nanoseconds(-1)));
        TRY(e.encode(Optional<u32>{}));
        TRY(e.encode(Optional<ByteString>{ByteString{"o"sv}}));
        return e.encode(Variant<u8, ByteString, Duration>{Duration::from_seconds(7)});
    });
    ReceivedMessage message{std::vector<u8>(buffer.data().bytes().begin(), buffer.data().bytes().end())};
    // Each decode consumes the next bytes, so the calls below must repeat the types in the order
    // of encoding.
    auto& d = message.decoder;
    EXPECT_TRUE(MUST(d.decode<bool>()));
    EXPECT_EQ(MUST(d.decode<i16>()), -300);
    EXPECT_EQ(MUST(d.decode<double>()), 0.25);
    auto empty = MUST(d.decode<ByteString>());
    EXPECT_TRUE(empty.is_empty());
    // Compares addresses, not text: a decoded empty string must share the storage of a default
    // one.
    EXPECT_EQ(empty.characters(), ByteString{}.characters());
    EXPECT_EQ(MUST(d.decode<ByteString>()), "text"sv);
    EXPECT_EQ(text_of(MUST(d.decode<ByteBuffer>()).bytes()), std::string(100, 'b'));
    EXPECT_EQ(MUST(d.decode<Duration>()), Duration::from_nanoseconds(-1));
    EXPECT_FALSE(MUST(d.decode<Optional<u32>>()).has_value());
    EXPECT_EQ(MUST(d.decode<Optional<ByteString>>()).value(), "o"sv);
    auto variant = MUST((d.decode<Variant<u8, ByteString, Duration>>()));
    EXPECT_EQ(variant.get<Duration>(), Duration::from_seconds(7));
    EXPECT_EQ(d.remaining_bytes(), 0u);
}

TEST(Decoder, SizeLimitGovernsExactlyOneSize)
{
    // Two sizes of 5 followed by five letters. The first exceeds the limit of 4 and fails, but its
    // bytes and the limit are used up, so the second 5 is accepted as the string's length.
    ReceivedMessage message{from_hex("05 00 00 00 05 00 00 00 61 62 63 64 65")};
    message.decoder.limit_next_size(4);
    EXPECT_EQ(error_text(message.decoder.decode_size()), "IPC decode: Size exceeds the maximum");
    EXPECT_EQ(MUST(message.decoder.decode_byte_string()), "abcde"sv);
}

TEST(Decoder, FileTakesTheFrontDescriptorAndMarksItCloseOnExec)
{
    auto fds = pipe_ends(2);
    // pipe() leaves close-on-exec unset; checking that first shows that the flag found later was
    // set by decoding.
    ASSERT_EQ(::fcntl(fds[0], F_GETFD) & FD_CLOEXEC, 0);
    // No bytes at all: a file takes up an entry in the attachment queue and nothing in the message
    // body.
    ReceivedMessage message{{}, fds};

    auto file = MUST(message.decoder.decode_file());
    EXPECT_EQ(file.fd(), fds[0]);
    EXPECT_NE(::fcntl(fds[0], F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ(message.attachments.size(), 1u);
    EXPECT_EQ(message.attachments.head().fd(), fds[1]);

    // Here an attachment exists but holds no descriptor, which gives a different error from the
    // empty queue in the table.
    ReceivedMessage without_descriptor{{}, {-1}};
    EXPECT_EQ(error_text(without_descriptor.decoder.decode_file()), "Failed to obtain fd from attachment");
}

// A received shared buffer, with the size that its sender claims for it.
static ErrorOr<Core::AnonymousBuffer> receive_shared_buffer(int fd, u64 claimed_size)
{
    auto buffer = encoded_message([&](IPC::Encoder& e) -> ErrorOr<void> {
        // The flag marks the buffer as valid; the claimed size follows it, and the descriptor
        // travels as an attachment.
        TRY(e.encode(true));
        return e.encode(claimed_size);
    });
    ReceivedMessage message{std::vector<u8>(buffer.data().bytes().begin(), buffer.data().bytes().end()), {fd}};
    return message.decoder.decode<Core::AnonymousBuffer>();
}

TEST(Decoder, SharedBufferMapsTheSendersMemory)
{
    auto sent = MUST(Core::AnonymousBuffer::create_with_size(8192));
    auto received = MUST(receive_shared_buffer(::dup(sent.fd()), sent.size()));
    EXPECT_EQ(received.size(), 8192u);
    EXPECT_NE(received.fd(), sent.fd());
    // Written through the sender's mapping after the transfer and read through the receiver's: a
    // copy would not show it. The last byte also proves that the full size is mapped.
    sent.data<u8>()[8191] = 0x42;
    EXPECT_EQ(received.data<u8>()[8191], 0x42);
}

// A sender that could shrink the file afterwards would make every access of
// the receiver past the new end die of SIGBUS: the receiver seals the file
// against shrinking, and refuses a file it cannot seal.
TEST(Decoder, SharedBufferCannotShrinkUnderTheReceiver)
{
    int const unsealed = ::memfd_create("unsealed", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    ASSERT_EQ(::ftruncate(unsealed, 4096), 0);
    // Seals belong to the file and not to a descriptor, so the seal added through the duplicate
    // shows on the original, and the sender's own attempt to shrink the file fails.
    auto received = MUST(receive_shared_buffer(::dup(unsealed), 4096));
    EXPECT_NE(::fcntl(unsealed, F_GET_SEALS) & F_SEAL_SHRINK, 0);
    EXPECT_EQ(::ftruncate(unsealed, 0), -1);
    EXPECT_EQ(errno, EPERM);
    EXPECT_EQ(received.data<u8>()[4095], 0);
    ::close(unsealed);
}

TEST(Decoder, SharedBufferThatCannotBeTrustedIsRefused)
{
    // Taken before any file is opened, to be compared at the end.
    size_t const descriptors_before = open_descriptor_count();

    int const small = ::memfd_create("small", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    ASSERT_EQ(::ftruncate(small, 4096), 0);
    // The file holds 4096 bytes and the claim is 8192, so the upper half would lie past its end.
    EXPECT_EQ(error_text(receive_shared_buffer(small, 8192)), "Anonymous buffer is smaller than its claimed size");

    // Without sealing support the shrink seal can never be added.
    int const unsealable = ::memfd_create("unsealable", MFD_CLOEXEC);
    ASSERT_EQ(::ftruncate(unsealable, 4096), 0);
    EXPECT_EQ(error_text(receive_shared_buffer(unsealable, 4096)), "fcntl: Operation not permitted (errno=1)");

    // Not shared memory at all: a read-only pipe end cannot even be mapped.
    auto not_memory = pipe_ends(2);
    ::close(not_memory[1]);
    EXPECT_EQ(error_text(receive_shared_buffer(not_memory[0], 4096)), "Permission denied (errno=13)");

    // The test itself closes only the pipe's write end, so an equal count shows that each refused
    // descriptor was closed by the receiving side.
    EXPECT_EQ(open_descriptor_count(), descriptors_before);
}
