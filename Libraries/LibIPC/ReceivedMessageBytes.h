#pragma once

#include <AK/ErrorOr.h>
#include <AK/NonnullRefPtr.h>
#include <AK/RefCounted.h>
#include <AK/Span.h>

namespace IPC {

// The bytes of one received message, in a block of the IPC heap, shared by
// whoever still reads them.
class ReceivedMessageBytes final : public RefCounted<ReceivedMessageBytes> {
public:
    // Both fail with ENOMEM only. A copy gets room for a quarter more, as
    // message buffers do.
    static ErrorOr<NonnullRefPtr<ReceivedMessageBytes>> create_zeroed(size_t size);
    static ErrorOr<NonnullRefPtr<ReceivedMessageBytes>> copy(ReadonlyBytes);
    ~ReceivedMessageBytes();

    ReadonlyBytes bytes() const { return {m_data, m_size}; }
    Bytes bytes() { return {m_data, m_size}; }

private:
    ReceivedMessageBytes(u8* data, size_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    static ErrorOr<NonnullRefPtr<ReceivedMessageBytes>> adopt_block(u8* data, size_t size);

    u8* m_data{nullptr};
    size_t m_size{0};
};

}
