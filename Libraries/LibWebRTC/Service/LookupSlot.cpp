/*
 * Runs a creation as a coroutine behind a gate and carries its result back through a one-shot
 * channel that the loop polls. Receiver, cancellation signal and gate are filled together by start
 * and emptied together by poll or abandon. In between, let_run and hold only open and close the
 * gate, and do nothing on an empty slot.
 */
#include <LibWebRTC/Runtime/Race.h>
#include <LibWebRTC/Service/LookupSlot.h>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/co_spawn.hpp>

namespace webrtc {

void LookupSlot::start(asio::any_io_executor executor, asio::awaitable<Result<void>> creation)
{
    auto [sender, receiver] = make_one_shot<Result<void>>();
    m_outcome.emplace(std::move(receiver));
    m_cancellation = std::make_shared<asio::cancellation_signal>();
    m_gate = std::make_shared<ExecutorGate>(executor);
    // Closed before the spawn, or the creation could take its first step before let_run.
    m_gate->close();
    // The signal lives as long as the creation may look at it.
    asio::co_spawn(GatedExecutor{std::move(executor), m_gate}, std::move(creation),
        asio::bind_cancellation_slot(m_cancellation->slot(),
            [sender = std::move(sender), cancellation = m_cancellation](std::exception_ptr failure, Result<void> outcome) mutable {
                rethrow_unless_cancelled(failure);
                if (!failure)
                    (void)sender.send(std::move(outcome));
            }));
}

void LookupSlot::let_run()
{
    if (m_gate)
        m_gate->open();
}

void LookupSlot::hold()
{
    if (m_gate)
        m_gate->close();
}

std::optional<Result<void>> LookupSlot::poll()
{
    std::optional<Result<void>> outcome = m_outcome->try_receive();
    if (!outcome.has_value()) {
        // While the channel is open the creation is still running; once closed with nothing sent,
        // no outcome can come, so an error takes its place.
        if (!m_outcome->is_closed())
            return {};
        outcome = Error{"the peer connection's creation ended without an outcome"};
    }
    // Whatever of the ended creation is left unwinds freely.
    let_run();
    m_outcome.reset();
    m_cancellation.reset();
    m_gate.reset();
    return outcome;
}

void LookupSlot::abandon()
{
    // Emitted before the gate opens, so that the steps held until now run with the cancellation
    // already requested.
    if (m_cancellation)
        m_cancellation->emit(asio::cancellation_type::all);
    // The cancelled creation needs its steps to end.
    let_run();
    m_outcome.reset();
    m_cancellation.reset();
    m_gate.reset();
}

}
