/*
 * Takes requests from the receiving thread's channel and handles them one by one, with at most one
 * creation set aside in the lookup slot. MainLoop::run repeats take_next, which gets an entry from
 * the queue or, failing that, the channel, and hands it to process. From there a creation goes to
 * the slot, the queue or the foreground, and another request to its handler or the queue. The bool
 * each step returns says whether the loop goes on. service_main builds the shared state, starts
 * the receiver and owns the loop, which ends with shut_down.
 */
#include <LibWebRTC/Runtime/Channel.h>
#include <LibWebRTC/Runtime/Deadline.h>
#include <LibWebRTC/Runtime/Race.h>
#include <LibWebRTC/Runtime/Watch.h>
#include <LibWebRTC/Service/ClosePeerConnection.h>
#include <LibWebRTC/Service/DispatchRequest.h>
#include <LibWebRTC/Service/Logger.h>
#include <LibWebRTC/Service/LookupSlot.h>
#include <LibWebRTC/Service/ReceiveRequests.h>
#include <LibWebRTC/Service/RequestQueue.h>
#include <LibWebRTC/Service/ServiceMain.h>
#include <asio/this_coro.hpp>

namespace webrtc {

namespace {

    namespace Requests = Messages::PeerConnectionService;

    void log_handler_error(Result<void> const& outcome)
    {
        if (outcome.is_error())
            log(LogLevel::Warn, service_log_target, "handler error: ", outcome.error().text());
    }

    // The browser waits for these answers right after sending the request,
    // and they need no peer connection: they never wait in the queue.
    bool passes_the_queue(WebRTC::Request const& request)
    {
        return std::holds_alternative<Requests::InitTransport>(request) || std::holds_alternative<Requests::GetTransceiverSsrc>(request);
    }

    class MainLoop {
    public:
        MainLoop(std::shared_ptr<ServiceState> state, PeerConnectionCreation const& creation, ChannelReceiver<WebRTC::Request> requests, WatchReceiver<bool> shutdown, asio::any_io_executor executor)
            : m_state(std::move(state))
            , m_creation(creation)
            , m_requests(std::move(requests))
            , m_shutdown(std::move(shutdown))
            , m_executor(std::move(executor))
            , m_queue(*m_state)
        {
        }

        // A co_await in a loop's or an if's condition, or a declaration there
        // that lives across one, is kept out of this file: GCC 12 corrupts
        // the coroutine's frame with them.
        asio::awaitable<void> run()
        {
            for (;;) {
                bool const goes_on = co_await take_next();
                if (!goes_on)
                    break;
            }
            co_await shut_down();
        }

    private:
        // False once the loop is to shut down.
        asio::awaitable<bool> take_next()
        {
            std::optional<QueuedRequest> entry;
            // With a free slot, queued requests go before the channel, since they arrived earlier.
            // With a full slot the queue is left alone: what it gave out would be pushed back at
            // its end, behind later ones.
            if (!m_slot.is_full())
                entry = m_queue.pop();
            if (!entry.has_value()) {
                co_await wait_for_work();
                // Tested before the slot and the channel, so that shutdown wins when several are
                // ready.
                if (shutdown_signalled())
                    co_return false;
                // A finished creation sends the loop round again before the channel is read: the
                // slot is free now, and the queue must be served before newer requests.
                if (finish_slot())
                    co_return true;
                auto request = m_requests.try_receive();
                // Nothing to receive while the channel is open is a wake-up without work, and the
                // loop just waits again. Closing is tested only after the receive, so requests
                // left in the channel are still taken.
                if (!request.has_value())
                    co_return !m_requests.is_closed();
                entry.emplace(std::move(*request));
            }
            co_return co_await process(std::move(*entry));
        }

        // The creation in the lookup slot moves on only here, while nothing
        // else is handled.
        asio::awaitable<void> wait_for_work()
        {
            if (!m_slot.is_full()) {
                co_await race(m_shutdown.ready(), m_requests.ready());
                co_return;
            }
            m_slot.let_run();
            co_await race(m_shutdown.ready(), race(m_slot.ready(), m_requests.ready()));
            m_slot.hold();
        }

        // Whether the creation in the lookup slot had ended.
        bool finish_slot()
        {
            if (!m_slot.is_full())
                return false;
            auto const outcome = m_slot.poll();
            if (!outcome.has_value())
                return false;
            log_handler_error(*outcome);
            return true;
        }

        // A watch whose sender is gone counts as a signal too, so the loop does not wait for one
        // that can no longer come.
        bool shutdown_signalled() const { return m_shutdown.has_changed() || m_shutdown.is_closed(); }

