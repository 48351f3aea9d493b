#pragma once

#include <AK/SecondHalf/Allocator.h>
#include <LibIPC/Wire/Decoder.h>
#include <LibIPC/Wire/Element.h>
#include <LibIPC/Wire/IoError.h>
#include <LibIPC/Wire/OwnedFd.h>
#include <cstddef>
#include <span>
#include <sys/socket.h>
#include <sys/uio.h>

// Sending and receiving bytes with descriptors over a Unix-domain stream
// socket, the pieces from which the second half builds a transport of the
// IPC frame format. Calls are not synchronised: a transport gives one thread
// the sending side and one the receiving side.
namespace wire::socket {

// The most descriptors one send may carry, as many as a receiver's control
// buffer holds.
constexpr std::size_t MAX_TRANSFER_FDS = 128;

// Room for one control message of MAX_TRANSFER_FDS descriptors. A reader
// allocates it once and reuses it for every receive.
struct ReceiveControlBuffer {
    static constexpr std::size_t size = 528;
    alignas(cmsghdr) Byte bytes[size];
};
static_assert(CMSG_SPACE(MAX_TRANSFER_FDS * sizeof(int)) == ReceiveControlBuffer::size);

// One sendmsg without SIGPIPE; returns how many bytes went. The descriptors
// go with the first byte written and stay the caller's. More than
// MAX_TRANSFER_FDS is a caller's bug and panics.
IoResult<std::size_t> send_with_fds(int socket, std::span<iovec const> data, std::span<int const> fds);

// One blocking recvmsg. Received descriptors, already close-on-exec, are
// appended to fds in order, also when the receive then fails because the
// kernel cut the control data short. 0 means the peer has closed.
IoResult<std::size_t> recv_with_fds(int socket, ReceiveControlBuffer&, std::span<Byte> buffer, ak::Vector<OwnedFd>& fds);

// Removes the first count descriptors of the ring. Asking for more than it
// holds is a caller's bug and panics: callers check the count first.
ak::Vector<OwnedFd> take_received_fds(FdQueue& ring, std::size_t count);

}

namespace wire {

// Descriptors of received data, appended at the back in arrival order.
void extend_fd_ring(FdQueue& ring, ak::Vector<OwnedFd> fds);

}
