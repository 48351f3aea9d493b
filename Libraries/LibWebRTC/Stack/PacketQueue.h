#pragma once

#include <LibWebRTC/Stack/Error.h>
#include <LibWebRTC/Stack/SerialQueue.h>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace webrtc::stack {

// Received packets waiting for their reader, who asks for one at a time and
// is answered through the connection's queue. A reader that falls behind
// loses the oldest packets, never the stack's memory; once ended, every read
// fails with the reason.
template<typename T>
class PacketQueue {
public:
    using Completion = std::function<void(Result<T>)>;
    static constexpr std::size_t capacity = 512;

    explicit PacketQueue(std::shared_ptr<SerialQueue> queue)
        : m_queue(std::move(queue))
    {
    }

    void push(T item)
    {
        std::unique_lock lock{m_mutex};
        if (m_ended)
            return;
        if (m_reader) {
            auto reader = std::move(*m_reader);
            m_reader.reset();
            lock.unlock();
            deliver(std::move(reader), std::move(item));
            return;
        }
        if (m_items.size() == capacity)
            m_items.pop_front();
        m_items.push_back(std::move(item));
    }

    void end(std::string_view reason)
    {
        std::unique_lock lock{m_mutex};
        if (m_ended)
            return;
        m_ended = StackError{reason};
        m_items.clear();
        if (m_reader) {
            auto reader = std::move(*m_reader);
            m_reader.reset();
            lock.unlock();
            deliver(std::move(reader), StackError{reason});
        }
    }

    // One read at a time: a second read before the first was answered
    // replaces it.
    void read(Completion reader)
    {
        std::unique_lock lock{m_mutex};
        if (!m_items.empty()) {
            auto item = std::move(m_items.front());
            m_items.pop_front();
            lock.unlock();
            deliver(std::move(reader), std::move(item));
            return;
        }
        if (m_ended) {
            auto error = *m_ended;
            lock.unlock();
            deliver(std::move(reader), std::move(error));
            return;
        }
        m_reader = std::move(reader);
    }

private:
    void deliver(Completion reader, Result<T> result)
    {
        m_queue->push([reader = std::move(reader), result = std::make_shared<Result<T>>(std::move(result))]() mutable { reader(std::move(*result)); });
    }

    std::shared_ptr<SerialQueue> m_queue;
    std::mutex m_mutex;
    std::deque<T> m_items;
    std::optional<Completion> m_reader;
    std::optional<StackError> m_ended;
};

}
