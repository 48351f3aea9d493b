#pragma once

#include <AK/SecondHalf/Allocator.h>
#include <LibWebRTC/Stack/StatsReport.h>
#include <LibWebRTC/Stack/Configuration.h>
#include <LibWebRTC/Stack/DataChannel.h>
#include <LibWebRTC/Stack/Error.h>
#include <LibWebRTC/Stack/PeerConnectionHandlers.h>
#include <LibWebRTC/Stack/SerialQueue.h>
#include <LibWebRTC/Stack/States.h>
#include <LibWebRTC/Stack/Transceiver.h>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace webrtc::stack {

class ConnectionCore;

// A WebRTC peer connection: offer/answer, ICE, DTLS and SCTP data channels.
// Every operation returns at once; its result and every event come through
// the executor given at creation, in order per connection. No operation
// waits on the network. Thread-safe.
class PeerConnection {
public:
    template<typename T>
    using Completion = std::function<void(Result<T>)>;

    // Makes the connection's certificate and starts the stack thread with
    // the first connection. TURN and STUN hosts must be IPv4 addresses.
    static Result<std::shared_ptr<PeerConnection>> create(Configuration, StackExecutor);
    // Closes the connection.
    ~PeerConnection();

    PeerConnection(PeerConnection const&) = delete;
    PeerConnection& operator=(PeerConnection const&) = delete;

    // Events that come before the handlers are set are kept for them.
    void set_handlers(PeerConnectionHandlers);

    void create_offer(OfferOptions, Completion<Description>);
    void create_answer(Completion<Description>);
    void set_local_description(Description, Completion<void>);
    void set_remote_description(Description, Completion<void>);
    // An empty candidate text marks the end of the peer's candidates.
    void add_ice_candidate(IceCandidateInit, Completion<void>);
    // The channel opens once the SCTP association is up; a channel that is
    // not negotiated needs a description exchange first.
    Result<std::shared_ptr<DataChannel>> create_data_channel(std::string_view label, DataChannelInit);
    // A transceiver of a kind; the next offer carries its section.
    Result<std::shared_ptr<RtpTransceiver>> add_transceiver(RtpCodecKind, RtpTransceiverInit);
    // Puts the track on a free transceiver of its kind, or on a new one.
    Result<std::shared_ptr<RtpSender>> add_track(std::shared_ptr<LocalSampleTrack>);
    // Fails with "connection closed" once closed, and with "RtpSender not
    // created by this PeerConnection" for another connection's sender.
    Result<void> remove_track(std::shared_ptr<RtpSender> const&);
    // A snapshot, in the order they were added.
    ak::Vector<std::shared_ptr<RtpTransceiver>> transceivers() const;
    // SRTP, RTP and RTCP packets that were dropped as garbage, forged,
    // replayed or for no transceiver.
    std::uint64_t dropped_media_packets() const;
    // The statistics report (W3C identifiers); it never fails.
    void get_stats(std::function<void(webrtc::StatsReport)>);
    // Closes transports and channels; no event follows. `done` runs once the
    // stack has let go of them.
    void close(std::function<void()> done = {});

    SignalingState signaling_state() const;
    PeerConnectionState connection_state() const;
    IceConnectionState ice_connection_state() const;
    IceGatheringState ice_gathering_state() const;
    // The local description with the candidates gathered so far.
    std::optional<Description> local_description() const;
    std::optional<Description> remote_description() const;
    // "sha-256 AB:CD:..." of this connection's certificate.
    ak::String fingerprint() const;
    // "PeerConnection-" and the creation time in nanoseconds since the epoch.
    std::string_view stats_id() const;

private:
    explicit PeerConnection(std::shared_ptr<ConnectionCore>);

    std::shared_ptr<ConnectionCore> m_core;
};

}
