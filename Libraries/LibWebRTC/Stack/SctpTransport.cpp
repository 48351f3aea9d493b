/*
 * Runs SCTP associations on usrsctp without its threads, carrying packets through callbacks
 * instead of a network socket. Packets from the peer enter through receive_packet(), and usrsctp's
 * output goes straight to send_packet. Received data and send-space notices are queued while
 * m_usrsctp_depth is above zero and handled once the outermost call has returned. Outgoing
 * messages and stream resets share one queue, which is flushed on connecting, on new entries, when
 * send space appears and on timer ticks. A process-wide list of live transports guards the static
 * callbacks and decides whether the shared timer runs.
 */
#include <LibWebRTC/Stack/SctpTransport.h>
#include <LibWebRTC/Stack/StackLog.h>
#include <LibWebRTC/Stack/StackTimer.h>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace webrtc::stack {

namespace {

    // Leaves room for one message of the largest size plus 1 MiB: 16777216 + 1048576 = 17825792
    // bytes, which still fits an int.
    constexpr int socket_buffer_size = static_cast<int>(SctpTransport::max_send_message_size + 1024 * 1024);
    constexpr std::uint32_t send_space_threshold = 256 * 1024;
    constexpr std::uint16_t max_streams = 65535;
    constexpr std::uint32_t timer_interval_ms = 10;

    // Live transports: usrsctp may still ask to send for an address after
    // its transport is gone.
    ak::Vector<SctpTransport*>& live_transports()
    {
        static ak::Vector<SctpTransport*> s_transports;
        return s_transports;
    }

    // Compares addresses only and never dereferences the pointer, so it can be asked about a
    // transport that has been destroyed.
    bool is_live(SctpTransport* transport)
    {
        return std::ranges::find(live_transports(), transport) != live_transports().end();
    }

    // usrsctp's clock, driven from the stack thread while any association
    // lives.
    struct TimerDriver {
        StackTimer timer;
        std::chrono::steady_clock::time_point last;

        // Must be called after each change to the live list: the first transport starts the timer,
        // the last one to go cancels it, and calls in between change nothing.
        void update()
        {
            if (live_transports().empty()) {
                timer.cancel();
                return;
            }
            if (timer.is_active())
                return;
            // Taken afresh at each start, so the time spent without any transport is not handed to
            // usrsctp as elapsed time on the first tick.
            last = std::chrono::steady_clock::now();
            timer.start(timer_interval_ms, true, [this] {
                auto const now = std::chrono::steady_clock::now();
                // The measured time is passed on, not the nominal interval: a tick that comes 25
                // ms after the last one advances the clock by 25, not 10.
                auto const elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count();
                last = now;
                SctpTransport::drive_timers(static_cast<std::uint32_t>(elapsed));
            });
        }
    };

    TimerDriver& timer_driver()
    {
        static TimerDriver s_driver;
        return s_driver;
    }

    // The size passed on is that of T, so the value must have exactly the type the option expects;
    // an int in place of a struct would still compile.
    template<typename T>
    bool set_option(struct socket* socket, int level, int name, T const& value)
    {
        return usrsctp_setsockopt(socket, level, name, &value, sizeof(value)) == 0;
    }

}

void SctpTransport::initialize_library()
{
    static std::once_flag s_once;
    std::call_once(s_once, [] {
        usrsctp_init_nothreads(0, &SctpTransport::output_entry, nullptr);
        usrsctp_sysctl_set_sctp_ecn_enable(0);
        // Partial reliability is needed for max_retransmits and max_packet_life_time, and
        // reconfiguration for the stream resets in flush_queue_now().
        usrsctp_sysctl_set_sctp_pr_enable(1);
        usrsctp_sysctl_set_sctp_reconfig_enable(1);
        // Heartbeats are ICE's business; SCTP's only add traffic.
        usrsctp_sysctl_set_sctp_heartbeat_interval_default(0);
    });
}

SctpTransport::SctpTransport(Callbacks callbacks)
    : m_callbacks(std::move(callbacks))
{
}

