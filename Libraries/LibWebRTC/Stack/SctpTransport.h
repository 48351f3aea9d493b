#pragma once

#include <AK/SecondHalf/Allocator.h>
#include <LibWebRTC/Stack/Dcep.h>
#include <LibWebRTC/Stack/Error.h>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <usrsctp.h>

namespace webrtc::stack {

// An SCTP association over DTLS through usrsctp's AF_CONN sockets, on the
// stack thread. usrsctp runs without threads of its own: its timers are
// driven from the stack thread, and its callbacks are only noted while
// usrsctp runs and handled once it has returned, so that nothing re-enters
// it.
class SctpTransport {
public:
    // Our a=max-message-size, and the largest message we send to a peer that
    // sets no limit.
    static constexpr std::uint64_t max_receive_message_size = 262144;
    static constexpr std::uint64_t max_send_message_size = 16 * 1024 * 1024;

    struct Message {
        std::uint16_t stream{0};
        Ppid ppid{Ppid::Binary};
        bool unordered{false};
        std::optional<std::uint16_t> max_retransmits;
        std::optional<std::uint16_t> max_packet_life_time;
        ak::Vector<std::uint8_t> data;
    };

    struct Callbacks {
        std::function<void(std::span<std::uint8_t const>)> send_packet;
        std::function<void()> on_connected;
        std::function<void(std::string_view reason)> on_closed;
        std::function<void(std::uint16_t stream, Ppid, std::span<std::uint8_t const>)> on_message;
        // A message of this many bytes left our queue for usrsctp's.
        std::function<void(Message const&)> on_sent;
        // A message could not be sent; it is dropped.
        std::function<void(Message const&, std::string_view reason)> on_send_failed;
        std::function<void(std::uint16_t stream)> on_incoming_stream_reset;
        // A message above our max-message-size arrived and was dropped.
        std::function<void(std::uint16_t stream)> on_oversized_message;
    };

    // Once per process, with the first association: usrsctp starts a thread
    // of its own, which would keep the sandbox from restricting files.
    static void initialize_library();

    static Result<std::unique_ptr<SctpTransport>> create(Callbacks, std::uint16_t local_port, std::uint16_t remote_port);
    ~SctpTransport();

    SctpTransport(SctpTransport const&) = delete;
    SctpTransport& operator=(SctpTransport const&) = delete;

    void start();
    void receive_packet(std::span<std::uint8_t const>);
    // Queued behind the messages sent before; on_sent tells when it left.
    void send(Message);
    // Resets the outgoing stream once the messages queued before have left.
    void reset_stream(std::uint16_t stream);
    void close();

    bool is_connected() const { return m_connected; }

    // usrsctp's clock, for all associations at once.
    static void drive_timers(std::uint32_t elapsed_ms);

    static int output_entry(void* address, void* buffer, std::size_t length, std::uint8_t, std::uint8_t);
    static int receive_entry(struct socket*, union sctp_sockstore, void* data, std::size_t length, struct sctp_rcvinfo, int flags, void* transport);
    static int send_space_entry(struct socket*, std::uint32_t, void* transport);

private:
    explicit SctpTransport(Callbacks);

    // What usrsctp's callbacks hand over, kept until usrsctp has returned.
    struct Incoming {
        ak::Vector<std::uint8_t> data;
        std::uint16_t stream{0};
        std::uint32_t ppid{0};
        int flags{0};
    };
    struct PendingEvent {
        bool send_space{false};
        Incoming incoming;
    };

    template<typename Function>
    void enter_usrsctp(Function&&);
    void handle_pending_events();
    void handle_received(Incoming&);
    void handle_notification(std::span<std::uint8_t const>);
    void flush_queue();
    void flush_queue_now();

    Callbacks m_callbacks;
    struct socket* m_socket{nullptr};
    std::uint16_t m_local_port;
    std::uint16_t m_remote_port;
    bool m_connected{false};
    bool m_closed{false};
    int m_usrsctp_depth{0};
    bool m_flushing{false};
    bool m_flush_requested{false};
    std::deque<PendingEvent> m_pending_events;
    // Outgoing messages and stream resets (a message without data and with
    // reset set), in order.
    struct Outgoing {
        Message message;
        bool reset{false};
    };
    std::deque<Outgoing> m_queue;
    struct Partial {
        std::uint16_t stream;
        ak::Vector<std::uint8_t> data;
        bool oversized{false};
    };
    ak::Vector<Partial> m_partials;
};

}
