#pragma once

#include <AK/SecondHalf/Allocator.h>
#include <LibWebRTC/Stack/Configuration.h>
#include <LibWebRTC/Stack/Error.h>
#include <LibWebRTC/Stack/SerialQueue.h>
#include <LibWebRTC/Stack/States.h>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>

namespace webrtc::stack {

class ConnectionCore;

// A data channel of a peer connection. Its properties and buffered amount
// may be read on any thread; its events come through the connection's
// executor, in order with the connection's other events.
class DataChannel : public std::enable_shared_from_this<DataChannel> {
public:
    struct Handlers {
        std::function<void()> on_open;
        std::function<void()> on_close;
        std::function<void(std::string_view)> on_error;
        // The bytes are valid during the call only; text is not checked for
        // UTF-8 here.
        std::function<void(std::span<std::uint8_t const>, bool is_text)> on_message;
        std::function<void()> on_buffered_amount_low;
    };

    DataChannel(std::weak_ptr<ConnectionCore>, std::shared_ptr<SerialQueue>, ak::String label, DataChannelInit, bool remote);

    std::string_view label() const { return m_label; }
    bool ordered() const { return m_init.ordered; }
    std::optional<std::uint16_t> max_packet_life_time() const { return m_init.max_packet_life_time; }
    std::optional<std::uint16_t> max_retransmits() const { return m_init.max_retransmits; }
    std::string_view protocol() const { return m_init.protocol; }
    bool negotiated() const { return m_init.negotiated_id.has_value(); }
    // The SCTP stream id, once the DTLS roles have chosen it.
    std::optional<std::uint16_t> id() const;
    DataChannelState ready_state() const { return m_state.load(); }
    // Bytes accepted by send and not yet handed to SCTP.
    std::uint64_t buffered_amount() const { return m_buffered_amount.load(); }
    void set_buffered_amount_low_threshold(std::uint64_t threshold) { m_low_threshold.store(threshold); }

    // Events that come before the handlers are kept and delivered once they
    // are set, so a channel announced by the peer loses nothing.
    void set_handlers(Handlers);

    // Refused when the channel is not open, or the message is above the
    // peer's max-message-size; the channel stays usable.
    Result<void> send_text(std::string_view);
    Result<void> send_binary(std::span<std::uint8_t const>);
    // Closes by resetting the channel's stream once what is buffered went.
    // `done` hears through the connection's executor once the stack has
    // carried the close out, or why it refused: the channel is already
    // closing or closed, or its peer connection is closed.
    void close(std::function<void(Result<void>)> done = {});

private:
    friend class ConnectionCore;

    Result<void> send(std::span<std::uint8_t const>, bool is_text);
    void emit(std::function<void(Handlers const&)>);

    // Stack-thread state, kept by the connection.
    void set_state(DataChannelState state) { m_state.store(state); }
    void set_id(std::uint16_t id);
    // Bytes left for SCTP: the low event fires when crossing the threshold.
    void release_buffered(std::uint64_t);

    std::weak_ptr<ConnectionCore> m_connection;
    std::shared_ptr<SerialQueue> m_queue;
    ak::String m_label;
    DataChannelInit m_init;
    bool m_remote;
    std::atomic<DataChannelState> m_state{DataChannelState::Connecting};
    std::atomic<std::int32_t> m_id{-1};
    std::atomic<std::uint64_t> m_buffered_amount{0};
    std::atomic<std::uint64_t> m_low_threshold{0};
    // Stack thread only: the peer acknowledged our DATA_CHANNEL_OPEN; until
    // then messages go ordered.
    bool m_ack_received{false};
    bool m_reset_sent{false};
    bool m_was_opened{false};
    // Statistics, stack thread.
    std::uint32_t m_messages_sent{0};
    std::uint32_t m_messages_received{0};
    std::uint64_t m_bytes_sent{0};
    std::uint64_t m_bytes_received{0};

    std::mutex m_handlers_mutex;
    bool m_handlers_set{false};
    Handlers m_handlers;
    ak::Vector<std::function<void(Handlers const&)>> m_held_events;
};

}
