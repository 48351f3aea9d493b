#pragma once

#include <AK/SecondHalf/Allocator.h>
#include <LibWebRTC/Stack/Certificate.h>
#include <LibWebRTC/Stack/Configuration.h>
#include <LibWebRTC/Stack/DataChannel.h>
#include <LibWebRTC/Stack/DtlsTransport.h>
#include <LibWebRTC/Stack/IceTransport.h>
#include <LibWebRTC/Stack/PeerConnectionHandlers.h>
#include <LibWebRTC/Stack/SctpTransport.h>
#include <LibWebRTC/Stack/SerialQueue.h>
#include <LibWebRTC/Stack/SessionDescription.h>
#include <LibWebRTC/Stack/SrtpSession.h>
#include <LibWebRTC/Stack/StackTimer.h>
#include <LibWebRTC/Stack/StatsReport.h>
#include <LibWebRTC/Stack/Transceiver.h>
#include <atomic>
#include <memory>
#include <mutex>

namespace webrtc::stack {

// A peer connection's negotiation and transports. Everything but the
// atomics, the handlers and the description snapshots lives on the stack
// thread; PeerConnection posts its calls here.
class ConnectionCore : public std::enable_shared_from_this<ConnectionCore> {
public:
    template<typename T>
    using Completion = std::function<void(Result<T>)>;

    static constexpr std::size_t ufrag_length = 16;
    static constexpr std::size_t pwd_length = 24;

    ConnectionCore(Configuration, std::shared_ptr<Certificate>, std::shared_ptr<SerialQueue>);

    // Stack thread.
    void start();
    void create_offer(OfferOptions, Completion<Description>);
    void create_answer(Completion<Description>);
    void set_local_description(Description, Completion<void>);
    void set_remote_description(Description, Completion<void>);
    void add_ice_candidate(IceCandidateInit, Completion<void>);
    void add_data_channel(std::shared_ptr<DataChannel>);
    void close();
    void send_rtp(RtpPacket, RtpSender&);
    void update_negotiation_needed();
    webrtc::StatsReport collect_stats() const;
    // Set once, before the connection starts; read from any thread after.
    void set_stats_id(ak::String id) { m_stats_id = std::move(id); }
    std::string_view stats_id() const { return m_stats_id; }

    // Any thread.
    Result<std::shared_ptr<RtpTransceiver>> add_transceiver(RtpCodecKind, RtpTransceiverInit);
    Result<std::shared_ptr<RtpSender>> add_track(std::shared_ptr<LocalSampleTrack>);
    Result<void> remove_track(std::shared_ptr<RtpSender> const&);
    ak::Vector<std::shared_ptr<RtpTransceiver>> transceivers() const;
    // A transceiver's direction or state changed: negotiation may be needed.
    void post_media_changed();
    // Media packets dropped as garbage, forged, replayed or unroutable.
    std::uint64_t dropped_media_packets() const { return m_dropped_media_packets.load(); }

    // Any thread.
    void set_handlers(PeerConnectionHandlers);
    std::uint64_t max_send_message_size() const { return m_max_send_message_size.load(); }
    void post_send(std::shared_ptr<DataChannel>, ak::Vector<std::uint8_t>, bool is_text);
    void post_close_channel(std::shared_ptr<DataChannel>, Completion<void>);
    bool is_closed() const { return m_closed_flag.load(); }
    SignalingState signaling_state() const { return m_signaling_state.load(); }
    PeerConnectionState connection_state() const { return m_connection_state.load(); }
    IceConnectionState ice_connection_state() const { return m_ice_state.load(); }
    IceGatheringState ice_gathering_state() const { return m_gathering_state.load(); }
    std::optional<Description> local_description() const;
    std::optional<Description> remote_description() const;
    Fingerprint const& fingerprint() const { return m_certificate->fingerprint(); }
    std::shared_ptr<SerialQueue> const& queue() const { return m_queue; }

private:
    struct RemoteTransport {
        std::size_t section_index{0};
        ak::String mid;
        ak::String ufrag;
        ak::String pwd;
        Fingerprint fingerprint;
        DtlsSetup setup{DtlsSetup::ActPass};
        std::optional<std::uint16_t> sctp_port;
        std::optional<std::uint64_t> max_message_size;
    };

    // Candidates a transport gathered before a local description gave them
    // a section to be announced for.
    struct HeldCandidates {
        ak::Vector<IceCandidate> candidates;
        bool gathering_done{false};
    };

