// Decodes arbitrary messages field by field with both IPC halves. Every input
// must decode or fail cleanly, and leave no descriptor open behind it.
//
// Input: a descriptor count (low 3 bits of the first byte), one byte per
// descriptor choosing its kind, then the message: each field is a selector
// byte choosing the field type, followed by the field's bytes.

#include <AK/Assertions.h>
#include <AK/MemoryStream.h>
#include <AK/Queue.h>
#include <LibCore/AnonymousBuffer.h>
#include <LibIPC/Decoder.h>
#include <LibIPC/TransportHandle.h>
#include <LibIPC/Wire/Decoder.h>
#include <cstddef>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <span>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

size_t open_descriptor_count()
{
    DIR* directory = ::opendir("/proc/self/fd");
    VERIFY(directory);
    size_t count = 0;
    while (::readdir(directory))
        ++count;
    ::closedir(directory);
    return count;
}

int memfd_of_size(unsigned flags, off_t size)
{
    int fd = ::memfd_create("fuzz", MFD_CLOEXEC | flags);
    VERIFY(fd >= 0 && ::ftruncate(fd, size) == 0);
    return fd;
}

// A descriptor such as a peer might send: shared memory that can or cannot be
// sealed, something else entirely, or none.
int descriptor_of_kind(uint8_t kind)
{
    switch (kind % 5) {
    case 0:
        return memfd_of_size(MFD_ALLOW_SEALING, 4096);
    case 1:
        return memfd_of_size(0, 8192);
    case 2: {
        int fds[2];
        VERIFY(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0);
        ::close(fds[1]);
        return fds[0];
    }
    case 3: {
        int fds[2];
        VERIFY(::pipe2(fds, O_CLOEXEC) == 0);
        ::close(fds[1]);
        return fds[0];
    }
    default:
        return -1;
    }
}

// Returns false once a field fails: the rest of the message is abandoned.
bool decode_first_half_field(IPC::Decoder& decoder)
{
    auto selector = decoder.decode<u8>();
    if (selector.is_error())
        return false;
    auto succeeded = [](auto result) { return !result.is_error(); };
    switch (selector.value() % 16) {
    case 0:
        return succeeded(decoder.decode<bool>());
    case 1:
        return succeeded(decoder.decode<u16>());
    case 2:
        return succeeded(decoder.decode<i64>());
    case 3:
        return succeeded(decoder.decode<double>());
    case 4:
        return succeeded(decoder.decode_size());
    case 5:
        return succeeded(decoder.decode<ByteString>());
    case 6:
        return succeeded(decoder.decode<ByteBuffer>());
    case 7:
        return succeeded(decoder.decode<Duration>());
    case 8:
        return succeeded(decoder.decode<Optional<u32>>());
    case 9:
        return succeeded(decoder.decode<Variant<u8, ByteString, Duration>>());
    case 10:
        return succeeded(decoder.decode<IPC::File>());
    case 11: {
        auto buffer = decoder.decode<Core::AnonymousBuffer>();
        if (buffer.is_error())
            return false;
        // What decodes must be safe to read to its end.
        if (buffer.value().size() > 0)
            VERIFY(buffer.value().data<u8 volatile>()[buffer.value().size() - 1] == 0);
        return true;
    }
    case 12:
        return succeeded(IPC::TransportHandle::decode(decoder));
    case 13:
        return succeeded(decoder.decode<Optional<ByteBuffer>>());
    case 14:
        decoder.limit_next_size(8);
        return succeeded(decoder.decode_size());
    default:
        return succeeded(decoder.decode<float>());
    }
}

bool decode_second_half_field(wire::Decoder& decoder)
{
    auto selector = decoder.read_bytes(1);
    if (selector.is_error())
        return false;
    auto succeeded = [](auto result) { return !result.is_error(); };
    auto array_with_count = [&]<typename T>(T*) {
        auto count = decoder.read_array<uint32_t>(1);
        return !count.is_error() && succeeded(decoder.read_array<T>(count.value()[0]));
    };
    switch (selector.value()[0] % 12) {
    case 0:
        return succeeded(decoder.decode_message_header());
    case 1:
        return succeeded(decoder.decode_byte_buffer());
    case 2:
        return succeeded(decoder.decode_string());
    case 3:
        return succeeded(decoder.decode_utf8_string());
    case 4:
        return succeeded(decoder.decode_utf16_string());
    case 5:
        return array_with_count(static_cast<uint8_t*>(nullptr));
    case 6:
        return array_with_count(static_cast<uint16_t*>(nullptr));
    case 7:
        return array_with_count(static_cast<float*>(nullptr));
    case 8:
        return array_with_count(static_cast<uint64_t*>(nullptr));
    case 9:
        return succeeded(decoder.take_fd());
    case 10:
        decoder.set_max_size(8);
        return succeeded(decoder.decode_string());
    default:
        return succeeded(decoder.read_bytes(3));
    }
}

}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    static size_t const descriptors_at_rest = open_descriptor_count();
    if (size == 0)
        return 0;
    size_t const descriptor_count = data[0] & 7;
    if (size < 1 + descriptor_count)
        return 0;
    std::span<uint8_t const> const kinds{data + 1, descriptor_count};
    ReadonlyBytes const message{data + 1 + descriptor_count, size - 1 - descriptor_count};

    {
        Queue<IPC::Attachment> attachments;
        for (auto kind : kinds)
            attachments.enqueue(IPC::Attachment::from_fd(descriptor_of_kind(kind)));
        FixedMemoryStream stream{message};
        IPC::Decoder decoder{stream, attachments};
        while (decode_first_half_field(decoder)) { }
    }
    {
        wire::FdQueue attachments;
        for (auto kind : kinds) {
            // The flat socket layer never queues an empty descriptor.
            if (int fd = descriptor_of_kind(kind); fd != -1)
                attachments.emplace_back(fd);
        }
        wire::Decoder decoder{{message.data(), message.size()}, std::move(attachments)};
        while (decode_second_half_field(decoder)) { }
    }

    VERIFY(open_descriptor_count() == descriptors_at_rest);
    return 0;
}
