/*
 * Runs one video decoder on its own thread, fed from a bounded queue. Callers queue requests or
 * close the session under m_sync's mutex; the session thread creates the decoder, handles the
 * requests in order and sends results through the connection. Decoder callbacks only set flags in
 * the shared SessionSync and wake the thread. Two generation numbers separate stale work from
 * current: m_current_generation moves when a flush is queued, m_reply_generation when that flush
 * is handled.
 */
#include <AK/Atomic.h>
#include <AK/Try.h>
#include <LibMediaCodecs/DecoderSession.h>
#include <LibMediaCodecs/ObjectAllocation.h>
#include <bit>
#include <cstring>
#include <new>

namespace Media {

using DecoderSession = OrvendelConnection::DecoderSession;

static Atomic<size_t> s_running_sessions{0};

static ErrorOr<void> reserve_running_session()
{
    size_t running = s_running_sessions.load();
    // A failed exchange loads the latest count into running, so each retry tests the limit again.
    // A separate test and add would let two threads both take the last place.
    do {
        if (running >= DecoderSession::max_running_sessions)
            return Error::from_string_literal("Too many video decoders are running"sv);
    } while (!s_running_sessions.compare_exchange_strong(running, running + 1));
    return {};
}

static void release_running_session()
{
    s_running_sessions.fetch_sub(1);
}

ErrorOr<NonnullRefPtr<DecoderSession>> DecoderSession::create(NonnullRefPtr<OrvendelConnectionLink> connection, Span<VideoDecoderRegistration const> registrations, u64 decoder_id, u32 generation, CodecID codec_id, ByteBuffer codec_initialization_data)
{
    TRY(reserve_running_session());
    // The lambda turns every early exit into one result, so a single test below can give the place
    // back whichever step failed.
    auto session = [&]() -> ErrorOr<NonnullRefPtr<DecoderSession>> {
        auto* sync = ::new (TRY(try_allocate_object<SessionSync>())) SessionSync;
        void* memory = TRY(try_allocate_object<DecoderSession>());
        auto session = adopt_ref(*::new (memory) DecoderSession(move(connection), registrations, decoder_id, generation, codec_id, move(codec_initialization_data), adopt_ref(*sync)));
        TRY(session->start_thread());
        return session;
    }();
    // A session whose thread never ran gives its place back here; a running
    // one does so when its thread ends.
    if (session.is_error())
        release_running_session();
    return session;
}

DecoderSession::DecoderSession(NonnullRefPtr<OrvendelConnectionLink> connection, Span<VideoDecoderRegistration const> registrations, u64 decoder_id, u32 generation, CodecID codec_id, ByteBuffer codec_initialization_data, NonnullRefPtr<SessionSync> sync)
    : m_connection(move(connection))
    , m_registrations(registrations)
    , m_decoder_id(decoder_id)
    , m_codec_id(codec_id)
    , m_codec_initialization_data(move(codec_initialization_data))
    , m_sync(move(sync))
    , m_current_generation(generation)
    , m_reply_generation(generation)
{
}

DecoderSession::~DecoderSession() = default;

ErrorOr<void> DecoderSession::start_thread()
{
    // The action holds a strong reference, which keeps the session alive for as long as its thread
    // runs.
    auto thread = TRY(Threading::Thread::try_create([session = NonnullRefPtr<DecoderSession>(*this)]() -> intptr_t { return session->run(); }, "Video Decoder"sv));
    m_thread = thread;
    if (auto result = thread->try_start(); result.is_error()) {
        // The thread's action holds this session: dropping the thread breaks
        // that cycle.
        m_thread = nullptr;
        return result.release_error();
    }
    return {};
}

ErrorOr<void> DecoderSession::queue(SessionRequest request)
{
    MutexLocker locker(m_sync->mutex);
    // A full queue is an error at once; the caller does not wait for the decoder to catch up.
    if (m_requests.size() >= max_queued_requests)
        return Error::from_string_literal("too many requests wait for one decoder"sv);
    m_requests.enqueue(move(request));
    // The same condition serves wait_for_work and wait_for_storage, and each tests its own state
    // again after waking.
    m_sync->condition.broadcast();
    return {};
}

ErrorOr<void> DecoderSession::queue_flush(u32 generation)
{
    MutexLocker locker(m_sync->mutex);
    if (m_requests.size() >= max_queued_requests)
        return Error::from_string_literal("too many requests wait for one decoder"sv);
    // Changes right away, ahead of the queued request. With generation 3 running, a flush to 4
    // makes the queued frames of 3 stale, so they are acknowledged without being decoded, and a
    // wait for storage is given up. It follows the size test, so a refused flush leaves the
    // generation alone.
    m_current_generation = generation;
    m_requests.enqueue(FlushRequest{generation});
    m_sync->condition.broadcast();
    return {};
}

// Requests still in the queue are dropped, since wait_for_work tests m_closing before it takes
// one. A decoder call already under way is not interrupted.
void DecoderSession::close()
{
    MutexLocker locker(m_sync->mutex);
    m_closing = true;
    m_sync->condition.broadcast();
}

// The session thread goes on by itself, held up by its own reference to the session, until it sees
// m_closing.
void DecoderSession::detach_thread()
{
    m_thread->detach();
    m_thread = nullptr;
}

// Call close() first: run() returns only once m_closing is set, so without it the join would not
// end. It must not be called from the session thread.
void DecoderSession::join_thread()
{
    MUST(m_thread->join());
    m_thread = nullptr;
}

intptr_t DecoderSession::run()
{
    create_decoder();
    while (auto work = wait_for_work()) {
        // Finished output goes out before the next request, because a flush would change the reply
        // generation it is sent under.
        if (work->decode_completed && !is_failed())
            drain_outputs();
        if (work->request.has_value())
            handle(*work->request);
        report_decode_in_progress();
    }
    // The decoder is let go before the place is returned, so a new session is not admitted while
    // this one still holds its decoder.
    m_decoder = nullptr;
    release_running_session();
    return 0;
}

void DecoderSession::create_decoder()
{
    auto decoder = create_video_decoder(m_registrations, m_codec_id, m_codec_initialization_data.bytes());
    if (decoder.is_error()) {
        // The thread keeps running without a decoder, so that later frames are still acknowledged
        // and flushes still answered with the failure.
        fail_session(decoder.release_error());
        return;
    }
    m_decoder = decoder.release_value();
    // Both callbacks capture the sync object and not the session. A late call then finds valid
    // memory, and the decoder does not keep alive the session that owns it.
    m_decoder->set_storage_available_callback([sync = m_sync] {
        MutexLocker locker(sync->mutex);
        sync->storage_available = true;
        sync->condition.broadcast();
    });
    m_decoder->set_decode_completion_callback([sync = m_sync](DecodeCompletion) {
        MutexLocker locker(sync->mutex);
        sync->decode_completed = true;
        sync->condition.broadcast();
    });
}

Optional<DecoderSession::NextWork> DecoderSession::wait_for_work()
{
    MutexLocker locker(m_sync->mutex);
    while (m_requests.is_empty() && !m_closing && !m_sync->decode_completed)
        m_sync->condition.wait();
    if (m_closing)
        return {};
    NextWork work;
    // Several completions may fold into one flag, which is enough because drain_outputs takes
    // output until none is left. The flag is cleared under the mutex, so a completion that comes
    // later sets it anew.
    work.decode_completed = exchange(m_sync->decode_completed, false);
    if (!m_requests.is_empty())
        work.request = m_requests.dequeue();
    return work;
}

void DecoderSession::handle(SessionRequest& request)
{
    // A new ring takes its turn in the queue, so frames queued before it are still read from the
    // old one.
    request.visit(
        [this](CodedFrameRequest& frame) { handle_coded_frame(frame); },
        [this](EndOfStreamRequest const& end_of_stream) { handle_end_of_stream(end_of_stream); },
        [this](FlushRequest const& flush) { handle_flush(flush); },
        [this](RingReplacementRequest& replacement) { m_coded_data_ring = move(replacement.ring); });
}

// Needs the mutex because queue_flush changes the value from outside the session thread. The
// answer can be out of date as soon as it is returned; wait_for_storage compares again.
bool DecoderSession::is_current_generation(u32 generation)
{
    MutexLocker locker(m_sync->mutex);
    return generation == m_current_generation;
}

void DecoderSession::handle_coded_frame(CodedFrameRequest& request)
{
    // Frames of a failed session and stale frames are never read: the client
    // only needs their ring space back.
    if (!is_failed() && is_current_generation(request.generation))
        decode_coded_frame(request);
    acknowledge_coded_frame();
}

static bool lies_inside(Core::AnonymousBuffer const& ring, u64 offset, u64 size)
{
    u64 end = 0;
    // Without the overflow test, an offset of 2^64 - 1 and a size of 2 would wrap to an end of 1
    // and seem to fit.
    if (!ring.is_valid() || __builtin_add_overflow(offset, size, &end))
        return false;
    return end <= ring.size();
}

// Finite and above zero; subnormal values are tiny but positive.
static bool is_positive_luminance(float value)
{
    auto const bits = std::bit_cast<u32>(value);
    // As bits, +0 is 0 and the largest finite float is 0x7F7FFFFF. Infinity and NaN lie above
    // that, as do all negative values, whose sign bit makes them at least 0x80000000. For 1.0 the
    // bits are 0x3F800000, which passes.
    return bits >= 1 && bits <= 0x7F7FFFFF;
}

// The client may write into its ring at any time, so the decoder gets bytes
// that cannot change under it.
static ErrorOr<ByteBuffer, DecoderError> coded_frame_for_submission(Core::AnonymousBuffer const& ring, u64 offset, u64 size)
{
    if (size == 0)
        return ByteBuffer{};
    auto copy = ByteBuffer::create_uninitialized(size);
    if (copy.is_error())
        return DECODER_ERROR_WITH_LOCATION(DecoderErrorCategory::ResourceExhausted, ""sv);
    std::memcpy(copy.value().data(), ring.data<u8>() + offset, size);
    return copy.release_value();
}

void DecoderSession::decode_coded_frame(CodedFrameRequest& request)
{
    if (!lies_inside(m_coded_data_ring, request.ring_offset, request.size)) {
        fail_session({DecoderErrorCategory::InvalidState, "A coded frame lies outside its ring"sv});
        return;
    }
    // A peak of 0 has to be refused here, since the frame built below uses 0 to mean that none was
    // given.
    if (request.scene_peak.has_value() && !is_positive_luminance(*request.scene_peak)) {
        fail_session({DecoderErrorCategory::InvalidState, "A coded frame's scene peak is not a positive luminance"sv});
        return;
    }
    auto data = coded_frame_for_submission(m_coded_data_ring, request.ring_offset, request.size);
    if (data.is_error()) {
        fail_session(data.release_error());
        return;
    }

    // The frame only borrows its bytes, so data and the request must outlive the
    // receive_coded_data call.
    CodedFrame const frame{
        .codec_id = m_codec_id,
        .flags = request.flags,
        .has_new_codec_initialization_data = request.new_codec_initialization_data.has_value(),
        .maximum_scene_luminance = request.scene_peak.value_or(0),
        .timestamp = request.timestamp,
        .second_timestamp = request.second_timestamp,
        .duration = request.duration,
        .data = data.value().bytes(),
        .new_codec_initialization_data = request.new_codec_initialization_data.has_value() ? request.new_codec_initialization_data->bytes() : ReadonlyBytes{},
    };
    if (auto result = m_decoder->receive_coded_data(frame, request.intent); result.is_error()) {
        fail_session(result.release_error());
        return;
    }
    // Set only once the decoder has accepted the frame. It also governs later drains started by a
    // completion, until another frame, an end of stream or a flush changes it.
    m_output_deadline = request.output_deadline;
    drain_outputs();
}

// Follows everything the frame caused, so the client knows that no more
// reports of it are coming when it reuses the frame's ring space.
void DecoderSession::acknowledge_coded_frame()
{
    report_decode_in_progress();
    send([this](OrvendelConnection& connection) { connection.post_coded_frame_consumed(m_decoder_id); });
}

void DecoderSession::handle_end_of_stream(EndOfStreamRequest const& request)
{
    if (is_failed() || !is_current_generation(request.generation))
        return;
    m_decoder->signal_end_of_stream();
    m_output_deadline = {};
    // A drain that stopped on a failure, a close or a newer flush sends no drained message.
    if (drain_outputs() == DrainEnd::NoMoreOutput)
        send([this](OrvendelConnection& connection) { connection.post_decoder_drained(m_decoder_id, m_reply_generation); });
}

void DecoderSession::handle_flush(FlushRequest const& request)
{
    // Set before anything is sent, so that even the failure reply below carries the new
    // generation.
    m_reply_generation = request.generation;
    m_output_deadline = {};
    // A failed session stays failed; each flush tells the client again, in
    // the generation it now expects.
    if (is_failed()) {
        send([this](OrvendelConnection& connection) { connection.post_decoder_failed(m_decoder_id, m_reply_generation, *m_failure); });
        return;
    }
    m_decoder->flush();
}

void DecoderSession::fail_session(DecoderError error)
{
    // Nothing here clears the failure again, so it outlasts flushes.
    m_failure = move(error);
    send([this](OrvendelConnection& connection) { connection.post_decoder_failed(m_decoder_id, m_reply_generation, *m_failure); });
}

void DecoderSession::report_decode_in_progress()
{
    // Without a decoder this counts as no decode in progress. Only a change from the last reported
    // value is sent.
    bool const in_progress = m_decoder && m_decoder->is_decode_in_progress();
    if (in_progress == m_decode_in_progress_reported)
        return;
    m_decode_in_progress_reported = in_progress;
    send([this, in_progress](OrvendelConnection& connection) { connection.post_any_decode_in_progress_changed(m_decoder_id, in_progress); });
}

DecoderSession::DrainEnd DecoderSession::drain_outputs()
{
    ColorMetadata const fallback_color;
    while (true) {
        auto output = m_decoder->take_next_output(fallback_color, m_output_deadline);
        if (!output.is_error()) {
            if (auto result = send_decoded_frame(output.release_value()); result.is_error()) {
                fail_session(DECODER_ERROR_WITH_LOCATION(DecoderErrorCategory::ResourceExhausted, result.error().string_literal()));
                return DrainEnd::Stopped;
            }
            continue;
        }
        switch (output.error().category()) {
        // Either way there is nothing more to take for now, and handle_end_of_stream may report
        // the decoder as drained.
        case DecoderErrorCategory::NeedsMoreInput:
        case DecoderErrorCategory::EndOfStream:
            return DrainEnd::NoMoreOutput;
        case DecoderErrorCategory::WaitingForOutputStorage:
            // True means that storage may be free, so the decoder is asked again; false means
            // closing or a newer flush, and the output is left untaken.
            if (wait_for_storage())
                continue;
            return DrainEnd::Stopped;
        default:
            fail_session(output.release_error());
            return DrainEnd::Stopped;
        }
    }
}

// The frame is recorded as lent before the client hears of it, so that its
// release can never arrive first. When the connection is gone the frame is
// dropped here, after the link's mutex is let go, and its storage returns.
ErrorOr<void> DecoderSession::send_decoded_frame(NonnullRefPtr<DecodedFrame> frame)
{
    // Starts as success, so a connection that is gone does not count as a failure of the session.
    ErrorOr<void> result;
    send([&](OrvendelConnection& connection) {
        auto frame_id = connection.hold_frame(frame);
        if (frame_id.is_error()) {
            result = frame_id.release_error();
            return;
        }
        connection.post_frame_decoded(m_decoder_id, m_reply_generation, frame_id.value(), frame->metadata(), frame->storage().contents());
    });
    return result;
}

bool DecoderSession::wait_for_storage()
{
    MutexLocker locker(m_sync->mutex);
    // Storage that came back after the decoder's answer but before this lock has already set the
    // flag, so neither the message nor the wait is needed.
    if (!m_sync->storage_available && !m_closing) {
        // A flush that is not handled yet makes the waiting output stale.
        if (m_current_generation != m_reply_generation) {
            m_sync->storage_available = false;
            return false;
        }
        send([this](OrvendelConnection& connection) { connection.post_decoder_waiting_for_storage(m_decoder_id, m_reply_generation); });
        // Any one of three events ends the wait: a newer flush, free storage or closing. Testing
        // them in a loop also covers wakeups meant for queued requests.
        while (m_current_generation == m_reply_generation && !m_sync->storage_available && !m_closing)
            m_sync->condition.wait();
    }
    // Uses up the signal, so the next wait needs a new one. A signal left from earlier costs at
    // most one more try at taking output.
    m_sync->storage_available = false;
    return !m_closing && m_current_generation == m_reply_generation;
}

}
