#pragma once

#include <AK/Error.h>
#include <AK/ErrorOr.h>
#include <AK/Span.h>
#include <AK/Stream.h>
#include <AK/Types.h>
#include <cstring>

namespace AK {

// A seekable stream over a span of memory it does not own. Built over
// read-only bytes it refuses writes; the span must outlive the stream.
class FixedMemoryStream final : public SeekableStream {
public:
    explicit FixedMemoryStream(ReadonlyBytes bytes)
        : m_data(const_cast<u8*>(bytes.data()))
        , m_size(bytes.size())
    {
    }

    explicit FixedMemoryStream(Bytes bytes)
        : m_data(bytes.data())
        , m_size(bytes.size())
        , m_writable(true)
    {
    }

    ErrorOr<Bytes> read_some(Bytes) override;

    // Decoders call this for every field, so it stays inline and all or
    // nothing: a short read copies nothing and keeps the position.
    ErrorOr<void> read_until_filled(Bytes buffer) override
    {
        if (remaining() < buffer.size())
            return Error::from_string_literal("Can't read past the end of the stream memory"sv);
        copy_bytes(buffer.data(), m_data + m_position, buffer.size());
        m_position += buffer.size();
        return {};
    }

    ErrorOr<size_t> write_some(ReadonlyBytes) override;
    ErrorOr<void> write_until_depleted(ReadonlyBytes) override;

    bool is_eof() const override { return m_position >= m_size; }
    bool is_open() const override { return true; }
    void close() override { }

    ErrorOr<size_t> seek(i64 offset, SeekMode) override;
    ErrorOr<void> truncate(size_t length) override;

    size_t remaining() const { return m_size - m_position; }

private:
    static void copy_bytes(u8* destination, u8 const* source, size_t count)
    {
        if (count == 1)
            *destination = *source;
        else if (count > 0)
            std::memmove(destination, source, count);
    }

    u8* m_data{nullptr};
    size_t m_size{0};
    size_t m_position{0};
    bool m_writable{false};
};

}

using AK::FixedMemoryStream;
