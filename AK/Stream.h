#pragma once

#include <AK/ByteBuffer.h>
#include <AK/Error.h>
#include <AK/ErrorOr.h>
#include <AK/Span.h>
#include <AK/Types.h>

namespace AK {

// A source and sink of bytes. Implementations provide the single-step
// operations; the loops over them below are shared by every stream.
class Stream {
public:
    virtual ~Stream() = default;

    // Reads what is available now into the start of the span; the result is
    // the filled prefix, empty at the end of the stream.
    virtual ErrorOr<Bytes> read_some(Bytes) = 0;
    // Reads exactly the span's length or fails.
    virtual ErrorOr<void> read_until_filled(Bytes);
    virtual ErrorOr<ByteBuffer> read_until_eof(size_t block_size = 4096);
    virtual ErrorOr<void> discard(size_t count);

    virtual ErrorOr<size_t> write_some(ReadonlyBytes) = 0;
    virtual ErrorOr<void> write_until_depleted(ReadonlyBytes);

    virtual bool is_eof() const = 0;
    virtual bool is_open() const = 0;
    virtual void close() = 0;

protected:
    // A stream that knows how much it holds reserves that much up front.
    ErrorOr<ByteBuffer> read_until_eof_impl(size_t block_size, size_t expected_size = 0);
};

enum class SeekMode : u32 {
    FromStart = 0,
    FromCurrent = 1,
    FromEnd = 2,
};

// A stream with a position that can be moved.
class SeekableStream : public Stream {
public:
    // Skipping bytes is a move of the position: nothing needs to be read.
    ErrorOr<void> discard(size_t count) override;

    // Returns the new position.
    virtual ErrorOr<size_t> seek(i64 offset, SeekMode) = 0;
    virtual ErrorOr<size_t> tell();
    virtual ErrorOr<size_t> size();
    virtual ErrorOr<void> truncate(size_t length) = 0;
};

}

using AK::SeekableStream;
using AK::SeekMode;
using AK::Stream;
