/*
 * Runs the thread that turns pictures the GPU may still be decoding into finished frames, and
 * merges their colour metadata. Items pass from queue_picture through the work queue to run, which
 * exports them without the state lock; complete then files the result for take_next_output. One
 * mutex and condition variable serve both directions. Each item carries the generation it was
 * queued in, so that complete can discard work a flush has overtaken, and an item without a
 * picture marks the end of the stream.
 */
#include <AK/ByteString.h>
#include <LibMediaCodecs/Vulkan/VulkanDecodeWorker.h>
#include <LibThreading/Thread.h>

namespace Media {

// The gaps are code points that H.273 leaves unspecified (2) or reserved, such as 0, 3 and, for
// primaries, 13 to 21.
static bool specifies_primaries(u8 value) { return value == 1 || (value >= 4 && value <= 12) || value == 22; }
static bool specifies_transfer(u8 value) { return value == 1 || (value >= 4 && value <= 18); }
// Matrix 0 (identity) and range 0 (limited) are defined values, so here a 0 does override, unlike
// for primaries and transfer.
static bool specifies_matrix(u8 value) { return value <= 1 || (value >= 4 && value <= 14); }
static bool specifies_range(u8 value) { return value <= 1; }

// "Unspecified" and reserved code points never override what is known.
static void override_specified(CICP& cicp, CICP const& source)
{
    if (specifies_primaries(source.color_primaries))
        cicp.color_primaries = source.color_primaries;
    if (specifies_transfer(source.transfer_characteristics))
        cicp.transfer_characteristics = source.transfer_characteristics;
    if (specifies_matrix(source.matrix_coefficients))
        cicp.matrix_coefficients = source.matrix_coefficients;
    if (specifies_range(source.range))
        cicp.range = source.range;
}

VideoFrameMetadata vulkan_decoded_frame_metadata(ColorMetadata const& fallback, VulkanFrameRecord const& record, CICP codec_color, FrameSize size, u8 bit_depth)
{
    ColorMetadata color = fallback;
    // Later sources win where they specify something: fallback primaries 9, stream 1 and codec 2
    // give 1, because 2 means unspecified.
    override_specified(color.cicp, record.color.cicp);
    if (record.color.mastering_display.has_value())
        color.mastering_display = record.color.mastering_display;
    if (record.color.content_light_level.has_value()) {
        // A 0 in the stream means "not known", not "dark".
        auto const& from_stream = *record.color.content_light_level;
        // The two levels are settled separately: 1000 and 0 from the stream over a fallback of 800
        // and 400 give 1000 and 400.
        auto known = fallback.content_light_level.value_or(ContentLightLevel{});
        color.content_light_level = ContentLightLevel{
            from_stream.max_content_light_level != 0 ? from_stream.max_content_light_level : known.max_content_light_level,
            from_stream.max_frame_average_light_level != 0 ? from_stream.max_frame_average_light_level : known.max_frame_average_light_level,
        };
    }
    if (record.color.maximum_scene_luminance.has_value())
        color.maximum_scene_luminance = record.color.maximum_scene_luminance;
    override_specified(color.cicp, codec_color);

    return VideoFrameMetadata{
        .timestamp = record.timestamp,
        .duration = record.duration,
        .size = size,
        .bit_depth = bit_depth,
        .subsampling = {.x = true, .y = true},
        .color = color,
    };
}

ErrorOr<NonnullOwnPtr<VulkanDecodeWorker>, DecoderError> VulkanDecodeWorker::try_create(ExportStep export_step, NonnullRefPtr<VideoSurfaceBudget> surface_budget)
{
    auto worker = adopt_own(*new VulkanDecodeWorker(move(export_step), move(surface_budget)));
    // The thread keeps a plain reference to the worker, which holds because the destructor joins
    // the thread before any member is destroyed.
    auto thread = Threading::Thread::try_create([&worker = *worker] { return worker.run(); }, "VulkanDecode"sv);
    if (thread.is_error()) {
        auto text = ByteString::formatted("{}", thread.error());
        return DECODER_ERROR_WITH_LOCATION(DecoderErrorCategory::ResourceExhausted, text.view());
    }
    worker->m_thread = thread.release_value();
    worker->m_thread->start();
    return worker;
}

VulkanDecodeWorker::VulkanDecodeWorker(ExportStep export_step, NonnullRefPtr<VideoSurfaceBudget> surface_budget)
    : m_export_step(move(export_step))
    , m_surface_budget(move(surface_budget))
{
}

VulkanDecodeWorker::~VulkanDecodeWorker()
{
    // Null when try_create could not make the thread; then there is nothing to stop or join.
    if (m_thread) {
        {
            MutexLocker locker(m_state_lock);
            // Set under the lock that wait_for_work holds from checking m_stop until it sleeps, so
            // the wake-up cannot fall between the two.
            m_stop = true;
            m_state_changed.broadcast();
        }
        VERIFY(m_thread->needs_to_be_joined());
        (void)m_thread->join();
    }
    // With the thread joined nobody else touches the queues, so no lock is needed.
    m_work_queue.clear();
    m_finished.clear();
}

void VulkanDecodeWorker::enqueue(WorkItem item)
{
    MutexLocker locker(m_state_lock);
    item.generation = m_generation;
    m_work_queue.enqueue(move(item));
    m_state_changed.broadcast();
}

void VulkanDecodeWorker::queue_picture(NonnullOwnPtr<VulkanDecodedPicture> picture, VulkanFrameRecord record, CICP codec_color)
{
    enqueue({.picture = move(picture), .record = move(record), .codec_color = codec_color});
}

void VulkanDecodeWorker::queue_end_of_stream_marker()
{
    if (m_end_of_stream_marker_queued)
        return;
    m_end_of_stream_marker_queued = true;
    enqueue({});
}

void VulkanDecodeWorker::record_error_unless_one_waits(DecoderError error)
{
    MutexLocker locker(m_state_lock);
    if (!m_worker_error.has_value())
        m_worker_error = move(error);
}

ErrorOr<NonnullRefPtr<DecodedFrame>, DecoderError> VulkanDecodeWorker::take_next_output(ColorMetadata const& fallback)
{
    MutexLocker locker(m_state_lock);
    // Finished frames go out before an error, and an error before the end of the stream. Releasing
    // the error clears it, so it is reported once.
    while (m_finished.is_empty()) {
        if (m_worker_error.has_value())
            return m_worker_error.release_value();
        if (m_end_reached)
            return DecoderError{DecoderErrorCategory::EndOfStream, "FFmpeg decoder has been flushed"sv};
        // Without a marker the worker may have nothing left to do, and waiting would block the
        // very thread that supplies input.
        if (!m_end_of_stream_marker_queued)
            return DecoderError{DecoderErrorCategory::NeedsMoreInput, "The Vulkan device has no finished frame to hand out"sv};
        // Tells complete to leave out the callback, since this thread is woken directly.
        m_waiting = true;
        m_state_changed.wait();
        m_waiting = false;
    }

    auto const& first = m_finished.first();
    // The frame stays at the front until both the lease and the DecodedFrame exist, so a caller
    // told to wait for storage gets the same frame on a later try.
    auto held = m_surface_budget->try_hold(first.surface, first.contents);
    if (!held)
        return DecoderError{DecoderErrorCategory::WaitingForOutputStorage, "Every video surface the decoder may hand out is held elsewhere"sv};

    auto metadata = vulkan_decoded_frame_metadata(fallback, first.record, first.codec_color, first.size, first.bit_depth);
    auto frame = DecodedFrame::try_create(metadata, held.release_nonnull());
    if (frame.is_error())
        return DECODER_ERROR_WITH_LOCATION(DecoderErrorCategory::ResourceExhausted, ""sv);
    m_finished.take_first();
    return frame.release_value();
}

void VulkanDecodeWorker::flush()
{
    m_end_of_stream_marker_queued = false;
    Optional<Queue<WorkItem>> dropped_work;
    Vector<FinishedFrame> dropped_frames;
    {
        MutexLocker locker(m_state_lock);
        // The picture the worker has in hand cannot be recalled; the new generation makes complete
        // drop its result.
        ++m_generation;
        dropped_work.emplace(move(m_work_queue));
        dropped_frames = move(m_finished);
        m_worker_error.clear();
        m_end_reached = false;
    }
    // Freed outside the lock: giving frames back to the decoding library
    // may take its own locks.
}

bool VulkanDecodeWorker::is_decode_in_progress() const
{
    MutexLocker locker(m_state_lock);
    // A waiting error counts as progress because take_next_output still has it to deliver.
    return !m_work_queue.is_empty() || m_worker_busy || !m_finished.is_empty() || m_worker_error.has_value();
}

void VulkanDecodeWorker::set_decode_completion_callback(Function<void(DecodeCompletion)> callback)
{
    MutexLocker locker(m_state_lock);
    m_decode_completion_callback = move(callback);
}

Optional<VulkanDecodeWorker::WorkItem> VulkanDecodeWorker::wait_for_work()
{
    MutexLocker locker(m_state_lock);
    while (m_work_queue.is_empty() && !m_stop)
        m_state_changed.wait();
    if (m_stop)
        return {};
    // Raised under the same lock as the dequeue, so is_decode_in_progress cannot miss an item
    // between the queue and the worker's hands.
    m_worker_busy = true;
    return m_work_queue.dequeue();
}

intptr_t VulkanDecodeWorker::run()
{
    while (auto item = wait_for_work()) {
        // Stays empty for the end-of-stream marker, which is how complete recognises it.
        Optional<ErrorOr<VulkanExportedPicture, DecoderError>> result;
        if (item->picture)
            result = m_export_step(*item->picture);
        // Gives the library frame back before completion is announced, and without holding the
        // state lock.
        item->picture = nullptr;
        complete(*item, result);
        // Whatever was not kept is dropped here, outside the state lock.
    }
    return 0;
}

void VulkanDecodeWorker::complete(WorkItem const& item, Optional<ErrorOr<VulkanExportedPicture, DecoderError>>& result)
{
    MutexLocker locker(m_state_lock);
    m_worker_busy = false;

    // An item stamped 0 that completes after one flush meets generation 1: its result is dropped,
    // be it a frame, an error or the end marker.
    if (item.generation != m_generation) {
        // Flushed while in hand: the session only needs to know that
        // nothing is left.
        if (m_work_queue.is_empty() && !m_waiting)
            notify_completion(DecodeCompletion::InputDrained);
    } else {
        // All three outcomes are announced as OutputAvailable, since take_next_output delivers the
        // error and the end of the stream as well.
        if (!result.has_value()) {
            m_end_reached = true;
        } else if (result->is_error()) {
            m_worker_error = result->release_error();
        } else {
            auto exported = result->release_value();
            m_finished.append({
                .surface = move(exported.surface),
                .contents = move(exported.contents),
                .record = item.record,
                .codec_color = item.codec_color,
                .size = exported.size,
                .bit_depth = exported.bit_depth,
            });
        }
        // A caller waiting in take_next_output is woken below instead.
        if (!m_waiting)
            notify_completion(DecodeCompletion::OutputAvailable);
    }
    // take_next_output rechecks its conditions in a loop, so waking it after a dropped item only
    // sends it back to waiting.
    m_state_changed.broadcast();
}

void VulkanDecodeWorker::notify_completion(DecodeCompletion completion)
{
    // Runs under the state lock taken by complete, so set_decode_completion_callback cannot
    // replace the function during the call.
    if (m_decode_completion_callback)
        m_decode_completion_callback(completion);
}

}
