#pragma once

#include <LibIPC/Wire/IoError.h>
#include <LibIPC/Wire/MessageQueue.h>
#include <LibIPC/Wire/OwnedFd.h>
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace wire {

struct SocketTransportState;

// Carries IPC messages over one connected Unix-domain stream socket, in the
// frames that IPC::TransportSocket reads and writes, on two threads of its
// own: "IPC reader (socket)" turns frames into received messages, and
// "IPC writer (socket)" writes posted ones. Posting only queues, so it is
// cheap from any thread; receiving blocks on the queue of decoded messages.
//
// Shared by every holder through a shared_ptr; when the last one lets go the
// transport shuts down, joining both threads, and closes the socket.
class SocketTransport {
    struct Token {
        explicit Token() = default;
    };

public:
    // Takes the socket, which is put into blocking mode; its buffer sizes
    // stay as they are. Anything but a connected stream socket is refused
    // as invalid data.
    static IoResult<std::shared_ptr<SocketTransport>> create(OwnedFd socket);

    struct Pair {
        std::shared_ptr<SocketTransport> transport;
        OwnedFd peer;
    };
    // A transport on one end of a new socket pair, and the other end.
    static IoResult<Pair> create_pair();

    SocketTransport(Token, OwnedFd socket);
    ~SocketTransport();
    SocketTransport(SocketTransport const&) = delete;
    SocketTransport& operator=(SocketTransport const&) = delete;

    // Queues the message for the writer thread and never blocks on the
    // socket. The descriptors are the transport's from now on, also when it
    // refuses: a payload of 2^32 bytes or more, or more than 16000
    // descriptors, is invalid data, and a closed transport answers ENOTCONN.
    IoResult<void> post_message(ak::Vector<Byte> payload, ak::Vector<OwnedFd> fds);

    // Posted messages not yet written, counting those being written.
    std::size_t pending_message_count() const;

    // The oldest received message; blocks until one arrives. Nothing once the
    // transport has stopped reading and every received message was taken.
    std::optional<MessageRecord> receive();

    // Stops both threads and drops what waits to be written. Any thread
    // except the transport's own may call it, more than once.
    void shutdown();
    // Waits until everything posted has been written, or the transport has
    // closed, then shuts down.
    void shutdown_after_drain();

    // False after shutdown and once the reader has stopped.
    bool is_open() const;

private:
    std::shared_ptr<SocketTransportState> m_state;
    OwnedFd m_socket;
    std::mutex m_threads_mutex;
    std::thread m_reader;
    std::thread m_writer;
    std::atomic<bool> m_open{true};
};

}
