#pragma once

#include <LibIPC/TransportFrame.h>
#include <cstddef>

// What a socket transport adds to the frame format's own limits.
namespace wire {

// The descriptors a message may carry of its own: one fewer than a
// shared-memory frame counts with its payload file.
constexpr std::size_t SOCKET_TRANSPORT_MAX_MESSAGE_FDS = IPC::MAX_SHARED_MEMORY_MESSAGE_FD_COUNT - 1;

// The room each read of the reader gets at least, so that one read takes
// the largest inline frame.
constexpr std::size_t SOCKET_TRANSPORT_READ_SIZE = IPC::MAX_INLINE_PAYLOAD_SIZE;

}
