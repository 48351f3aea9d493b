#pragma once

#include <AK/NonnullRefPtr.h>
#include <LibCore/EventLoopImplementation.h>
#include <LibCore/WakePipe.h>

namespace Core {

// The Linux loop engine: each iteration is one wait step in ppoll over the
// thread's wake pipe and notifiers, bounded by its nearest timer, followed by
// processing the thread's queue.
class EventLoopImplementationUnix final : public EventLoopImplementation {
public:
    EventLoopImplementationUnix();
    virtual ~EventLoopImplementationUnix() override;

    virtual int exec() override;
    virtual size_t pump(EventLoop::PumpMode) override;
    virtual void quit(int code) override;
    virtual void wake() override;

    // One wait step of the calling thread: turns readiness, due timers and
    // signals into queued deliveries.
    static void wait_for_events(EventLoop::PumpMode);

private:
    NonnullRefPtr<WakePipe> m_wake_pipe;
};

}
