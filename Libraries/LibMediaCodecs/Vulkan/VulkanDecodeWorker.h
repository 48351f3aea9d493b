#pragma once

#include <AK/ConditionVariable.h>
#include <AK/ErrorOr.h>
#include <AK/Function.h>
#include <AK/Mutex.h>
#include <AK/NonnullOwnPtr.h>
#include <AK/NonnullRefPtr.h>
#include <AK/Optional.h>
#include <AK/OwnPtr.h>
#include <AK/Queue.h>
#include <AK/RefPtr.h>
#include <AK/Time.h>
#include <AK/Types.h>
#include <AK/Vector.h>
#include <LibMediaCodecs/CICP.h>
#include <LibMediaCodecs/ColorMetadata.h>
#include <LibMediaCodecs/DecodedFrame.h>
#include <LibMediaCodecs/DecoderError.h>
#include <LibMediaCodecs/FrameSize.h>
#include <LibMediaCodecs/VideoDecoder.h>
#include <LibMediaCodecs/VideoFrameMetadata.h>
#include <LibMediaCodecs/VideoSurface.h>
#include <LibMediaCodecs/VideoSurfaceBudget.h>

namespace Threading {
class Thread;
}

namespace Media {

// What the coded frame told about the picture decoded from it.
struct VulkanFrameRecord {
    Duration timestamp;
    Duration duration;
    ColorMetadata color;
};

// A picture the GPU may still be decoding. The decoder's own kind holds its
// library frame and what to wait for; freeing it gives the frame back.
class VulkanDecodedPicture {
public:
    virtual ~VulkanDecodedPicture() = default;
};

// A picture made ready for the client: its image as a surface and what
// keeps the image out of reuse while the client holds it.
struct VulkanExportedPicture {
    NonnullRefPtr<VideoSurface> surface;
    NonnullRefPtr<VideoSurfaceContents> contents;
    FrameSize size;
    u8 bit_depth{8};
};

// The metadata of a frame handed out: the caller's fallback, overridden by
// what the coded frame carried and then by what the codec context reports,
// each only where it says something.
VideoFrameMetadata vulkan_decoded_frame_metadata(ColorMetadata const& fallback, VulkanFrameRecord const&, CICP codec_color, FrameSize, u8 bit_depth);

// The "VulkanDecode" thread of a Vulkan decoder and the state it shares with
// the session thread. Decoding itself runs on the session thread and leaves
// the GPU still working; this thread waits for each picture, makes it
// exportable and queues it for the session to take.
//
// The decode-completion callback runs on this thread with the state lock
// held, so it must not call back into the decoder.
class VulkanDecodeWorker {
    AK_MAKE_NONCOPYABLE(VulkanDecodeWorker);
    AK_MAKE_NONMOVABLE(VulkanDecodeWorker);

public:
    using ExportStep = Function<ErrorOr<VulkanExportedPicture, DecoderError>(VulkanDecodedPicture&)>;

    // Starts the thread; it waits for work until the worker is destroyed.
    static ErrorOr<NonnullOwnPtr<VulkanDecodeWorker>, DecoderError> try_create(ExportStep, NonnullRefPtr<VideoSurfaceBudget>);

    // Lets the picture in hand finish, then frees what is still queued
    // without handling it.
    ~VulkanDecodeWorker();

    // Session thread only, from here on.
    void queue_picture(NonnullOwnPtr<VulkanDecodedPicture>, VulkanFrameRecord, CICP codec_color);
    // Queued behind the last picture once per generation: from then on
    // take_next_output waits for the worker instead of asking for input.
    void queue_end_of_stream_marker();
    bool is_end_of_stream_marker_queued() const { return m_end_of_stream_marker_queued; }
    // Keeps an error that is already waiting to be handed out.
    void record_error_unless_one_waits(DecoderError);

    ErrorOr<NonnullRefPtr<DecodedFrame>, DecoderError> take_next_output(ColorMetadata const& fallback);
    void flush();
    bool is_decode_in_progress() const;
    void set_decode_completion_callback(Function<void(DecodeCompletion)>);

private:
    struct WorkItem {
        // None for the end-of-stream marker.
        OwnPtr<VulkanDecodedPicture> picture;
        VulkanFrameRecord record;
        CICP codec_color;
        u64 generation{0};
    };

    struct FinishedFrame {
        NonnullRefPtr<VideoSurface> surface;
        NonnullRefPtr<VideoSurfaceContents> contents;
        VulkanFrameRecord record;
        CICP codec_color;
        FrameSize size;
        u8 bit_depth{8};
    };

    VulkanDecodeWorker(ExportStep, NonnullRefPtr<VideoSurfaceBudget>);

    void enqueue(WorkItem);
    intptr_t run();
    Optional<WorkItem> wait_for_work();
    void complete(WorkItem const&, Optional<ErrorOr<VulkanExportedPicture, DecoderError>>&);
    void notify_completion(DecodeCompletion);

    ExportStep m_export_step;
    NonnullRefPtr<VideoSurfaceBudget> m_surface_budget;

    // Session thread only.
    bool m_end_of_stream_marker_queued{false};

    mutable Mutex m_state_lock;
    ConditionVariable m_state_changed{m_state_lock};
    Queue<WorkItem> m_work_queue;
    bool m_worker_busy{false};
    Vector<FinishedFrame> m_finished;
    Optional<DecoderError> m_worker_error;
    bool m_end_reached{false};
    bool m_waiting{false};
    bool m_stop{false};
    u64 m_generation{0};
    Function<void(DecodeCompletion)> m_decode_completion_callback;

    RefPtr<Threading::Thread> m_thread;
};

}
