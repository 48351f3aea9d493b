#pragma once

#include <AK/SecondHalf/Allocator.h>
#include <LibIPC/Wire/Decoder.h>
#include <LibIPC/Wire/Element.h>
#include <LibIPC/Wire/MessageQueue.h>
#include <LibIPC/Wire/OwnedFd.h>
#include <cstddef>
#include <span>
#include <string_view>

namespace wire {

// Turns the byte stream of a socket transport, with the descriptors that
// arrive beside it, back into whole messages. Everything it reads comes from
// the peer: every header is checked against the frame limits before
// anything is taken, copied or allocated for it.
class SocketTransportFrameReader {
public:
    struct Outcome {
        enum class Kind : std::uint8_t {
            KeepReading,
            // Unprocessed bytes or descriptors would pass their limits.
            OverLimit,
            // The stream cannot be followed any further.
            Malformed,
        };

        Kind kind{Kind::KeepReading};
        // For a malformed frame: "attachments frame", "frame type",
        // "message size" or "shared memory payload".
        std::string_view problem;
    };

    // Where the next read goes: at least 65536 bytes after the unprocessed
    // ones.
    std::span<Byte> free_space();

    // Takes count bytes just read into free_space() and the descriptors that
    // came with them, and appends every message they complete to the batch.
    // After anything but KeepReading the stream is lost.
    Outcome take_read(std::size_t count, ak::Vector<OwnedFd> fds, ak::Vector<MessageRecord>& batch);

private:
    Outcome take_frames(ak::Vector<MessageRecord>& batch);

    ak::Vector<Byte> m_buffer;
    std::size_t m_unprocessed{0};
    // Received descriptors that no message frame has claimed yet.
    FdQueue m_fds;
};

}
