/*
 * Moves bytes and descriptors through sendmsg and recvmsg, packing descriptors into SCM_RIGHTS
 * control messages and unpacking them into owners. A receiver appends what arrived to a ring with
 * extend_fd_ring and later takes each message's share from the front, so the arrival order must be
 * kept throughout.
 */
#include <AK/SecondHalf/Panic.h>
#include <LibIPC/Wire/Socket.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace wire::socket {

// A control message's header, padded to the 8-byte alignment that the data
// after it and the next message keep.
static constexpr std::size_t control_header_size = CMSG_LEN(0);
static_assert(control_header_size == 16);

static constexpr std::size_t align_control(std::size_t length)
{
    // Rounds up to a multiple of 8: 20 becomes 24, and 24 stays 24.
    return (length + 7) & ~std::size_t{7};
}

IoResult<std::size_t> send_with_fds(int socket, std::span<iovec const> data, std::span<int const> fds)
{
    if (fds.size() > MAX_TRANSFER_FDS)
        ak::panic("assertion failed: fds.len() <= MAX_TRANSFER_FDS");
    msghdr message{};
    message.msg_iov = const_cast<iovec*>(data.data());
    message.msg_iovlen = data.size();
    // Declared outside the block because sendmsg reads it through msg_control.
    ak::Vector<Byte> control;
    if (!fds.empty()) {
        std::size_t const payload = fds.size() * sizeof(int);
        control.resize(control_header_size + align_control(payload));
        cmsghdr header{};
        // The length leaves out the padding at the end: one descriptor gives 16 + 4 = 20, while
        // the buffer holds 24 bytes.
        header.cmsg_len = control_header_size + payload;
        header.cmsg_level = SOL_SOCKET;
        header.cmsg_type = SCM_RIGHTS;
        std::memcpy(control.data(), &header, sizeof(header));
        std::memcpy(control.data() + control_header_size, fds.data(), payload);
        message.msg_control = control.data();
        message.msg_controllen = control.size();
    }
    ssize_t const count = ::sendmsg(socket, &message, MSG_NOSIGNAL);
    if (count < 0)
        return IoError::system(errno);
    // May be less than the data's total; sending the rest is up to the caller, without the
    // descriptors, which have already gone.
    return static_cast<std::size_t>(count);
}

static IoError truncated_control()
{
    return IoError::invalid_data("truncated socket control message");
}

// Adopts the descriptors of every SCM_RIGHTS message. Headers and
// descriptors are copied out, so that no length can lead to a misaligned or
// out-of-bounds access.
static IoResult<void> adopt_control_fds(Byte const* control, std::size_t length, ak::Vector<OwnedFd>& fds)
{
    std::size_t offset = 0;
    while (offset + control_header_size <= length) {
        cmsghdr header;
        std::memcpy(&header, control + offset, sizeof(header));
        std::size_t const left = length - offset;
        // A length below 16 would make the subtraction below wrap, and a length of 0 would keep
        // the loop at the same offset. One beyond what is left would read past the received data.
        if (std::min<std::size_t>(header.cmsg_len, left) < control_header_size || header.cmsg_len > left)
            return truncated_control();
        if (header.cmsg_level == SOL_SOCKET && header.cmsg_type == SCM_RIGHTS) {
            std::size_t const count = (header.cmsg_len - control_header_size) / sizeof(int);
            for (std::size_t i = 0; i < count; ++i) {
                int fd;
                std::memcpy(&fd, control + offset + control_header_size + i * sizeof(int), sizeof(int));
                // Owned at once, so descriptors adopted before a later header fails are still
                // closed by the caller's vector.
                fds.emplace_back(fd);
            }
        }
        // May step past length when the last message's padding was not counted; the loop condition
        // then ends the walk.
        offset += align_control(header.cmsg_len);
    }
    return {};
}

IoResult<std::size_t> recv_with_fds(int socket, ReceiveControlBuffer& control, std::span<Byte> buffer, ak::Vector<OwnedFd>& fds)
{
    iovec data{buffer.data(), buffer.size()};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control.bytes;
    message.msg_controllen = ReceiveControlBuffer::size;
    ssize_t const count = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    if (count < 0)
        return IoError::system(errno);
    // The kernel has replaced msg_controllen with the length it filled in, which is 0 when no
    // control data came.
    if (message.msg_controllen >= control_header_size)
        WIRE_TRY(adopt_control_fds(control.bytes, message.msg_controllen, fds));
    // Descriptors the kernel dropped would shift every later message's
    // descriptors: what arrived is kept for closing, and the stream is lost.
    if (message.msg_flags & MSG_CTRUNC)
        return truncated_control();
    return static_cast<std::size_t>(count);
}

ak::Vector<OwnedFd> take_received_fds(FdQueue& ring, std::size_t count)
{
    // Checked up front, since front and pop_front on an empty ring are undefined.
    if (count > ring.size())
        ak::panic("assertion failed: count <= ring.len()");
    ak::Vector<OwnedFd> taken;
    taken.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        taken.push_back(std::move(ring.front()));
        // The moved-out owner holds -1, so destroying it closes nothing.
        ring.pop_front();
    }
    return taken;
}

}

namespace wire {

void extend_fd_ring(FdQueue& ring, ak::Vector<OwnedFd> fds)
{
    for (auto& fd : fds)
        ring.push_back(std::move(fd));
}

}
