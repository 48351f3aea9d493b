#pragma once

#include <AK/AtomicRefCounted.h>
#include <AK/Function.h>
#include <AK/NonnullRefPtr.h>
#include <AK/Variant.h>
#include <LibCore/AnonymousBuffer.h>
#include <LibMediaCodecs/VideoSurface.h>

namespace Media {

// The lease on one decoded frame's storage: a frame-pool buffer (software
// frames) or an exported surface (GPU frames). Its release gives the storage
// back to where it came from, once, before the contents are dropped.
class HeldFrame final : public AtomicRefCounted<HeldFrame> {
public:
    using Contents = Variant<Core::AnonymousBuffer, NonnullRefPtr<VideoSurface>>;

    // Storage is lent only where the lease can be recorded: running out of
    // memory here stops the process.
    static NonnullRefPtr<HeldFrame> create(Contents, Function<void()> release);

    ~HeldFrame();

    Contents const& contents() const { return m_contents; }

private:
    HeldFrame(Contents contents, Function<void()> release)
        : m_contents(move(contents))
        , m_release(move(release))
    {
    }

    Contents m_contents;
    Function<void()> m_release;
};

}
