/*
 * Maps decoder IDs to sessions and frame IDs to the decoded frames the client still holds. A
 * message for a decoder looks up its session and queues work there; sessions reach back through
 * the link, and hold_frame gives a frame the ID that release_frame later takes out again. The
 * session map has no lock, so it belongs to the connection's own thread, while the frame map is
 * shared with session threads and has a mutex. Death revokes the link, then ends the sessions,
 * then gives the frames back.
 */
#include <AK/Format.h>
#include <AK/Try.h>
#include <LibMediaCodecs/DecoderSession.h>
#include <LibMediaCodecs/ObjectAllocation.h>
#include <LibMediaCodecs/OrvendelConnection.h>
#include <LibMediaCodecs/OrvendelConnectionLink.h>
#include <new>

namespace Media {

ErrorOr<NonnullRefPtr<OrvendelConnection>> OrvendelConnection::try_create(NonnullOwnPtr<IPC::TransportSocket> transport, Span<VideoDecoderRegistration const> registrations)
{
    void* memory = TRY(try_allocate_object<OrvendelConnection>());
    auto connection = adopt_ref(*::new (memory) OrvendelConnection(move(transport), registrations));
    // The connection is already owned here, so if the link cannot be made, returning the error
    // destroys it with m_link still null; the destructor allows for that.
    connection->m_link = TRY(OrvendelConnectionLink::try_create(*connection));
    return connection;
}

// The span is only a view: the array of registrations must outlive the connection.
OrvendelConnection::OrvendelConnection(NonnullOwnPtr<IPC::TransportSocket> transport, Span<VideoDecoderRegistration const> registrations)
    : IPC::ConnectionFromClient<VideoDecoderClientEndpoint, OrvendelEndpoint>(move(transport), connection_client_id)
    , m_registrations(registrations)
{
}

// Only reached when the connection never died; its sessions' threads are
// told to stop and left to finish on their own.
OrvendelConnection::~OrvendelConnection()
{
    if (m_link)
        m_link->revoke();
    for (auto& entry : m_sessions) {
        entry.value->close();
        entry.value->detach_thread();
    }
}

ErrorOr<u64> OrvendelConnection::hold_frame(NonnullRefPtr<DecodedFrame> const& frame)
{
    MutexLocker locker(m_frames_mutex);
    auto const frame_id = m_next_frame_id;
    TRY(m_held_frames.try_set(frame_id, frame));
    // The ID advances only after the frame is stored. If storing under 5 fails, the caller gets an
    // error and the next call tries 5 again.
    ++m_next_frame_id;
    return frame_id;
}

void OrvendelConnection::die()
{
    // First, so that no session sends anything from here on; a send in
    // progress finishes before this returns.
    m_link->revoke();

    // One at a time: each session's thread has ended before the next is
    // told to stop.
    for (auto& entry : m_sessions) {
        entry.value->close();
        // Waiting cannot deadlock on the link: revoke has let go of its mutex, so a thread that
        // still tries to send finds no connection and goes on to its end.
        entry.value->join_thread();
    }
    m_sessions.clear();

    // Returning storage may wake sessions of other connections through
    // their callbacks, which must not run under the frames mutex.
    HashMap<u64, NonnullRefPtr<DecodedFrame>> frames;
    {
        MutexLocker locker(m_frames_mutex);
        frames = move(m_held_frames);
    }
    frames.clear();

    if (on_death)
        on_death();
}

Messages::Orvendel::DecoderCapabilitiesResponse OrvendelConnection::decoder_capabilities(ParsedCodec codec)
{
    return Messages::Orvendel::DecoderCapabilitiesResponse{query_decoder_support(m_registrations, codec)};
}

void OrvendelConnection::create_decoder(u64 decoder_id, u32 generation, CodecID codec, ByteBuffer codec_initialization_data)
{
    // An ID may be used again once destroy_decoder has removed it, but reusing one that is still
    // in the map costs the client its connection.
    if (m_sessions.contains(decoder_id)) {
        misbehaved("create_decoder"sv, "decoder ID already exists"sv);
        return;
    }

    auto session = DecoderSession::create(*m_link, m_registrations, decoder_id, generation, codec, move(codec_initialization_data));
    if (!session.is_error()) {
        // The map takes its own reference, so if the insertion fails the session is still at hand
        // to be closed and detached. The insertion's error then replaces it and is reported below
        // like a failed creation.
        auto inserted = m_sessions.try_set(decoder_id, session.value());
        if (!inserted.is_error())
            return;
        session.value()->close();
        session.value()->detach_thread();
        session = inserted.release_error();
    }
    post_decoder_failed(decoder_id, generation, DecoderError::formatted(DecoderErrorCategory::ResourceExhausted, "Could not start a video decoder: {}", session.error()));
}

void OrvendelConnection::destroy_decoder(u64 decoder_id)
{
    // Out of the map first, so later requests for this ID find nothing. The thread is detached
    // rather than joined, which spares the calling thread a wait for a decode in progress.
    auto session = m_sessions.take(decoder_id);
    if (!session.has_value())
        return;
    // Frames the session lent stay held until the client releases them.
    (*session)->close();
    (*session)->detach_thread();
}

void OrvendelConnection::queue_request(StringView handler, u64 decoder_id, SessionRequest request)
{
    auto session = m_sessions.get(decoder_id);
    if (!session.has_value())
        return;
    // A request the session refuses ends the whole connection, not just this decoder.
    if (auto result = (*session)->queue(move(request)); result.is_error())
        misbehaved(handler, result.error().string_literal());
}

void OrvendelConnection::replace_coded_data_ring(u64 decoder_id, Core::AnonymousBuffer ring)
{
    queue_request("replace_coded_data_ring"sv, decoder_id, RingReplacementRequest{move(ring)});
}

void OrvendelConnection::submit_coded_frame(u64 decoder_id, u32 generation, u64 ring_offset, u64 size, Duration timestamp, Duration second_timestamp, Duration duration, FrameFlags flags, Optional<float> scene_peak, Optional<ByteBuffer> new_codec_initialization_data, DecodeIntent intent, Optional<Duration> output_deadline)
{
    queue_request("submit_coded_frame"sv, decoder_id,
        CodedFrameRequest{
            .generation = generation,
            .ring_offset = ring_offset,
            .size = size,
            .timestamp = timestamp,
            .second_timestamp = second_timestamp,
            .duration = duration,
            .flags = flags,
            .scene_peak = scene_peak,
            .new_codec_initialization_data = move(new_codec_initialization_data),
            .intent = intent,
            .output_deadline = output_deadline,
        });
}

void OrvendelConnection::signal_end_of_stream(u64 decoder_id, u32 generation)
{
    queue_request("signal_end_of_stream"sv, decoder_id, EndOfStreamRequest{generation});
}

void OrvendelConnection::flush(u64 decoder_id, u32 generation)
{
    // Treats unknown decoders and refusals as queue_request does, but uses the session's separate
    // entry for flushes.
    auto session = m_sessions.get(decoder_id);
    if (!session.has_value())
        return;
    if (auto result = (*session)->queue_flush(generation); result.is_error())
        misbehaved("flush"sv, result.error().string_literal());
}

void OrvendelConnection::release_frame(u64 frame_id)
{
    // Dropped after the mutex is let go: the storage's return may wake a
    // session waiting for it.
    Optional<NonnullRefPtr<DecodedFrame>> frame;
    {
        MutexLocker locker(m_frames_mutex);
        // An ID that is not held, such as one released twice, takes nothing out and is ignored.
        frame = m_held_frames.take(frame_id);
    }
}

void OrvendelConnection::misbehaved(StringView handler, StringView problem)
{
    dbgln("{}({:p}) (id={}) misbehaved ({}: {}), disconnecting.", class_name(), static_cast<IPC::ConnectionBase const*>(this), client_id(), handler, problem);
    shutdown();
}

}
