#pragma once

#include <AK/AtomicRefCounted.h>
#include <AK/ByteBuffer.h>
#include <AK/ConditionVariable.h>
#include <AK/ErrorOr.h>
#include <AK/Mutex.h>
#include <AK/NonnullRefPtr.h>
#include <AK/Optional.h>
#include <AK/OwnPtr.h>
#include <AK/Queue.h>
#include <AK/RefPtr.h>
#include <AK/Span.h>
#include <AK/Types.h>
#include <LibCore/AnonymousBuffer.h>
#include <LibMediaCodecs/DecoderError.h>
#include <LibMediaCodecs/DecoderSessionRequest.h>
#include <LibMediaCodecs/OrvendelConnection.h>
#include <LibMediaCodecs/OrvendelConnectionLink.h>
#include <LibMediaCodecs/VideoDecoder.h>
#include <LibMediaCodecs/VideoDecoderRegistration.h>
#include <LibThreading/Thread.h>

namespace Media {

// What a session shares with the callbacks it gives its decoder: they hold
// this, never the session, and only set a flag and wake the session thread.
struct SessionSync final : public AtomicRefCounted<SessionSync> {
    Mutex mutex;
    ConditionVariable condition{mutex};
    bool storage_available{false};
    bool decode_completed{false};
};

// One decoder of the client: its queue of requests, filled by the
// connection's handlers on the main thread, and the "Video Decoder" thread
// that takes them one at a time, drives the decoder and sends the
// notifications.
class OrvendelConnection::DecoderSession final : public AtomicRefCounted<DecoderSession> {
    AK_MAKE_NONCOPYABLE(DecoderSession);
    AK_MAKE_NONMOVABLE(DecoderSession);

public:
    // At most this many sessions have a thread at once in the process; a
    // destroyed session counts until its thread has ended.
    static constexpr size_t max_running_sessions = 32;
    // A well-behaved client never gets near this: its coded frames wait in
    // a ring of its own size until the session consumes them.
    static constexpr size_t max_queued_requests = 4096;

    // Starts the session's thread, which then creates the decoder. Fails
    // when the session or its thread cannot be made or started, or when too
    // many sessions are running.
    static ErrorOr<NonnullRefPtr<DecoderSession>> create(NonnullRefPtr<OrvendelConnectionLink>, Span<VideoDecoderRegistration const>, u64 decoder_id, u32 generation, CodecID, ByteBuffer codec_initialization_data);
    ~DecoderSession();

    // Main thread. Fails, queueing nothing, once max_queued_requests wait.
    ErrorOr<void> queue(SessionRequest);
    // Main thread: the new generation holds at once, so older frames still
    // queued are stale and a wait for storage gives up.
    ErrorOr<void> queue_flush(u32 generation);
    // Main thread: the thread stops before its next request or while
    // waiting for storage; requests still queued are dropped.
    void close();
    // Main thread, after close(): lets the thread finish on its own, or
    // waits for it.
    void detach_thread();
    void join_thread();

private:
    DecoderSession(NonnullRefPtr<OrvendelConnectionLink>, Span<VideoDecoderRegistration const>, u64 decoder_id, u32 generation, CodecID, ByteBuffer codec_initialization_data, NonnullRefPtr<SessionSync>);

    ErrorOr<void> start_thread();
    intptr_t run();
    void create_decoder();

    // The request to handle next, and whether a completion arrived first.
    // Empty when the session closes.
    struct NextWork {
        Optional<SessionRequest> request;
        bool decode_completed{false};
    };
    Optional<NextWork> wait_for_work();

    void handle(SessionRequest&);
    void handle_coded_frame(CodedFrameRequest&);
    void decode_coded_frame(CodedFrameRequest&);
    void handle_end_of_stream(EndOfStreamRequest const&);
    void handle_flush(FlushRequest const&);

    bool is_failed() const { return m_failure.has_value(); }
    void fail_session(DecoderError);
    bool is_current_generation(u32 generation);
    void acknowledge_coded_frame();
    void report_decode_in_progress();

    enum class DrainEnd : u8 {
        // The decoder wants more input, or has given all it had.
        NoMoreOutput,
        // A failure, a flush that overtook a wait for storage, or closing.
        Stopped,
    };
    DrainEnd drain_outputs();
    ErrorOr<void> send_decoded_frame(NonnullRefPtr<DecodedFrame>);
    // True when the decoder may be asked for the same output again.
    bool wait_for_storage();

    template<typename Callback>
    void send(Callback callback)
    {
        m_connection->with_connection(move(callback));
    }

    NonnullRefPtr<OrvendelConnectionLink> m_connection;
    Span<VideoDecoderRegistration const> m_registrations;
    u64 m_decoder_id{0};
    CodecID m_codec_id{CodecID::Unknown};
    ByteBuffer m_codec_initialization_data;
    RefPtr<Threading::Thread> m_thread;
    NonnullRefPtr<SessionSync> m_sync;

    // Guarded by m_sync->mutex.
    Queue<SessionRequest> m_requests;
    bool m_closing{false};
    u32 m_current_generation{0};

    // The session thread's own.
    OwnPtr<VideoDecoder> m_decoder;
    Optional<DecoderError> m_failure;
    bool m_decode_in_progress_reported{false};
    u32 m_reply_generation{0};
    Optional<Duration> m_output_deadline;
    Core::AnonymousBuffer m_coded_data_ring;
};

}
