#pragma once

#include <asio/execution/context.hpp>
#include <asio/execution_context.hpp>
#include <asio/io_context.hpp>
#include <asio/query.hpp>
#include <memory>

namespace webrtc {

// An io_context owned jointly by its runtime and by the completions still
// waiting to run on it. A wait that outlives its runtime (its task was never
// resumed, and what it waits for ends later) then posts into a context that
// no thread runs, instead of into freed memory or into a new runtime's
// context made at the same address.
class SharedContext final : public asio::execution_context::service {
public:
    using key_type = SharedContext;
    static inline asio::execution_context::id id;

    static std::shared_ptr<asio::io_context> make(int concurrency_hint)
    {
        auto context = std::make_shared<asio::io_context>(concurrency_hint);
        asio::use_service<SharedContext>(*context).m_context = context;
        return context;
    }

    // Nothing for an executor of a context that is not shared this way.
    template<typename Executor>
    static std::shared_ptr<asio::io_context> owner_of(Executor const& executor)
    {
        if constexpr (asio::can_query<Executor const&, asio::execution::context_t>::value) {
            auto& context = asio::query(executor, asio::execution::context);
            if (asio::has_service<SharedContext>(context))
                return asio::use_service<SharedContext>(context).m_context.lock();
        }
        return nullptr;
    }

    explicit SharedContext(asio::execution_context& owner)
        : asio::execution_context::service(owner)
    {
    }

private:
    void shutdown() override { }

    std::weak_ptr<asio::io_context> m_context;
};

}
