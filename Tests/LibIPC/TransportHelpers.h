#pragma once

#include "OpenDescriptors.h"
#include <AK/Try.h>
#include <LibCore/System.h>
#include <LibIPC/TransportSocket.h>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::string_literals;

namespace TransportTest {

// Generous, for a loaded machine; only a broken transport ever waits this long.
constexpr auto deadline = std::chrono::seconds(20);

// A transport and the bare other end of its socket pair, blocking.
struct TransportPair {
    TransportPair()
    {
        int fds[2];
        MUST(Core::System::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds));
        auto socket = MUST(Core::LocalSocket::adopt_fd(fds[0]));
        MUST(socket->set_blocking(false));
        transport_fd = fds[0];
        transport = IPC::TransportSocket::make(move(socket));
        peer = fds[1];
    }
    ~TransportPair()
    {
        transport = nullptr;
        close_peer();
    }
    void close_peer()
    {
        if (peer >= 0)
            ::close(std::exchange(peer, -1));
    }

    // Waits until the IO thread has read everything sent so far and handed
    // it over: the socket holds nothing unread and the thread is back in
    // its poll, which it reaches only after the hand-over.
    bool wait_until_read() const;

    OwnPtr<IPC::TransportSocket> transport;
    int transport_fd{-1};
    int peer{-1};
};

// Hands the transport a message of these bytes and descriptors.
inline void transfer(IPC::TransportSocket& transport, std::vector<u8> const& bytes, Vector<IPC::Attachment> attachments = {})
{
    IPC::MessageData data;
    MUST(data.try_append(bytes.data(), bytes.size()));
    MUST(transport.transfer_message(move(data), attachments));
}

inline std::vector<u8> frame_header(u8 type, u32 payload_size, u32 fd_count)
{
    std::vector<u8> bytes(IPC::TransportMessageHeader::size);
    IPC::TransportMessageHeader{type, payload_size, fd_count}.write_to(bytes.data());
    return bytes;
}

inline std::vector<u8> inline_frame(std::vector<u8> const& payload, u32 fd_count = 0)
{
    auto bytes = frame_header(0, static_cast<u32>(payload.size()), fd_count);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

inline std::vector<u8> pattern(size_t size, u8 seed = 0)
{
    std::vector<u8> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<u8>(i * 7 + seed);
    return bytes;
}

// One sendmsg with every descriptor in one control message (the kernel takes
// up to 253); returns the errno or 0.
inline int send_raw(int fd, std::vector<u8> const& bytes, std::vector<int> const& fds = {})
{
    iovec data{const_cast<u8*>(bytes.data()), bytes.size()};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    std::vector<u8> control(CMSG_SPACE(fds.size() * sizeof(int)));
    if (!fds.empty()) {
        message.msg_control = control.data();
        message.msg_controllen = control.size();
        auto* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(fds.size() * sizeof(int));
        std::memcpy(CMSG_DATA(header), fds.data(), fds.size() * sizeof(int));
    }
    size_t sent = 0;
    while (sent < bytes.size()) {
        data.iov_base = const_cast<u8*>(bytes.data()) + sent;
        data.iov_len = bytes.size() - sent;
        ssize_t count = ::sendmsg(fd, &message, MSG_NOSIGNAL);
        if (count < 0)
            return errno;
        sent += static_cast<size_t>(count);
        message.msg_control = nullptr;
        message.msg_controllen = 0;
    }
    return 0;
}

// Reads exactly size bytes from a blocking socket, collecting the
// descriptors that come along in arrival order. False on end of stream or
// when nothing arrives before the deadline.
inline bool read_exactly(int fd, u8* buffer, size_t size, std::vector<int>& fds)
{
    size_t filled = 0;
    while (filled < size) {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, std::chrono::milliseconds(deadline).count()) <= 0)
            return false;
        alignas(cmsghdr) u8 control[CMSG_SPACE(253 * sizeof(int))];
        iovec data{buffer + filled, size - filled};
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof(control);
        ssize_t count = ::recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
        if (count <= 0)
            return false;
        for (auto* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
            size_t const received = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (size_t i = 0; i < received; ++i) {
                int received_fd;
                std::memcpy(&received_fd, CMSG_DATA(header) + i * sizeof(int), sizeof(int));
                fds.push_back(received_fd);
            }
        }
        filled += static_cast<size_t>(count);
    }
    return true;
}

// One frame as the bare peer end reads it off the socket.
struct Frame {
    IPC::TransportMessageHeader header;
    std::vector<u8> payload;
    std::vector<int> fds;
};

