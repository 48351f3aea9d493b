/*
 * Receives requests one at a time and answers each well-formed one over the reply socket that came
 * with it. The loop in serve gathers the passed descriptors, checks the record, lets
 * handle_request resolve the paths and choose a handler, sends the reply, and closes what it
 * received or opened. Requests share one static buffer, so serve must not run on two threads at
 * once, and a request's contents last only until the next receive.
 */
#include <AK/Format.h>
#include <LibSandbox/DescriptorPassing.h>
#include <LibSandbox/FileBroker.h>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace Sandbox {

// A request brings its reply socket and at most two directory descriptors;
// a few more are collected only so that they can be closed.
static constexpr size_t MAX_RECEIVED_DESCRIPTORS = 8;

// Owns the first count entries of descriptors. The two path descriptors are only copies of such
// entries, so close_all closes each descriptor once. reply_socket may be read only when count is
// at least 1, which is_well_formed ensures.
struct ReceivedDescriptors {
    int descriptors[MAX_RECEIVED_DESCRIPTORS];
    size_t count{0};

    int reply_socket() const { return descriptors[0]; }
    int path_descriptor{-1};
    int second_path_descriptor{-1};

    void close_all()
    {
        for (size_t i = 0; i < count; ++i)
            ::close(descriptors[i]);
        count = 0;
    }
};

// One request at a time on one thread: the buffer need not be on the stack.
static FileBrokerRequest s_request;

// Descriptors beyond the array's room are closed at once; otherwise they would stay open in the
// broker for good.
static void collect_descriptors(msghdr& message, ReceivedDescriptors& received)
{
    for_each_received_descriptor(message, [&](int descriptor) {
        if (received.count < MAX_RECEIVED_DESCRIPTORS)
            received.descriptors[received.count++] = descriptor;
        else
            ::close(descriptor);
    });
}

static size_t set_bits(u32 flags)
{
    return (flags & FILE_BROKER_PATH_DESCRIPTOR ? 1 : 0) + (flags & FILE_BROKER_SECOND_PATH_DESCRIPTOR ? 1 : 0);
}

// The size is tested first because a short packet leaves bytes of an earlier request in the shared
// buffer. The descriptor count must match the flags exactly: both flags set means 1 + 2 = 3
// descriptors.
static bool is_well_formed(FileBrokerRequest const& request, ssize_t size, int message_flags, size_t descriptor_count)
{
    return size == static_cast<ssize_t>(sizeof(FileBrokerRequest))
        && request.magic == FILE_BROKER_MAGIC
        && !(message_flags & (MSG_TRUNC | MSG_CTRUNC))
        && request.path_length <= FILE_BROKER_MAX_PATH_LENGTH
        && request.second_path_length <= FILE_BROKER_MAX_PATH_LENGTH
        && request.descriptor_flags <= (FILE_BROKER_PATH_DESCRIPTOR | FILE_BROKER_SECOND_PATH_DESCRIPTOR)
        && descriptor_count == 1 + set_bits(request.descriptor_flags);
}

