/*
 * Creates peer connections in two steps. Registration checks the request, reserves the id and
 * answers the browser; creation then has the host names looked up, puts the results into the
 * configuration, builds the connection and stores it under the id. The registry lock is not held
 * during the lookups or the build, so a close can arrive meanwhile. The reserved id shows this: if
 * it is gone when the connection is to be stored, the connection is closed instead.
 */
#include <LibWebRTC/Runtime/Deadline.h>
#include <LibWebRTC/Service/BeforeSandbox.h>
#include <LibWebRTC/Service/ClosePeerConnection.h>
#include <LibWebRTC/Service/ConnectionEvents.h>
#include <LibWebRTC/Service/IceServerRewrite.h>
#include <LibWebRTC/Service/Logger.h>
#include <LibWebRTC/Service/PeerConnectionCreation.h>
#include <LibWebRTC/Service/Utf8Lossy.h>
#include <LibWebRTC/Service/WebRtcApi.h>
#include <LibWebRTC/Stack/Initialize.h>
#include <asio/post.hpp>

namespace webrtc {

namespace {

    // The stack loads its libraries and seeds GLib's generator while the
    // process may still do so; the sandbox refuses it later.
    [[maybe_unused]] bool const s_stack_prepared = (register_before_sandbox_hook(stack::initialize_before_sandbox), true);

    // Keeps a host name beside its running lookup, so that an answer or a cancel can be matched to
    // the name.
    struct PendingLookup {
        ak::String host;
        HostLookups::Lookup lookup;
    };

    ak::String decimal(std::uint64_t value)
    {
        ak::String text;
        detail::append_log_part(text, value);
        return text;
    }

    // Asks the browser to look every host name up, and waits for the answers
    // until one common deadline.
    asio::awaitable<HostTable> look_up_hosts(ServiceState& state, ak::Vector<ak::String> hosts)
    {
        ak::Vector<PendingLookup> pending;
        for (auto& host : hosts) {
            auto lookup = state.host_lookups.begin();
            // The lookup is begun before the post because the request carries its id. When the
            // post fails, the lookup is cancelled and the host gets no row in the table.
            if (state.client.post_look_up_host(lookup.id, host).is_error()) {
                state.host_lookups.cancel(lookup.id);
                continue;
            }
            pending.push_back({std::move(host), std::move(lookup)});
        }
        // One deadline serves the whole list: three hosts that stay silent cost one
        // host_lookup_limit, not three.
        auto const deadline = std::chrono::steady_clock::now() + host_lookup_limit;
        HostTable results;
        std::size_t index = 0;
        while (index < pending.size()) {
            auto& entry = pending[index++];
            // An answer that is already there is taken without waiting, so a host late in the list
            // is not lost when an earlier one has used up the deadline.
            auto answer = entry.lookup.answer.try_receive();
            if (!answer.has_value()) {
                auto waited = co_await timeout_at(deadline, entry.lookup.answer.receive());
                if (waited.has_value())
                    answer = std::move(*waited);
            }
            if (!answer.has_value()) {
                state.host_lookups.cancel(entry.lookup.id);
                log(LogLevel::Warn, service_log_target, "looking up '", entry.host, "' failed");
                continue;
            }
            results.emplace_back(std::move(entry.host), ipv4_addresses(*answer));
        }
        co_return results;
    }

    stack::StackExecutor stack_executor(ServiceState const& state)
    {
        // Captures the workers and not the state, so the executor may outlive the reference it was
        // made from.
        return [workers = state.stack_workers](stack::StackTask task) { asio::post(workers, std::move(task)); };
    }

    Result<void> report_creation_failure(ServiceState& state, std::uint64_t pc_id, std::string_view reason)
    {
        log(LogLevel::Warn, service_log_target, "creating peer connection ", pc_id, " failed: ", reason);
        return sent(post_creation_failed(state, pc_id));
    }

    stack::Result<std::shared_ptr<stack::PeerConnection>> build_connection(ServiceState const& state, FilteredConfiguration const& configuration)
    {
        auto api = build_webrtc_api(configuration.host_candidate_mode);
        if (api.is_error())
            return api.release_error();
        return api.value().create_peer_connection(configuration.configuration, stack_executor(state));
    }

    // The connection goes under its id, unless the browser closed the id
    // while it was being built; then it is handed back for closing.
    asio::awaitable<std::shared_ptr<stack::PeerConnection>> store_connection(std::shared_ptr<ServiceState> state, std::uint64_t pc_id, std::shared_ptr<stack::PeerConnection> connection)
    {
        // Held from the check to the insert, so that a close cannot remove the id in between. A
        // null result tells the caller that the registry has taken the connection.
        auto registry = co_await state->registry.lock();
        if (!registry->has_peer_connection_id(pc_id))
            co_return connection;
        // Has to come before the insert, which moves connection away.
        register_event_handlers(state, pc_id, *connection);
        registry->insert_peer_connection(pc_id, std::move(connection));
        co_return nullptr;
    }

}

// Has three outcomes: an error when the answer could not be sent, an empty optional when the
// request was refused, and otherwise the creation to hand to create_peer_connection.
asio::awaitable<RegistrationOutcome> register_peer_connection(std::shared_ptr<ServiceState> state, std::uint64_t pc_id, ak::String configuration)
{
    // Left empty on acceptance and sent in either case, so the browser gets an answer to both.
    ak::String refusal;
    std::optional<PendingCreation> accepted;
    {
        auto registry = co_await state->registry.lock();
        if (registry->has_peer_connection_id(pc_id)) {
            refusal = "Peer connection id " + decimal(pc_id) + " is already in use";
        } else if (!registry->admits_peer_connection()) {
            refusal = "Too many peer connections";
        } else {
            auto filtered = filter_ice_servers(string_from_utf8_lossy_owned(std::move(configuration)), state->network_disabled);
            if (filtered.is_error()) {
                refusal = filtered.error().text();
            } else {
                // Reserved under the same lock as the checks, so two requests with one id cannot
                // both pass, and only after the configuration was accepted, so a refused one
                // leaves no id behind.
                registry->insert_peer_connection_id(pc_id);
                accepted = PendingCreation{pc_id, filtered.release_value()};
            }
        }
    }
    auto const answered = sent(PeerConnectionServiceStub::post_create_peer_connection_response(state->client.transport(), refusal));
    if (answered.is_error())
        co_return answered.error();
    co_return accepted;
}

// The order is fixed: the names are collected from the configuration before it is rewritten, and
// the build reads the rewritten servers. The browser already has its answer to the request by now,
// so a failed build is reported by a message of its own.
asio::awaitable<Result<void>> create_peer_connection(std::shared_ptr<ServiceState> state, PendingCreation creation)
{
    auto const pc_id = creation.pc_id;
    auto hosts = ice_server_host_names(creation.configuration.configuration);
    auto addresses = co_await look_up_hosts(*state, std::move(hosts));
    rewrite_ice_servers(creation.configuration.configuration, addresses);
    auto created = build_connection(*state, creation.configuration);
    if (created.is_error())
        co_return report_creation_failure(*state, pc_id, created.error().message());
    auto discarded = co_await store_connection(state, pc_id, created.release_value());
    if (discarded)
        co_await close_stack_peer_connection(std::move(discarded));
    co_return Result<void>{};
}

PeerConnectionCreation const& peer_connection_creation()
{
    // Built on the first call, once even if threads race for it, and valid until the process
    // exits.
    static PeerConnectionCreation const creation{register_peer_connection, create_peer_connection};
    return creation;
}

}
