// Feeds arbitrary messages, with real descriptors of several kinds, to the
// decoders of the video decoding service's four endpoints. Every input must
// decode or fail cleanly and leave no descriptor open behind it; what decodes
// must encode back to the bytes it was read from, and decode again.
//
// Input: one byte choosing the endpoint (low 2 bits), the descriptor count
// (next 3 bits) and whether the message brings its own magic (bit 5;
// otherwise the endpoint's is put in front), one byte per descriptor
// choosing its kind, then the message.

#include <AK/Assertions.h>
#include <AK/Queue.h>
#include <LibIPC/Message.h>
#include <LibMediaCodecs/OrvendelControlClientEndpoint.h>
#include <LibMediaCodecs/OrvendelControlEndpoint.h>
#include <LibMediaCodecs/OrvendelEndpoint.h>
#include <LibMediaCodecs/VideoDecoderClientEndpoint.h>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using DecodeMessage = ErrorOr<NonnullOwnPtr<IPC::Message>> (*)(ReadonlyBytes, Queue<IPC::Attachment>&);

struct Endpoint {
    u32 magic;
    DecodeMessage decode_message;
};

Endpoint const endpoints[] = {
    {OrvendelEndpoint::magic, &OrvendelEndpoint::decode_message},
    {VideoDecoderClientEndpoint::magic, &VideoDecoderClientEndpoint::decode_message},
    {OrvendelControlEndpoint::magic, &OrvendelControlEndpoint::decode_message},
    {OrvendelControlClientEndpoint::magic, &OrvendelControlClientEndpoint::decode_message},
};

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
// sealed, a socket, a pipe, or none.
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

bool has_prefix(ReadonlyBytes bytes, ReadonlyBytes prefix)
{
    return prefix.size() <= bytes.size() && std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

// Encoding a decoded message gives back the bytes its fields were read from
// (what follows them is ignored on decoding) and decodes again.
void check_round_trip(Endpoint const& endpoint, IPC::Message& message, ReadonlyBytes original)
{
    auto encoded = message.encode();
    VERIFY(!encoded.is_error());
    auto& buffer = encoded.value();
    VERIFY(has_prefix(original, buffer.data().bytes()));

    Queue<IPC::Attachment> attachments;
    for (auto& attachment : buffer.attachments())
        attachments.enqueue(move(attachment));
    auto decoded_again = endpoint.decode_message(buffer.data().bytes(), attachments);
    VERIFY(!decoded_again.is_error());
    VERIFY(decoded_again.value()->message_id() == message.message_id());
}

}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    static size_t const descriptors_at_rest = open_descriptor_count();
    if (size == 0)
        return 0;
    auto const& endpoint = endpoints[data[0] & 3];
    size_t const descriptor_count = (data[0] >> 2) & 7;
    bool const brings_own_magic = (data[0] & 0x20) != 0;
    if (size < 1 + descriptor_count)
        return 0;

    std::vector<u8> message;
    if (!brings_own_magic) {
        auto const* magic = reinterpret_cast<u8 const*>(&endpoint.magic);
        message.assign(magic, magic + sizeof(endpoint.magic));
    }
    message.insert(message.end(), data + 1 + descriptor_count, data + size);
    ReadonlyBytes const bytes{message.data(), message.size()};

    {
        Queue<IPC::Attachment> attachments;
        for (size_t i = 0; i < descriptor_count; ++i)
            attachments.enqueue(IPC::Attachment::from_fd(descriptor_of_kind(data[1 + i])));
        auto decoded = endpoint.decode_message(bytes, attachments);
        if (!decoded.is_error())
            check_round_trip(endpoint, *decoded.value(), bytes);
    }

    VERIFY(open_descriptor_count() == descriptors_at_rest);
    return 0;
}
