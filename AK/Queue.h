/*
 * Appends at the last segment and takes from the first, where an index marks the next element to
 * leave. Elements already taken stay in their segment as moved-from objects until it is deleted or
 * cleared. The size is counted separately, since the segments' own sizes include those elements.
 */
#pragma once

#include <AK/Assertions.h>
#include <AK/IntrusiveList.h>
#include <AK/Platform.h>
#include <AK/StdLibExtras.h>
#include <AK/Vector.h>
#include <AK/kmalloc.h>

namespace AK {

// A first-in first-out queue of fixed-size segments, each one heap block
// holding its elements inline, so that a long queue allocates once per
// segment_size elements and never moves an element.
template<typename T, size_t segment_size = 1000>
class Queue {
    AK_MAKE_NONCOPYABLE(Queue);

public:
    Queue() = default;

    // The counters are zeroed along with the list, or the source would claim elements it no longer
    // has.
    Queue(Queue&& other)
        : m_segments(move(other.m_segments))
        , m_index_into_first(exchange(other.m_index_into_first, 0))
        , m_size(exchange(other.m_size, 0))
    {
    }

    ~Queue() { clear(); }

    size_t size() const { return m_size; }
    bool is_empty() const { return m_size == 0; }

    // The default for U lets callers pass a braced initializer.
    template<typename U = T>
    void enqueue(U&& value)
    {
        // A full segment is never appended to, which keeps its vector within the inline capacity.
        if (m_segments.is_empty() || m_segments.last()->data.size() >= segment_size)
            m_segments.append(*new Segment);
        m_segments.last()->data.append(forward<U>(value));
        ++m_size;
    }

    T dequeue()
    {
        VERIFY(!is_empty());
        auto* segment = m_segments.first();
        T value = move(segment->data[m_index_into_first++]);
        // With a segment_size of 2 and a, b, c queued, taking b brings the index to 2, so the
        // first segment is deleted and c is next at index 0.
        if (m_index_into_first == segment_size) {
            delete m_segments.take_first();
            m_index_into_first = 0;
        }
        --m_size;
        // The last segment is emptied and kept for reuse, so a queue that hovers around empty does
        // not allocate each time. There is none left if the step above just deleted it.
        if (m_size == 0) {
            if (auto* remaining = m_segments.first())
                remaining->data.clear_with_capacity();
            m_index_into_first = 0;
        }
        return value;
    }

    T const& head() const
    {
        VERIFY(!is_empty());
        return m_segments.first()->data[m_index_into_first];
    }

    void clear()
    {
        while (auto* segment = m_segments.take_first())
            delete segment;
        m_index_into_first = 0;
        m_size = 0;
    }

private:
    struct Segment {
        static void* operator new(size_t size)
        {
            void* ptr = kmalloc(size);
            VERIFY(ptr);
            return ptr;
        }
        static void operator delete(void* ptr) { kfree(ptr); }

        Vector<T, segment_size> data;
        IntrusiveListNode node;
    };

    IntrusiveList<Segment, &Segment::node> m_segments;
    size_t m_index_into_first{0};
    size_t m_size{0};
};

}

using AK::Queue;
