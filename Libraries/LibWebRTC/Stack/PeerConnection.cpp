/*
 * Forwards a connection's public calls to a ConnectionCore it shares with the tasks it posts.
 * Offers, answers, descriptions, candidates, channel registration, statistics and closing are
 * posted to the stack thread, and their completions come back through the core's SerialQueue.
 * State getters and the transceiver and track calls go straight to the core on the caller's thread
 * and return their value at once. Posted tasks hold the core by shared_ptr, so work already posted
 * can finish after the PeerConnection itself is gone.
 */
#include <LibWebRTC/Stack/ConnectionCore.h>
#include <LibWebRTC/Stack/PeerConnection.h>
#include <LibWebRTC/Stack/StackThread.h>
#include <LibWebRTC/Stack/TextParsing.h>
#include <chrono>

namespace webrtc::stack {

namespace {

    // Stops at the first server whose host is not an IPv4 address, so a host name is refused here
    // and not resolved. An empty server list passes.
    Result<void> check_configuration(Configuration const& configuration)
    {
        for (auto const& server : configuration.ice_servers) {
            if (!is_ipv4_address(server.host))
                return StackError{"an ICE server's host is not an IPv4 address"};
        }
        return {};
    }

    Result<void> check_channel_init(std::string_view label, DataChannelInit const& init)
    {
        // The data channel open message stores the length of the label and of the protocol in 16
        // bits each, so 65535 bytes is the most either can announce.
        constexpr std::size_t max_text_length = 65535;
        if (label.size() > max_text_length || init.protocol.size() > max_text_length)
            return StackError{"the data channel's label or protocol is longer than 65535 bytes"};
        if (init.max_packet_life_time && init.max_retransmits)
            return StackError{"a data channel takes maxPacketLifeTime or maxRetransmits, not both"};
        // SCTP counts streams in 16 bits, which allows at most 65535 of them, numbered 0 to 65534.
        // A channel without a negotiated id skips this check.
        if (init.negotiated_id && *init.negotiated_id > 65534)
            return StackError{"a negotiated data channel id is at most 65534"};
        return {};
    }

}

PeerConnection::PeerConnection(std::shared_ptr<ConnectionCore> core)
    : m_core(std::move(core))
{
}

Result<std::shared_ptr<PeerConnection>> PeerConnection::create(Configuration configuration, StackExecutor executor)
{
    // Checked before anything else, so a bad configuration fails without touching the stack thread
    // or generating a certificate.
    WIRE_TRY(check_configuration(configuration));
    auto& thread = StackThread::the();
    auto certificate = WIRE_TRY(Certificate::generate());
    auto queue = std::make_shared<SerialQueue>(std::move(executor));
    auto core = std::make_shared<ConnectionCore>(std::move(configuration), std::move(certificate), std::move(queue));
    auto const now = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    ak::String stats_id{"PeerConnection-"};
    append_decimal(stats_id, now);
    // Set before the core is posted or handed out, so no other thread can look at the id while it
    // is being written.
    core->set_stats_id(std::move(stats_id));
    // Start is posted before the caller gets the connection, so it is queued ahead of whatever
    // that caller posts through it.
    thread.post([core] { core->start(); });
    // The constructor is private, which std::make_shared cannot reach, hence the plain new.
    return std::shared_ptr<PeerConnection>(new PeerConnection(std::move(core)));
}

PeerConnection::~PeerConnection()
{
    // The task takes over this object's reference, so the core outlives the destructor until close
    // has run on the stack thread. The destructor itself does not wait for that.
    StackThread::the().post([core = std::move(m_core)] { core->close(); });
}

void PeerConnection::set_handlers(PeerConnectionHandlers handlers)
{
    m_core->set_handlers(std::move(handlers));
}

namespace {

