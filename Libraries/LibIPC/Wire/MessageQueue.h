#pragma once

#include <AK/SecondHalf/Allocator.h>
#include <LibIPC/Wire/Element.h>
#include <LibIPC/Wire/OwnedFd.h>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace wire {

// One received message: its bytes and its descriptors in field order.
struct MessageRecord {
    ak::Vector<Byte> bytes;
    ak::Vector<OwnedFd> fds;
};

// The received messages of one transport, handed from the thread that
// receives to any number of threads that consume.
class MessageQueue {
public:
    MessageQueue() = default;
    MessageQueue(MessageQueue const&) = delete;
    MessageQueue& operator=(MessageQueue const&) = delete;

    // Appends even after close, and wakes every waiting consumer.
    void push(MessageRecord);
    // All of them under one lock and one wake-up, in order.
    void push_batch(ak::Vector<MessageRecord>);
    // For good: consumers drain what is left, then get nothing.
    void close();
    // The oldest message; blocks while the queue is empty and open. Nothing
    // once it is closed and empty.
    std::optional<MessageRecord> pop_wait();

private:
    std::mutex m_mutex;
    std::deque<MessageRecord, ak::Allocator<MessageRecord>> m_records;
    bool m_closed{false};
    std::condition_variable m_condition;
};

}
