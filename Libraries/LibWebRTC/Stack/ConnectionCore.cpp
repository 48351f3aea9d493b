/*
 * Runs one peer connection: the offer/answer state machine, the ICE, DTLS and SCTP transports that
 * bundled sections share, and the data channels. Applied descriptions drive the transports: a
 * local one starts gathering, a remote one supplies credentials, and an answer settles the DTLS
 * role. ICE connecting starts DTLS, which starts SRTP and SCTP, which opens the waiting channels.
 * Events leave through emit(), which queues them for the handlers. The mutex guards the handlers,
 * held events and description snapshots; other state is atomic or used without a lock, so the
 * methods that touch it must run on one thread.
 */
#include <LibWebRTC/Stack/ConnectionCore.h>
#include <LibWebRTC/Stack/MdnsResponder.h>
#include <LibWebRTC/Stack/MediaParameters.h>
#include <LibWebRTC/Stack/Random.h>
#include <LibWebRTC/Stack/StackLog.h>
#include <LibWebRTC/Stack/StackThread.h>
#include <LibWebRTC/Stack/TextParsing.h>
#include <algorithm>

namespace webrtc::stack {

namespace {

    // Our own SCTP port, and the one assumed for a peer whose data section names none.
    constexpr std::uint16_t sctp_port = 5000;
    constexpr std::string_view data_protocol = "UDP/DTLS/SCTP";
    constexpr std::string_view legacy_data_protocol = "DTLS/SCTP";
    constexpr std::string_view data_format = "webrtc-datachannel";

    bool is_data_protocol(std::string_view protocol)
    {
        return protocol == data_protocol || protocol == legacy_data_protocol || protocol == "UDP/DTLS/SCTP" || protocol == "TCP/DTLS/SCTP";
    }

    bool is_data_section(MediaSection const& section)
    {
        return section.kind == MediaKind::Application && is_data_protocol(section.protocol);
    }

    StackError state_error(std::string_view action, SignalingState state)
    {
        ak::String message{"cannot "};
        message.append(action);
        message.append(" in signaling state ");
        message.append(state_name(state));
        return StackError{message};
    }

    // The SCTP port of a data section: a=sctp-port, or the format of the
    // older "DTLS/SCTP 5000" form.
    std::uint16_t section_sctp_port(MediaSection const& section)
    {
        // The newer form has the name "webrtc-datachannel" in its format list, so only the legacy
        // protocol's first format is read as a number. An unreadable number falls back to 5000.
        if (section.sctp_port)
            return *section.sctp_port;
        if (section.protocol == legacy_data_protocol && !section.formats.empty()) {
            if (auto const port = parse_decimal<std::uint16_t>(section.formats[0], 5))
                return *port;
        }
        return sctp_port;
    }

