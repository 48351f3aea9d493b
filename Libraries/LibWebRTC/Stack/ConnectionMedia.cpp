/*
 * Keeps a connection's transceivers in step with the session descriptions and carries received
 * media packets to the tracks they belong to. Transceivers come from the caller or from a remote
 * offer; applying a description copies what its sections say into them, and the RTP path relies on
 * those copies to pick a transceiver, check the payload type and find header extension ids. Until
 * the DTLS keys have produced an SRTP session, incoming media is counted as dropped. The
 * transceiver list is shared between threads behind a mutex and is read through copies, while the
 * check whether negotiation is needed is posted to the stack thread.
 */
#include <LibWebRTC/Stack/BigEndian.h>
#include <LibWebRTC/Stack/ConnectionCore.h>
#include <LibWebRTC/Stack/MediaParameters.h>
#include <LibWebRTC/Stack/StackClock.h>
#include <LibWebRTC/Stack/StackLog.h>
#include <LibWebRTC/Stack/StackThread.h>
#include <LibWebRTC/Stack/TextParsing.h>
#include <algorithm>

// The audio and video side of a connection: transceivers and their
// sections, SRTP, and the routing of RTP and RTCP.
namespace webrtc::stack {

namespace {

    constexpr std::string_view media_protocol = "UDP/TLS/RTP/SAVPF";
    // Limits only the SSRCs that on_rtp adds from packets; apply_media replaces the list without
    // consulting it.
    constexpr std::size_t max_ssrcs_per_section = 64;

    std::shared_ptr<MediaEngine const> default_media_engine()
    {
        // The static is built on first use, which C++ makes thread-safe, and is then shared as
        // const by the connections whose configuration brings no engine.
        static auto const s_engine = [] {
            auto engine = std::make_shared<MediaEngine>();
            bool ok = !engine->register_default_codecs().is_error();
            for (auto const uri : {mid_extension_uri, rtp_stream_id_extension_uri, repaired_rtp_stream_id_extension_uri}) {
                for (auto const kind : {RtpCodecKind::Audio, RtpCodecKind::Video})
                    ok = ok && !engine->register_header_extension({ak::String{uri}, kind}).is_error();
            }
            ok = ok && !register_default_interceptors(*engine).is_error();
            (void)ok;
            return std::shared_ptr<MediaEngine const>(std::move(engine));
        }();
        return s_engine;
    }

    // Gives nothing for kinds other than audio and video, which is how is_rtp_section turns a data
    // section away.
    std::optional<RtpCodecKind> codec_kind(MediaKind kind)
    {
        if (kind == MediaKind::Audio)
            return RtpCodecKind::Audio;
        if (kind == MediaKind::Video)
            return RtpCodecKind::Video;
        return std::nullopt;
    }

    // Callers dereference codec_kind(section.kind) without a check once this has returned true, so
    // the kind test must stay part of it.
    bool is_rtp_section(MediaSection const& section)
    {
        return codec_kind(section.kind) && std::string_view{section.protocol}.find("RTP/") != std::string_view::npos;
    }

