/*
 * Carries out trapped file calls by asking the broker process. forward_file_call() picks the
 * request kind from the call number, request_file_broker() copies the paths and chooses the
 * directory descriptors, and send_file_broker_request() turns the reply into a result. The round
 * trip below them uses a new socket pair per request, so threads share nothing but the broker
 * socket. Failures travel up as negated errnos, and results for the caller's buffers are copied
 * out last.
 */
#include <LibSandbox/DescriptorPassing.h>
#include <LibSandbox/FileBrokerClient.h>
#include <LibSandbox/FileBrokerSocket.h>
#include <LibSandbox/SafeCopy.h>
#include <LibSandbox/TrappedCall.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Sandbox {

// Larger pages are multiples of this size and aligned to it, so pieces cut at 4096 bytes cross
// none of their borders either.
static constexpr size_t PAGE_SIZE = 4096;

// Reads the caller's string in pieces that never cross a page, so that a
// string ending just before an unmapped page is read whole. Answers its
// length or a negated errno.
// The piece that holds the terminator also brings the bytes after it, up to
// the end of that page: mapped memory that travels in the request and that
// the broker ignores past the path's length.
// AddressSanitizer's wrapper of write() reports them as an overflow of the
// caller's object, and as it reports from inside the SIGSYS handler, its own
// trapped calls then end the process with SIGSYS.
static i64 copy_path(char const* source, char (&destination)[FILE_BROKER_PATH_CAPACITY])
{
    size_t copied = 0;
    while (copied < sizeof(destination)) {
        auto address = reinterpret_cast<FlatPtr>(source + copied);
        // The distance to the next page border: an address ending in 0xff0 gives a first piece of
        // 16 bytes, and the following pieces start on a border and take up to 4096.
        size_t piece = PAGE_SIZE - address % PAGE_SIZE;
        if (piece > sizeof(destination) - copied)
            piece = sizeof(destination) - copied;
        if (i64 error = copy_through_pipe(destination + copied, source + copied, piece))
            return error;
        if (auto const* nul = static_cast<char const*>(std::memchr(destination + copied, '\0', piece)))
            return nul - destination;
        copied += piece;
    }
    // No terminator turned up within the buffer, so the longest path that passes is one character
    // shorter than the capacity.
    return -ENAMETOOLONG;
}

