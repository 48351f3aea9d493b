#pragma once

#include <LibIPC/Wire/SocketTransport.h>
#include <LibWebRTC/ServiceMessages.h>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>

// What the service sends the browser: the responses of its synchronous
// requests, or notifications.
using BrowserMessage = std::variant<WebRTC::Request, WebRTC::ClientMessage>;

// The browser's side of the service's socket: requests are encoded with the
// endpoints' own codecs and posted; what the service sends is decoded on a
// thread of its own, so that a test waits for it with a deadline.
class BrowserStandIn {
public:
    explicit BrowserStandIn(std::shared_ptr<wire::SocketTransport> transport)
        : m_transport(std::move(transport))
        , m_reader([this] { read_messages(); })
    {
    }

    ~BrowserStandIn()
    {
        close();
        m_reader.join();
    }

    BrowserStandIn(BrowserStandIn const&) = delete;
    BrowserStandIn& operator=(BrowserStandIn const&) = delete;

    bool post(WebRTC::Request const& request)
    {
        wire::Encoder encoder;
        if (PeerConnectionServiceEndpoint::encode_message(encoder, request).is_error())
            return false;
        return !m_transport->post_message(std::move(encoder.bytes()), {}).is_error();
    }

    // The next message, or nothing when none came in time, the socket closed,
    // or it did not decode.
    std::optional<BrowserMessage> next(std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        std::unique_lock lock(m_mutex);
        m_arrived.wait_for(lock, limit, [&] { return !m_messages.empty() || m_ended; });
        if (m_messages.empty())
            return {};
        auto message = std::move(m_messages.front());
        m_messages.pop_front();
        m_last_encoded_size = m_encoded_sizes.front();
        m_encoded_sizes.pop_front();
        return message;
    }

    // The payload size, as it came over the socket, of the message next()
    // returned last.
    std::size_t last_encoded_size() const
    {
        std::scoped_lock lock(m_mutex);
        return m_last_encoded_size;
    }

    // The browser closes its end of the socket.
    void close() { m_transport->shutdown(); }

private:
    static std::optional<BrowserMessage> decode(wire::MessageRecord& message)
    {
        std::uint32_t magic = 0;
        if (message.bytes.size() >= sizeof(magic))
            std::memcpy(&magic, message.bytes.data(), sizeof(magic));
        if (magic == PeerConnectionServiceEndpoint::magic) {
            auto decoded = WebRTC::decode_request(message.bytes, std::move(message.fds));
            if (decoded.is_error())
                return {};
            return BrowserMessage{decoded.release_value()};
        }
        auto decoded = WebRTC::decode_client_message(message.bytes, std::move(message.fds));
        if (decoded.is_error())
            return {};
        return BrowserMessage{decoded.release_value()};
    }

    void read_messages()
    {
        while (auto message = m_transport->receive()) {
            auto const encoded_size = message->bytes.size();
            auto decoded = decode(*message);
            std::scoped_lock lock(m_mutex);
            if (!decoded.has_value()) {
                m_ended = true;
                break;
            }
            m_messages.push_back(std::move(*decoded));
            m_encoded_sizes.push_back(encoded_size);
            m_arrived.notify_all();
        }
        std::scoped_lock lock(m_mutex);
        m_ended = true;
        m_arrived.notify_all();
    }

    std::shared_ptr<wire::SocketTransport> m_transport;
    mutable std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::deque<BrowserMessage> m_messages;
    std::deque<std::size_t> m_encoded_sizes;
    std::size_t m_last_encoded_size{0};
    bool m_ended{false};
    std::thread m_reader;
};
