#pragma once

#include <AK/Types.h>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>

// Descriptors travel between the sandboxed process and its file broker as
// SCM_RIGHTS control messages. These helpers use neither the heap nor locks,
// so the SIGSYS handler may call them.

namespace Sandbox {

// The control buffer a message needs to carry count descriptors.
constexpr size_t descriptor_control_space(size_t count)
{
    return CMSG_SPACE(count * sizeof(int));
}

// Attaches the descriptors to the message as one control message held in
// control, which must have descriptor_control_space(count) bytes. Nothing is
// attached for a count of 0.
inline void attach_descriptors(msghdr& message, unsigned char* control, int const* descriptors, size_t count)
{
    if (count == 0)
        return;
    message.msg_control = control;
    message.msg_controllen = descriptor_control_space(count);
    auto* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(count * sizeof(int));
    std::memcpy(CMSG_DATA(header), descriptors, count * sizeof(int));
}

// Receives one packet into buffer and its control messages into control,
// every descriptor close-on-exec, retrying when interrupted. Returns the
// packet's size or -1 with errno; message describes what arrived.
inline ssize_t receive_packet(int socket, msghdr& message, void* buffer, size_t size, unsigned char* control, size_t control_size)
{
    iovec vector{buffer, size};
    message = {};
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = control_size;
    ssize_t received;
    while ((received = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
    }
    message.msg_iov = nullptr;
    message.msg_iovlen = 0;
    return received;
}

// Calls callback with every descriptor that came with a received message, in
// order; the callback owns each one.
template<typename Callback>
void for_each_received_descriptor(msghdr& message, Callback callback)
{
    for (auto* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS || header->cmsg_len < CMSG_LEN(0))
            continue;
        size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int descriptor;
            std::memcpy(&descriptor, CMSG_DATA(header) + i * sizeof(int), sizeof(int));
            callback(descriptor);
        }
    }
}

}