// The next frame (an inline payload is read with its header), or nothing at
// the end of the stream or the deadline.
inline std::optional<Frame> read_frame(int fd)
{
    u8 header_bytes[IPC::TransportMessageHeader::size];
    Frame frame;
    if (!read_exactly(fd, header_bytes, sizeof(header_bytes), frame.fds))
        return std::nullopt;
    frame.header = IPC::TransportMessageHeader::read_from(header_bytes);
    if (frame.header.type == 0) {
        frame.payload.resize(frame.header.payload_size);
        if (!read_exactly(fd, frame.payload.data(), frame.payload.size(), frame.fds))
            return std::nullopt;
    }
    return frame;
}

// True when the other end closed without sending anything more.
inline bool sees_end_of_stream(int fd)
{
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, std::chrono::milliseconds(deadline).count()) <= 0)
        return false;
    u8 byte;
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}

// A memfd whose content tells which one it is.
inline int numbered_file(u32 number)
{
    int fd = ::memfd_create("numbered", MFD_CLOEXEC);
    if (fd < 0 || ::pwrite(fd, &number, sizeof(number), 0) != sizeof(number))
        std::abort();
    return fd;
}

inline u32 number_of_file(int fd)
{
    u32 number = ~0u;
    if (::pread(fd, &number, sizeof(number), 0) != sizeof(number))
        return ~0u;
    return number;
}

inline std::vector<u8> file_content(int fd)
{
    struct stat status { };
    ::fstat(fd, &status);
    std::vector<u8> bytes(static_cast<size_t>(status.st_size));
    if (::pread(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
        bytes.clear();
    return bytes;
}

// A received message copied out, its descriptors still owned.
struct Received {
    std::vector<u8> bytes;
    std::vector<IPC::Attachment> fds;
};

inline Received copy_of(IPC::TransportSocket::Message&& message)
{
    Received received;
    if (message.bytes)
        received.bytes.assign(message.bytes->bytes().begin(), message.bytes->bytes().end());
    while (!message.attachments.is_empty())
        received.fds.push_back(message.attachments.dequeue());
    return received;
}

// Drains without an event loop until the peer has gone or count messages
// have arrived; returns whether the peer has gone.
inline bool drain_until(IPC::TransportSocket& transport, std::vector<Received>& messages, size_t count = SIZE_MAX)
{
    auto const give_up = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < give_up) {
        bool const closed = transport.drain_received_messages([&](auto&& message) { messages.push_back(copy_of(move(message))); });
        if (closed)
            return true;
        if (messages.size() >= count)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

inline std::string read_text_file(std::string const& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The kernel ids of this process's threads with the given name.
inline std::vector<pid_t> threads_named(std::string const& name)
{
    std::vector<pid_t> ids;
    DIR* directory = ::opendir("/proc/self/task");
    while (auto* entry = ::readdir(directory)) {
        if (entry->d_name[0] == '.')
            continue;
        if (read_text_file("/proc/self/task/"s + entry->d_name + "/comm") == name + "\n")
            ids.push_back(std::stoi(entry->d_name));
    }
    ::closedir(directory);
    return ids;
}

enum class PollTimeout {
    Any,
    None,
};

// Whether the thread is blocked in poll or ppoll (without a timeout, when
// asked).
inline bool blocked_in_poll(pid_t thread, PollTimeout wanted)
{
    std::istringstream fields(read_text_file("/proc/self/task/" + std::to_string(thread) + "/syscall"));
    long number = -1;
    std::string arguments[3];
    fields >> number >> arguments[0] >> arguments[1] >> arguments[2];
    unsigned long long const timeout = std::stoull(arguments[2].empty() ? "1" : arguments[2], nullptr, 16);
    if (number == 7) // poll: the timeout in milliseconds, -1 for none
        return wanted == PollTimeout::Any || static_cast<u32>(timeout) == 0xffffffffu;
    if (number == 271) // ppoll: a null timeout
        return wanted == PollTimeout::Any || timeout == 0;
    return false;
}

inline long voluntary_context_switches(pid_t thread)
{
    std::istringstream status(read_text_file("/proc/self/task/" + std::to_string(thread) + "/status"));
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
            return std::stol(line.substr(line.find(':') + 1));
    }
    return -1;
}

template<typename Condition>
bool wait_for(Condition condition)
{
    auto const give_up = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < give_up) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

inline bool TransportPair::wait_until_read() const
{
    return wait_for([this] {
        int unread = -1;
        if (::ioctl(transport_fd, FIONREAD, &unread) < 0 || unread != 0)
            return false;
        for (pid_t thread : threads_named("IPC IO")) {
            if (!blocked_in_poll(thread, PollTimeout::Any))
                return false;
        }
        return true;
    });
}

}
