#pragma once

#include <AK/ErrorOr.h>
#include <AK/Platform.h>
#include <AK/Span.h>
#include <AK/Types.h>
#include <AK/kmalloc.h>

namespace IPC {

// IPC data grows on the per-thread heap of byte buffers and plain-number
// vectors, which an idle transport hands back to the system.
constexpr int KMALLOC_IPC_HEAP = AK::KMALLOC_CONTAINER_HEAP;

// The bytes of one message: most messages fit inline; longer ones grow on the
// calling thread's IPC heap by a quarter plus 4 bytes at a time.
class MessageData {
    AK_MAKE_NONCOPYABLE(MessageData);

public:
    static constexpr size_t inline_capacity = 1024;

    MessageData() = default;
    // The source is left empty with its inline capacity.
    MessageData(MessageData&&);
    MessageData& operator=(MessageData&&);
    ~MessageData();

    size_t size() const { return m_size; }
    size_t capacity() const { return m_capacity; }
    bool is_inline() const { return m_outline_buffer == nullptr; }
    u8 const* data() const { return is_inline() ? m_inline_buffer : m_outline_buffer; }
    ReadonlyBytes bytes() const { return {data(), m_size}; }

    // Fails only with ENOMEM, leaving the bytes as they were.
    ErrorOr<void> try_append(void const* data, size_t length);

private:
    u8* writable_data() { return is_inline() ? m_inline_buffer : m_outline_buffer; }
    ErrorOr<void> grow_for(size_t needed);
    void take_storage_of(MessageData&);
    void release_outline_buffer();

    u8* m_outline_buffer{nullptr};
    size_t m_size{0};
    size_t m_capacity{inline_capacity};
    alignas(8) u8 m_inline_buffer[inline_capacity];
};

}