    // Runs the operation on the stack thread and hands its result to the
    // caller through the connection's queue.
    template<typename T, typename Operation>
    void run_operation(std::shared_ptr<ConnectionCore> const& core, std::function<void(Result<T>)> done, Operation operation)
    {
        // The operation receives a finish callback and may call it later than its own return. Both
        // closures hold the core, so the core and its queue still exist when the result arrives.
        StackThread::the().post([core, done = std::move(done), operation = std::move(operation)]() mutable {
            operation(*core, [core, done = std::move(done)](Result<T> result) mutable {
                // The result sits behind a shared_ptr so that the closure stays copyable even when
                // T can only be moved. An empty completion is allowed: the operation still runs
                // and its result is dropped.
                core->queue()->push([done = std::move(done), result = std::make_shared<Result<T>>(std::move(result))]() mutable {
                    if (done)
                        done(std::move(*result));
                });
            });
        });
    }

}

void PeerConnection::create_offer(OfferOptions options, Completion<Description> done)
{
    run_operation<Description>(m_core, std::move(done), [options](ConnectionCore& core, auto finish) { core.create_offer(options, std::move(finish)); });
}

void PeerConnection::create_answer(Completion<Description> done)
{
    run_operation<Description>(m_core, std::move(done), [](ConnectionCore& core, auto finish) { core.create_answer(std::move(finish)); });
}

void PeerConnection::set_local_description(Description description, Completion<void> done)
{
    // The lambda is mutable so that the description can be moved out of its capture into the core;
    // the operation must therefore run just once.
    run_operation<void>(m_core, std::move(done), [description = std::move(description)](ConnectionCore& core, auto finish) mutable { core.set_local_description(std::move(description), std::move(finish)); });
}

void PeerConnection::set_remote_description(Description description, Completion<void> done)
{
    run_operation<void>(m_core, std::move(done), [description = std::move(description)](ConnectionCore& core, auto finish) mutable { core.set_remote_description(std::move(description), std::move(finish)); });
}

void PeerConnection::add_ice_candidate(IceCandidateInit candidate, Completion<void> done)
{
    run_operation<void>(m_core, std::move(done), [candidate = std::move(candidate)](ConnectionCore& core, auto finish) mutable { core.add_ice_candidate(std::move(candidate), std::move(finish)); });
}

Result<std::shared_ptr<DataChannel>> PeerConnection::create_data_channel(std::string_view label, DataChannelInit init)
{
    // An early answer for the caller. The connection can still close between this check and the
    // posted task, so add_data_channel may meet a core that has closed since.
    if (m_core->is_closed())
        return StackError{"the peer connection is closed"};
    WIRE_TRY(check_channel_init(label, init));
    // The channel is created here and returned at once, while the core learns of it later on the
    // stack thread. Both share ownership, so the caller may drop its pointer before the task runs.
    auto channel = std::make_shared<DataChannel>(m_core, m_core->queue(), ak::String{label}, std::move(init), false);
    StackThread::the().post([core = m_core, channel] { core->add_data_channel(channel); });
    return channel;
}

void PeerConnection::close(std::function<void()> done)
{
    StackThread::the().post([core = m_core, done = std::move(done)] {
        // Close comes first, and done goes through the queue and not straight from this thread, so
        // it runs behind the callbacks queued before it.
        core->close();
        if (done)
            core->queue()->push(done);
    });
}

SignalingState PeerConnection::signaling_state() const
{
    return m_core->signaling_state();
}

PeerConnectionState PeerConnection::connection_state() const
{
    return m_core->connection_state();
}

IceConnectionState PeerConnection::ice_connection_state() const
{
    return m_core->ice_connection_state();
}

IceGatheringState PeerConnection::ice_gathering_state() const
{
    return m_core->ice_gathering_state();
}

std::optional<Description> PeerConnection::local_description() const
{
    return m_core->local_description();
}

std::optional<Description> PeerConnection::remote_description() const
{
    return m_core->remote_description();
}

ak::String PeerConnection::fingerprint() const
{
    return fingerprint_text(m_core->fingerprint());
}

Result<std::shared_ptr<RtpTransceiver>> PeerConnection::add_transceiver(RtpCodecKind kind, RtpTransceiverInit init)
{
    // Not posted: the caller needs the transceiver as a return value, so the core does this work
    // on the calling thread, as it does for add_track and remove_track.
    return m_core->add_transceiver(kind, std::move(init));
}

Result<std::shared_ptr<RtpSender>> PeerConnection::add_track(std::shared_ptr<LocalSampleTrack> track)
{
    return m_core->add_track(std::move(track));
}

Result<void> PeerConnection::remove_track(std::shared_ptr<RtpSender> const& sender)
{
    return m_core->remove_track(sender);
}

ak::Vector<std::shared_ptr<RtpTransceiver>> PeerConnection::transceivers() const
{
    return m_core->transceivers();
}

void PeerConnection::get_stats(std::function<void(webrtc::StatsReport)> done)
{
    StackThread::the().post([core = m_core, done = std::move(done)]() mutable {
        // Collected on the stack thread, then handed over through the queue, so the caller's
        // function does not run on the thread that gathers the numbers. An empty function is
        // skipped after the report is built.
        auto report = std::make_shared<webrtc::StatsReport>(core->collect_stats());
        core->queue()->push([done = std::move(done), report]() mutable {
            if (done)
                done(std::move(*report));
        });
    });
}

std::string_view PeerConnection::stats_id() const
{
    return m_core->stats_id();
}

std::uint64_t PeerConnection::dropped_media_packets() const
{
    return m_core->dropped_media_packets();
}

}
