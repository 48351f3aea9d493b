#pragma once

#include <AK/SecondHalf/Allocator.h>
#include <LibIPC/Wire/MessageQueue.h>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

namespace wire {

// What a socket transport shares with its reader and writer threads.
struct SocketTransportState {
    // Outgoing side: the condition is always signalled to all waiters, the
    // writer and whoever waits for the queue to drain.
    std::mutex outgoing_mutex;
    std::condition_variable outgoing_condition;
    std::deque<MessageRecord, ak::Allocator<MessageRecord>> outgoing;
    // Messages the writer took off the queue and has not written yet.
    std::size_t writing{0};
    bool outgoing_closed{false};

    MessageQueue incoming;
    // Set once the reader has closed the incoming queue.
    std::atomic<bool> incoming_closed{false};

    // For good: posts fail from now on, and what waits is dropped (its
    // descriptors closed) outside the lock.
    void close_outgoing();
};

}
