#pragma once

#include <AK/Types.h>
#include <cstring>

namespace IPC {

// What follows a frame header on the stream.
enum class FrameType : u8 {
    // The message's bytes follow the header.
    InlinePayload = 0,
    // Nothing follows: the frame only carries descriptors ahead of the
    // message that will claim them, because one sendmsg can carry no more
    // than MAX_FDS_PER_FRAME.
    AttachmentsOnly = 1,
    // The message's bytes are in a shared-memory file, the message's last
    // descriptor, so that the socket carries only the header.
    SharedMemoryPayload = 2,
};

constexpr size_t MAX_INLINE_PAYLOAD_SIZE = 65536;
constexpr size_t MAX_FDS_PER_FRAME = 128;
// A message's own descriptors plus its shared-memory file.
constexpr size_t MAX_SHARED_MEMORY_MESSAGE_FD_COUNT = 16001;
// What a receiver holds back while frames are incomplete. Larger shared-memory
// payloads are refused too, since the receiver would have to allocate them.
constexpr size_t MAX_UNPROCESSED_BYTES = 134217728;
constexpr size_t MAX_UNPROCESSED_FDS = 16129;

// The 12 bytes before every frame, integers little-endian. The type is kept
// as it arrived so that an unknown one can be reported.
struct TransportMessageHeader {
    static constexpr size_t size = 12;

    u8 type{0};
    u32 payload_size{0};
    u32 fd_count{0};

    static TransportMessageHeader read_from(u8 const* bytes)
    {
        TransportMessageHeader header;
        header.type = bytes[0];
        std::memcpy(&header.payload_size, bytes + 4, sizeof(u32));
        std::memcpy(&header.fd_count, bytes + 8, sizeof(u32));
        return header;
    }

    // The three reserved bytes go out as zero.
    void write_to(u8* bytes) const
    {
        std::memset(bytes, 0, size);
        bytes[0] = type;
        std::memcpy(bytes + 4, &payload_size, sizeof(u32));
        std::memcpy(bytes + 8, &fd_count, sizeof(u32));
    }
};

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "frame headers are copied as they are in memory");

}