    // The low bits tell the kind of reliability and 0x80 marks unordered delivery: an unordered
    // channel with max_retransmits becomes 0x01 | 0x80 = 0x81. If both limits are set,
    // max_retransmits wins.
    DcepChannelType channel_type_of(DataChannelInit const& init)
    {
        std::uint8_t type = 0x00;
        if (init.max_retransmits)
            type = 0x01;
        else if (init.max_packet_life_time)
            type = 0x02;
        if (!init.ordered)
            type |= 0x80;
        return static_cast<DcepChannelType>(type);
    }

}

// Prepares the identity only; the transports wait for start(). Shifting the random number by two
// keeps the session id below 2^62, so it also fits a signed 64-bit integer.
ConnectionCore::ConnectionCore(Configuration configuration, std::shared_ptr<Certificate> certificate, std::shared_ptr<SerialQueue> queue)
    : m_configuration(std::move(configuration))
    , m_certificate(std::move(certificate))
    , m_queue(std::move(queue))
    , m_session_id(random_u64() >> 2)
    , m_ufrag(random_ice_text(ufrag_length))
    , m_pwd(random_ice_text(pwd_length))
    , m_cname(random_ice_text(ufrag_length))
{
}

// The callbacks capture a plain this, so the transport must not call them once the core is gone;
// close() closes and resets it.
IceTransport::Callbacks ConnectionCore::bundle_transport_callbacks()
{
    IceTransport::Callbacks callbacks;
    callbacks.on_local_candidate = [this](IceCandidate const& candidate) { on_local_candidate(candidate); };
    callbacks.on_gathering_done = [this] { on_gathering_done(); };
    callbacks.on_state = [this](IceConnectionState state) { on_ice_state(state); };
    callbacks.on_datagram = [this](std::span<std::uint8_t const> datagram) {
        // DTLS records start with a content type of 20 to 63; RTP and RTCP
        // with 128 to 191.
        if (!datagram.empty() && datagram[0] >= 20 && datagram[0] <= 63 && m_dtls)
            m_dtls->receive_datagram(datagram);
        else if (is_rtp_or_rtcp(datagram))
            on_media_datagram(datagram);
    };
    return callbacks;
}

// Creates ICE first, then DTLS, which sends through it. If ICE cannot be created, m_ice and m_dtls
// both stay null and the connection reports Failed, which is why later code tests both pointers
// before use.
void ConnectionCore::start()
{
    auto ice = IceTransport::create(m_configuration, bundle_transport_callbacks());
    if (ice.is_error()) {
        stack_log(StackLogLevel::Warn, stack_log_target, ice.error().message());
        m_ice_state.store(IceConnectionState::Failed);
        update_connection_state();
        return;
    }
    m_ice = ice.release_value();

    DtlsTransport::Callbacks dtls_callbacks;
    dtls_callbacks.send_datagram = [this](std::span<std::uint8_t const> datagram) {
        if (m_ice)
            (void)m_ice->send(datagram);
    };
    dtls_callbacks.on_connected = [this] { on_dtls_connected(); };
    dtls_callbacks.on_failed = [this](std::string_view reason) { on_dtls_failed(reason); };
    dtls_callbacks.on_data = [this](std::span<std::uint8_t const> data) {
        // Counted before the null check, so the statistics include data that arrives before the
        // SCTP association exists and is then dropped.
        m_sctp_bytes_received += data.size();
        if (m_sctp)
            m_sctp->receive_packet(data);
    };
    // The peer closed the transport that every section shares: nothing more
    // can come on its tracks.
    dtls_callbacks.on_closed = [this] {
        end_remote_tracks();
        on_transport_closed();
    };
    auto dtls = DtlsTransport::create(m_certificate, std::move(dtls_callbacks));
    if (dtls.is_error()) {
        stack_log(StackLogLevel::Warn, stack_log_target, dtls.error().message());
        return;
    }
    m_dtls = dtls.release_value();
    fill_candidate_pool();
}

// Hands over the events held back so far, in the order they happened. They are queued under the
// same lock that emit() takes, so a newer event cannot overtake them.
void ConnectionCore::set_handlers(PeerConnectionHandlers handlers)
{
    std::lock_guard lock{m_mutex};
    m_handlers = std::move(handlers);
    m_handlers_set = true;
    for (auto& event : m_held_events) {
        m_queue->push([self = shared_from_this(), event = std::move(event)] {
            // The handlers are read when the event runs, so a later set_handlers() also applies to
            // events already queued. They are copied out so that a handler can call
            // local_description() or similar without deadlocking on the mutex.
            PeerConnectionHandlers handlers;
            {
                std::lock_guard lock{self->m_mutex};
                handlers = self->m_handlers;
            }
            event(handlers);
        });
    }
    m_held_events.clear();
}

// Queues an event for the handlers, or holds it until set_handlers() is first called. The captured
// self keeps the core alive until the event has run.
void ConnectionCore::emit(std::function<void(PeerConnectionHandlers const&)> event)
{
    std::lock_guard lock{m_mutex};
    if (!m_handlers_set) {
        m_held_events.push_back(std::move(event));
        return;
    }
    m_queue->push([self = shared_from_this(), event = std::move(event)] {
        PeerConnectionHandlers handlers;
        {
            std::lock_guard lock{self->m_mutex};
            handlers = self->m_handlers;
        }
        event(handlers);
    });
}

// Returns the copy kept under the mutex, since the live descriptions change without a lock.
std::optional<Description> ConnectionCore::local_description() const
{
    std::lock_guard lock{m_mutex};
    return m_local_snapshot;
}

std::optional<Description> ConnectionCore::remote_description() const
{
    std::lock_guard lock{m_mutex};
    return m_remote_snapshot;
}

// Rebuilds the two texts that local_description() and remote_description() return. It has to run
// after a change to the descriptions, the gathered candidates or a gathering state, or callers
// would keep reading the old text.
void ConnectionCore::update_description_snapshots()
{
    std::optional<Description> local;
    // A pending description hides the current one until the negotiation completes or is rolled
    // back.
    auto const& local_description = m_pending_local ? m_pending_local : m_current_local;
    if (local_description) {
        // What was gathered so far goes with the local description.
        auto with_candidates = *local_description;
        // The bundle's candidates are written into the one section that names the shared
        // transport, not into every section.
        if (m_transport_mid) {
            if (auto const index = with_candidates.find_mid(*m_transport_mid)) {
                auto& section = with_candidates.media[*index];
                section.candidates = m_local_candidates;
                section.end_of_candidates = m_gathering_complete;
            }
        }
        // Sections with a transport of their own get its candidates instead. The mid is unwrapped
        // unchecked, so an announced transport must have one.
        for (auto const& transport : m_section_transports) {
            if (!transport->announced)
                continue;
            if (auto const index = with_candidates.find_mid(*transport->mid)) {
                auto& section = with_candidates.media[*index];
                section.candidates = transport->candidates;
                section.end_of_candidates = transport->gathering_complete;
            }
        }
        local = Description{m_pending_local ? m_pending_local_type : SdpType::Answer, with_candidates.serialize()};
        if (!m_pending_local && m_ever_offered && !m_current_remote)
            local->type = SdpType::Offer;
    }
    std::optional<Description> remote;
    auto const& remote_description = m_pending_remote ? m_pending_remote : m_current_remote;
    if (remote_description)
        remote = Description{m_pending_remote ? m_pending_remote_type : SdpType::Answer, remote_description->serialize()};
    // Parsing and serializing are done by now, so the lock covers only two moves.
    std::lock_guard lock{m_mutex};
    m_local_snapshot = std::move(local);
    m_remote_snapshot = std::move(remote);
}

// exchange() returns the previous value, so setting the same state again emits nothing.
void ConnectionCore::set_signaling_state(SignalingState state)
{
    if (m_signaling_state.exchange(state) == state)
        return;
    emit([state](PeerConnectionHandlers const& handlers) {
        if (handlers.on_signaling_state_change)
            handlers.on_signaling_state_change(state);
    });
}

void ConnectionCore::set_gathering_state(IceGatheringState state)
{
    if (m_gathering_state.exchange(state) == state)
        return;
    emit([state](PeerConnectionHandlers const& handlers) {
        if (handlers.on_ice_gathering_state_change)
            handlers.on_ice_gathering_state_change(state);
    });
}

// Derives the connection's state from ICE and DTLS together and reports it only when it changes.
// It must be called after either of them changes.
void ConnectionCore::update_connection_state()
{
    auto const ice = m_ice_state.load();
    auto const dtls = m_dtls ? m_dtls->state() : DtlsTransport::State::Failed;
    // The order of the tests is the priority. ICE Completed with DTLS still shaking hands gives
    // Connecting, and only both together give Connected. ICE New gives New unless DTLS failed, and
    // a missing DTLS transport counts as failed.
    PeerConnectionState state = PeerConnectionState::New;
    if (m_closed)
        state = PeerConnectionState::Closed;
    else if (ice == IceConnectionState::Failed || dtls == DtlsTransport::State::Failed)
        state = PeerConnectionState::Failed;
    else if (ice == IceConnectionState::Disconnected)
        state = PeerConnectionState::Disconnected;
    else if ((ice == IceConnectionState::Connected || ice == IceConnectionState::Completed) && dtls == DtlsTransport::State::Connected)
        state = PeerConnectionState::Connected;
    else if (ice == IceConnectionState::Checking || ice == IceConnectionState::Connected || ice == IceConnectionState::Completed)
        state = PeerConnectionState::Connecting;
    if (m_connection_state.exchange(state) == state)
        return;
    emit([state](PeerConnectionHandlers const& handlers) {
        if (handlers.on_peer_connection_state_change)
            handlers.on_peer_connection_state_change(state);
    });
}

// Looks at the current local description only, so a data section that is merely offered does not
// count yet, nor does a rejected one.
bool ConnectionCore::has_data_section() const
{
    auto const& description = m_current_local;
    return description && std::ranges::any_of(description->media, [](MediaSection const& section) { return is_data_section(section) && !section.is_rejected(); });
}

// Tells the page once that a new offer is needed; the flag suppresses repeats until the need has
// gone away. Outside Stable nothing is decided, which is why applying a description calls this
// again after it has changed the signaling state.
void ConnectionCore::update_negotiation_needed()
{
    if (m_closed || m_signaling_state.load() != SignalingState::Stable)
        return;
    // A channel needs negotiation only while no data section is agreed: the first channel raises
    // the event, and later ones reuse the section.
    bool const needed = (!m_channels.empty() && !has_data_section()) || media_negotiation_needed();
    if (!needed) {
        m_negotiation_needed = false;
        return;
    }
    if (m_negotiation_needed)
        return;
    m_negotiation_needed = true;
    emit([](PeerConnectionHandlers const& handlers) {
        if (handlers.on_negotiation_needed)
            handlers.on_negotiation_needed();
    });
}

MediaSection ConnectionCore::build_data_section(ak::String mid, std::string_view protocol, ak::Vector<ak::String> formats, DtlsSetup setup) const
{
    MediaSection section;
    section.kind = MediaKind::Application;
    section.media = "application";
    // Port 9 is a placeholder, since the real addresses come from the candidates. It must not be
    // 0, which would mark the section as rejected.
    section.port = 9;
    section.protocol = ak::String{protocol};
    section.formats = std::move(formats);
    section.mid = std::move(mid);
    add_transport_lines(section, setup);
    // The legacy form states the port as "sctpmap:5000 webrtc-datachannel 65535", the newer one as
    // a separate sctp-port attribute.
    if (protocol == legacy_data_protocol) {
        ak::String sctpmap{"sctpmap:"};
        append_decimal(sctpmap, sctp_port);
        sctpmap.append(" webrtc-datachannel 65535");
        section.other_lines.push_back({'a', std::move(sctpmap)});
    } else {
        section.sctp_port = sctp_port;
    }
    section.max_message_size = SctpTransport::max_receive_message_size;
    return section;
}

// Builds an offer from the transceivers and channels, or an answer from the pending remote offer.
// It changes no state, so the mids must have been given out beforehand.
SessionDescription ConnectionCore::build_description(SdpType type) const
{
    SessionDescription description;
    description.session_id = m_session_id;
    description.session_version = m_session_version;
    description.timing_and_info_lines.push_back({'t', "0 0"});
    if (type == SdpType::Offer) {
        // A negotiated data mid takes precedence over one that has only been proposed in an
        // unapplied offer.
        auto const data_mid = m_data_mid ? m_data_mid : m_proposed_data_mid;
        // Sections keep their m= line from one offer to the next.
        for (auto const& mid : m_section_mids) {
            if (data_mid && mid == *data_mid) {
                description.media.push_back(build_data_section(mid, data_protocol, {ak::String{data_format}}, DtlsSetup::ActPass));
            } else if (auto transceiver = transceiver_with_mid(mid)) {
                description.media.push_back(build_media_section(*transceiver, transceiver->direction(), offered_media(media_engine(), transceiver->kind()), DtlsSetup::ActPass));
            } else if (auto const& previous = m_current_local ? m_current_local : m_pending_remote; previous && previous->find_mid(mid)) {
                // Nothing fills this section any more, but it stays with port 0 so that later
                // sections keep their index. With mids 0, 1, 2 and no owner for 1, the offer still
                // has three m= lines.
                auto refused = previous->media[*previous->find_mid(mid)];
                refused.port = 0;
                refused.candidates.clear();
                description.media.push_back(std::move(refused));
            }
        }
        // Transceivers that are new since the last negotiation follow the existing sections. Those
        // without a mid are skipped, so create_offer() hands out mids first.
        for (auto const& transceiver : transceivers()) {
            auto const mid = transceiver->mid();
            if (!mid || transceiver->is_stopped() || std::ranges::find(m_section_mids, *mid) != m_section_mids.end())
                continue;
            description.media.push_back(build_media_section(*transceiver, transceiver->direction(), offered_media(media_engine(), transceiver->kind()), DtlsSetup::ActPass));
        }
        // A data section that was not negotiated before goes last, behind new media.
        if (data_mid && std::ranges::find(m_section_mids, *data_mid) == m_section_mids.end())
            description.media.push_back(build_data_section(*data_mid, data_protocol, {ak::String{data_format}}, DtlsSetup::ActPass));
        // A rejected section has no transport and so must not join the BUNDLE group.
        for (auto const& section : description.media) {
            if (!section.is_rejected())
                description.bundle_mids.push_back(*section.mid);
        }
        return description;
    }
    // An answer mirrors the offer: the first data section and the audio and
    // video sections with a codec we know are accepted, the rest refused.
    auto const& offer = *m_pending_remote;
    // From here on a pending remote offer is required; create_answer() makes sure of it by
    // checking the signaling state. Only one data section is accepted, because there is a single
    // SCTP association.
    bool accepted_data = false;
    for (auto const& offered : offer.media) {
        if (is_data_section(offered) && !offered.is_rejected() && !accepted_data) {
            accepted_data = true;
            // The answer picks the DTLS role. An offer of active makes us passive; actpass,
            // passive or no setup line makes us active, and so the DTLS client.
            auto const setup = offered.setup == DtlsSetup::Active ? DtlsSetup::Passive : DtlsSetup::Active;
            // Protocol and formats are echoed, so an offer in the legacy form gets an answer in
            // the legacy form.
            description.media.push_back(build_data_section(*offered.mid, offered.protocol, offered.formats, setup));
            // A BUNDLE group may be answered only if the offer proposed one.
            if (!offer.bundle_mids.empty())
                description.bundle_mids.push_back(*offered.mid);
            continue;
        }
        auto const transceiver = offered.mid ? transceiver_with_mid(*offered.mid) : nullptr;
        if (transceiver && !offered.is_rejected() && !transceiver->is_stopped()) {
            auto const offered_parameters = read_media_parameters(offered, transceiver->kind());
            // Unreadable parameters count as no media at all, which leaves no codecs and sends the
            // section on to the refusal below.
            auto answered = answered_media(offered_parameters.is_error() ? NegotiatedMedia{} : offered_parameters.value(), media_engine(), transceiver->kind());
            if (!answered.codecs.empty()) {
                auto const setup = offered.setup == DtlsSetup::Active ? DtlsSetup::Passive : DtlsSetup::Active;
                // A section without a direction line means sendrecv, the default in SDP.
                auto const direction = answer_direction(transceiver->direction(), offered.direction.value_or(MediaDirection::SendRecv));
                description.media.push_back(build_media_section(*transceiver, direction, answered, setup));
                if (!offer.bundle_mids.empty())
                    description.bundle_mids.push_back(*offered.mid);
                continue;
            }
        }
        // A refused section still takes its place with port 0, because an answer must have the
        // same number of m= lines in the same order as the offer.
        MediaSection refused;
        refused.kind = offered.kind;
        refused.media = offered.media;
        refused.port = 0;
        refused.protocol = offered.protocol;
        refused.formats = offered.formats;
        refused.mid = offered.mid;
        description.media.push_back(std::move(refused));
    }
    return description;
}

// Makes an offer without applying it: the signaling state and the descriptions stay as they are
// until set_local_description(). Mids handed out here persist, so a repeated offer names its
// sections the same way.
void ConnectionCore::create_offer(OfferOptions options, Completion<Description> done)
{
    if (m_closed) {
        done(StackError{"the peer connection is closed"});
        return;
    }
    // New credentials wait here until the offer is applied, because the running transport still
    // needs the old ones. A second restart offer before then reuses the same pair.
    if (options.ice_restart && !m_pending_credentials)
        m_pending_credentials = std::make_pair(random_ice_text(ufrag_length), random_ice_text(pwd_length));
    // Raised for each description made, so that the peer can tell a newer one of the same session
    // from an older one.
    ++m_session_version;
    // The data section gets a mid once a channel exists. It stays a proposal until
    // apply_local_description() makes it m_data_mid.
    if (!m_data_mid && !m_proposed_data_mid && !m_channels.empty())
        m_proposed_data_mid = next_mid();
    for (auto const& transceiver : transceivers()) {
        if (!transceiver->mid() && !transceiver->is_stopped())
            transceiver->set_mid(next_mid());
    }
    auto offer = build_description(SdpType::Offer);
    give_sections_transports(offer);
    done(Description{SdpType::Offer, offer.serialize()});
}

void ConnectionCore::create_answer(Completion<Description> done)
{
    if (m_closed) {
        done(StackError{"the peer connection is closed"});
        return;
    }
    auto const state = m_signaling_state.load();
    // An answer is also allowed after a provisional one, since the final answer is still owed
    // then.
    if (state != SignalingState::HaveRemoteOffer && state != SignalingState::HaveLocalPranswer) {
        done(state_error("create an answer", state));
        return;
    }
    ++m_session_version;
    done(Description{SdpType::Answer, build_description(SdpType::Answer).serialize()});
}

// Accepts a local description only if each live section carries a ufrag of ours and our
// certificate's fingerprint. Since the page passes the text back in, it could otherwise announce
// an identity that our transports do not have.
Result<void> ConnectionCore::check_local_description(SessionDescription const& description, SdpType type) const
{
    auto const& credentials = m_pending_credentials;
    // After a restart offer the waiting credentials are the expected ones. A section with a
    // transport of its own passes through is_own_ufrag() instead.
    auto const& ufrag = credentials ? credentials->first : m_ufrag;
    for (auto const& section : description.media) {
        if (section.is_rejected())
            continue;
        bool const our_ufrag = section.ice_ufrag == ufrag || (section.ice_ufrag && is_own_ufrag(*section.ice_ufrag));
        if (!our_ufrag || section.fingerprint != m_certificate->fingerprint())
            return StackError{"the local description was not made by this peer connection"};
        // An offer leaves the DTLS role open, and an answer has to decide it, because
        // m_dtls_client is read from the answer.
        if (type == SdpType::Offer && section.setup != DtlsSetup::ActPass)
            return StackError{"a local offer must have a=setup:actpass"};
        if (type != SdpType::Offer && section.setup != DtlsSetup::Active && section.setup != DtlsSetup::Passive)
            return StackError{"a local answer must have a=setup:active or passive"};
    }
    return {};
}

// Does what setting a local and a remote description have in common: state check, rollback and
// parsing. An empty result means that done has already been called, so the caller must return
// without calling it again.
std::optional<SessionDescription> ConnectionCore::begin_setting_description(Description const& input, DescriptionSide side, Completion<void> const& done)
{
    if (m_closed) {
        done(StackError{"the peer connection is closed"});
        return {};
    }
    bool const local = side == DescriptionSide::Local;
    // Names the states from the caller's side. For a local description, own_offer is
    // HaveLocalOffer and other_offer is HaveRemoteOffer; for a remote one they swap.
    auto const own_offer = local ? SignalingState::HaveLocalOffer : SignalingState::HaveRemoteOffer;
    auto const other_offer = local ? SignalingState::HaveRemoteOffer : SignalingState::HaveLocalOffer;
    auto const own_pranswer = local ? SignalingState::HaveLocalPranswer : SignalingState::HaveRemotePranswer;
    auto const state = m_signaling_state.load();
    // Only the side's own pending offer can be rolled back. The current descriptions stay in
    // force, and the negotiation check runs again because the changes that led to the offer may
    // still be unagreed.
    if (input.type == SdpType::Rollback) {
        if (state != own_offer) {
            done(state_error(local ? "roll back a local offer" : "roll back a remote offer", state));
            return {};
        }
        (local ? m_pending_local : m_pending_remote).reset();
        set_signaling_state(SignalingState::Stable);
        update_description_snapshots();
        update_negotiation_needed();
        done({});
        return {};
    }
    // An offer may start from Stable or replace the side's own pending offer. An answer needs the
    // other side's offer or an earlier provisional answer: a local answer is allowed in
    // HaveRemoteOffer and HaveLocalPranswer but refused in Stable.
    bool const allowed = (input.type == SdpType::Offer && (state == SignalingState::Stable || state == own_offer))
        || ((input.type == SdpType::Answer || input.type == SdpType::Pranswer) && (state == other_offer || state == own_pranswer));
    if (!allowed) {
        ak::String action{local ? "set a local " : "set a remote "};
        action.append(sdp_type_name(input.type));
        done(state_error(action, state));
        return {};
    }
    auto parsed = SessionDescription::parse(input.sdp);
    if (parsed.is_error()) {
        done(parsed.release_error());
        return {};
    }
    return parsed.release_value();
}

void ConnectionCore::set_local_description(Description input, Completion<void> done)
{
    // Parsing and checking both come before apply_local_description(), which reports no errors, so
    // a description refused here has not been partly applied.
    auto parsed = begin_setting_description(input, DescriptionSide::Local, done);
    if (!parsed)
        return;
    auto checked = check_local_description(*parsed, input.type);
    if (checked.is_error()) {
        done(checked.release_error());
        return;
    }
    apply_local_description(std::move(*parsed), input.type);
    done({});
}

// Puts a checked local description into force: it fixes the mids, switches ICE credentials, moves
// the signaling state and starts gathering. The description is moved into a member halfway through
// and must not be read after that.
void ConnectionCore::apply_local_description(SessionDescription description, SdpType type)
{
    for (std::size_t index = 0; index < description.media.size(); ++index) {
        auto const& section = description.media[index];
        if (is_data_section(section) && !section.is_rejected()) {
            // From now on the mid is fixed for the connection's data section, so the proposal is
            // no longer needed.
            m_data_mid = *section.mid;
            m_proposed_data_mid.reset();
            break;
        }
    }
    // The first live section stands for the shared transport: its mid labels the bundle's
    // candidates.
    for (auto const& section : description.media) {
        if (!section.is_rejected()) {
            m_transport_mid = *section.mid;
            break;
        }
    }
    apply_media(description, true, type);
    // A real ICE restart. The gathered candidates belong to the old credentials, so they are
    // dropped and both end flags are cleared; otherwise the end of the new gathering would never
    // be announced.
    if (m_pending_credentials && m_ice && m_ice->has_gathered()) {
        m_ufrag = m_pending_credentials->first;
        m_pwd = m_pending_credentials->second;
        m_ice->restart(m_ufrag, m_pwd);
        m_local_candidates.clear();
        m_gathering_complete = false;
        m_gathering_end_sent = false;
    } else if (m_pending_credentials) {
        // Nothing was gathered with the old credentials yet, so replacing them before the first
        // gather() is enough.
        m_ufrag = m_pending_credentials->first;
        m_pwd = m_pending_credentials->second;
    }
    m_pending_credentials.reset();

    if (type == SdpType::Offer) {
        m_ever_offered = true;
        if (m_ice)
            m_ice->set_controlling(!(m_current_remote && m_current_remote->ice_lite));
        m_pending_local = std::move(description);
        m_pending_local_type = SdpType::Offer;
        set_signaling_state(SignalingState::HaveLocalOffer);
    } else {
        if (m_ice && !m_ever_offered)
            m_ice->set_controlling(false);
        // The first live section's setup decides for the whole bundle: active makes us the DTLS
        // client, passive the server.
        for (auto const& section : description.media) {
            if (!section.is_rejected() && section.setup) {
                m_dtls_client = *section.setup == DtlsSetup::Active;
                break;
            }
        }
        // A final answer makes both sides current at once. Moving out of an optional does not
        // empty it, so the pending ones are reset explicitly.
        if (type == SdpType::Answer) {
            m_current_local = std::move(description);
            m_pending_local.reset();
            m_current_remote = std::move(m_pending_remote);
            m_pending_remote.reset();
            set_signaling_state(SignalingState::Stable);
            drop_section_transports();
        } else {
            // A provisional answer stays pending, and so does the remote offer it answers, because
            // either may still be replaced.
            m_pending_local = std::move(description);
            m_pending_local_type = SdpType::Pranswer;
            set_signaling_state(SignalingState::HaveLocalPranswer);
        }
    }
    if (m_ice && m_transport_mid) {
        // Gathering begins with the first local description that has a live section, since a
        // candidate can only be announced together with a mid. If the pool has already gathered,
        // only the announcing is left to do.
        if (!m_ice->has_gathered()) {
            set_gathering_state(IceGatheringState::Gathering);
            m_ice->gather(m_ufrag, m_pwd);
        }
        start_announcing_candidates(m_pending_local ? *m_pending_local : *m_current_local);
    }
    // These steps read what was stored above: the DTLS role gives the stream ids, role and remote
    // fingerprint let the handshake start, and the negotiation check needs the new signaling
    // state.
    update_description_snapshots();
    assign_stream_ids();
    maybe_start_dtls();
    update_negotiation_needed();
}

// Reads the peer's transport from the first live section and the SCTP values from the first live
// data section, which may be different ones. If all sections are rejected the ufrag stays empty,
// and callers test for that.
Result<ConnectionCore::RemoteTransport> ConnectionCore::read_remote_transport(SessionDescription const& description) const
{
    // One bundled transport: the first live section's.
    RemoteTransport remote;
    for (auto const& section : description.media) {
        if (section.is_rejected() || !is_data_section(section))
            continue;
        remote.sctp_port = section_sctp_port(section);
        remote.max_message_size = section.max_message_size;
        break;
    }
    for (std::size_t index = 0; index < description.media.size(); ++index) {
        auto const& section = description.media[index];
        if (section.is_rejected())
            continue;
        remote.section_index = index;
        // The optionals are unwrapped without a check, so a live section must have its mid, ICE
        // credentials and fingerprint by now.
        remote.mid = *section.mid;
        remote.ufrag = *section.ice_ufrag;
        remote.pwd = *section.ice_pwd;
        remote.fingerprint = *section.fingerprint;
        // A missing setup line reads as actpass, which set_remote_description() then refuses in an
        // answer.
        remote.setup = section.setup.value_or(DtlsSetup::ActPass);
        return remote;
    }
    return remote;
}

void ConnectionCore::set_remote_description(Description input, Completion<void> done)
{
    auto parsed = begin_setting_description(input, DescriptionSide::Remote, done);
    if (!parsed)
        return;
    // Everything that can refuse the description runs before apply_remote_description(), which has
    // no way to report an error.
    auto remote = read_remote_transport(*parsed);
    if (remote.is_error()) {
        done(remote.release_error());
        return;
    }
    if (input.type != SdpType::Offer) {
        auto const& transport = remote.value();
        if (!transport.ufrag.empty() && transport.setup == DtlsSetup::ActPass) {
            done(StackError{"an answer must have a=setup:active or passive"});
            return;
        }
    }
    if (auto associated = associate_remote_media(*parsed, input.type); associated.is_error()) {
        done(associated.release_error());
        return;
    }
    // An answer settles which transport carries the bundle, so this comes before the peer's
    // credentials and candidates are handed to m_ice.
    if (input.type != SdpType::Offer && !remote.value().ufrag.empty())
        keep_transport_of(remote.value().mid, parsed->ice_lite);
    apply_remote_description(std::move(*parsed), input.type, remote.release_value());
    done({});
}

void ConnectionCore::apply_remote_description(SessionDescription description, SdpType type, RemoteTransport remote)
{
    // The peer restarts ICE when its ufrag or password differs from the last description's. The
    // first description has nothing to compare with and is not a restart.
    bool const restarted = m_remote && !remote.ufrag.empty() && (m_remote->ufrag != remote.ufrag || m_remote->pwd != remote.pwd);
    // A restart offered by the peer needs new credentials on our side too; they take effect when
    // our answer is applied.
    if (restarted && type == SdpType::Offer && !m_pending_credentials)
        m_pending_credentials = std::make_pair(random_ice_text(ufrag_length), random_ice_text(pwd_length));
    // Unchanged credentials are not set again, so a renegotiation that only alters media leaves
    // the running ICE session alone.
    if (m_ice && !remote.ufrag.empty() && (!m_remote || restarted))
        m_ice->set_remote_credentials(remote.ufrag, remote.pwd);

    // The conditional yields a copy, whose lifetime the reference extends; a description without
    // sections gives a blank one.
    auto const& section = description.media.empty() ? MediaSection{} : description.media[remote.section_index];
    if (!remote.ufrag.empty()) {
        // Peers write the bundle's candidates into one section or into each.
        ak::Vector<std::string_view> added_candidates;
        // The list of added candidates holds views into the description, so this loop must finish
        // before the description is moved. If three bundled sections repeat the same two
        // candidates, only two are added.
        for (auto const& live : description.media) {
            // A section of another transport, in an offer whose sections
            // are not bundled yet: its candidates are not the bundle's.
            if (live.is_rejected() || (live.ice_ufrag && *live.ice_ufrag != remote.ufrag))
                continue;
            for (auto const& candidate : live.candidates) {
                if (std::ranges::find(added_candidates, std::string_view{candidate}) != added_candidates.end())
                    continue;
                added_candidates.push_back(candidate);
                if (auto added = add_remote_candidate_text(candidate); added.is_error())
                    stack_log(StackLogLevel::Debug, stack_log_target, added.error().message());
            }
        }
        // Without the trickle option the peer sends no candidates later, so the list is complete
        // even if no end-of-candidates line says so.
        bool const trickles = std::ranges::find(section.ice_options, std::string_view{"trickle"}) != section.ice_options.end();
        if ((section.end_of_candidates || !trickles) && m_ice)
            m_ice->remote_gathering_done();
    }

    if (!remote.ufrag.empty()) {
        // No max-message-size line means the default, and 0 means that the peer sets no limit. Our
        // own maximum applies to the latter and to larger values.
        std::uint64_t limit = remote.max_message_size.value_or(SessionDescription::default_max_message_size);
        if (limit == 0 || limit > SctpTransport::max_send_message_size)
            limit = SctpTransport::max_send_message_size;
        m_max_send_message_size.store(limit);
    }

    if (type == SdpType::Offer) {
        // The side that receives the offer is normally controlled, but an ICE-lite peer cannot
        // control, so then we do.
        if (m_ice)
            m_ice->set_controlling(description.ice_lite ? true : false);
        m_pending_remote = std::move(description);
        m_pending_remote_type = SdpType::Offer;
        set_signaling_state(SignalingState::HaveRemoteOffer);
    } else {
        // The peer's role is the mirror image of ours: if its answer says passive, we are the DTLS
        // client.
        if (!remote.ufrag.empty())
            m_dtls_client = remote.setup == DtlsSetup::Passive;
        // As with a local answer, both sides become current together, here with our pending offer
        // as the current local description.
        if (type == SdpType::Answer) {
            m_current_remote = std::move(description);
            m_pending_remote.reset();
            m_current_local = std::move(m_pending_local);
            m_pending_local.reset();
            set_signaling_state(SignalingState::Stable);
            drop_section_transports();
        } else {
            m_pending_remote = std::move(description);
            m_pending_remote_type = SdpType::Pranswer;
            set_signaling_state(SignalingState::HaveRemotePranswer);
        }
    }
    m_remote = std::move(remote);
    // The description was moved into a member above, so it is read back from there: the current
    // one after an answer, otherwise the pending one.
    apply_media(type == SdpType::Answer ? *m_current_remote : *m_pending_remote, false, type);
    update_description_snapshots();
    assign_stream_ids();
    maybe_start_dtls();
    update_negotiation_needed();
}

// Parses a candidate and gives it to ICE. For a name to be resolved, success means only that the
// lookup has begun; a later failure is merely logged.
Result<void> ConnectionCore::add_remote_candidate_text(std::string_view text)
{
    auto candidate = IceCandidate::parse(text);
    if (candidate.is_error())
        return candidate.release_error();
    if (!m_ice)
        return StackError{"the ICE transport is not available"};
    auto const& parsed = candidate.value();
    bool const mdns_name = parsed.address_kind == CandidateAddressKind::Name && parsed.address.ends_with(".local");
    // With mode None no mDNS socket is opened, so names are not looked up. Such candidates, those
    // that are not ".local" names and those not over UDP go to ICE as they are.
    if (!mdns_name || m_configuration.host_candidates == HostCandidateMode::None || parsed.transport != "udp")
        return m_ice->add_remote_candidate(parsed);
    // The peer hides its address behind an mDNS name: the candidate is
    // added once the name resolves, and dropped if it does not.
    MdnsResponder::the().resolve(parsed.address, [weak = weak_from_this(), resolved_candidate = parsed](std::optional<ak::String> address) mutable {
        // The lookup holds only a weak reference, so it does not keep the core alive, and an
        // answer that arrives after close() is ignored.
        auto self = weak.lock();
        if (!self || self->m_closed || !self->m_ice)
            return;
        if (!address || !is_ipv4_address(*address)) {
            stack_log(StackLogLevel::Debug, stack_log_target, "an mDNS candidate's name did not resolve");
            return;
        }
        resolved_candidate.address = std::move(*address);
        resolved_candidate.address_kind = CandidateAddressKind::IPv4;
        if (auto added = self->m_ice->add_remote_candidate(resolved_candidate); added.is_error())
            stack_log(StackLogLevel::Debug, stack_log_target, added.error().message());
    });
    return {};
}

std::optional<IceCandidate> ConnectionCore::announced_candidate(IceCandidate const& candidate)
{
    if (m_configuration.host_candidates != HostCandidateMode::Obfuscated)
        return candidate;
    auto announced = candidate;
    if (candidate.type != CandidateType::Host) {
        // A reflexive or relayed candidate names its base, our host address.
        if (announced.related_address) {
            announced.related_address = "0.0.0.0";
            announced.related_port = 0;
        }
        return announced;
    }
    auto name = MdnsResponder::the().publish(candidate.address);
    if (name.is_error()) {
        // Never the address instead: the page asked to hide it.
        stack_log(StackLogLevel::Warn, stack_log_target, name.error().message());
        return std::nullopt;
    }
    // Remembered so that close() can withdraw the name from the responder, which is shared by all
    // connections.
    m_mdns_names.emplace_back(candidate.address, name.value());
    announced.address = name.release_value();
    announced.address_kind = CandidateAddressKind::Name;
    return announced;
}

// Checks that a candidate from the page belongs to the remote description in force and passes it
// to ICE. Candidates that come before any remote description are refused, not stored.
void ConnectionCore::add_ice_candidate(IceCandidateInit init, Completion<void> done)
{
    if (m_closed) {
        done(StackError{"the peer connection is closed"});
        return;
    }
    auto const& remote = m_pending_remote ? m_pending_remote : m_current_remote;
    if (!remote || !m_remote) {
        done(StackError{"a candidate needs a remote description first"});
        return;
    }
    // Either the mid or the index must name the section. If both are given, the mid decides and
    // the index is not looked at.
    if (!init.sdp_mid && !init.sdp_mline_index) {
        done(StackError{"a candidate needs an sdp_mid or an sdp_mline_index"});
        return;
    }
    if (init.sdp_mid && !remote->find_mid(*init.sdp_mid)) {
        done(StackError{"the candidate's sdp_mid is not in the remote description"});
        return;
    }
    // This check is what makes indexing with sdp_mline_index below valid.
    if (!init.sdp_mid && *init.sdp_mline_index >= remote->media.size()) {
        done(StackError{"the candidate's sdp_mline_index is not in the remote description"});
        return;
    }
    auto const& section = init.sdp_mid ? remote->media[*remote->find_mid(*init.sdp_mid)] : remote->media[*init.sdp_mline_index];
    if (!section.is_rejected() && section.ice_ufrag && *section.ice_ufrag != m_remote->ufrag) {
        // The section gathers on a transport of its own until the offer's
        // bundle is accepted: only the bundle's transport is checked.
        done({});
        return;
    }
    // A different fragment belongs to other ICE credentials, such as those from before a restart.
    // A missing or empty one is accepted.
    if (init.username_fragment && !init.username_fragment->empty() && *init.username_fragment != m_remote->ufrag) {
        done(StackError{"the candidate's username fragment is not the remote description's"});
        return;
    }
    // The text may come with or without "a=". Empty text and "end-of-candidates" both say that the
    // peer has no more candidates.
    std::string_view text = init.candidate;
    if (text.starts_with("a="))
        text.remove_prefix(2);
    if (text.empty() || text == "end-of-candidates") {
        if (m_ice)
            m_ice->remote_gathering_done();
        done({});
        return;
    }
    done(add_remote_candidate_text(text));
}

void ConnectionCore::on_local_candidate(IceCandidate const& gathered)
{
    // The pool can gather before a local description exists. Its candidates are held, since no
    // section can be named for them yet.
    if (!m_transport_mid) {
        m_held_candidates.candidates.push_back(gathered);
        return;
    }
    announce_local_candidate(gathered, *m_transport_mid, m_ufrag, m_local_candidates);
}

// Announces one candidate for the section with the given mid and appends its text to that
// transport's list. The bundle and the sections' own transports pass different lists, so that the
// snapshots can place each candidate in its section.
void ConnectionCore::announce_local_candidate(IceCandidate const& gathered, ak::String const& mid, ak::String const& ufrag, ak::Vector<ak::String>& announced)
{
    auto const candidate = announced_candidate(gathered);
    if (!candidate)
        return;
    auto text = candidate->to_sdp();
    announced.push_back(text);
    IceCandidateInit init;
    init.candidate = std::move(text);
    init.sdp_mid = mid;
    // The index comes from the newest local description; if the mid is not in it, the event
    // carries the mid alone.
    auto const& local = m_pending_local ? m_pending_local : m_current_local;
    if (local) {
        if (auto const index = local->find_mid(mid))
            init.sdp_mline_index = static_cast<std::uint16_t>(*index);
    }
    init.username_fragment = ufrag;
    // Done before the event, so a handler that reads local_description() already finds the
    // candidate in it.
    update_description_snapshots();
    emit([init = std::move(init)](PeerConnectionHandlers const& handlers) {
        if (handlers.on_ice_candidate)
            handlers.on_ice_candidate(init);
    });
}

void ConnectionCore::on_gathering_done()
{
    // Like the candidates, the end of gathering is held until a section can be named.
    if (!m_transport_mid) {
        m_held_candidates.gathering_done = true;
        return;
    }
    if (m_gathering_complete)
        return;
    m_gathering_complete = true;
    update_description_snapshots();
    finish_gathering_if_complete();
}

// Reports the end of gathering once the bundle's transport and every announced section transport
// are done. If the bundle finishes while one section still gathers, this returns, and a later call
// completes it. The flag keeps the end from being sent twice until an ICE restart clears it.
void ConnectionCore::finish_gathering_if_complete()
{
    if (m_gathering_end_sent || !m_gathering_complete)
        return;
    for (auto const& transport : m_section_transports) {
        if (transport->announced && !transport->gathering_complete)
            return;
    }
    m_gathering_end_sent = true;
    // An empty candidate tells the page that no more will follow; it is queued before the change
    // to Complete.
    emit([](PeerConnectionHandlers const& handlers) {
        if (handlers.on_ice_candidate)
            handlers.on_ice_candidate(std::nullopt);
    });
    set_gathering_state(IceGatheringState::Complete);
}

// Records ICE's state and lets the rest follow. DTLS is tried first, so the connection state
// worked out afterwards already reflects a handshake that has begun.
void ConnectionCore::on_ice_state(IceConnectionState state)
{
    if (m_ice_state.exchange(state) != state) {
        emit([state](PeerConnectionHandlers const& handlers) {
            if (handlers.on_ice_connection_state_change)
                handlers.on_ice_connection_state_change(state);
        });
    }
    maybe_start_dtls();
    update_connection_state();
}

// Starts the handshake once the role, the remote fingerprint and a working ICE path are all there.
// They can arrive in any order, so each place that supplies one calls this; the test for New keeps
// it from starting twice.
void ConnectionCore::maybe_start_dtls()
{
    auto const ice = m_ice_state.load();
    if (!m_dtls || m_dtls->state() != DtlsTransport::State::New || !m_dtls_client || !m_remote || m_remote->ufrag.empty())
        return;
    if (ice != IceConnectionState::Connected && ice != IceConnectionState::Completed)
        return;
    m_dtls->start(*m_dtls_client, m_remote->fingerprint);
    update_connection_state();
}

// SCTP runs inside DTLS, so only now can maybe_start_sctp() get past its state check.
void ConnectionCore::on_dtls_connected()
{
    start_srtp();
    update_connection_state();
    maybe_start_sctp();
}

void ConnectionCore::on_dtls_failed(std::string_view reason)
{
    stack_log(StackLogLevel::Warn, stack_log_target, reason);
    end_remote_tracks();
    update_connection_state();
    on_transport_closed();
}

void ConnectionCore::end_remote_tracks()
{
    for (auto const& transceiver : transceivers())
        transceiver->receiver()->stop();
}

void ConnectionCore::on_transport_closed()
{
    // Everything the peer could have sent is gone with the transport.
    auto channels = m_channels;
    // Walks a copy, because finish_channel_close() erases from m_channels and would invalidate a
    // loop over it.
    for (auto const& channel : channels) {
        if (channel->ready_state() != DataChannelState::Closed)
            finish_channel_close(channel);
    }
    update_connection_state();
}

// Starts the one SCTP association when DTLS is connected and both descriptions have a data
// section. An existing m_sctp ends the call at once, so repeated calls do no harm.
void ConnectionCore::maybe_start_sctp()
{
    if (m_sctp || !m_dtls || m_dtls->state() != DtlsTransport::State::Connected || !m_remote || !m_remote->sctp_port || !m_data_mid)
        return;
    SctpTransport::Callbacks callbacks;
    callbacks.send_packet = [this](std::span<std::uint8_t const> packet) {
        m_sctp_bytes_sent += packet.size();
        if (m_dtls)
            (void)m_dtls->send(packet);
    };
    callbacks.on_connected = [this] { on_sctp_connected(); };
    callbacks.on_closed = [this](std::string_view reason) {
        stack_log(StackLogLevel::Debug, stack_log_target, reason);
        on_transport_closed();
    };
    callbacks.on_message = [this](std::uint16_t stream, Ppid ppid, std::span<std::uint8_t const> data) { on_sctp_message(stream, ppid, data); };
    callbacks.on_sent = [this](SctpTransport::Message const& message) {
        // Control messages were never counted as buffered, so there is nothing to release for
        // them.
        if (message.ppid == Ppid::Dcep)
            return;
        // An empty message holds one filler byte that the sender did not count, so 0 is released
        // for it instead of 1.
        bool const empty = message.ppid == Ppid::StringEmpty || message.ppid == Ppid::BinaryEmpty;
        if (auto channel = channel_on_stream(message.stream))
            channel->release_buffered(empty ? 0 : message.data.size());
    };
    // A failed message is no longer buffered either, so its bytes are released just as after a
    // successful send, and then the channel reports the error.
    callbacks.on_send_failed = [this](SctpTransport::Message const& message, std::string_view reason) {
        auto channel = channel_on_stream(message.stream);
        if (!channel || message.ppid == Ppid::Dcep)
            return;
        bool const empty = message.ppid == Ppid::StringEmpty || message.ppid == Ppid::BinaryEmpty;
        channel->release_buffered(empty ? 0 : message.data.size());
        ak::String text{"the message could not be sent: "};
        text.append(reason);
        channel->emit([text](DataChannel::Handlers const& handlers) {
            if (handlers.on_error)
                handlers.on_error(text);
        });
    };
    callbacks.on_incoming_stream_reset = [this](std::uint16_t stream) { on_incoming_stream_reset(stream); };
    callbacks.on_oversized_message = [this](std::uint16_t stream) {
        if (auto channel = channel_on_stream(stream)) {
            channel->emit([](DataChannel::Handlers const& handlers) {
                if (handlers.on_error)
                    handlers.on_error("a received message was larger than our max-message-size and was dropped");
            });
        }
    };
    auto sctp = SctpTransport::create(std::move(callbacks), sctp_port, *m_remote->sctp_port);
    if (sctp.is_error()) {
        stack_log(StackLogLevel::Warn, stack_log_target, sctp.error().message());
        return;
    }
    m_sctp = sctp.release_value();
    m_sctp->start();
}

// Gives ids to the channels that have none. Until the DTLS role is known nothing happens, so this
// is called again after descriptions are applied, when SCTP connects and when a channel is added.
void ConnectionCore::assign_stream_ids()
{
    if (!m_dtls_client)
        return;
    // The DTLS client takes even stream ids, the server odd ones.
    std::uint16_t next = *m_dtls_client ? 0 : 1;
    for (auto const& channel : m_channels) {
        if (channel->id())
            continue;
        // Ids in use are stepped over without changing parity. As the client with channels on 0
        // and 2, the next channel gets 4.
        while (channel_on_stream(next))
            next += 2;
        if (next > 65534)
            break;
        channel->set_id(next);
    }
}

void ConnectionCore::on_sctp_connected()
{
    // A channel cannot open without an id, so ids come first. The loop then walks a copy of the
    // list.
    assign_stream_ids();
    auto channels = m_channels;
    for (auto const& channel : channels) {
        if (channel->ready_state() == DataChannelState::Connecting)
            open_channel(channel);
    }
}

// Opens a channel from our side, announcing it to the peer if needed. Without a connected
// association or an id it does nothing, and on_sctp_connected() tries again later.
void ConnectionCore::open_channel(std::shared_ptr<DataChannel> const& channel)
{
    if (!m_sctp || !m_sctp->is_connected() || !channel->id())
        return;
    // Only a channel we created in-band is announced: a negotiated one exists on both sides
    // already, and one the peer opened was announced by the peer.
    if (!channel->negotiated() && !channel->m_remote) {
        DcepOpen open;
        open.channel_type = channel_type_of(channel->m_init);
        // Uses the same precedence as channel_type_of(), so type and value agree: max_retransmits
        // of 3 sends 3, a lifetime alone sends the lifetime, and neither sends 0.
        open.reliability_parameter = channel->max_retransmits().value_or(channel->max_packet_life_time().value_or(0));
        open.label = channel->m_label;
        open.protocol = channel->m_init.protocol;
        SctpTransport::Message message;
        message.stream = *channel->id();
        message.ppid = Ppid::Dcep;
        message.data = encode_dcep_message(open);
        m_sctp->send(std::move(message));
    }
    // The channel is open without waiting for the peer's acknowledgement. That is sound because
    // send_on_channel() keeps messages ordered behind the open message until it comes.
    channel->set_state(DataChannelState::Open);
    channel->m_was_opened = true;
    ++m_channels_opened;
    channel->emit([](DataChannel::Handlers const& handlers) {
        if (handlers.on_open)
            handlers.on_open();
    });
}

// An id that is not yet assigned is an empty optional, which equals no stream number, so such
// channels are never found here.
std::shared_ptr<DataChannel> ConnectionCore::channel_on_stream(std::uint16_t stream) const
{
    for (auto const& channel : m_channels) {
        if (channel->id() == stream)
            return channel;
    }
    return nullptr;
}

// Routes an incoming message to the control protocol or to its channel. The PPID alone tells text
// from binary and empty from non-empty.
void ConnectionCore::on_sctp_message(std::uint16_t stream, Ppid ppid, std::span<std::uint8_t const> data)
{
    if (ppid == Ppid::Dcep) {
        on_dcep_message(stream, data);
        return;
    }
    auto channel = channel_on_stream(stream);
    // A channel in Closing still receives, since the peer may have sent before it learned of the
    // close.
    if (!channel || channel->ready_state() == DataChannelState::Closed || channel->ready_state() == DataChannelState::Connecting)
        return;
    bool is_text = false;
    switch (ppid) {
    case Ppid::String:
        is_text = true;
        break;
    case Ppid::StringEmpty:
        is_text = true;
        // SCTP cannot carry an empty message, so it came with a filler byte that must not reach
        // the page or the byte count.
        data = {};
        break;
    case Ppid::Binary:
        break;
    case Ppid::BinaryEmpty:
        data = {};
        break;
    default:
        return;
    }
    channel->m_messages_received += 1;
    channel->m_bytes_received += data.size();
    // The bytes are copied into the event, because it runs later from the queue while the span is
    // only borrowed.
    channel->emit([bytes = ak::Vector<std::uint8_t>(data.begin(), data.end()), is_text](DataChannel::Handlers const& handlers) {
        if (handlers.on_message)
            handlers.on_message(bytes, is_text);
    });
}

// Handles an acknowledgement, or a peer's request to open a channel. An accepted request is
// answered, then opened, then announced, in that order.
void ConnectionCore::on_dcep_message(std::uint16_t stream, std::span<std::uint8_t const> data)
{
    auto message = parse_dcep_message(data);
    if (message.is_error()) {
        stack_log(StackLogLevel::Debug, stack_log_target, message.error().message());
        return;
    }
    if (std::holds_alternative<DcepAck>(message.value())) {
        if (auto channel = channel_on_stream(stream))
            channel->m_ack_received = true;
        return;
    }
    // The peer opens channels on the stream ids of its own DTLS role only.
    bool const peer_parity_even = m_dtls_client && !*m_dtls_client;
    // As the DTLS server we expect even ids from the peer, so stream 4 is accepted and stream 5
    // ignored. The rule keeps both sides from choosing the same id at the same moment.
    if (channel_on_stream(stream) || (stream % 2 == 0) != peer_parity_even) {
        stack_log(StackLogLevel::Debug, stack_log_target, "ignoring DATA_CHANNEL_OPEN on a stream that is in use or not the peer's");
        return;
    }
    auto const& open = std::get<DcepOpen>(message.value());
    DataChannelInit init;
    init.ordered = open.ordered();
    // The mask removes the unordered bit: 0x81 becomes 0x01, limited retransmits. The parameter is
    // 32 bits wide on the wire and is capped at 65535 to fit the field.
    auto const reliability = static_cast<std::uint8_t>(open.channel_type) & 0x7F;
    if (reliability == 0x01)
        init.max_retransmits = static_cast<std::uint16_t>(std::min<std::uint32_t>(open.reliability_parameter, 65535));
    else if (reliability == 0x02)
        init.max_packet_life_time = static_cast<std::uint16_t>(std::min<std::uint32_t>(open.reliability_parameter, 65535));
    init.protocol = open.protocol;
    auto channel = std::make_shared<DataChannel>(weak_from_this(), m_queue, open.label, std::move(init), true);
    channel->set_id(stream);
    // No acknowledgement will come for a channel the peer opened, so it counts as acknowledged and
    // can send unordered at once.
    channel->m_ack_received = true;
    m_channels.push_back(channel);
    ++m_channels_accepted;

    SctpTransport::Message ack;
    ack.stream = stream;
    ack.ppid = Ppid::Dcep;
    ack.data = encode_dcep_message(DcepAck{});
    // The acknowledgement is handed to SCTP before the channel opens, ahead of whatever the page
    // sends on it.
    m_sctp->send(std::move(ack));

    // Open before it is announced: whoever hears of the channel may send on
    // it at once. Its own open event waits for its handlers.
    open_channel(channel);
    emit([channel](PeerConnectionHandlers const& handlers) {
        if (handlers.on_data_channel)
            handlers.on_data_channel(channel);
    });
}

// Registers a channel the page created and opens it at once if SCTP is already up. Otherwise it
// waits in m_channels for on_sctp_connected().
void ConnectionCore::add_data_channel(std::shared_ptr<DataChannel> channel)
{
    if (m_closed) {
        channel->set_state(DataChannelState::Closed);
        return;
    }
    // A stream can serve only one channel, so a negotiated id that is taken closes the new channel
    // with an error and leaves the existing one alone.
    if (channel->negotiated() && channel_on_stream(*channel->id())) {
        channel->set_state(DataChannelState::Closed);
        channel->emit([](DataChannel::Handlers const& handlers) {
            if (handlers.on_error)
                handlers.on_error("the negotiated stream id is in use");
            if (handlers.on_close)
                handlers.on_close();
        });
        return;
    }
    m_channels.push_back(channel);
    ++m_channels_requested;
    assign_stream_ids();
    if (m_sctp && m_sctp->is_connected())
        open_channel(channel);
    // The first channel may need a data section that no description has yet.
    update_negotiation_needed();
}

// Moves the send to the stack's thread, where m_sctp and the channel list are used. The captured
// pointers keep the core and the channel alive until it runs.
void ConnectionCore::post_send(std::shared_ptr<DataChannel> channel, ak::Vector<std::uint8_t> data, bool is_text)
{
    StackThread::the().post([self = shared_from_this(), channel = std::move(channel), data = std::move(data), is_text]() mutable {
        self->send_on_channel(channel, std::move(data), is_text);
    });
}

void ConnectionCore::send_on_channel(std::shared_ptr<DataChannel> const& channel, ak::Vector<std::uint8_t> data, bool is_text)
{
    // The channel may have closed since the send was posted. The message is dropped, but its bytes
    // are still released, or the buffered amount would stay too high.
    if (!m_sctp || !channel->id() || channel->ready_state() != DataChannelState::Open) {
        channel->release_buffered(data.size());
        return;
    }
    SctpTransport::Message message;
    message.stream = *channel->id();
    // Until the peer acknowledged the channel, messages keep their order
    // behind the DATA_CHANNEL_OPEN.
    message.unordered = !channel->ordered() && channel->m_ack_received;
    message.max_retransmits = channel->max_retransmits();
    message.max_packet_life_time = channel->max_packet_life_time();
    // Counts messages handed to SCTP, not messages delivered. An empty message adds 0 bytes,
    // because the filler byte is added only afterwards.
    channel->m_messages_sent += 1;
    channel->m_bytes_sent += data.size();
    if (data.empty()) {
        // An empty message travels as one byte under its own PPID.
        message.ppid = is_text ? Ppid::StringEmpty : Ppid::BinaryEmpty;
        message.data.push_back(0);
    } else {
        message.ppid = is_text ? Ppid::String : Ppid::Binary;
        message.data = std::move(data);
    }
    m_sctp->send(std::move(message));
}

void ConnectionCore::post_close_channel(std::shared_ptr<DataChannel> channel, Completion<void> done)
{
    StackThread::the().post([self = shared_from_this(), channel = std::move(channel), done = std::move(done)] { self->close_channel(channel, done); });
}

// Done once the channel is closed, or its stream's reset is on its way: the
// peer's answer to the reset is the close event's business.
void ConnectionCore::close_channel(std::shared_ptr<DataChannel> const& channel, Completion<void> const& done)
{
    if (m_closed) {
        done(StackError{"the peer connection is closed"});
        return;
    }
    // The peer or the transport closed it since the close was asked for.
    if (channel->ready_state() == DataChannelState::Closed) {
        done(StackError{"the data channel is closed"});
        return;
    }
    channel->set_state(DataChannelState::Closing);
    // With no association or id there is no stream to reset and no answer to wait for, so the
    // channel closes at once.
    if (!m_sctp || !m_sctp->is_connected() || !channel->id()) {
        finish_channel_close(channel);
        done({});
        return;
    }
    // The flag keeps a repeated close from resetting the stream again; the call still succeeds.
    if (!channel->m_reset_sent) {
        channel->m_reset_sent = true;
        m_sctp->reset_stream(*channel->id());
    }
    done({});
}

// Handles both the peer's answer to our reset and a reset the peer began. In the first case
// m_reset_sent is already set and only the final close is left.
void ConnectionCore::on_incoming_stream_reset(std::uint16_t stream)
{
    auto channel = channel_on_stream(stream);
    if (!channel)
        return;
    // The peer closed its side: close ours too, the channel is done.
    if (!channel->m_reset_sent && m_sctp) {
        channel->m_reset_sent = true;
        channel->set_state(DataChannelState::Closing);
        m_sctp->reset_stream(stream);
    }
    finish_channel_close(channel);
}

// Removes the channel, which frees its stream id, and reports the close at most once. The argument
// must not refer to an element of m_channels itself, since the erase would change what it refers
// to.
void ConnectionCore::finish_channel_close(std::shared_ptr<DataChannel> const& channel)
{
    std::erase(m_channels, channel);
    if (channel->ready_state() == DataChannelState::Closed)
        return;
    // Channels that never opened are not counted as closed, so this count cannot exceed the opened
    // one.
    if (channel->m_was_opened)
        ++m_channels_closed;
    channel->set_state(DataChannelState::Closed);
    channel->emit([](DataChannel::Handlers const& handlers) {
        if (handlers.on_close)
            handlers.on_close();
    });
}

// Shuts everything down and can be called again without effect. It emits no state events itself:
// the states are stored directly, and the channels get no close event.
void ConnectionCore::close()
{
    if (m_closed)
        return;
    // Set before anything is torn down, so that calls still waiting on the stack's thread find the
    // connection closed.
    m_closed = true;
    m_closed_flag.store(true);
    for (auto const& channel : m_channels)
        channel->set_state(DataChannelState::Closed);
    m_channels.clear();
    for (auto const& transceiver : transceivers()) {
        transceiver->sender()->stop();
        transceiver->receiver()->stop();
    }
    // Torn down from the top: SCTP sends through DTLS, and DTLS through ICE, so closing DTLS first
    // lets its last datagram still go out through m_ice.
    m_sctp.reset();
    m_report_timer.cancel();
    m_feedback_timer.cancel();
    for (auto const& [address, name] : m_mdns_names)
        MdnsResponder::the().withdraw(name);
    m_srtp.reset();
    if (m_dtls)
        m_dtls->close();
    m_dtls.reset();
    m_section_transports.clear();
    if (m_ice)
        m_ice->close();
    m_ice.reset();
    // Stored last and without emit(), so that state changes caused by closing the transports
    // cannot replace these final values.
    m_ice_state.store(IceConnectionState::Closed);
    m_gathering_state.store(IceGatheringState::Complete);
    m_signaling_state.store(SignalingState::Closed);
    m_connection_state.store(PeerConnectionState::Closed);
}

}
