#pragma once

#include <AK/SecondHalf/Allocator.h>
#include <LibIPC/Wire/IoError.h>
#include <LibIPC/Wire/MessageQueue.h>
#include <cstddef>
#include <deque>
#include <span>

namespace wire {

// Writes messages to a blocking socket in the transport's frames: a payload
// above 65536 bytes goes in an anonymous memory file, and descriptors beyond
// a message's last 1 to 128 go ahead in attachment frames of 128. Small
// messages share one send, so that a burst of them costs few system calls.
class SocketTransportFrameWriter {
public:
    // Moves the oldest messages that go out together from the queue to
    // taken: at least one, then more while their frames stay within one
    // send's 65536 bytes and 128 descriptors.
    static void take_next_send(std::deque<MessageRecord, ak::Allocator<MessageRecord>>& queue, ak::Vector<MessageRecord>& taken);

    // Writes the taken messages in order; their descriptors are closed once
    // written, or on failure.
    IoResult<void> write(int socket, ak::Vector<MessageRecord>& messages);

private:
    IoResult<void> write_one(int socket, MessageRecord& message);

    // The frames of several small messages, copied into one buffer that is
    // kept for the next burst.
    ak::Vector<Byte> m_staging;
};

}
