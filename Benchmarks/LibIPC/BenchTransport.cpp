#include <LibCore/EventLoop.h>
#include <LibCore/System.h>
#include <LibIPC/TransportSocket.h>
#include <LibIPC/Wire/SocketTransport.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <future>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Our transports against the plain form of the same job: a socket pair with
// a blocking write and read on each side. Both sides of every case cross
// threads the same way, so the difference is the transport's own work:
// framing, queueing, its IO thread (or reader and writer threads) and the
// wake-up of the receiver.

namespace {

NonnullOwnPtr<IPC::TransportSocket> transport_for(int fd)
{
    auto socket = MUST(Core::LocalSocket::adopt_fd(fd));
    MUST(socket->set_blocking(false));
    return IPC::TransportSocket::make(move(socket));
}

void send(IPC::TransportSocket& transport, std::vector<u8> const& bytes)
{
    IPC::MessageData data;
    MUST(data.try_append(bytes.data(), bytes.size()));
    Vector<IPC::Attachment> none;
    MUST(transport.transfer_message(move(data), none));
}

// The far end of a transport pair, served by an event loop on its own
// thread. It echoes each message, or counts them when told to.
class FarEnd {
public:
    enum class Mode {
        Echo,
        Count,
    };

    FarEnd(int fd, Mode mode)
    {
        std::promise<Core::EventLoop*> started;
        auto loop = started.get_future();
        m_thread = std::thread([this, fd, mode, &started] {
            Core::EventLoop event_loop;
            auto transport = transport_for(fd);
            transport->set_up_read_hook([&] {
                transport->drain_received_messages([&](IPC::TransportSocket::Message&& message) {
                    if (mode == Mode::Count) {
                        m_received.fetch_add(1, std::memory_order_release);
                        return;
                    }
                    IPC::MessageData reply;
                    MUST(reply.try_append(message.bytes->bytes().data(), message.bytes->bytes().size()));
                    Vector<IPC::Attachment> none;
                    MUST(transport->transfer_message(move(reply), none));
                });
            });
            started.set_value(&event_loop);
            event_loop.exec();
        });
        m_loop = loop.get();
    }
    ~FarEnd()
    {
        m_loop->quit(0);
        m_thread.join();
    }

