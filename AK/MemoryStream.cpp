/*
 * Reads, writes and seeks within a fixed memory area. Transfers start at m_position and move it
 * forward, and m_position stays at or below m_size, on which the unsigned subtraction in
 * remaining() depends. Seeks go through one helper that checks the target before the position
 * changes.
 */
#include <AK/MemoryStream.h>
#include <AK/Try.h>
#include <cerrno>

namespace AK {

ErrorOr<Bytes> FixedMemoryStream::read_some(Bytes buffer)
{
    // At the end of the area the count is 0, and the returned span is empty rather than an error.
    size_t const count = min(buffer.size(), remaining());
    copy_bytes(buffer.data(), m_data + m_position, count);
    m_position += count;
    return buffer.trim(count);
}

ErrorOr<size_t> FixedMemoryStream::write_some(ReadonlyBytes bytes)
{
    if (!m_writable)
        return Error::from_errno(EBADF);
    size_t const count = min(bytes.size(), remaining());
    copy_bytes(m_data + m_position, bytes.data(), count);
    m_position += count;
    return count;
}

ErrorOr<void> FixedMemoryStream::write_until_depleted(ReadonlyBytes bytes)
{
    // Checked up front so that a write too large copies nothing, where write_some would copy the
    // part that fits.
    if (remaining() < bytes.size())
        return Error::from_string_literal("Write of entire buffer ends past the memory area"sv);
    TRY(write_some(bytes));
    return {};
}

// The stream runs over bytes that came from another process, so a position
// outside the span is refused here rather than trusted by a later read.
static ErrorOr<size_t> offset_position(size_t base, i64 offset, size_t size)
{
    if (offset < 0) {
        // Negating in unsigned arithmetic keeps the most negative offset whole.
        u64 const distance_back = 0 - static_cast<u64>(offset);
        if (distance_back > base)
            return Error::from_string_literal("Offset past the start of the stream memory"sv);
        return base - distance_back;
    }
    // Comparing distances avoids overflow in base + offset. With base 10 and size 16, an offset of
    // 6 reaches the end and is allowed, 7 is refused.
    if (static_cast<u64>(offset) > size - base)
        return Error::from_string_literal("Offset past the end of the stream memory"sv);
    return base + static_cast<size_t>(offset);
}

ErrorOr<size_t> FixedMemoryStream::seek(i64 offset, SeekMode mode)
{
    switch (mode) {
    case SeekMode::FromStart:
        // TRY returns before the assignment, so a refused seek keeps the old position.
        m_position = TRY(offset_position(0, offset, m_size));
        break;
    case SeekMode::FromCurrent:
        m_position = TRY(offset_position(m_position, offset, m_size));
        break;
    case SeekMode::FromEnd:
        m_position = TRY(offset_position(m_size, offset, m_size));
        break;
    }
    return m_position;
}

ErrorOr<void> FixedMemoryStream::truncate(size_t)
{
    return Error::from_errno(EBADF);
}

}
