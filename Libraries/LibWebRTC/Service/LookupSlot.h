#pragma once

#include <LibWebRTC/Runtime/GatedExecutor.h>
#include <LibWebRTC/Runtime/OneShot.h>
#include <LibWebRTC/Service/Error.h>
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/cancellation_signal.hpp>
#include <memory>
#include <optional>

namespace webrtc {

// The one creation that waits for the browser's host lookups, run beside the
// main loop on the loop's own thread; empty or full. It moves on only while
// the loop lets it, when the loop waits for its next request: not while a
// request is handled.
class LookupSlot {
public:
    LookupSlot() = default;
    LookupSlot(LookupSlot const&) = delete;
    LookupSlot& operator=(LookupSlot const&) = delete;
    ~LookupSlot() { abandon(); }

    bool is_full() const { return m_outcome.has_value(); }
    // The creation starts held: it makes its first step once let run.
    void start(asio::any_io_executor, asio::awaitable<Result<void>> creation);

    void let_run();
    void hold();

    // Completes once the creation has ended, taking nothing.
    auto ready() { return m_outcome->ready(); }
    // The creation's outcome once it has ended, which empties the slot.
    std::optional<Result<void>> poll();

    // Stops the creation at its next wait; it reports nothing any more.
    void abandon();

private:
    std::optional<OneShotReceiver<Result<void>>> m_outcome;
    std::shared_ptr<asio::cancellation_signal> m_cancellation;
    std::shared_ptr<ExecutorGate> m_gate;
};

}