    // The fixed header, CSRC list and extension block fit the packet.
    bool rtp_header_fits(std::span<std::uint8_t const> data)
    {
        if (data.size() < RtpPacket::fixed_header_size)
            return false;
        // The low four bits of the first byte count the CSRC entries, four bytes each. With a
        // 12-byte fixed header and two entries, size is 20 here.
        std::uint64_t size = RtpPacket::fixed_header_size + 4u * (data[0] & 0x0F);
        // Bit 0x10 announces an extension block: four bytes of its own header, whose second half
        // gives the length in 32-bit words. From size 20, a length of 3 makes 20 + 4 + 12 = 36.
        // The bounds test comes first so that read_u16 stays inside the packet.
        if ((data[0] & 0x10) && size + 4 <= data.size())
            size += 4 + 4u * std::uint64_t{read_u16(data, size + 2)};
        else if (data[0] & 0x10)
            return false;
        return size <= data.size();
    }

}

MediaEngine const& ConnectionCore::media_engine() const
{
    if (m_configuration.media_engine)
        return *m_configuration.media_engine;
    // The reference outlives the temporary pointer because the static in default_media_engine
    // keeps the engine alive.
    return *default_media_engine();
}

ak::Vector<std::shared_ptr<RtpTransceiver>> ConnectionCore::transceivers() const
{
    // The lock covers just the copy. Callers walk their own list without the mutex, so they can
    // add transceivers or call into them meanwhile without deadlock or invalidated iterators.
    std::lock_guard lock{m_transceivers_mutex};
    return m_transceivers;
}

std::shared_ptr<RtpTransceiver> ConnectionCore::transceiver_with_mid(std::string_view mid) const
{
    for (auto const& transceiver : transceivers()) {
        // A transceiver without a mid matches nothing, since an empty optional equals no value.
        if (transceiver->mid() == mid)
            return transceiver;
    }
    return nullptr;
}

// Counts upwards and skips mids already taken, whether by a transceiver, the data section, a
// proposed data section or the last description applied. With the counter at 0 and a peer that
// used "0" and "1", it returns "2" and leaves the counter at 3.
ak::String ConnectionCore::next_mid()
{
    auto const in_use = [&](std::string_view mid) {
        return transceiver_with_mid(mid) || m_data_mid == mid || m_proposed_data_mid == mid || std::ranges::find(m_section_mids, mid) != m_section_mids.end();
    };
    while (true) {
        ak::String mid;
        append_decimal(mid, m_next_mid++);
        if (!in_use(mid))
            return mid;
    }
}

void ConnectionCore::post_media_changed()
{
    // The captured shared pointer keeps the connection alive until the task has run.
    StackThread::the().post([self = shared_from_this()] { self->update_negotiation_needed(); });
}

Result<std::shared_ptr<RtpTransceiver>> ConnectionCore::add_transceiver(RtpCodecKind kind, RtpTransceiverInit init)
{
    if (m_closed_flag.load())
        return StackError{"connection closed"};
    if (kind == RtpCodecKind::Unspecified)
        return StackError{"a transceiver must be audio or video"};
    // The transceiver gets a weak pointer to the connection, which owns it through the list; a
    // strong one would form a cycle.
    auto transceiver = std::make_shared<RtpTransceiver>(weak_from_this(), m_queue, kind, init.direction);
    {
        std::lock_guard lock{m_transceivers_mutex};
        m_transceivers.push_back(transceiver);
    }
    post_media_changed();
    return transceiver;
}

// Prefers an existing transceiver to a new one, so a track can go out on a section the peer
// offered.
Result<std::shared_ptr<RtpSender>> ConnectionCore::add_track(std::shared_ptr<LocalSampleTrack> track)
{
    if (m_closed_flag.load())
        return StackError{"connection closed"};
    if (!track || track->kind() == RtpCodecKind::Unspecified)
        return StackError{"the track is neither audio nor video"};
    auto const all = transceivers();
    if (std::ranges::any_of(all, [&](auto const& transceiver) { return transceiver->sender()->track() == track; }))
        return StackError{"the track already has a sender on this connection"};
    // Free means of the track's kind, not stopped and with no track on its sender, whatever the
    // direction.
    auto const free = std::ranges::find_if(all, [&](auto const& transceiver) {
        return transceiver->kind() == track->kind() && !transceiver->is_stopped() && !transceiver->sender()->track();
    });
    auto chosen = free == all.end() ? nullptr : *free;
    if (!chosen)
        chosen = WIRE_TRY(add_transceiver(track->kind(), {MediaDirection::SendRecv, {}}));
    auto sender = chosen->sender();
    // The track is placed before the direction changes, so a refusal returns with the direction as
    // it was.
    WIRE_TRY(sender->replace_track(std::move(track)));
    // Adds the sending half and leaves the receiving half alone: RecvOnly becomes SendRecv,
    // Inactive becomes SendOnly. A transceiver just created above is SendRecv already.
    if (chosen->direction() == MediaDirection::RecvOnly)
        chosen->set_direction(MediaDirection::SendRecv);
    else if (chosen->direction() == MediaDirection::Inactive)
        chosen->set_direction(MediaDirection::SendOnly);
    post_media_changed();
    return sender;
}

// Undoes add_track's effect on the direction but keeps the transceiver in the list, so its section
// stays and a later add_track can take it again.
Result<void> ConnectionCore::remove_track(std::shared_ptr<RtpSender> const& sender)
{
    if (m_closed_flag.load())
        return StackError{"connection closed"};
    if (!sender || !sender->belongs_to(this))
        return StackError{"RtpSender not created by this PeerConnection"};
    for (auto const& transceiver : transceivers()) {
        if (transceiver->sender() != sender)
            continue;
        WIRE_TRY(sender->replace_track(nullptr));
        // Takes away the sending half only: SendRecv becomes RecvOnly, SendOnly becomes Inactive.
        if (transceiver->direction() == MediaDirection::SendRecv)
            transceiver->set_direction(MediaDirection::RecvOnly);
        else if (transceiver->direction() == MediaDirection::SendOnly)
            transceiver->set_direction(MediaDirection::Inactive);
        post_media_changed();
        return {};
    }
    return StackError{"RtpSender not created by this PeerConnection"};
}

void ConnectionCore::add_transport_lines(MediaSection& section, DtlsSetup setup) const
{
    // A placeholder address; with trickled candidates the real addresses travel in the candidates.
    section.other_lines.push_back({'c', "IN IP4 0.0.0.0"});
    // During an ICE restart the description must carry the new pair, while m_ufrag and m_pwd still
    // hold the old one.
    auto const& credentials = m_pending_credentials;
    section.ice_ufrag = credentials ? credentials->first : m_ufrag;
    section.ice_pwd = credentials ? credentials->second : m_pwd;
    section.ice_options.emplace_back("trickle");
    section.fingerprint = m_certificate->fingerprint();
    section.setup = setup;
}

MediaSection ConnectionCore::build_media_section(RtpTransceiver& transceiver, MediaDirection direction, NegotiatedMedia const& media, DtlsSetup setup) const
{
    MediaSection section;
    bool const video = transceiver.kind() == RtpCodecKind::Video;
    section.kind = video ? MediaKind::Video : MediaKind::Audio;
    section.media = video ? "video" : "audio";
    // Port 0 marks the section as rejected in SDP; 9 is the customary placeholder while ICE finds
    // the real port.
    section.port = transceiver.is_stopped() ? 0 : 9;
    section.protocol = ak::String{media_protocol};
    section.mid = transceiver.mid();
    write_media_parameters(section, media);
    if (transceiver.is_stopped()) {
        // A stopped section keeps its codecs only, for the m= line's formats.
        std::erase_if(section.other_lines, [](SdpLine const& line) { return line.type == 'a'; });
        return section;
    }
    add_transport_lines(section, setup);
    section.direction = direction;
    section.rtcp_mux = true;
    auto const sender = transceiver.sender();
    // SSRC and track lines are written only when there is a track and the direction sends, so a
    // RecvOnly section names no stream.
    if (auto const track = sender->track(); track && sends(direction))
        write_sender_lines(section, sender->ssrc(), m_cname, track->stream_id(), track->id());
    return section;
}

Result<void> ConnectionCore::associate_remote_media(SessionDescription const& description, SdpType type)
{
    // Everything is checked before anything changes.
    for (auto const& section : description.media) {
        if (!is_rtp_section(section) || section.is_rejected())
            continue;
        // Only errors matter in this pass; the values are read again when apply_media stores them.
        WIRE_TRY(read_media_parameters(section, *codec_kind(section.kind)));
        WIRE_TRY(read_ssrcs(section));
    }
    // Only an offer can bring sections that need a transceiver; the sections of other types are
    // matched by mid in apply_media.
    if (type != SdpType::Offer)
        return {};
    for (auto const& section : description.media) {
        if (!is_rtp_section(section))
            continue;
        auto transceiver = transceiver_with_mid(*section.mid);
        if (!transceiver && section.is_rejected())
            continue;
        if (!transceiver) {
            // A transceiver the page made for a track and that no section
            // carries yet takes the peer's section of its kind.
            for (auto const& candidate : transceivers()) {
                if (!candidate->mid() && !candidate->is_stopped() && candidate->kind() == *codec_kind(section.kind)) {
                    transceiver = candidate;
                    break;
                }
            }
            if (transceiver) {
                // Setting the mid at once takes this transceiver out of the search for later
                // sections. If an offer has two video sections and we have one unassociated video
                // transceiver, the first section takes it and the second gets a new RecvOnly one.
                transceiver->set_mid(*section.mid);
            } else {
                transceiver = std::make_shared<RtpTransceiver>(weak_from_this(), m_queue, *codec_kind(section.kind), MediaDirection::RecvOnly);
                transceiver->created_by_remote = true;
                transceiver->set_mid(*section.mid);
                // Listed only after its mid is set, so other threads never see it without one.
                std::lock_guard lock{m_transceivers_mutex};
                m_transceivers.push_back(transceiver);
            }
        }
        if (section.is_rejected())
            (void)transceiver->stop();
    }
    return {};
}

// Runs for either side's description. Each section must have a mid, which is dereferenced
// unchecked. Offers update only what was proposed or announced; codecs, current direction and the
// sender change with an answer.
void ConnectionCore::apply_media(SessionDescription const& description, bool is_local, SdpType type)
{
    m_section_mids.clear();
    for (auto const& section : description.media)
        m_section_mids.push_back(*section.mid);
    for (auto const& section : description.media) {
        if (!is_rtp_section(section))
            continue;
        auto const transceiver = transceiver_with_mid(*section.mid);
        if (!transceiver)
            continue;
        // SDP treats a missing direction as sendrecv.
        auto const direction = section.direction.value_or(MediaDirection::SendRecv);
        if (is_local) {
            // media_negotiation_needed compares this with the wanted direction. For a rejected
            // section the wanted direction itself is recorded, so the two do not differ.
            transceiver->negotiated_direction = section.is_rejected() ? transceiver->direction() : direction;
        } else {
            // Replaces the whole list, including SSRCs on_rtp learned from packets; if reading
            // fails, the previous list stays.
            auto ssrcs = read_ssrcs(section);
            if (!ssrcs.is_error())
                transceiver->remote_ssrcs = ssrcs.release_value();
            std::tie(transceiver->remote_stream_id, transceiver->remote_track_id) = read_msid(section);
        }
        if (type != SdpType::Answer)
            continue;
        if (section.is_rejected()) {
            (void)transceiver->stop();
            continue;
        }
        auto negotiated = read_media_parameters(section, transceiver->kind());
        if (!negotiated.is_error())
            transceiver->negotiated = negotiated.release_value();
        // From our side: what we wrote, or the mirror of what the peer wrote.
        auto const ours = is_local ? direction : reversed(direction);
        // A remote answer of recvonly makes ours SendOnly and the sender is told it may send; a
        // remote sendonly makes ours RecvOnly and it is told not to.
        transceiver->current_direction = ours;
        transceiver->sender()->set_negotiated(transceiver->negotiated, *section.mid, sends(ours));
    }
}

// Compares each transceiver with the current local description, not a pending one.
bool ConnectionCore::media_negotiation_needed() const
{
    auto const& local = m_current_local;
    for (auto const& transceiver : transceivers()) {
        auto const mid = transceiver->mid();
        auto const index = mid && local ? local->find_mid(*mid) : std::nullopt;
        // A stopped transceiver needs negotiation only while its section is still live in the
        // local description; one that never got a section needs none.
        if (transceiver->is_stopped()) {
            if (index && !local->media[*index].is_rejected())
                return true;
            continue;
        }
        if (!index)
            return true;
        // This happens, for example, when add_track turns a RecvOnly transceiver into SendRecv
        // after its section was described as recvonly.
        if (transceiver->negotiated_direction != transceiver->direction())
            return true;
    }
    return false;
}

// Needs m_dtls to exist. On either failure m_srtp is not set here, and while it is null
// on_media_datagram drops what arrives.
void ConnectionCore::start_srtp()
{
    auto keying = m_dtls->srtp_keying();
    if (keying.is_error()) {
        stack_log(StackLogLevel::Debug, stack_log_target, keying.error().message());
        return;
    }
    auto session = SrtpSession::create(keying.value());
    if (session.is_error()) {
        stack_log(StackLogLevel::Warn, stack_log_target, session.error().message());
        return;
    }
    m_srtp = session.release_value();
    if (media_engine().send_reports)
        m_report_timer.start(1000, true, [this] { send_reports(); });
}

void ConnectionCore::drop_media_packet(std::string_view reason)
{
    // Atomic because the count can be read from any thread.
    m_dropped_media_packets.fetch_add(1);
    stack_log(StackLogLevel::Trace, stack_log_target, reason);
}

void ConnectionCore::on_media_datagram(std::span<std::uint8_t const> datagram)
{
    if (!m_srtp) {
        drop_media_packet("media packet before SRTP keys");
        return;
    }
    // Unprotecting works in place, so it needs a writable copy of the datagram.
    ak::Vector<std::uint8_t> packet(datagram.begin(), datagram.end());
    // RTP and RTCP share one transport, so each datagram has to be told apart by its content.
    if (is_rtcp_packet(datagram))
        on_rtcp(std::move(packet));
    else
        on_rtp(std::move(packet));
}

// The order of checks matters: the header must fit before SRTP looks at it, and the packet must
// pass SRTP before its SSRC or extensions can change any state.
void ConnectionCore::on_rtp(ak::Vector<std::uint8_t> data)
{
    if (!rtp_header_fits(data)) {
        drop_media_packet("RTP packet shorter than its header");
        return;
    }
    if (auto unprotected = m_srtp->unprotect_rtp(data); unprotected.is_error()) {
        drop_media_packet(unprotected.error().message());
        return;
    }
    auto parsed = RtpPacket::parse(data);
    if (parsed.is_error()) {
        drop_media_packet(parsed.error().message());
        return;
    }
    auto packet = parsed.release_value();
    std::shared_ptr<RtpTransceiver> target;
    auto const all = transceivers();
    for (auto const& transceiver : all) {
        if (std::ranges::find(transceiver->remote_ssrcs, packet.ssrc) != transceiver->remote_ssrcs.end()) {
            target = transceiver;
            break;
        }
    }
    if (!target) {
        // An SSRC the description did not name: the mid extension tells.
        for (auto const& transceiver : all) {
            auto const id = extension_id(transceiver->negotiated, mid_extension_uri);
            auto const value = id ? packet.extension(*id) : std::nullopt;
            auto const mid = transceiver->mid();
            if (value && mid && std::string_view{reinterpret_cast<char const*>(value->data()), value->size()} == *mid) {
                // Remembering the SSRC lets later packets match in the first loop even without the
                // mid extension. Once the list is full, packets are still delivered, but each
                // needs the extension.
                target = transceiver;
                // A section carries a handful of streams; a peer cycling
                // through SSRCs does not grow the list without bound.
                if (target->remote_ssrcs.size() < max_ssrcs_per_section)
                    target->remote_ssrcs.push_back(packet.ssrc);
                break;
            }
        }
    }
    // current_direction is empty until an answer is applied, so media that arrives earlier is
    // dropped.
    if (!target || target->is_stopped() || !target->current_direction || !receives(*target->current_direction)) {
        drop_media_packet("RTP packet for no receiving transceiver");
        return;
    }
    if (std::ranges::find(target->negotiated.codecs, packet.payload_type, &RtpCodecParameters::payload_type) == target->negotiated.codecs.end()) {
        drop_media_packet("RTP packet with a payload type that was not negotiated");
        return;
    }
    auto const receiver = target->receiver();
    auto track = receiver->track();
    // The track is made by the first accepted packet, not by the description, so on_track fires
    // then. Later packets join the receiver's existing track, even under another SSRC.
    if (!track) {
        ak::String id = target->remote_track_id;
        // Without an id from the description, SSRC 1234 gives "track-1234".
        if (id.empty()) {
            id = "track-";
            append_decimal(id, packet.ssrc);
        }
        ak::String rid;
        if (auto const rid_id = extension_id(target->negotiated, rtp_stream_id_extension_uri)) {
            // A value with any byte that is not a token character is ignored, leaving rid empty.
            if (auto const value = packet.extension(*rid_id); value && std::ranges::all_of(*value, [](std::uint8_t byte) { return is_token_char(static_cast<char>(byte)); }))
                rid.assign(value->begin(), value->end());
        }
        track = std::make_shared<RemoteTrack>(m_queue, packet.ssrc, target->kind(), std::move(id), target->remote_stream_id, std::move(rid), packet.payload_type);
        // Set before the event goes out, so a handler that asks the receiver finds the track.
        receiver->set_track(track);
        emit([track, receiver, target](PeerConnectionHandlers const& handlers) {
            if (handlers.on_track)
                handlers.on_track(track, receiver, target);
        });
    }
    track->packets_received += 1;
    // What is neither payload nor padding counts as header: 1200 bytes with 1160 of payload and 20
    // of padding add 20.
    track->header_bytes_received += data.size() - packet.payload.size() - packet.padding_size;
    track->bytes_received += packet.payload.size();
    track->last_packet_received_timestamp = seconds_since_epoch();
    note_received(*track, packet);
    if (auto const id = extension_id(target->negotiated, transport_cc_extension_uri)) {
        if (auto const value = packet.extension(*id); value && value->size() == 2) {
            // A peer that never lets us report cannot make us keep its
            // arrivals without bound.
            if (m_arrivals.size() < 4096)
                m_arrivals.push_back({read_u16(*value, 0), steady_microseconds()});
            m_feedback_media_ssrc = packet.ssrc;
            // Started only when idle, so arrivals in the meantime share one report and a steady
            // stream cannot keep postponing it.
            if (!m_feedback_timer.is_active())
                m_feedback_timer.start(100, false, [this] { send_transport_feedback(); });
        }
    }
    // Comes last because the move gives the packet away, and the statistics and extension lookups
    // above still read it.
    track->queue().push(std::move(packet));
}

}
