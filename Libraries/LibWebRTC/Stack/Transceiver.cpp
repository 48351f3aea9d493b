/*
 * Turns encoded local frames into RTP packets and hands incoming RTP and RTCP to readers, a
 * transceiver pairing one sender with one receiver. A frame enters through write_sample, which
 * checks it and posts it to the stack thread; send_sample there stamps and numbers it and passes
 * the packet to the connection. Mutexes guard the track pointers, the sender list and the mid,
 * while atomics hold the started, stopped and direction state. The sequence number, timestamp and
 * negotiated media have no lock and belong to the stack thread. Senders and transceivers hold the
 * connection weakly, so they don't keep it alive.
 */
#include <LibWebRTC/Stack/ConnectionCore.h>
#include <LibWebRTC/Stack/MediaParameters.h>
#include <LibWebRTC/Stack/Random.h>
#include <LibWebRTC/Stack/StackThread.h>
#include <LibWebRTC/Stack/Transceiver.h>
#include <algorithm>

namespace webrtc::stack {

namespace {

    // Keeps the low 32 bits of a random value and draws again on zero, so a sender never gets the
    // 0 that RtpEncodingParameters starts with.
    std::uint32_t random_ssrc()
    {
        std::uint32_t ssrc = 0;
        while (ssrc == 0)
            ssrc = static_cast<std::uint32_t>(random_u64());
        return ssrc;
    }

}

LocalSampleTrack::LocalSampleTrack(RtpCodecCapability codec, ak::String id, ak::String stream_id)
    : m_codec(std::move(codec))
    , m_id(std::move(id))
    , m_stream_id(std::move(stream_id))
{
}

RtpCodecKind LocalSampleTrack::kind() const
{
    std::string_view const mime = m_codec.mime_type;
    if (mime.starts_with("audio/"))
        return RtpCodecKind::Audio;
    if (mime.starts_with("video/"))
        return RtpCodecKind::Video;
    return RtpCodecKind::Unspecified;
}

Result<void> LocalSampleTrack::write_sample(MediaSample const& sample)
{
    if (sample.data.empty())
        return StackError{"an empty sample cannot be sent"};
    if (sample.data.size() > max_frame_size)
        return StackError{"the sample is too large for one RTP packet"};
    if (sample.duration.count() < 0)
        return StackError{"a sample's duration cannot be negative"};
    // Strong references are collected first so that the lock is released before anything is
    // posted, and each posted task keeps its sender alive until it has run. Each task also owns a
    // copy of the frame, which send_sample can then move into its packet.
    ak::Vector<std::shared_ptr<RtpSender>> senders;
    {
        std::lock_guard lock{m_mutex};
        for (auto const& weak : m_senders) {
            if (auto sender = weak.lock())
                senders.push_back(std::move(sender));
        }
    }
    for (auto const& sender : senders) {
        StackThread::the().post([sender, data = sample.data, duration = sample.duration]() mutable { sender->send_sample(std::move(data), duration); });
    }
    return {};
}

// Drops entries of destroyed senders but doesn't look for duplicates; replace_track avoids those
// by unbinding first. A sender listed twice would send every frame twice.
void LocalSampleTrack::bind(std::shared_ptr<RtpSender> const& sender)
{
    std::lock_guard lock{m_mutex};
    std::erase_if(m_senders, [](std::weak_ptr<RtpSender> const& weak) { return weak.expired(); });
    m_senders.push_back(sender);
}

void LocalSampleTrack::unbind(RtpSender const* sender)
{
    std::lock_guard lock{m_mutex};
    std::erase_if(m_senders, [&](std::weak_ptr<RtpSender> const& weak) {
        auto locked = weak.lock();
        return !locked || locked.get() == sender;
    });
}

RtpSender::RtpSender(std::weak_ptr<ConnectionCore> connection, std::shared_ptr<SerialQueue> queue, RtpCodecKind kind)
    : m_connection(std::move(connection))
    , m_kind(kind)
    , m_ssrc(random_ssrc())
    , m_rtcp(std::move(queue))
    , m_sequence(static_cast<std::uint16_t>(random_u64()))
    , m_timestamp(static_cast<std::uint32_t>(random_u64()))
{
}

std::shared_ptr<LocalSampleTrack> RtpSender::track() const
{
    std::lock_guard lock{m_mutex};
    return m_track;
}

Result<void> RtpSender::replace_track(std::shared_ptr<LocalSampleTrack> track)
{
    if (m_stopped.load())
        return StackError{"the RTP sender is stopped"};
    if (track && track->kind() != m_kind)
        return StackError{"the track's kind is not the sender's"};
    std::shared_ptr<LocalSampleTrack> old;
    {
        std::lock_guard lock{m_mutex};
        old = std::exchange(m_track, track);
    }
    // Both calls come after m_mutex is released, so this sender's lock isn't held while a track
    // takes its own. The order matters when the same track is set again: binding first would let
    // unbind erase the new entry.
    if (old)
        old->unbind(this);
    if (track)
        track->bind(shared_from_this());
    return {};
}

RtpSendParameters RtpSender::get_parameters() const
{
    RtpSendParameters parameters;
    parameters.encodings.push_back({m_ssrc});
    return parameters;
}

Result<void> RtpSender::send(RtpSendParameters const&)
{
    if (m_stopped.load())
        return StackError{"the RTP sender is stopped"};
    // The exchange lets exactly one caller through even if two race. A call refused above because
    // the sender is stopped leaves has_started unchanged.
    if (m_started.exchange(true))
        return StackError{"Send has already been called"};
    return {};
}

void RtpSender::read_rtcp(std::function<void(Result<ak::Vector<RtcpPacket>>)> reader)
{
    m_rtcp.read(std::move(reader));
}

bool RtpSender::belongs_to(ConnectionCore const* connection) const
{
    // An expired connection locks to null and so matches no live connection.
    return m_connection.lock().get() == connection;
}

void RtpSender::stop()
{
    if (m_stopped.exchange(true))
        return;
    (void)replace_track(nullptr);
    m_rtcp.end(rtcp_ended_reason);
}

// Writes plain members that send_sample reads, so it has to run on the stack thread as well.
void RtpSender::set_negotiated(NegotiatedMedia negotiated, ak::String mid, bool may_send)
{
    m_negotiated = std::move(negotiated);
    m_mid = std::move(mid);
    m_may_send = may_send;
}

void RtpSender::send_sample(ak::Vector<std::uint8_t> frame, std::chrono::nanoseconds duration)
{
    // The frame was queued, so the track or connection may have changed since write_sample. A
    // frame dropped here doesn't advance the clock.
    auto const track = this->track();
    auto connection = m_connection.lock();
    if (!track || !connection || m_stopped.load())
        return;
    // The clock advances with every frame written, sent or not, so the
    // peer's playout keeps its pace across a pause in sending.
    auto const clock_rate = track->codec().clock_rate;
    auto const total = duration + m_duration_carry;
    // At 90000 Hz a frame of 33333333 ns counts as 33333 us and gives 2999 ticks, which cover
    // 33322222 ns. The remaining 11111 ns are carried, so the next such frame gives 3000 ticks and
    // rounding doesn't add up to drift.
    auto const ticks = total.count() / 1000 * clock_rate / 1000000;
    m_duration_carry = total - std::chrono::nanoseconds{ticks * 1000000000 / clock_rate};
    // The packet takes the value from before the advance, the moment its frame begins. The sum
    // wraps at 32 bits, as RTP timestamps do.
    auto const timestamp = m_timestamp;
    m_timestamp += static_cast<std::uint32_t>(ticks);
    auto const codec = find_codec(m_negotiated, track->codec());
    if (!m_may_send || !codec)
        return;
    RtpPacket packet;
    packet.payload_type = codec->payload_type;
    // Taken only once the packet is certain to be built: a number spent on a frame held back above
    // would look like a lost packet to the peer.
    packet.sequence_number = m_sequence++;
    packet.timestamp = timestamp;
    packet.ssrc = m_ssrc;
    if (auto const id = extension_id(m_negotiated, mid_extension_uri); id && !m_mid.empty())
        packet.extensions.push_back({*id, ak::Vector<std::uint8_t>(m_mid.begin(), m_mid.end())});
    packet.payload = std::move(frame);
    connection->send_rtp(packet, *this);
}

RemoteTrack::RemoteTrack(std::shared_ptr<SerialQueue> queue, std::uint32_t ssrc, RtpCodecKind kind, ak::String id, ak::String stream_id, ak::String rid, std::uint8_t payload_type)
    : m_ssrc(ssrc)
    , m_kind(kind)
    , m_id(std::move(id))
    , m_stream_id(std::move(stream_id))
    , m_rid(std::move(rid))
    , m_payload_type(payload_type)
    , m_packets(std::move(queue))
{
}

void RemoteTrack::read_rtp(std::function<void(Result<RtpPacket>)> reader)
{
    m_packets.read(std::move(reader));
}

RtpReceiver::RtpReceiver(std::shared_ptr<SerialQueue> queue)
    : m_rtcp(std::move(queue))
{
}

std::shared_ptr<RemoteTrack> RtpReceiver::track() const
{
    std::lock_guard lock{m_mutex};
    return m_track;
}

void RtpReceiver::set_track(std::shared_ptr<RemoteTrack> track)
{
    std::lock_guard lock{m_mutex};
    m_track = std::move(track);
}

void RtpReceiver::read_rtcp(std::function<void(Result<ak::Vector<RtcpPacket>>)> reader)
{
    m_rtcp.read(std::move(reader));
}

void RtpReceiver::stop()
{
    m_rtcp.end(rtcp_ended_reason);
    // The track is null until set_track has run, and then only the RTCP readers are ended.
    if (auto track = this->track())
        track->queue().end("the remote track ended");
}

// The connection and queue are copied, not moved, because the sender and receiver built after them
// need both.
RtpTransceiver::RtpTransceiver(std::weak_ptr<ConnectionCore> connection, std::shared_ptr<SerialQueue> queue, RtpCodecKind kind, MediaDirection direction)
    : m_connection(connection)
    , m_kind(kind)
    , m_direction(direction)
    , m_sender(std::make_shared<RtpSender>(connection, queue, kind))
    , m_receiver(std::make_shared<RtpReceiver>(queue))
{
}

std::optional<ak::String> RtpTransceiver::mid() const
{
    std::lock_guard lock{m_mutex};
    return m_mid;
}

void RtpTransceiver::set_mid(ak::String mid)
{
    std::lock_guard lock{m_mutex};
    m_mid = std::move(mid);
}

std::shared_ptr<RtpSender> RtpTransceiver::sender() const
{
    std::lock_guard lock{m_mutex};
    return m_sender;
}

void RtpTransceiver::set_direction(MediaDirection direction)
{
    // A stopped transceiver keeps its old direction, since the first test skips the exchange.
    // Setting the current direction again posts nothing.
    if (m_stopped.load() || m_direction.exchange(direction) == direction)
        return;
    if (auto connection = m_connection.lock())
        connection->post_media_changed();
}

Result<void> RtpTransceiver::stop()
{
    // Only the first call does the work and tells the connection; later ones succeed without
    // effect.
    if (m_stopped.exchange(true))
        return {};
    sender()->stop();
    m_receiver->stop();
    if (auto connection = m_connection.lock())
        connection->post_media_changed();
    return {};
}

}
