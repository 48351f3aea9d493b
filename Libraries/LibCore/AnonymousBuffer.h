#pragma once

#include <AK/AtomicRefCounted.h>
#include <AK/ErrorOr.h>
#include <AK/RefPtr.h>
#include <AK/Span.h>
#include <AK/Types.h>

namespace Core {

// The shared part of an anonymous buffer: the memfd it owns and a read-write
// shared mapping of it, both released with the last reference.
class AnonymousBufferImpl final : public AtomicRefCounted<AnonymousBufferImpl> {
public:
    // Takes the descriptor over; it is closed on every failure.
    static ErrorOr<NonnullRefPtr<AnonymousBufferImpl>> create(int fd, u64 size);
    ~AnonymousBufferImpl();

    int fd() const { return m_fd; }
    u64 size() const { return m_size; }
    void* data() const { return m_data; }

private:
    AnonymousBufferImpl(int fd, u64 size, void* data, u64 mapping_length);

    int m_fd{-1};
    u64 m_size{0};
    void* m_data{nullptr};
    u64 m_mapping_length{0};
};

// Shared memory behind an anonymous in-memory file, passed between processes
// as a descriptor and a size. Copies share the mapping; a default-made buffer
// is invalid.
class AnonymousBuffer {
public:
    AnonymousBuffer() = default;

    // A sealed memfd of exactly this size that nobody can ever resize.
    static ErrorOr<AnonymousBuffer> create_with_size(u64 size);
    // Takes over a descriptor, usually one received from another process;
    // such a buffer must pass validate_backing_store before its bytes are
    // touched.
    static ErrorOr<AnonymousBuffer> create_from_anon_fd(int fd, u64 size);

    // Makes sure the file is as large as claimed and can no longer shrink,
    // so that touching the mapping cannot fault.
    ErrorOr<void> validate_backing_store() const;

    bool is_valid() const { return !m_impl.is_null(); }
    int fd() const { return m_impl ? m_impl->fd() : -1; }
    u64 size() const { return m_impl ? m_impl->size() : 0; }

    template<typename T = void>
    T* data() const
    {
        return m_impl ? static_cast<T*>(m_impl->data()) : nullptr;
    }

    Bytes bytes() const { return {data<u8>(), size()}; }

private:
    explicit AnonymousBuffer(NonnullRefPtr<AnonymousBufferImpl> impl)
        : m_impl(move(impl))
    {
    }

    RefPtr<AnonymousBufferImpl> m_impl;
};

}
