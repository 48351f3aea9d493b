#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/execution/blocking.hpp>
#include <asio/execution/context.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/prefer.hpp>
#include <asio/query.hpp>
#include <asio/require.hpp>
#include <deque>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace webrtc {

// Holds back the work of the tasks that run through its GatedExecutor while
// it is closed, and lets it go, in its order, once it opens: such a task does
// not move on meanwhile, whatever it waits for arrives. Work that runs on the
// gate's executor and the calls to close and open must all happen on the one
// thread that runs that executor.
class ExecutorGate : public std::enable_shared_from_this<ExecutorGate> {
public:
    explicit ExecutorGate(asio::any_io_executor executor)
        : m_executor(std::move(executor))
    {
    }

    void close() { m_open = false; }
    void open();

    template<typename Function>
    void run_or_hold(Function&& function)
    {
        // Behind held work, even once open: it goes first.
        if (m_open && m_held.empty()) {
            std::forward<Function>(function)();
            return;
        }
        hold(std::make_unique<HeldWork<std::decay_t<Function>>>(std::forward<Function>(function)));
    }

private:
    struct Work {
        virtual ~Work() = default;
        virtual void run() = 0;
    };

    template<typename Function>
    struct HeldWork final : Work {
        explicit HeldWork(Function function)
            : function(std::move(function))
        {
        }
        void run() override { std::move(function)(); }
        Function function;
    };

    void hold(std::unique_ptr<Work>);
    void run_held();

    asio::any_io_executor m_executor;
    // Counts as outstanding work while something is held, so that the
    // executor's context does not run out of work over it.
    std::optional<asio::any_io_executor> m_holding_work;
    std::deque<std::unique_ptr<Work>> m_held;
    bool m_open{true};
    bool m_run_held_posted{false};
};

// An executor whose work passes its gate: posted to the inner executor, it
// runs there at once while the gate is open, and waits for it otherwise.
class GatedExecutor {
public:
    GatedExecutor(asio::any_io_executor inner, std::shared_ptr<ExecutorGate> gate)
        : m_inner(std::move(inner))
        , m_gate(std::move(gate))
    {
    }

    template<typename Function>
    void execute(Function&& function) const
    {
        asio::require(m_inner, asio::execution::blocking.never).execute([gate = m_gate, function = std::forward<Function>(function)]() mutable {
            gate->run_or_hold(std::move(function));
        });
    }

    asio::execution_context& query(asio::execution::context_t) const noexcept { return asio::query(m_inner, asio::execution::context); }
    static constexpr asio::execution::blocking_t query(asio::execution::blocking_t) noexcept { return asio::execution::blocking.never; }

    GatedExecutor require(asio::execution::blocking_t::never_t) const { return *this; }
    GatedExecutor prefer(asio::execution::outstanding_work_t::tracked_t tracked) const { return {asio::prefer(m_inner, tracked), m_gate}; }
    GatedExecutor prefer(asio::execution::outstanding_work_t::untracked_t untracked) const { return {asio::prefer(m_inner, untracked), m_gate}; }

    friend bool operator==(GatedExecutor const& a, GatedExecutor const& b) noexcept { return a.m_inner == b.m_inner && a.m_gate == b.m_gate; }
    friend bool operator!=(GatedExecutor const& a, GatedExecutor const& b) noexcept { return !(a == b); }

private:
    asio::any_io_executor m_inner;
    std::shared_ptr<ExecutorGate> m_gate;
};

}
