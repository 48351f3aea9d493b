#pragma once

#include <AK/CircularBuffer.h>
#include <AK/ErrorOr.h>
#include <AK/NonnullOwnPtr.h>
#include <AK/Optional.h>
#include <AK/Stream.h>
#include <AK/Try.h>
#include <cerrno>
#include <new>

namespace AK {

// A read buffer in front of a seekable stream, so that it can be read line by
// line. Writes, truncation and closing go to the stream itself.
template<typename T>
class InputBufferedSeekable final : public SeekableStream {
    AK_MAKE_NONCOPYABLE(InputBufferedSeekable);
    AK_MAKE_NONMOVABLE(InputBufferedSeekable);

public:
    struct Match {
        size_t offset{0};
        size_t size{0};
    };

    static ErrorOr<NonnullOwnPtr<InputBufferedSeekable>> create(NonnullOwnPtr<T> stream, size_t buffer_capacity)
    {
        auto buffer = TRY(CircularBuffer::create_empty(buffer_capacity));
        auto* buffered = new (std::nothrow) InputBufferedSeekable(move(stream), move(buffer));
        if (!buffered)
            return Error::from_errno(ENOMEM);
        return adopt_own(*buffered);
    }

    virtual ErrorOr<Bytes> read_some(Bytes buffer) override
    {
        if (!m_stream->is_open())
            return Error::from_errno(ENOTCONN);
        if (buffer.is_empty())
            return buffer;
        if (m_buffer.used_space() == 0)
            TRY(populate_read_buffer());
        // Only what is buffered: a short read is fine for a stream, and a
        // second read could block.
        return m_buffer.read(buffer);
    }

    virtual ErrorOr<size_t> write_some(ReadonlyBytes buffer) override { return m_stream->write_some(buffer); }
    virtual bool is_eof() const override { return m_buffer.used_space() == 0 && m_stream->is_eof(); }
    virtual bool is_open() const override { return m_stream->is_open(); }
    virtual void close() override { m_stream->close(); }
    virtual ErrorOr<void> truncate(size_t length) override { return m_stream->truncate(length); }

    virtual ErrorOr<size_t> seek(i64 offset, SeekMode mode) override
    {
        size_t const buffered = m_buffer.used_space();
        if (mode == SeekMode::FromCurrent && offset >= 0 && static_cast<u64>(offset) <= buffered) {
            // A short skip forward stays within what is already buffered.
            TRY(m_buffer.discard(static_cast<size_t>(offset)));
            size_t const stream_position = TRY(m_stream->tell());
            return stream_position + static_cast<size_t>(offset) - buffered;
        }
        if (mode == SeekMode::FromCurrent)
            offset -= static_cast<i64>(buffered);
        size_t const position = TRY(m_stream->seek(offset, mode));
        m_buffer.clear();
        return position;
    }

    // Reads from the stream into the buffer's free space once; the count
    // read, 0 when the buffer is full or the stream has nothing right now.
    ErrorOr<size_t> populate_read_buffer()
    {
        if (m_buffer.empty_space() == 0)
            return 0;
        while (true) {
            auto result = m_buffer.fill_from_stream(*m_stream);
            if (!result.is_error())
                return result.release_value();
            auto const& error = result.error();
            if (error.is_errno() && error.code() == EINTR)
                continue;
            if (error.is_errno() && error.code() == EAGAIN)
                return 0;
            return result.release_error();
        }
    }

    // Looks for the needle in the buffered bytes, reading more while the
    // buffer (or the window up to max_offset) has room.
    ErrorOr<Optional<Match>> find_and_populate_until(StringView needle, Optional<size_t> max_offset = {})
    {
        size_t const window_end = max_offset.value_or(m_buffer.used_space());
        if (auto offset = m_buffer.offset_of(needle, 0, window_end); offset.has_value())
            return Optional<Match>{Match{offset.value(), needle.length()}};

        size_t const fill_limit = max_offset.value_or(m_buffer.capacity());
        while (m_buffer.used_space() < fill_limit) {
            size_t const previous_end = m_buffer.used_space();
            if (TRY(populate_read_buffer()) == 0)
                break;
            // The needle may straddle the old end of the buffered bytes.
            size_t const search_from = previous_end > needle.length() ? previous_end - needle.length() : 0;
            size_t const search_until = max_offset.value_or(m_buffer.used_space());
            if (auto offset = m_buffer.offset_of(needle, search_from, search_until); offset.has_value())
                return Optional<Match>{Match{offset.value(), needle.length()}};
        }
        return Optional<Match>{};
    }

    // True when a whole line, or the stream's unterminated last line, is
    // ready to be read.
    ErrorOr<bool> can_read_line()
    {
        if (!m_stream->is_eof() && TRY(find_and_populate_until("\n"sv)).has_value())
            return true;
        if (m_buffer.offset_of("\n"sv).has_value())
            return true;
        return m_stream->is_eof() && m_buffer.used_space() > 0;
    }

    // The next line without its "\n". A line longer than the buffer comes in
    // pieces of the buffer's length.
    ErrorOr<Bytes> read_line(Bytes buffer)
    {
        if (!m_stream->is_open())
            return Error::from_errno(ENOTCONN);
        if (buffer.is_empty())
            return buffer;

        // A line that fills the caller's buffer exactly still has its "\n"
        // found, just past the buffer's length.
        auto match = TRY(find_and_populate_until("\n"sv, buffer.size() + 1));
        if (match.has_value()) {
            auto line = m_buffer.read(buffer.trim(match->offset));
            TRY(m_buffer.discard(match->size));
            return line;
        }
        if (m_stream->is_eof() && m_buffer.used_space() > buffer.size())
            return Error::from_errno(EMSGSIZE);
        return m_buffer.read(buffer);
    }

    T& stream() { return *m_stream; }

private:
    InputBufferedSeekable(NonnullOwnPtr<T> stream, CircularBuffer buffer)
        : m_stream(move(stream))
        , m_buffer(move(buffer))
    {
    }

    NonnullOwnPtr<T> m_stream;
    CircularBuffer m_buffer;
};

}

using AK::InputBufferedSeekable;
