#pragma once

#include <LibIPC/Wire/IoError.h>
#include <LibIPC/Wire/MessageQueue.h>

namespace wire {

// Writes one message to a blocking socket in the transport's frames: a
// payload above 65536 bytes goes in an anonymous memory file, and
// descriptors beyond the last 1 to 128 go ahead in attachment frames of 128.
// The message's descriptors are closed once written, or on failure.
IoResult<void> write_message_frames(int socket, MessageRecord message);

}
