#pragma once

#include "ServiceProcess.h"
#include <AK/NonnullOwnPtr.h>
#include <AK/OwnPtr.h>
#include <LibCore/AnonymousBuffer.h>
#include <LibCore/EventLoop.h>
#include <LibCore/LocalSocket.h>
#include <LibCore/Timer.h>
#include <LibIPC/Message.h>
#include <LibIPC/TransportSocket.h>
#include <LibMediaCodecs/OrvendelControlEndpoint.h>
#include <LibMediaCodecs/OrvendelEndpoint.h>
#include <LibMediaCodecs/VideoDecoderClientEndpoint.h>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace OrvendelTest {

inline constexpr std::chrono::seconds deadline{60};

// The test thread's event loop, with a timer that wakes it now and then so
// that waits can give up.
inline Core::EventLoop& test_event_loop()
{
    static Core::EventLoop* loop = [] {
        auto* created = make<Core::EventLoop>().leak_ptr();
        static auto waker = Core::Timer::create(Duration::from_milliseconds(20), [] {});
        waker->start();
        return created;
    }();
    return *loop;
}

// The far end of one of the service's connections: the test sends encoded
// messages and collects what the service sends, decoded with the given
// endpoint.
class Peer {
public:
    using Decode = ErrorOr<NonnullOwnPtr<IPC::Message>> (*)(ReadonlyBytes, Queue<IPC::Attachment>&);

    Peer(NonnullOwnPtr<IPC::TransportSocket> transport, Decode decode)
        : m_transport(move(transport))
        , m_decode(decode)
    {
        test_event_loop();
        m_transport->set_up_read_hook([this] { drain(); });
    }

    void send(IPC::Message& message)
    {
        auto buffer = MUST(message.encode());
        MUST(m_transport->transfer_message(buffer));
    }

    // Any bytes, as one message.
    void send_raw(std::vector<u8> const& bytes, std::vector<int> fds = {})
    {
        IPC::MessageBuffer buffer;
        MUST(buffer.append_data(bytes.data(), bytes.size()));
        for (int fd : fds)
            MUST(buffer.append_attachment(IPC::Attachment::from_fd(fd)));
        MUST(m_transport->transfer_message(buffer));
    }

    // Runs the loop until the condition holds; false at the deadline or
    // when the service closed the connection first.
    bool wait_until(std::function<bool()> const& condition)
    {
        auto const give_up = std::chrono::steady_clock::now() + deadline;
        while (!condition()) {
            if (m_closed || std::chrono::steady_clock::now() > give_up)
                return false;
            test_event_loop().pump();
        }
        return true;
    }

    bool wait_until_closed()
    {
        auto const give_up = std::chrono::steady_clock::now() + deadline;
        while (!m_closed && std::chrono::steady_clock::now() < give_up)
            test_event_loop().pump();
        return m_closed;
    }

    // Handles whatever arrives meanwhile; for checks that nothing more comes.
    void pump_for(std::chrono::milliseconds duration)
    {
        auto const end = std::chrono::steady_clock::now() + duration;
        while (std::chrono::steady_clock::now() < end)
            test_event_loop().pump();
    }

    void close() { m_transport->close(); }

    std::vector<NonnullOwnPtr<IPC::Message>>& received() { return m_received; }
    bool is_closed() const { return m_closed; }

private:
    void drain()
    {
        m_closed |= m_transport->drain_received_messages([this](IPC::TransportSocket::Message&& message) {
            auto bytes = message.bytes ? message.bytes->bytes() : ReadonlyBytes{};
            auto decoded = m_decode(bytes, message.attachments);
            EXPECT_FALSE(decoded.is_error()) << "undecodable message from the service";
            if (!decoded.is_error())
                m_received.push_back(decoded.release_value());
        });
    }

    NonnullOwnPtr<IPC::TransportSocket> m_transport;
    Decode m_decode;
    std::vector<NonnullOwnPtr<IPC::Message>> m_received;
    bool m_closed{false};
};

// The browser's side of the control connection.
class ControlPeer : public Peer {
public:
    explicit ControlPeer(ServiceProcess& service)
        : Peer(service.take_control_transport(), OrvendelControlEndpoint::decode_message)
    {
    }

    void request_new_client()
    {
        Messages::OrvendelControl::ConnectNewClient request;
        send(request);
    }

    // The client's end of the new connection's socket, or nothing.
    OwnPtr<IPC::TransportSocket> connect_new_client()
    {
        request_new_client();
        size_t const answered = received().size() + 1;
        if (!wait_until([&] { return received().size() >= answered; }))
            return {};
        auto& response = static_cast<Messages::OrvendelControl::ConnectNewClientResponse&>(*received().back());
        if (!response.handle().has_value())
            return {};
        auto socket = MUST(Core::LocalSocket::adopt_fd(response.handle()->socket().take_fd()));
        MUST(socket->set_blocking(false));
        return IPC::TransportSocket::make(move(socket));
    }
};

// The decoding client's side of its connection.
class ClientPeer : public Peer {
public:
    explicit ClientPeer(NonnullOwnPtr<IPC::TransportSocket> transport)
        : Peer(move(transport), decode_message)
    {
    }

    // Notifications, and the responses to synchronous requests, which belong
    // to the service's own endpoint.
    static ErrorOr<NonnullOwnPtr<IPC::Message>> decode_message(ReadonlyBytes bytes, Queue<IPC::Attachment>& attachments)
    {
        auto notification = VideoDecoderClientEndpoint::decode_message(bytes, attachments);
        if (!notification.is_error())
            return notification;
        return OrvendelEndpoint::decode_message(bytes, attachments);
    }

    template<typename MessageType, typename... Fields>
    void post(Fields&&... fields)
    {
        MessageType message{forward<Fields>(fields)...};
        send(message);
    }

    // The service's messages of one kind, in arrival order.
    template<typename MessageType>
    std::vector<MessageType*> all()
    {
        std::vector<MessageType*> found;
        for (auto& message : received()) {
            if (message->message_id() == MessageType::id)
                found.push_back(static_cast<MessageType*>(message.ptr()));
        }
        return found;
    }

    template<typename MessageType>
    size_t count()
    {
        return all<MessageType>().size();
    }

    template<typename MessageType>
    bool wait_for_count(size_t wanted)
    {
        return wait_until([&] { return count<MessageType>() >= wanted; });
    }
};

}

namespace OrvendelTest {

// A running service with its control connection and its one client.
struct ConnectedService {
    explicit ConnectedService(std::vector<std::string> const& options)
        : service(options)
        , control(service)
    {
        auto transport = control.connect_new_client();
        EXPECT_TRUE(transport) << service.standard_error();
        if (transport)
            client = make<ClientPeer>(transport.release_nonnull());
    }

    ServiceProcess service;
    ControlPeer control;
    OwnPtr<ClientPeer> client;
};

}