    // An ICE transport besides the bundle's: taken from the candidate pool,
    // or gathering for a section of an offer that no answer has bundled
    // yet. It carries no traffic and goes once an answer is applied.
    struct SectionTransport {
        ak::String ufrag;
        ak::String pwd;
        std::unique_ptr<IceTransport> ice;
        // The section it gathers for; none while it waits in the pool.
        std::optional<ak::String> mid;
        // Its section's offer is set: what it gathers is announced.
        bool announced{false};
        HeldCandidates held;
        ak::Vector<ak::String> candidates;
        bool gathering_complete{false};
    };

    void emit(std::function<void(PeerConnectionHandlers const&)>);
    void set_signaling_state(SignalingState);
    void set_gathering_state(IceGatheringState);
    void update_connection_state();
    void update_description_snapshots();

    SessionDescription build_description(SdpType) const;
    MediaSection build_data_section(ak::String mid, std::string_view protocol, ak::Vector<ak::String> formats, DtlsSetup) const;
    enum class DescriptionSide : std::uint8_t {
        Local,
        Remote,
    };
    // What setting either side's description begins with: the closed check,
    // a rollback, whether the type may be set in this state, and parsing.
    // Gives the parsed description to go on with, or none once `done` has
    // been answered.
    std::optional<SessionDescription> begin_setting_description(Description const&, DescriptionSide, Completion<void> const& done);
    Result<void> check_local_description(SessionDescription const&, SdpType) const;
    Result<RemoteTransport> read_remote_transport(SessionDescription const&) const;
    void apply_local_description(SessionDescription, SdpType);
    void apply_remote_description(SessionDescription, SdpType, RemoteTransport);
    Result<void> add_remote_candidate_text(std::string_view);
    std::optional<IceCandidate> announced_candidate(IceCandidate const&);

    MediaEngine const& media_engine() const;
    ak::String next_mid();
    std::shared_ptr<RtpTransceiver> transceiver_with_mid(std::string_view) const;
    MediaSection build_media_section(RtpTransceiver&, MediaDirection, NegotiatedMedia const&, DtlsSetup) const;
    void add_transport_lines(MediaSection&, DtlsSetup) const;
    Result<void> associate_remote_media(SessionDescription const&, SdpType);
    void apply_media(SessionDescription const&, bool is_local, SdpType);
    bool media_negotiation_needed() const;
    void start_srtp();
    void on_media_datagram(std::span<std::uint8_t const>);
    void on_rtp(ak::Vector<std::uint8_t>);
    void on_rtcp(ak::Vector<std::uint8_t>);
    void note_received(RemoteTrack&, RtpPacket const&);
    void note_rtcp(RtcpPacket const&);
    void send_reports();
    void send_transport_feedback();
    void send_rtcp(ak::Vector<RtcpPacket> const&);
    void drop_media_packet(std::string_view reason);

    void on_local_candidate(IceCandidate const& gathered);
    void on_gathering_done();
    void announce_local_candidate(IceCandidate const& gathered, ak::String const& mid, ak::String const& ufrag, ak::Vector<ak::String>& announced);
    // Sends the end of all candidates once every announced transport has
    // finished gathering.
    void finish_gathering_if_complete();
    // Transports that start gathering before any description.
    void fill_candidate_pool();
    Result<std::unique_ptr<SectionTransport>> make_section_transport();
    // Gives the sections of a first offer that the bundle policy separates
    // from the first section a transport of their own, and their
    // credentials in the offer.
    void give_sections_transports(SessionDescription&);
    bool is_own_ufrag(std::string_view) const;
    // The local description is set: its transports announce what they
    // gathered and gather on; pooled and unused ones go.
    void start_announcing_candidates(SessionDescription const&);
    // An answer is applied: the bundle's transport is the only one left.
    void drop_section_transports();
    // The answer's first live section names the transport the bundle keeps:
    // when the answer refused our first section, that of another section
    // becomes the bundle's.
    void keep_transport_of(std::string_view mid, bool remote_ice_lite);
    IceTransport::Callbacks bundle_transport_callbacks();
    void on_section_candidate(SectionTransport&, IceCandidate const& gathered);
    void on_section_gathering_done(SectionTransport&);
    void on_ice_state(IceConnectionState);
    void maybe_start_dtls();
    void on_dtls_connected();
    void on_dtls_failed(std::string_view);
    void on_transport_closed();
    // Stops every receiver: their tracks and RTCP end.
    void end_remote_tracks();
    void maybe_start_sctp();
    void on_sctp_connected();
    void on_sctp_message(std::uint16_t stream, Ppid, std::span<std::uint8_t const>);
    void on_dcep_message(std::uint16_t stream, std::span<std::uint8_t const>);
    void on_incoming_stream_reset(std::uint16_t stream);
    void assign_stream_ids();
    void open_channel(std::shared_ptr<DataChannel> const&);
    void send_on_channel(std::shared_ptr<DataChannel> const&, ak::Vector<std::uint8_t>, bool is_text);
    void close_channel(std::shared_ptr<DataChannel> const&, Completion<void> const&);
    void finish_channel_close(std::shared_ptr<DataChannel> const&);
    std::shared_ptr<DataChannel> channel_on_stream(std::uint16_t) const;
    bool has_data_section() const;