        asio::awaitable<bool> process(QueuedRequest entry)
        {
            // Such an entry comes from the queue only, so the slot was free when it was popped.
            if (std::holds_alternative<PendingCreation>(entry))
                co_return co_await process_creation(std::move(std::get<PendingCreation>(entry)));
            WebRTC::Request request = std::move(std::get<WebRTC::Request>(entry));
            // Registered on arrival, also while another creation waits, so
            // that the browser has its answer at once.
            if (std::holds_alternative<Requests::CreatePeerConnection>(request))
                co_return co_await register_and_create(std::move(std::get<Requests::CreatePeerConnection>(request)));
            // With one creation in the slot, a CreateOffer that follows is queued here and runs
            // after that creation has ended, while an InitTransport is dispatched at once.
            if (m_slot.is_full() && !passes_the_queue(request)) {
                m_queue.push(std::move(request));
                co_return true;
            }
            co_return co_await run_in_foreground(dispatch_request(std::move(request), m_state));
        }

        asio::awaitable<bool> register_and_create(Requests::CreatePeerConnection request)
        {
            RegistrationOutcome registration = co_await m_creation.register_peer_connection(m_state, request.pc_id, std::move(request.configuration));
            if (registration.is_error()) {
                log_handler_error(registration.release_error());
                co_return true;
            }
            std::optional<PendingCreation> accepted = registration.release_value();
            // Success without a value leaves nothing to create, and the request ends here.
            if (!accepted.has_value())
                co_return true;
            co_return co_await process_creation(std::move(*accepted));
        }

        asio::awaitable<bool> process_creation(PendingCreation creation)
        {
            // Reached only from register_and_create while another creation waits. The registered
            // creation joins the queue, so that it keeps its place among the requests around it.
            if (m_slot.is_full()) {
                m_queue.push(std::move(creation));
                co_return true;
            }
            // Read before the move below takes the configuration away.
            bool const waits_for_lookups = needs_host_lookups(creation.configuration.configuration);
            auto creating = m_creation.create_peer_connection(m_state, std::move(creation));
            if (waits_for_lookups) {
                m_slot.start(m_executor, std::move(creating));
                co_return true;
            }
            co_return co_await run_in_foreground(std::move(creating));
        }

        // No other request is taken meanwhile; shutdown abandons the handler.
        asio::awaitable<bool> run_in_foreground(asio::awaitable<Result<void>> handler)
        {
            auto outcome = co_await race(m_shutdown.ready(), std::move(handler));
            // Index 0 is the shutdown, the race's first argument; index 1 holds the handler's
            // result.
            if (outcome.index() == 0)
                co_return false;
            log_handler_error(std::get<1>(outcome));
            co_return true;
        }

        asio::awaitable<void> shut_down()
        {
            // The waiting creation and the lookups go first, so that neither carries on while the
            // connections close. Requests still queued are dropped unhandled at the end.
            m_slot.abandon();
            m_state->host_lookups.clear();
            auto const closed = co_await timeout(peer_connection_close_limit, close_all_peer_connections(*m_state));
            if (!closed.has_value())
                log(LogLevel::Warn, service_log_target, "gave up closing peer connections");
            m_queue.clear();
        }

        std::shared_ptr<ServiceState> m_state;
        PeerConnectionCreation const& m_creation;
        ChannelReceiver<WebRTC::Request> m_requests;
        WatchReceiver<bool> m_shutdown;
        asio::any_io_executor m_executor;
        // Holds a reference to *m_state, so it must stay declared after m_state, which is then
        // initialised before it and destroyed after it.
        RequestQueue m_queue;
        LookupSlot m_slot;
    };

}

asio::awaitable<Result<void>> service_main(Runtime& runtime, std::shared_ptr<wire::SocketTransport> transport, bool network_disabled, PeerConnectionCreation const& creation)
{
    auto state = std::allocate_shared<ServiceState>(ak::Allocator<ServiceState>{}, transport, network_disabled);
    state->stack_workers = runtime.executor();
    auto requests = make_channel<WebRTC::Request>(request_channel_capacity);
    auto shutdown = make_watch(false);
    // The receiving thread holds the state weakly, through its host lookups.
    std::shared_ptr<HostLookups> const lookups{state, &state->host_lookups};
    // lookups is an aliasing pointer: it counts as an owner of the whole state but points at its
    // host_lookups.
    start_request_receiver(std::move(transport), lookups, std::move(requests.sender), std::move(shutdown.sender));

    auto executor = co_await asio::this_coro::executor;
    MainLoop loop{std::move(state), creation, std::move(requests.receiver), std::move(shutdown.receiver), std::move(executor)};
    co_await loop.run();
    co_return Result<void>{};
}

}