i64 exchange_with_file_broker(int broker_socket, FileBrokerRequest const& request, int const* descriptors, size_t descriptor_count,
    FileBrokerReply& reply, int& received)
{
    // Set before anything can fail, so an early return leaves the caller with no descriptor to
    // close.
    received = -1;
    int channel[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, channel) < 0)
        return -errno;

    // The reply channel goes first and the caller's descriptors follow in order. With one
    // directory descriptor the list is the channel, then the directory, and attached_count is 2.
    int attached[3] = {channel[1], -1, -1};
    for (size_t i = 0; i < descriptor_count && i < 2; ++i)
        attached[i + 1] = descriptors[i];
    size_t attached_count = 1 + (descriptor_count < 2 ? descriptor_count : 2);
    // Sized for the largest case and aligned as a cmsghdr, because the CMSG macros access these
    // bytes as one.
    alignas(cmsghdr) unsigned char control[descriptor_control_space(3)]{};
    iovec request_vector{const_cast<FileBrokerRequest*>(&request), sizeof(request)};
    msghdr message{};
    message.msg_iov = &request_vector;
    message.msg_iovlen = 1;
    attach_descriptors(message, control, attached, attached_count);

    ssize_t sent;
    // MSG_NOSIGNAL turns a vanished broker into EPIPE instead of a SIGPIPE that could end the
    // process.
    while ((sent = ::sendmsg(broker_socket, &message, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
    }
    if (sent < 0) {
        int error = errno;
        ::close(channel[0]);
        ::close(channel[1]);
        return -error;
    }
    // The broker holds the other end now; it closes it after replying.
    ::close(channel[1]);

    alignas(cmsghdr) unsigned char reply_control[descriptor_control_space(1)]{};
    msghdr reply_message;
    ssize_t size = receive_packet(channel[0], reply_message, &reply, sizeof(reply), reply_control, sizeof(reply_control));
    // Saved before close() can change it; it has a meaning only when size is negative.
    int error = errno;
    ::close(channel[0]);
    if (size < 0)
        return -error;

    // Padding can leave room for a second descriptor: on a 64-bit system the space for one is 24
    // bytes, 16 of header and 8 of data, which holds two ints. The first is kept and a further one
    // is closed, or it would leak.
    for_each_received_descriptor(reply_message, [&](int descriptor) {
        if (received < 0)
            received = descriptor;
        else
            ::close(descriptor);
    });
    return size;
}

i64 send_file_broker_request(FileBrokerRequest const& request, int const* descriptors, size_t descriptor_count, FileBrokerReply& reply)
{
    int received = -1;
    i64 size = exchange_with_file_broker(file_broker_socket(), request, descriptors, descriptor_count, reply, received);
    // EPIPE means the broker is gone. The caller sees a refused file call rather than a socket
    // error it would not expect from open() or stat().
    if (size < 0)
        return size == -EPIPE ? -EACCES : size;
    // The size is tested first, so the magic is not read from a reply that was dropped or came up
    // short.
    bool well_formed = size == static_cast<i64>(sizeof(reply)) && reply.magic == FILE_BROKER_MAGIC;
    if (well_formed && reply.error == 0) {
        // The kernel still delivers the reply when it cannot install the descriptor, as with a
        // full descriptor table. A successful open without a descriptor is therefore answered with
        // EMFILE.
        if (request.kind == FileBrokerRequestKind::Open)
            return received >= 0 ? received : -EMFILE;
        // The broker only ever sends a descriptor with an open.
        if (received >= 0)
            ::close(received);
        return 0;
    }
    if (received >= 0)
        ::close(received);
    // A dropped request (end of file) or a garbled reply refuses the call.
    return well_formed ? -static_cast<i64>(reply.error) : -EACCES;
}

i64 request_file_broker(FileBrokerRequestKind kind, int directory, char const* path, int second_directory, char const* second_path,
    u32 value1, u32 value2, FileBrokerReply& reply)
{
    FileBrokerRequest request;
    // The structure is sent whole, so clearing it keeps old stack bytes out of the unused path
    // space and padding. It also starts the flags and the second length at 0.
    std::memset(&request, 0, sizeof(request));
    request.magic = FILE_BROKER_MAGIC;
    request.kind = kind;
    request.value1 = value1;
    request.value2 = value2;

    i64 length = copy_path(path, request.path);
    if (length < 0)
        return length;
    request.path_length = static_cast<u32>(length);
    if (second_path) {
        length = copy_path(second_path, request.second_path);
        if (length < 0)
            return length;
        request.second_path_length = static_cast<u32>(length);
    }

    // An absolute path never needs its directory.
    int descriptors[2];
    size_t descriptor_count = 0;
    // The test looks at the copied path, not the caller's memory, which another thread could
    // change in between. For descriptor 5, "hosts" sends 5 along, while "/etc/hosts" sends none.
    if (directory != AT_FDCWD && request.path[0] != '/') {
        request.descriptor_flags |= FILE_BROKER_PATH_DESCRIPTOR;
        descriptors[descriptor_count++] = directory;
    }
    // The flags tell the broker which path a descriptor belongs to. If the first path is absolute
    // and the second relative, descriptors[0] holds the second directory and just the second flag
    // is set.
    if (second_path && second_directory != AT_FDCWD && request.second_path[0] != '/') {
        request.descriptor_flags |= FILE_BROKER_SECOND_PATH_DESCRIPTOR;
        descriptors[descriptor_count++] = second_directory;
    }
    return send_file_broker_request(request, descriptors, descriptor_count, reply);
}

static i64 forward_bind(int socket, void const* address, u32 address_length)
{
    // Checked before the copy, since this length decides how many bytes are written into
    // request.path.
    if (address_length < FILE_BROKER_MIN_ADDRESS_LENGTH || address_length > FILE_BROKER_MAX_ADDRESS_LENGTH)
        return -EINVAL;
    FileBrokerRequest request;
    std::memset(&request, 0, sizeof(request));
    request.magic = FILE_BROKER_MAGIC;
    request.kind = FileBrokerRequestKind::Bind;
    // For a bind the path fields carry the raw socket address and its length, and the socket to
    // bind travels in place of the directory descriptor.
    request.path_length = static_cast<u32>(address_length);
    request.descriptor_flags = FILE_BROKER_PATH_DESCRIPTOR;
    if (i64 error = copy_through_pipe(request.path, address, address_length))
        return error;
    FileBrokerReply reply;
    return send_file_broker_request(request, &socket, 1, reply);
}

// Descriptors arrive close-on-exec; the caller gets the flag it asked for.
static i64 apply_close_on_exec(i64 result, u64 flags)
{
    if (result < 0 || (flags & O_CLOEXEC))
        return result;
    int descriptor = static_cast<int>(result);
    // Setting the descriptor flags to 0 clears close-on-exec. If that fails the descriptor is
    // closed, because the caller gets an errno and would never learn its number.
    if (::fcntl(descriptor, F_SETFD, 0) < 0) {
        int error = errno;
        ::close(descriptor);
        return -error;
    }
    return result;
}

static i64 copy_out(i64 result, void* destination, void const* source, size_t size)
{
    // After a failure the reply may hold nothing, so the caller's buffer stays untouched.
    if (result < 0)
        return result;
    if (i64 error = copy_through_pipe(destination, source, size))
        return error;
    return result;
}

static i64 forward_readlink(int directory, char const* path, void* destination, u64 capacity, FileBrokerReply& reply)
{
    // The kernel takes the size as an int, so only the register's low half
    // counts, and refuses one that is not positive before it looks at the
    // path.
    int const size = static_cast<int>(capacity);
    // A register holding 0x100000010 counts as 16, and one holding 0xffffffff as -1, which is
    // refused.
    if (size <= 0)
        return -EINVAL;
    i64 result = request_file_broker(FileBrokerRequestKind::ReadLink, directory, path, AT_FDCWD, nullptr, 0, 0, reply);
    if (result < 0)
        return result;
    // As with readlink(), a long target is cut without an error or a terminator: a 20-byte target
    // and a size of 8 copy 8 bytes and answer 8.
    size_t count = reply.link_length < static_cast<size_t>(size) ? reply.link_length : static_cast<size_t>(size);
    // link_length comes from the other process, so it is also held to the array it describes.
    if (count > sizeof(reply.link_text))
        count = sizeof(reply.link_text);
    return copy_out(static_cast<i64>(count), destination, reply.link_text, count);
}

static i64 forward_fstatat(int directory, char const* path, void* buffer, u64 flags, FileBrokerReply& reply)
{
    // With AT_EMPTY_PATH, an empty or null path means the descriptor itself, which needs no path
    // decision from the broker. The first byte is fetched through the pipe because the pointer may
    // be invalid.
    if ((flags & AT_EMPTY_PATH) && path) {
        char first = 0;
        if (i64 error = copy_through_pipe(&first, path, 1))
            return error;
        if (first == '\0')
            path = nullptr;
    }
    // Through the raw call: the library's fstat may itself be an fstatat,
    // which would trap again.
    if ((flags & AT_EMPTY_PATH) && !path)
        return ::syscall(SYS_fstat, directory, buffer) < 0 ? -errno : 0;
    auto kind = (flags & AT_SYMLINK_NOFOLLOW) ? FileBrokerRequestKind::StatNoFollow : FileBrokerRequestKind::Stat;
    i64 result = request_file_broker(kind, directory, path, AT_FDCWD, nullptr, 0, 0, reply);
    return copy_out(result, buffer, &reply.stat, sizeof(reply.stat));
}

i64 forward_file_call(siginfo_t* info, ucontext_t* context)
{
    TrappedCall const call{info, context};
    u64 const a[6] = {call.argument(0), call.argument(1), call.argument(2), call.argument(3), call.argument(4), call.argument(5)};
    // The kernel reads these arguments as 32-bit values, so the upper half is dropped: 0xffffff9c
    // in a register becomes -100, which is AT_FDCWD.
    auto descriptor = [&](size_t i) { return static_cast<int>(a[i]); };
    auto text = [&](size_t i) { return call.pointer_argument<char const>(i); };
    auto pointer = [&](size_t i) { return call.pointer_argument<void>(i); };
    auto value = [&](size_t i) { return static_cast<u32>(a[i]); };
    using Kind = FileBrokerRequestKind;
    FileBrokerReply reply;

    switch (call.number()) {
    case SYS_open:
        return apply_close_on_exec(request_file_broker(Kind::Open, AT_FDCWD, text(0), AT_FDCWD, nullptr, value(1), value(2), reply), a[1]);
    case SYS_openat:
        return apply_close_on_exec(request_file_broker(Kind::Open, descriptor(0), text(1), AT_FDCWD, nullptr, value(2), value(3), reply), a[2]);
    case SYS_access:
        return request_file_broker(Kind::Access, AT_FDCWD, text(0), AT_FDCWD, nullptr, value(1), 0, reply);
    case SYS_faccessat:
        // The kernel's faccessat takes three arguments, so the fourth register is not read and the
        // flags are 0. faccessat2 does have flags and passes them on.
        return request_file_broker(Kind::Access, descriptor(0), text(1), AT_FDCWD, nullptr, value(2), 0, reply);
    case SYS_faccessat2:
        return request_file_broker(Kind::Access, descriptor(0), text(1), AT_FDCWD, nullptr, value(2), value(3), reply);
    case SYS_stat:
        return copy_out(request_file_broker(Kind::Stat, AT_FDCWD, text(0), AT_FDCWD, nullptr, 0, 0, reply), pointer(1), &reply.stat, sizeof(reply.stat));
    case SYS_newfstatat:
        return forward_fstatat(descriptor(0), text(1), pointer(2), a[3], reply);
    case SYS_readlink:
        return forward_readlink(AT_FDCWD, text(0), pointer(1), a[2], reply);
    case SYS_readlinkat:
        return forward_readlink(descriptor(0), text(1), pointer(2), a[3], reply);
    case SYS_mkdir:
        // The mode goes into the second value, where Open puts its mode too.
        return request_file_broker(Kind::MakeDirectory, AT_FDCWD, text(0), AT_FDCWD, nullptr, 0, value(1), reply);
    case SYS_mkdirat:
        return request_file_broker(Kind::MakeDirectory, descriptor(0), text(1), AT_FDCWD, nullptr, 0, value(2), reply);
    case SYS_unlink:
        return request_file_broker(Kind::Unlink, AT_FDCWD, text(0), AT_FDCWD, nullptr, 0, 0, reply);
    case SYS_rmdir:
        return request_file_broker(Kind::RemoveDirectory, AT_FDCWD, text(0), AT_FDCWD, nullptr, 0, 0, reply);
    case SYS_unlinkat:
        return request_file_broker((a[2] & AT_REMOVEDIR) ? Kind::RemoveDirectory : Kind::Unlink, descriptor(0), text(1), AT_FDCWD, nullptr, 0, 0, reply);
    case SYS_rename:
        return request_file_broker(Kind::Rename, AT_FDCWD, text(0), AT_FDCWD, text(1), 0, 0, reply);
    case SYS_renameat2:
        // The broker renames plainly; no flag can be honoured.
        if (a[4] != 0)
            return -ENOSYS;
        [[fallthrough]];
    case SYS_renameat:
        return request_file_broker(Kind::Rename, descriptor(0), text(1), descriptor(2), text(3), 0, 0, reply);
    case SYS_bind:
        return forward_bind(descriptor(0), pointer(1), value(2));
    // Each call marked FORWARD in the client filter's table needs a case above; without one it
    // would end here and fail with ENOSYS.
    default:
        return -ENOSYS;
    }
}

}
