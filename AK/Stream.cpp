/*
 * Builds whole-buffer operations out of the single steps that a stream provides. The loops call
 * read_some or write_some until the count is met or the stream ends, moving on by what each step
 * reports, since a step may handle less than it was offered. Seekable streams discard by moving
 * the position instead of reading, and find their size by going to the end and back.
 */
#include <AK/Checked.h>
#include <AK/Format.h>
#include <AK/Stream.h>
#include <AK/Try.h>
#include <cerrno>

namespace AK {

static bool is_interruption(Error const& error)
{
    return error.is_errno() && error.code() == EINTR;
}

ErrorOr<void> Stream::read_until_filled(Bytes buffer)
{
    size_t filled = 0;
    while (filled < buffer.size()) {
        // Checked before each step: at the end read_some gives an empty result, and the loop would
        // never finish.
        if (is_eof())
            return Error::from_string_literal("Reached end-of-file before filling the entire buffer"sv);
        auto result = read_some(buffer.slice(filled));
        if (result.is_error()) {
            // EINTR means that a signal cut the call short, so the same slice is tried again.
            if (is_interruption(result.error()))
                continue;
            return result.release_error();
        }
        filled += result.value().size();
    }
    return {};
}

ErrorOr<ByteBuffer> Stream::read_until_eof(size_t block_size)
{
    return read_until_eof_impl(block_size);
}

ErrorOr<ByteBuffer> Stream::read_until_eof_impl(size_t block_size, size_t expected_size)
{
    // A zero block would leave no room to read into, and the loop would spin.
    VERIFY(block_size > 0);
    ByteBuffer data;
    data.ensure_capacity(expected_size);
    if (is_eof())
        return data;

    size_t total_read = 0;
    Bytes free_region;
    while (true) {
        // Grows only when the last block is full: after 1000 of 4096 bytes, the next read goes
        // into the remaining 3096.
        if (free_region.is_empty()) {
            Checked<size_t> grown_size = data.size();
            grown_size += block_size;
            if (grown_size.has_overflow())
                return Error::from_errno(ENOMEM);
            TRY(data.try_resize(grown_size.value()));
            // Resizing may move the data, so the old slice can't be kept.
            free_region = data.bytes().slice(total_read);
        }
        auto read = TRY(read_some(free_region));
        total_read += read.size();
        free_region = free_region.slice(read.size());
        if (is_eof()) {
            // Cuts off the part of the last block that was never filled.
            data.resize(total_read);
            return data;
        }
    }
}

ErrorOr<void> Stream::discard(size_t count)
{
    static constexpr size_t scratch_size = 4096;
    u8 scratch[scratch_size] = {};
    while (count > 0) {
        if (is_eof())
            return Error::from_string_literal("Reached end-of-file before reading all discarded bytes"sv);
        auto read = TRY(read_some({scratch, min(count, scratch_size)}));
        count -= read.size();
    }
    return {};
}

ErrorOr<void> Stream::write_until_depleted(ReadonlyBytes buffer)
{
    size_t written = 0;
    while (written < buffer.size()) {
        auto result = write_some(buffer.slice(written));
        if (result.is_error()) {
            if (is_interruption(result.error()))
                continue;
            return result.release_error();
        }
        written += result.value();
    }
    return {};
}

ErrorOr<void> SeekableStream::discard(size_t count)
{
    // A larger count would turn negative in the cast and move the position backwards.
    if (count > static_cast<size_t>(INT64_MAX))
        return Error::from_errno(EOVERFLOW);
    TRY(seek(static_cast<i64>(count), SeekMode::FromCurrent));
    return {};
}

ErrorOr<size_t> SeekableStream::tell()
{
    return seek(0, SeekMode::FromCurrent);
}

ErrorOr<size_t> SeekableStream::size()
{
    size_t const original_position = TRY(tell());
    auto end_position = seek(0, SeekMode::FromEnd);
    if (end_position.is_error()) {
        // The position is put back even on this path, so that a failed size query doesn't leave
        // the stream elsewhere.
        if (seek(static_cast<i64>(original_position), SeekMode::FromStart).is_error())
            dbgln("SeekableStream::size: Couldn't restore initial position, stream might have incorrect position now!");
        return end_position.release_error();
    }
    TRY(seek(static_cast<i64>(original_position), SeekMode::FromStart));
    return end_position.release_value();
}

}