    Configuration m_configuration;
    std::shared_ptr<Certificate> m_certificate;
    std::shared_ptr<SerialQueue> m_queue;

    std::unique_ptr<IceTransport> m_ice;
    std::unique_ptr<DtlsTransport> m_dtls;
    std::unique_ptr<SctpTransport> m_sctp;
    std::unique_ptr<SrtpSession> m_srtp;
    StackTimer m_report_timer;
    StackTimer m_feedback_timer;
    std::uint16_t m_transport_sequence{1};
    std::uint8_t m_feedback_count{0};
    std::uint32_t m_feedback_media_ssrc{0};
    ak::Vector<TransportCcArrival> m_arrivals;

    std::uint64_t m_session_id;
    std::uint64_t m_session_version{1};
    ak::String m_ufrag;
    ak::String m_pwd;
    // Credentials of an ICE restart, from its offer or answer until applied.
    std::optional<std::pair<ak::String, ak::String>> m_pending_credentials;
    bool m_ever_offered{false};

    std::optional<SessionDescription> m_current_local;
    std::optional<SessionDescription> m_pending_local;
    SdpType m_pending_local_type{SdpType::Unspecified};
    std::optional<SessionDescription> m_current_remote;
    std::optional<SessionDescription> m_pending_remote;
    SdpType m_pending_remote_type{SdpType::Unspecified};
    std::optional<RemoteTransport> m_remote;
    std::optional<ak::String> m_data_mid;
    // The data section's mid in an offer not yet applied.
    std::optional<ak::String> m_proposed_data_mid;
    // The bundle's first section: candidates and the transport go with it.
    std::optional<ak::String> m_transport_mid;
    // The m= lines' mids, in order, of the last description applied.
    ak::Vector<ak::String> m_section_mids;
    std::uint32_t m_next_mid{0};
    ak::String m_cname;
    ak::String m_stats_id;
    // Host addresses and the mDNS names they are announced under.
    ak::Vector<std::pair<ak::String, ak::String>> m_mdns_names;
    std::uint32_t m_channels_opened{0};
    std::uint32_t m_channels_closed{0};
    std::uint32_t m_channels_requested{0};
    std::uint32_t m_channels_accepted{0};
    std::uint64_t m_sctp_bytes_sent{0};
    std::uint64_t m_sctp_bytes_received{0};
    std::optional<bool> m_dtls_client;
    ak::Vector<ak::String> m_local_candidates;
    bool m_gathering_complete{false};
    // The bundle's transport gathered from the pool before a description.
    HeldCandidates m_held_candidates;
    // The end of the current round of candidates has been sent.
    bool m_gathering_end_sent{false};
    ak::Vector<std::unique_ptr<SectionTransport>> m_section_transports;

    ak::Vector<std::shared_ptr<DataChannel>> m_channels;
    bool m_negotiation_needed{false};
    bool m_closed{false};

    std::atomic<bool> m_closed_flag{false};
    std::atomic<std::uint64_t> m_dropped_media_packets{0};
    mutable std::mutex m_transceivers_mutex;
    ak::Vector<std::shared_ptr<RtpTransceiver>> m_transceivers;
    std::atomic<std::uint64_t> m_max_send_message_size{SessionDescription::default_max_message_size};
    std::atomic<SignalingState> m_signaling_state{SignalingState::Stable};
    std::atomic<PeerConnectionState> m_connection_state{PeerConnectionState::New};
    std::atomic<IceConnectionState> m_ice_state{IceConnectionState::New};
    std::atomic<IceGatheringState> m_gathering_state{IceGatheringState::New};

    mutable std::mutex m_mutex;
    bool m_handlers_set{false};
    PeerConnectionHandlers m_handlers;
    ak::Vector<std::function<void(PeerConnectionHandlers const&)>> m_held_events;
    std::optional<Description> m_local_snapshot;
    std::optional<Description> m_remote_snapshot;
};

}
