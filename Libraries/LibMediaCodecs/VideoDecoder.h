#pragma once

#include <AK/ErrorOr.h>
#include <AK/Function.h>
#include <AK/NonnullRefPtr.h>
#include <AK/Optional.h>
#include <AK/Time.h>
#include <AK/Types.h>
#include <LibMediaCodecs/CodedFrame.h>
#include <LibMediaCodecs/ColorMetadata.h>
#include <LibMediaCodecs/DecodedFrame.h>
#include <LibMediaCodecs/DecoderError.h>

namespace Media {

// Travels with each coded frame as an unchecked byte: 0 asks the decoder to
// decode the frame (later frames may depend on it) but drop its pictures;
// any other value asks for them.
enum class DecodeIntent : u8 {
    DiscardOutput = 0,
    Output = 1,
};

constexpr bool wants_output(DecodeIntent intent)
{
    return intent != DecodeIntent::DiscardOutput;
}

enum class DecodeCompletion : u8 {
    // A decoded frame, an error or the end of a flush can be taken.
    OutputAvailable = 0,
    // Everything queued to the decoder has been consumed.
    InputDrained = 1,
};

// A decoder of one stream, driven from one session thread; only the two
// callbacks run on other threads, and they must do no more than wake that
// session.
class VideoDecoder {
public:
    // Stops all work; frames already handed out keep their storage alive.
    virtual ~VideoDecoder() = default;

    // Called whenever the client returns a frame's storage, on the returning
    // thread. Must be set before any frame is taken.
    virtual void set_storage_available_callback(Function<void()>) = 0;
    virtual void set_decode_completion_callback(Function<void(DecodeCompletion)>) = 0;
    // True while queued or in-flight work will produce output or a
    // completion without further input.
    virtual bool is_decode_in_progress() const = 0;
    virtual ErrorOr<void, DecoderError> receive_coded_data(CodedFrame const&, DecodeIntent) = 0;
    virtual void signal_end_of_stream() = 0;
    // Besides frames: NeedsMoreInput, WaitingForOutputStorage (the same
    // frame is offered again on the next call) and EndOfStream are the
    // normal outcomes. The fallback colour applies where neither the stream
    // nor the decoder describes one.
    virtual ErrorOr<NonnullRefPtr<DecodedFrame>, DecoderError> take_next_output(ColorMetadata const& fallback_color, Optional<Duration> output_deadline) = 0;
    // Back to the state of a new decoder of the same stream.
    virtual void flush() = 0;

protected:
    VideoDecoder() = default;
};

}
