#pragma once

#include <AK/AtomicRefCounted.h>
#include <AK/ErrorOr.h>
#include <AK/NonnullRefPtr.h>
#include <LibMediaCodecs/HeldFrame.h>
#include <LibMediaCodecs/VideoFrameMetadata.h>

namespace Media {

// A decoded picture and the lease on the storage that holds its pixels; the
// storage goes back to its pool or budget with the lease's last reference.
class DecodedFrame final : public AtomicRefCounted<DecodedFrame> {
public:
    static ErrorOr<NonnullRefPtr<DecodedFrame>> try_create(VideoFrameMetadata const&, NonnullRefPtr<HeldFrame> storage);

    VideoFrameMetadata metadata() const { return m_metadata; }
    HeldFrame& storage() const { return *m_storage; }

private:
    DecodedFrame(VideoFrameMetadata const& metadata, NonnullRefPtr<HeldFrame> storage)
        : m_metadata(metadata)
        , m_storage(move(storage))
    {
    }

    VideoFrameMetadata m_metadata;
    NonnullRefPtr<HeldFrame> m_storage;
};

}