    u64 received() const { return m_received.load(std::memory_order_acquire); }

private:
    std::thread m_thread;
    Core::EventLoop* m_loop{nullptr};
    std::atomic<u64> m_received{0};
};

int socket_pair(int fds[2])
{
    MUST(Core::System::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds));
    int const size = 131072;
    for (int i = 0; i < 2; ++i) {
        ::setsockopt(fds[i], SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
        ::setsockopt(fds[i], SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
    }
    return fds[0];
}

// A small synchronous request: send, then wait on the owner's loop until the
// reply has been handed over.
void BM_TransportRoundTrip(benchmark::State& state)
{
    int fds[2];
    socket_pair(fds);
    FarEnd far_end(fds[1], FarEnd::Mode::Echo);
    Core::EventLoop loop;
    auto transport = transport_for(fds[0]);
    bool replied = false;
    transport->set_up_read_hook([&] {
        transport->drain_received_messages([&](auto&&) { replied = true; });
    });
    std::vector<u8> const request(16, 1);
    for (auto _ : state) {
        replied = false;
        send(*transport, request);
        while (!replied)
            loop.pump();
    }
}
BENCHMARK(BM_TransportRoundTrip)->UseRealTime();

void read_all(int fd, u8* buffer, size_t size)
{
    for (size_t filled = 0; filled < size;) {
        ssize_t count = ::read(fd, buffer + filled, size - filled);
        if (count <= 0)
            std::abort();
        filled += static_cast<size_t>(count);
    }
}

void write_all(int fd, u8 const* buffer, size_t size)
{
    for (size_t written = 0; written < size;) {
        ssize_t count = ::write(fd, buffer + written, size - written);
        if (count <= 0)
            std::abort();
        written += static_cast<size_t>(count);
    }
}

void BM_RawSocketPairRoundTrip(benchmark::State& state)
{
    int fds[2];
    socket_pair(fds);
    std::thread echo([fd = fds[1]] {
        u8 buffer[16];
        while (::read(fd, buffer, 1) == 1) {
            read_all(fd, buffer + 1, sizeof(buffer) - 1);
            write_all(fd, buffer, sizeof(buffer));
        }
    });
    u8 buffer[16] = {1};
    for (auto _ : state) {
        write_all(fds[0], buffer, sizeof(buffer));
        read_all(fds[0], buffer, sizeof(buffer));
    }
    ::close(fds[0]);
    echo.join();
    ::close(fds[1]);
}
BENCHMARK(BM_RawSocketPairRoundTrip)->UseRealTime();

// Messages per iteration: enough that the far end's wake-ups are shared.
constexpr u64 batch = 64;

void BM_TransportThroughput(benchmark::State& state)
{
    int fds[2];
    socket_pair(fds);
    FarEnd far_end(fds[1], FarEnd::Mode::Count);
    auto transport = transport_for(fds[0]);
    std::vector<u8> const message(static_cast<size_t>(state.range(0)), 7);
    u64 sent = 0;
    for (auto _ : state) {
        for (u64 i = 0; i < batch; ++i)
            send(*transport, message);
        sent += batch;
        while (far_end.received() < sent)
            std::this_thread::yield();
    }
    state.SetBytesProcessed(static_cast<int64_t>(sent * message.size()));
    state.SetItemsProcessed(static_cast<int64_t>(sent));
}
BENCHMARK(BM_TransportThroughput)->Arg(16)->Arg(64)->Arg(1024)->Arg(65536)->Arg(1048576)->UseRealTime();

// The second half's socket transport on both ends: the sender only queues,
// its writer thread frames and writes, and a thread on the far end takes
// every message from the receiving queue.
void BM_SocketTransportThroughput(benchmark::State& state)
{
    int fds[2];
    socket_pair(fds);
    auto near = wire::SocketTransport::create(wire::OwnedFd{fds[0]}).release_value();
    auto far = wire::SocketTransport::create(wire::OwnedFd{fds[1]}).release_value();
    std::atomic<u64> received{0};
    std::thread receiver([&] {
        while (far->receive().has_value())
            received.fetch_add(1, std::memory_order_release);
    });
    size_t const size = static_cast<size_t>(state.range(0));
    u64 sent = 0;
    for (auto _ : state) {
        for (u64 i = 0; i < batch; ++i) {
            // Posting takes the payload, as a sender's encoder hands it over.
            if (near->post_message(ak::Vector<wire::Byte>(size, 7), {}).is_error())
                std::abort();
        }
        sent += batch;
        while (received.load(std::memory_order_acquire) < sent)
            std::this_thread::yield();
    }
    near->shutdown();
    receiver.join();
    state.SetBytesProcessed(static_cast<int64_t>(sent * size));
    state.SetItemsProcessed(static_cast<int64_t>(sent));
}
BENCHMARK(BM_SocketTransportThroughput)->Arg(64)->Arg(65536)->Arg(1048576)->UseRealTime();

void BM_RawSocketPairThroughput(benchmark::State& state)
{
    int fds[2];
    socket_pair(fds);
    size_t const size = static_cast<size_t>(state.range(0));
    std::atomic<u64> received{0};
    std::thread reader([&, fd = fds[1]] {
        std::vector<u8> buffer(size);
        while (::read(fd, buffer.data(), 1) == 1) {
            read_all(fd, buffer.data() + 1, size - 1);
            received.fetch_add(1, std::memory_order_release);
        }
    });
    std::vector<u8> const message(size, 7);
    u64 sent = 0;
    for (auto _ : state) {
        for (u64 i = 0; i < batch; ++i)
            write_all(fds[0], message.data(), message.size());
        sent += batch;
        while (received.load(std::memory_order_acquire) < sent)
            std::this_thread::yield();
    }
    ::close(fds[0]);
    reader.join();
    ::close(fds[1]);
    state.SetBytesProcessed(static_cast<int64_t>(sent * size));
    state.SetItemsProcessed(static_cast<int64_t>(sent));
}
BENCHMARK(BM_RawSocketPairThroughput)->Arg(16)->Arg(64)->Arg(1024)->Arg(65536)->Arg(1048576)->UseRealTime();

}