// MSG_NOSIGNAL avoids a SIGPIPE when the client's end is closed, and MSG_DONTWAIT keeps a client
// that does not read from stalling the others. Only an interrupted call is repeated.
static void send_reply(int socket, FileBrokerReply const& reply, int descriptor)
{
    iovec vector{const_cast<FileBrokerReply*>(&reply), sizeof(reply)};
    msghdr message{};
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    alignas(cmsghdr) unsigned char control[descriptor_control_space(1)]{};
    // A negative descriptor means there is none to pass, as in replies to failed opens and to
    // other kinds of request.
    attach_descriptors(message, control, &descriptor, descriptor >= 0 ? 1 : 0);
    // A client that went away loses its reply; the broker serves on.
    while (::sendmsg(socket, &message, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno == EINTR) {
    }
}

void FileBroker::serve(int socket)
{
    for (;;) {
        // Room for the 16-byte header and four descriptors. If more arrive, the kernel sets
        // MSG_CTRUNC and is_well_formed turns the request down.
        alignas(cmsghdr) unsigned char control[32];
        msghdr message;
        ssize_t size = receive_packet(socket, message, &s_request, sizeof(s_request), control, sizeof(control));
        if (size < 0)
            return;

        ReceivedDescriptors received;
        collect_descriptors(message, received);
        // Size 0 is how the end of the connection shows. An empty packet that brought descriptors
        // is not that end, and goes on to be closed as malformed.
        if (size == 0 && received.count == 0)
            return;
        // A malformed request gets no answer: the client sees its reply
        // socket closed.
        if (!is_well_formed(s_request, size, message.msg_flags, received.count)) {
            received.close_all();
            continue;
        }
        // Index 0 is the reply socket. A flag that is not set takes no place, so with only the
        // second flag the second path's descriptor is at index 1.
        size_t next = 1;
        if (s_request.descriptor_flags & FILE_BROKER_PATH_DESCRIPTOR)
            received.path_descriptor = received.descriptors[next++];
        if (s_request.descriptor_flags & FILE_BROKER_SECOND_PATH_DESCRIPTOR)
            received.second_path_descriptor = received.descriptors[next++];

        // Zeroed in full, because the whole record is sent whatever the request used, and stale
        // stack bytes must not reach the client.
        FileBrokerReply reply{};
        reply.magic = FILE_BROKER_MAGIC;
        int opened = -1;
        handle_request(s_request, received.path_descriptor, received.second_path_descriptor, reply, opened);
        send_reply(received.reply_socket(), reply, opened);
        // The client got its own copy with the reply, so the broker's must go or it would pile up
        // with each open.
        if (opened >= 0)
            ::close(opened);
        received.close_all();
    }
}

void FileBroker::handle_bind(FileBrokerRequest const& request, int socket, FileBrokerReply& reply) const
{
    u32 length = request.path_length;
    if (length < FILE_BROKER_MIN_ADDRESS_LENGTH || length > FILE_BROKER_MAX_ADDRESS_LENGTH || socket < 0) {
        reply.error = EINVAL;
        return;
    }
    // The path field starts at offset 28, which is not aligned for a socket address, so the bytes
    // are copied before use.
    alignas(sockaddr_storage) char address[FILE_BROKER_MAX_ADDRESS_LENGTH]{};
    std::memcpy(address, request.path, length);
    sa_family_t family;
    std::memcpy(&family, address, sizeof(family));
    // Network sockets only: binding a Unix socket would create an entry in
    // the file system outside the rules.
    if (family != AF_INET && family != AF_INET6 && family != AF_NETLINK) {
        if (m_debug)
            warnln("Sandbox refusal in {}: binding a socket of address family {}", m_client_name, family);
        reply.error = EACCES;
        return;
    }
    // The passed descriptor shares the client's open socket, so binding it here binds the client's
    // own.
    if (::bind(socket, reinterpret_cast<sockaddr const*>(address), length) < 0)
        reply.error = errno;
}

// System calls stop at a NUL, so a path holding one would be checked in full but used only up to
// it.
static bool holds_nul(char const* text, u32 length)
{
    return std::memchr(text, '\0', length) != nullptr;
}

void FileBroker::handle_request(FileBrokerRequest const& request, int path_descriptor, int second_path_descriptor, FileBrokerReply& reply, int& opened)
{
    // Must come before the NUL test, as an address normally contains zero bytes.
    if (request.kind == RequestKind::Bind) {
        handle_bind(request, path_descriptor, reply);
        return;
    }
    if (holds_nul(request.path, request.path_length) || holds_nul(request.second_path, request.second_path_length)) {
        reply.error = EINVAL;
        return;
    }
    auto path = resolve_proc_fd_path({request.path, request.path_length}, path_descriptor);
    if (path.is_error()) {
        reply.error = path.error().code();
        return;
    }
    auto const& resolved = path.value();
    // Stays EINVAL when kind holds a number outside the enumeration, since no case then matches.
    int error = EINVAL;
    switch (request.kind) {
    case RequestKind::Open: {
        auto result = handle_open(resolved, request.value1, request.value2);
        error = result.error;
        opened = result.descriptor;
        break;
    }
    case RequestKind::Access:
        error = handle_access(resolved, request.value1, request.value2);
        break;
    case RequestKind::Stat:
    case RequestKind::StatNoFollow:
        error = handle_stat(resolved, request.kind == RequestKind::Stat, reply.stat);
        break;
    case RequestKind::ReadLink:
        error = handle_readlink(resolved, reply.link_text, reply.link_length);
        break;
    case RequestKind::MakeDirectory:
        error = handle_mkdir(resolved, request.value2);
        break;
    case RequestKind::Unlink:
    case RequestKind::RemoveDirectory:
        error = handle_unlink(resolved, request.kind == RequestKind::RemoveDirectory);
        break;
    case RequestKind::Rename: {
        auto second_path = resolve_proc_fd_path({request.second_path, request.second_path_length}, second_path_descriptor);
        error = second_path.is_error() ? second_path.error().code() : handle_rename(resolved, second_path.value());
        break;
    }
    case RequestKind::Bind:
        VERIFY_NOT_REACHED();
    }
    reply.error = static_cast<u32>(error);
}

}