// Builds a bound but unconnected transport; start() begins the handshake. From the first step on
// the unique_ptr owns the transport, so each early return runs the destructor, which closes the
// socket if there is one and undoes both registrations.
Result<std::unique_ptr<SctpTransport>> SctpTransport::create(Callbacks callbacks, std::uint16_t local_port, std::uint16_t remote_port)
{
    initialize_library();
    std::unique_ptr<SctpTransport> transport{new SctpTransport(std::move(callbacks))};
    transport->m_local_port = local_port;
    transport->m_remote_port = remote_port;
    // The transport's own address serves as its SCTP address. usrsctp hands it back to
    // output_entry(), so the object must stay at this address for its whole life.
    usrsctp_register_address(transport.get());
    live_transports().push_back(transport.get());
    timer_driver().update();

    auto* socket = usrsctp_socket(AF_CONN, SOCK_STREAM, IPPROTO_SCTP, &SctpTransport::receive_entry, &SctpTransport::send_space_entry, send_space_threshold, transport.get());
    if (!socket)
        return StackError{"could not create the SCTP socket"};
    // Stored before anything else can fail, since close() finds the socket only through this
    // member.
    transport->m_socket = socket;
    if (usrsctp_set_non_blocking(socket, 1) != 0)
        return StackError{"could not make the SCTP socket non-blocking"};

    // Lingering on with a time of zero makes closing abort the association at once instead of
    // waiting for unsent data.
    linger const no_linger{1, 0};
    sctp_assoc_value const stream_reset{SCTP_ALL_ASSOC, SCTP_ENABLE_RESET_STREAM_REQ};
    sctp_initmsg init{};
    init.sinit_num_ostreams = max_streams;
    init.sinit_max_instreams = max_streams;
    int const on = 1;
    bool ok = set_option(socket, SOL_SOCKET, SO_LINGER, no_linger);
    ok = ok && set_option(socket, IPPROTO_SCTP, SCTP_ENABLE_STREAM_RESET, stream_reset);
    ok = ok && set_option(socket, IPPROTO_SCTP, SCTP_NODELAY, on);
    ok = ok && set_option(socket, IPPROTO_SCTP, SCTP_RECVRCVINFO, on);
    ok = ok && set_option(socket, IPPROTO_SCTP, SCTP_INITMSG, init);
    ok = ok && set_option(socket, SOL_SOCKET, SO_SNDBUF, socket_buffer_size);
    ok = ok && set_option(socket, SOL_SOCKET, SO_RCVBUF, socket_buffer_size);
    // These notifications arrive through receive_entry() like data, marked with MSG_NOTIFICATION.
    for (std::uint16_t const type : {SCTP_ASSOC_CHANGE, SCTP_STREAM_RESET_EVENT, SCTP_SEND_FAILED_EVENT}) {
        sctp_event event{};
        event.se_assoc_id = SCTP_ALL_ASSOC;
        event.se_type = type;
        event.se_on = 1;
        ok = ok && set_option(socket, IPPROTO_SCTP, SCTP_EVENT, event);
    }
    if (!ok)
        return StackError{"could not set up the SCTP socket"};

    sockaddr_conn local{};
    local.sconn_family = AF_CONN;
    local.sconn_port = htons(local_port);
    local.sconn_addr = transport.get();
    if (usrsctp_bind(socket, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0)
        return StackError{"could not bind the SCTP socket"};
    return transport;
}

// The order matters: close() runs while the transport is still registered and live, so packets
// usrsctp sends while closing can still reach send_packet. Only after the removal from the list
// does the timer check whether any transport is left.
SctpTransport::~SctpTransport()
{
    close();
    usrsctp_deregister_address(this);
    std::erase(live_transports(), this);
    timer_driver().update();
}

// Wraps calls into usrsctp that may call back. Calls can nest, and only the outermost one handles
// the queued events, after the depth is back at zero; handlers may therefore call usrsctp again.
template<typename Function>
void SctpTransport::enter_usrsctp(Function&& function)
{
    ++m_usrsctp_depth;
    function();
    --m_usrsctp_depth;
    if (m_usrsctp_depth == 0)
        handle_pending_events();
}

void SctpTransport::start()
{
    sockaddr_conn remote{};
    remote.sconn_family = AF_CONN;
    remote.sconn_port = htons(m_remote_port);
    remote.sconn_addr = this;
    bool failed = false;
    enter_usrsctp([&] {
        // The socket is non-blocking, so EINPROGRESS is the normal outcome; success is reported
        // later by an SCTP_ASSOC_CHANGE notification.
        failed = usrsctp_connect(m_socket, reinterpret_cast<sockaddr*>(&remote), sizeof(remote)) != 0 && errno != EINPROGRESS;
    });
    // Events handled on leaving enter_usrsctp() may already have closed the transport, and this
    // check keeps on_closed from being called a second time.
    if (failed && !m_closed) {
        m_closed = true;
        if (m_callbacks.on_closed)
            m_callbacks.on_closed("the SCTP association could not be started");
    }
}

void SctpTransport::receive_packet(std::span<std::uint8_t const> packet)
{
    if (m_closed)
        return;
    enter_usrsctp([&] { usrsctp_conninput(this, packet.data(), packet.size(), 0); });
}

// Unlike the other callbacks this one is not deferred: send_packet runs while usrsctp is still on
// the stack, and its span covers usrsctp's buffer, so the bytes must be used or copied before it
// returns.
int SctpTransport::output_entry(void* address, void* buffer, std::size_t length, std::uint8_t, std::uint8_t)
{
    auto* transport = static_cast<SctpTransport*>(address);
    if (!is_live(transport) || !transport->m_callbacks.send_packet)
        return 0;
    transport->m_callbacks.send_packet({static_cast<std::uint8_t const*>(buffer), length});
    return 0;
}

// Owns the buffer it is given and must free it on every path. The bytes are copied into an event
// first, since handling may happen long after this returns.
int SctpTransport::receive_entry(struct socket*, union sctp_sockstore, void* data, std::size_t length, struct sctp_rcvinfo info, int flags, void* context)
{
    auto* transport = static_cast<SctpTransport*>(context);
    // usrsctp may still hand over what arrives for a socket that is closed.
    if (!data || !is_live(transport)) {
        std::free(data);
        return 1;
    }
    Incoming incoming;
    auto const* bytes = static_cast<std::uint8_t const*>(data);
    incoming.data.assign(bytes, bytes + length);
    incoming.stream = info.rcv_sid;
    // The payload protocol id passes through usrsctp in network byte order, unlike the stream
    // number; flush_queue_now() does the opposite conversion.
    incoming.ppid = ntohl(info.rcv_ppid);
    incoming.flags = flags;
    std::free(data);
    transport->m_pending_events.push_back({false, std::move(incoming)});
    if (transport->m_usrsctp_depth == 0)
        transport->handle_pending_events();
    return 1;
}

int SctpTransport::send_space_entry(struct socket*, std::uint32_t, void* context)
{
    auto* transport = static_cast<SctpTransport*>(context);
    if (!is_live(transport))
        return 0;
    transport->m_pending_events.push_back({true, {}});
    if (transport->m_usrsctp_depth == 0)
        transport->handle_pending_events();
    return 0;
}

void SctpTransport::drive_timers(std::uint32_t elapsed_ms)
{
    // A copy, because callbacks run below may create or destroy transports and so change the live
    // list during the loop.
    auto const transports = live_transports();
    // One call drives the timers of all associations, so any transport may get callbacks. Raising
    // every depth first makes them queue their events until usrsctp has returned.
    for (auto* transport : transports)
        ++transport->m_usrsctp_depth;
    usrsctp_handle_timers(elapsed_ms);
    for (auto* transport : transports)
        --transport->m_usrsctp_depth;
    for (auto* transport : transports) {
        // A callback of an earlier transport in this loop may have destroyed this one.
        if (!is_live(transport) || transport->m_usrsctp_depth != 0)
            continue;
        transport->handle_pending_events();
        // A stream reset refused while another was under way is retried here.
        if (is_live(transport) && !transport->m_queue.empty())
            transport->flush_queue();
    }
}

void SctpTransport::handle_pending_events()
{
    while (!m_pending_events.empty()) {
        // Taken off the queue before it is handled, because a handler can enter usrsctp and so add
        // events or run this loop again from within.
        auto event = std::move(m_pending_events.front());
        m_pending_events.pop_front();
        if (event.send_space)
            flush_queue();
        else
            handle_received(event.incoming);
    }
}

// Delivers whole messages. One that arrives in a single piece goes straight to on_message;
// otherwise pieces gather in one Partial per stream until MSG_EOR marks the last.
void SctpTransport::handle_received(Incoming& incoming)
{
    if (incoming.flags & MSG_NOTIFICATION) {
        handle_notification(incoming.data);
        return;
    }
    auto partial = std::ranges::find(m_partials, incoming.stream, &Partial::stream);
    bool const complete = incoming.flags & MSG_EOR;
    if (partial == m_partials.end() && complete) {
        if (incoming.data.size() > max_receive_message_size) {
            if (m_callbacks.on_oversized_message)
                m_callbacks.on_oversized_message(incoming.stream);
            return;
        }
        if (m_callbacks.on_message)
            m_callbacks.on_message(incoming.stream, static_cast<Ppid>(incoming.ppid), incoming.data);
        return;
    }
    if (partial == m_partials.end()) {
        m_partials.push_back({incoming.stream, {}, false});
        partial = m_partials.end() - 1;
    }
    // Checked in 64 bits before the copy: a peer may keep a message going.
    if (static_cast<std::uint64_t>(partial->data.size()) + incoming.data.size() > max_receive_message_size) {
        partial->oversized = true;
        partial->data.clear();
    } else if (!partial->oversized) {
        partial->data.insert(partial->data.end(), incoming.data.begin(), incoming.data.end());
    }
    if (!complete)
        return;
    // Moved out and erased before any callback runs, so the next piece on this stream starts a new
    // message and the callback does not depend on m_partials.
    auto finished = std::move(*partial);
    m_partials.erase(partial);
    if (finished.oversized) {
        if (m_callbacks.on_oversized_message)
            m_callbacks.on_oversized_message(finished.stream);
        return;
    }
    if (m_callbacks.on_message)
        m_callbacks.on_message(finished.stream, static_cast<Ppid>(incoming.ppid), finished.data);
}

void SctpTransport::handle_notification(std::span<std::uint8_t const> bytes)
{
    if (bytes.size() < sizeof(sctp_notification::sn_header))
        return;
    decltype(sctp_notification::sn_header) header;
    // Copied out instead of cast, as the byte vector need not be aligned for the struct.
    std::memcpy(&header, bytes.data(), sizeof(header));
    if (header.sn_length > bytes.size())
        return;
    switch (header.sn_type) {
    case SCTP_ASSOC_CHANGE: {
        if (bytes.size() < sizeof(sctp_assoc_change))
            return;
        sctp_assoc_change change;
        std::memcpy(&change, bytes.data(), sizeof(change));
        // A repeated notice while connected does not call on_connected again. Messages queued
        // before the connection was up go out right after the callback.
        if (change.sac_state == SCTP_COMM_UP && !m_connected) {
            m_connected = true;
            if (m_callbacks.on_connected)
                m_callbacks.on_connected();
            flush_queue();
        } else if (change.sac_state == SCTP_COMM_LOST || change.sac_state == SCTP_SHUTDOWN_COMP || change.sac_state == SCTP_CANT_STR_ASSOC) {
            m_connected = false;
            m_closed = true;
            if (m_callbacks.on_closed)
                m_callbacks.on_closed(change.sac_state == SCTP_CANT_STR_ASSOC ? "the SCTP association could not be set up" : "the SCTP association ended");
        }
        return;
    }
    case SCTP_STREAM_RESET_EVENT: {
        if (bytes.size() < sizeof(sctp_stream_reset_event))
            return;
        sctp_stream_reset_event event;
        std::memcpy(&event, bytes.data(), sizeof(event));
        // Only the peer's resets of its own outgoing streams matter here; notices about our
        // resets, and denied or failed ones, are passed over.
        if (!(event.strreset_flags & SCTP_STREAM_RESET_INCOMING_SSN) || (event.strreset_flags & (SCTP_STREAM_RESET_DENIED | SCTP_STREAM_RESET_FAILED)))
            return;
        if (header.sn_length < sizeof(sctp_stream_reset_event))
            return;
        // The stream numbers follow the fixed struct, two bytes each: a length 6 bytes above the
        // struct's size lists 3 streams. The length was checked against the received bytes above,
        // so the reads stay inside them.
        auto const count = (header.sn_length - sizeof(sctp_stream_reset_event)) / sizeof(std::uint16_t);
        for (std::size_t index = 0; index < count; ++index) {
            std::uint16_t stream;
            std::memcpy(&stream, bytes.data() + sizeof(sctp_stream_reset_event) + index * sizeof(std::uint16_t), sizeof(stream));
            // The rest of an unfinished message will not come, and its bytes must not be joined to
            // data sent when the stream number is used again.
            std::erase_if(m_partials, [&](Partial const& partial) { return partial.stream == stream; });
            if (m_callbacks.on_incoming_stream_reset)
                m_callbacks.on_incoming_stream_reset(stream);
        }
        return;
    }
    default:
        return;
    }
}

// Before the association is up the message just waits in the queue. The outcome comes through
// on_sent or on_send_failed, possibly before this returns; close() discards waiting messages
// without either.
void SctpTransport::send(Message message)
{
    m_queue.push_back({std::move(message), false});
    flush_queue();
}

void SctpTransport::reset_stream(std::uint16_t stream)
{
    Message marker;
    marker.stream = stream;
    m_queue.push_back({std::move(marker), true});
    flush_queue();
}

void SctpTransport::flush_queue()
{
    // Nothing is lost by returning here: entries stay queued, and connecting, a send-space event
    // or the next timer tick flushes again.
    if (!m_connected || m_closed || m_usrsctp_depth > 0)
        return;
    // Callbacks handled while a message goes out may ask for another flush;
    // this loop does it, and only this loop takes messages off the queue.
    if (m_flushing) {
        m_flush_requested = true;
        return;
    }
    m_flushing = true;
    flush_queue_now();
    m_flushing = false;
}

void SctpTransport::flush_queue_now()
{
    while (!m_queue.empty()) {
        m_flush_requested = false;
        // This reference stays valid while callbacks append, as adding at the end of a deque does
        // not move its elements. Clearing the queue does end it, which is why m_closed is checked
        // before it is used again.
        auto& outgoing = m_queue.front();
        auto const stream = outgoing.message.stream;
        int result = 0;
        int error = 0;
        enter_usrsctp([&] {
            if (outgoing.reset) {
                // The struct ends in a list without a size of its own, so the storage adds room
                // for the single stream number.
                alignas(sctp_reset_streams) std::uint8_t storage[sizeof(sctp_reset_streams) + sizeof(std::uint16_t)];
                auto* reset = reinterpret_cast<sctp_reset_streams*>(storage);
                reset->srs_assoc_id = SCTP_ALL_ASSOC;
                reset->srs_flags = SCTP_STREAM_RESET_OUTGOING;
                reset->srs_number_streams = 1;
                reset->srs_stream_list[0] = stream;
                result = usrsctp_setsockopt(m_socket, IPPROTO_SCTP, SCTP_RESET_STREAMS, storage, sizeof(storage));
            } else {
                auto const& message = outgoing.message;
                sctp_sendv_spa info{};
                info.sendv_flags = SCTP_SEND_SNDINFO_VALID;
                info.sendv_sndinfo.snd_sid = message.stream;
                info.sendv_sndinfo.snd_ppid = htonl(static_cast<std::uint32_t>(message.ppid));
                info.sendv_sndinfo.snd_flags = message.unordered ? SCTP_UNORDERED : 0;
                if (message.max_retransmits || message.max_packet_life_time) {
                    info.sendv_flags |= SCTP_SEND_PRINFO_VALID;
                    // Only one policy fits in a message, so the retransmit limit wins if both are
                    // set.
                    info.sendv_prinfo.pr_policy = message.max_retransmits ? SCTP_PR_SCTP_RTX : SCTP_PR_SCTP_TTL;
                    info.sendv_prinfo.pr_value = message.max_retransmits ? *message.max_retransmits : *message.max_packet_life_time;
                }
                result = usrsctp_sendv(m_socket, message.data.data(), message.data.size(), nullptr, 0, &info, sizeof(info), SCTP_SENDV_SPA, 0) < 0 ? -1 : 0;
            }
            // Read inside the lambda, since events handled as enter_usrsctp() leaves may overwrite
            // errno.
            error = errno;
        });
        if (m_closed)
            return;
        // EALREADY means another reset is still under way, so this one keeps its place at the
        // front, and the messages behind it wait too.
        bool const blocked = result < 0 && (error == EWOULDBLOCK || error == EAGAIN || (outgoing.reset && error == EALREADY));
        // Space was reported while this attempt was finishing, and that flush request was only
        // noted. Returning now would miss it, so the same entry is tried again.
        if (blocked && m_flush_requested)
            continue;
        if (blocked)
            return;
        // Removed before the callbacks run, so that a send() from inside them only appends behind
        // the remaining entries.
        auto finished = std::move(m_queue.front());
        m_queue.pop_front();
        if (finished.reset)
            continue;
        if (result < 0) {
            if (m_callbacks.on_send_failed)
                m_callbacks.on_send_failed(finished.message, std::strerror(error));
            continue;
        }
        if (m_callbacks.on_sent)
            m_callbacks.on_sent(finished.message);
    }
}

// Can be called repeatedly, and the destructor does so. It does not call on_closed itself: the
// raised depth makes callbacks queue their events, which are then thrown away.
void SctpTransport::close()
{
    if (!m_socket)
        return;
    m_closed = true;
    m_connected = false;
    m_queue.clear();
    auto* socket = m_socket;
    // Cleared before usrsctp is called, so a nested close() returns at once instead of closing the
    // socket twice.
    m_socket = nullptr;
    ++m_usrsctp_depth;
    usrsctp_shutdown(socket, SHUT_RDWR);
    usrsctp_close(socket);
    --m_usrsctp_depth;
    m_pending_events.clear();
}

}
