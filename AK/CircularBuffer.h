#pragma once

#include <AK/ByteBuffer.h>
#include <AK/Error.h>
#include <AK/ErrorOr.h>
#include <AK/Optional.h>
#include <AK/Platform.h>
#include <AK/Span.h>
#include <AK/StdLibExtras.h>
#include <AK/StringView.h>
#include <AK/Types.h>

namespace AK {

class Stream;

// A byte ring of fixed capacity. Bytes come in from a stream straight into
// the free space and leave from the reading head; the stored bytes may wrap
// around the end of the storage.
class CircularBuffer {
    AK_MAKE_NONCOPYABLE(CircularBuffer);

public:
    static ErrorOr<CircularBuffer> create_empty(size_t capacity);

    // The source is left empty, with no capacity.
    CircularBuffer(CircularBuffer&& other)
        : m_buffer(move(other.m_buffer))
        , m_reading_head(exchange(other.m_reading_head, 0))
        , m_used_space(exchange(other.m_used_space, 0))
    {
    }
    CircularBuffer& operator=(CircularBuffer&& other)
    {
        if (this != &other) {
            m_buffer = move(other.m_buffer);
            m_reading_head = exchange(other.m_reading_head, 0);
            m_used_space = exchange(other.m_used_space, 0);
        }
        return *this;
    }

    size_t capacity() const { return m_buffer.size(); }
    size_t used_space() const { return m_used_space; }
    size_t empty_space() const { return capacity() - m_used_space; }

    void clear();

    // Copies stored bytes out from the head; returns the filled prefix.
    Bytes read(Bytes destination);
    ErrorOr<void> discard(size_t count);

    // One read of the stream into the free space after the stored bytes; free
    // space that wraps around takes a second call.
    ErrorOr<size_t> fill_from_stream(Stream&);

    // The offset from the head of the first occurrence of the needle within
    // the stored bytes [read_from, read_until).
    Optional<size_t> offset_of(StringView needle, Optional<size_t> read_from = {}, Optional<size_t> read_until = {}) const;

private:
    explicit CircularBuffer(ByteBuffer buffer)
        : m_buffer(move(buffer))
    {
    }

    // Length of the stored bytes from the head to the end of the storage.
    size_t first_run_length() const { return min(m_used_space, capacity() - m_reading_head); }

    ByteBuffer m_buffer;
    size_t m_reading_head{0};
    size_t m_used_space{0};
};

}

using AK::CircularBuffer;
