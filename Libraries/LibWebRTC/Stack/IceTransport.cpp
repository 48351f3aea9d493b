/*
 * Runs one libnice agent behind plain calls and callbacks. create() configures the agent and
 * connects its signals, gather() starts looking for local candidates, and credentials and remote
 * candidates are passed in as they arrive. The agent's events come back through the static entry
 * functions, which recover the object from the user-data pointer and call m_callbacks. m_agent
 * doubles as the open flag: close() sets it to null, and calls made afterwards do nothing or
 * return an error or an empty result. The agent closes asynchronously and may outlive the object,
 * so close() first cuts the links from the agent back to it.
 */
#include <LibWebRTC/Stack/IceTransport.h>
#include <LibWebRTC/Stack/StackClock.h>
#include <LibWebRTC/Stack/StackLog.h>
#include <LibWebRTC/Stack/StackThread.h>
#include <LibWebRTC/Stack/TextParsing.h>
#include <algorithm>
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <nice/agent.h>

namespace webrtc::stack {

namespace {

    constexpr guint component_id = 1;

    // The result is empty only for a value outside the enumerators. add_remote_candidate
    // dereferences it without a check, so a new CandidateType needs a case here.
    std::optional<NiceCandidateType> nice_type(CandidateType type)
    {
        switch (type) {
        case CandidateType::Host:
            return NICE_CANDIDATE_TYPE_HOST;
        case CandidateType::ServerReflexive:
            return NICE_CANDIDATE_TYPE_SERVER_REFLEXIVE;
        case CandidateType::PeerReflexive:
            return NICE_CANDIDATE_TYPE_PEER_REFLEXIVE;
        case CandidateType::Relay:
            return NICE_CANDIDATE_TYPE_RELAYED;
        }
        return std::nullopt;
    }

    CandidateType our_type(NiceCandidateType type)
    {
        switch (type) {
        case NICE_CANDIDATE_TYPE_SERVER_REFLEXIVE:
            return CandidateType::ServerReflexive;
        case NICE_CANDIDATE_TYPE_PEER_REFLEXIVE:
            return CandidateType::PeerReflexive;
        case NICE_CANDIDATE_TYPE_RELAYED:
            return CandidateType::Relay;
        default:
            return CandidateType::Host;
        }
    }

    ak::String address_text(NiceAddress const& address)
    {
        char text[NICE_ADDRESS_STRING_LEN];
        nice_address_to_string(&address, text);
        return ak::String{text};
    }

    // Expects an IPv4 address over UDP, as the kind and transport are filled in as constants;
    // on_candidate_entry filters out the rest before it calls this. A candidate other than a host
    // one also gets its base address as raddr and rport.
    IceCandidate candidate_from_nice(NiceCandidate const& nice)
    {
        IceCandidate candidate;
        candidate.foundation = ak::String{nice.foundation};
        candidate.component = static_cast<std::uint16_t>(nice.component_id);
        candidate.transport = "udp";
        candidate.priority = nice.priority;
        candidate.address = address_text(nice.addr);
        candidate.address_kind = CandidateAddressKind::IPv4;
        candidate.port = static_cast<std::uint16_t>(nice_address_get_port(&nice.addr));
        candidate.type = our_type(nice.type);
        if (candidate.type != CandidateType::Host) {
            candidate.related_address = address_text(nice.base_addr);
            candidate.related_port = static_cast<std::uint16_t>(nice_address_get_port(&nice.base_addr));
        }
        return candidate;
    }

    // The IPv4 addresses of the interfaces that are up, loopback aside.
    // Read here rather than through libnice, whose list formats IPv6
    // addresses too and names their interfaces through an ioctl the sandbox
    // refuses.
    ak::Vector<ak::String> local_ipv4_addresses()
    {
        ak::Vector<ak::String> addresses;
        ifaddrs* list = nullptr;
        if (getifaddrs(&list) != 0)
            return addresses;
        for (auto* item = list; item; item = item->ifa_next) {
            // ifa_addr is null for an interface without an address, so it is tested before the
            // family is read.
            if (!item->ifa_addr || item->ifa_addr->sa_family != AF_INET || !(item->ifa_flags & IFF_UP) || (item->ifa_flags & IFF_LOOPBACK))
                continue;
            char text[INET_ADDRSTRLEN];
            auto const* address = reinterpret_cast<sockaddr_in const*>(item->ifa_addr);
            if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof(text)) && std::ranges::find(addresses, std::string_view{text}) == addresses.end())
                addresses.emplace_back(text);
        }
        freeifaddrs(list);
        return addresses;
    }

}

IceTransport::IceTransport(Configuration const& configuration, Callbacks callbacks)
    : m_configuration(configuration)
    , m_callbacks(std::move(callbacks))
    , m_alive(std::make_shared<IceTransport*>(this))
{
}

Result<std::unique_ptr<IceTransport>> IceTransport::create(Configuration const& configuration, Callbacks callbacks)
{
    std::unique_ptr<IceTransport> transport{new IceTransport(configuration, std::move(callbacks))};
    auto* agent = nice_agent_new_full(StackThread::the().context(), NICE_COMPATIBILITY_RFC5245, NICE_AGENT_OPTION_ICE_TRICKLE);
    if (!agent)
        return StackError{"could not create the ICE agent"};
    // Stored before the next step that can fail: on an early return the destructor closes the
    // agent through this pointer.
    transport->m_agent = agent;
    bool const relay_only = configuration.ice_transport_policy == IceTransportPolicy::Relay;
    // The property list is variadic: values must have the exact type the property expects, hence
    // the guint cast for the port below, and a null name ends the list. A bool is promoted to int,
    // which is what gboolean is.
    g_object_set(agent, "upnp", FALSE, "ice-tcp", FALSE, "ice-udp", TRUE, "force-relay", relay_only, nullptr);
    // With the relay-only policy the STUN server is left out, since candidates found through it
    // would be dropped in on_candidate_entry. Otherwise only the first STUN server in the list is
    // used, whereas each TURN server is added further down.
    if (!relay_only) {
        auto const stun = std::ranges::find(configuration.ice_servers, IceServerKind::Stun, &IceServer::kind);
        if (stun != configuration.ice_servers.end())
            g_object_set(agent, "stun-server", stun->host.c_str(), "stun-server-port", static_cast<guint>(stun->port), nullptr);
    }

    // libnice looks up the interfaces itself when it was given no address, so
    // m_has_local_addresses keeps gather() from calling it in that case.
    if (configuration.host_candidates != HostCandidateMode::None) {
        for (auto const& address_text : local_ipv4_addresses()) {
            NiceAddress address;
            nice_address_init(&address);
            if (nice_address_set_from_string(&address, address_text.c_str()) && nice_agent_add_local_address(agent, &address))
                transport->m_has_local_addresses = true;
        }
    }

    // The argument is the number of components, which equals component_id as the one component has
    // id 1. Stream ids start at 1; 0 means failure.
    transport->m_stream = nice_agent_add_stream(agent, component_id);
    if (transport->m_stream == 0)
        return StackError{"could not create the ICE stream"};
    for (auto const& server : configuration.ice_servers) {
        if (server.kind != IceServerKind::Turn)
            continue;
        register_log_secret(server.username);
        register_log_secret(server.credential);
        nice_agent_set_relay_info(agent, transport->m_stream, component_id, server.host.c_str(), server.port, server.username.c_str(), server.credential.c_str(), NICE_RELAY_TYPE_TURN_UDP);
    }
    // The raw pointer handed over here is used until close() disconnects it; the object lives on
    // the heap and cannot be copied, so its address does not change.
    g_signal_connect(agent, "new-candidate-full", G_CALLBACK(&IceTransport::on_candidate_entry), transport.get());
    g_signal_connect(agent, "candidate-gathering-done", G_CALLBACK(&IceTransport::on_gathering_done_entry), transport.get());
    g_signal_connect(agent, "component-state-changed", G_CALLBACK(&IceTransport::on_state_entry), transport.get());
    nice_agent_attach_recv(agent, transport->m_stream, component_id, StackThread::the().context(), reinterpret_cast<NiceAgentRecvFunc>(&IceTransport::on_receive_entry), transport.get());
    return transport;
}

IceTransport::~IceTransport()
{
    close();
}

void IceTransport::close()
{
    if (!m_agent)
        return;
    for (auto const& server : m_configuration.ice_servers) {
        if (server.kind != IceServerKind::Turn)
            continue;
        unregister_log_secret(server.username);
        unregister_log_secret(server.credential);
    }
    auto* agent = m_agent;
    m_agent = nullptr;
    // The agent lives on until the asynchronous close is done, so its signals and its receive
    // function must let go of this object now; the reference that create() obtained is dropped in
    // the completion function.
    g_signal_handlers_disconnect_by_data(agent, this);
    nice_agent_attach_recv(agent, m_stream, component_id, StackThread::the().context(), nullptr, nullptr);
    // Relay allocations are released on the TURN servers before the agent,
    // and its sockets, go.
    nice_agent_close_async(
        agent, [](GObject* source, GAsyncResult*, gpointer) { g_object_unref(source); }, nullptr);
}

void IceTransport::set_controlling(bool controlling)
{
    if (m_agent)
        g_object_set(m_agent, "controlling-mode", controlling, nullptr);
}

void IceTransport::gather(std::string_view ufrag, std::string_view pwd)
{
    if (!m_agent || m_gathering_started)
        return;
    m_gathering_started = true;
    // Copies, because the C interface needs a terminated string and a string_view promises none.
    ak::String const ufrag_text{ufrag};
    ak::String const pwd_text{pwd};
    nice_agent_set_local_credentials(m_agent, m_stream, ufrag_text.c_str(), pwd_text.c_str());
    // Without an address (no network, or host candidates switched off)
    // there is nothing to gather, not even relay candidates.
    if (!m_has_local_addresses || !nice_agent_gather_candidates(m_agent, m_stream)) {
        // Posted rather than called, so the callback runs after gather() has returned. By then the
        // object may be destroyed, which the weak pointer shows, or merely closed, which the null
        // m_agent shows.
        StackThread::the().post([alive = std::weak_ptr<IceTransport*>{m_alive}] {
            auto transport = alive.lock();
            if (transport && (*transport)->m_agent && (*transport)->m_callbacks.on_gathering_done)
                (*transport)->m_callbacks.on_gathering_done();
        });
    }
}

// A later gather() still does nothing after a restart, because m_gathering_started stays set.
void IceTransport::restart(std::string_view ufrag, std::string_view pwd)
{
    if (!m_agent)
        return;
    // The restart makes up new credentials of its own, so ours are set after it.
    nice_agent_restart_stream(m_agent, m_stream);
    ak::String const ufrag_text{ufrag};
    ak::String const pwd_text{pwd};
    nice_agent_set_local_credentials(m_agent, m_stream, ufrag_text.c_str(), pwd_text.c_str());
    // The restart drops the remote candidates, so the same address and port must be accepted
    // again; the limit also counts from zero.
    m_remote_candidate_keys.clear();
}

void IceTransport::set_remote_credentials(std::string_view ufrag, std::string_view pwd)
{
    if (!m_agent)
        return;
    ak::String const ufrag_text{ufrag};
    ak::String const pwd_text{pwd};
    nice_agent_set_remote_credentials(m_agent, m_stream, ufrag_text.c_str(), pwd_text.c_str());
}

Result<void> IceTransport::add_remote_candidate(IceCandidate const& candidate)
{
    if (!m_agent)
        return StackError{"the ICE transport is closed"};
    // Checked before the transport, so a host name is refused for a TCP candidate too, while an
    // mDNS name passes and is dropped further down.
    if (candidate.address_kind == CandidateAddressKind::Name && !candidate.address.ends_with(".local"))
        return StackError{"the candidate's address is a host name"};
    if (candidate.transport != "udp") {
        // Browsers also offer TCP candidates; the agent gathers and checks
        // UDP only, so they are taken and left unused.
        if (stack_log_enabled(StackLogLevel::Debug)) {
            ak::String line{"ignoring a remote ICE candidate over "};
            line.append(candidate.transport);
            line.append(": only UDP is used");
            stack_log(StackLogLevel::Debug, stack_log_target, line);
        }
        return {};
    }
    if (candidate.address_kind != CandidateAddressKind::IPv4 || candidate.component != component_id)
        return {};
    ak::String key{candidate.address};
    key.push_back(':');
    append_decimal(key, candidate.port);
    if (std::ranges::find(m_remote_candidate_keys, key) != m_remote_candidate_keys.end())
        return {};
    if (m_remote_candidate_keys.size() >= max_remote_candidates)
        return StackError{"too many remote ICE candidates"};

    auto* nice = nice_candidate_new(*nice_type(candidate.type));
    nice->stream_id = m_stream;
    nice->component_id = component_id;
    nice->transport = NICE_CANDIDATE_TRANSPORT_UDP;
    nice->priority = candidate.priority;
    auto const foundation_length = std::min(candidate.foundation.size(), static_cast<std::size_t>(NICE_CANDIDATE_MAX_FOUNDATION - 1));
    candidate.foundation.copy(nice->foundation, foundation_length);
    nice->foundation[foundation_length] = '\0';
    // The port is set after the address because reading the text overwrites the whole address,
    // port included.
    bool const address_ok = nice_address_set_from_string(&nice->addr, candidate.address.c_str());
    nice_address_set_port(&nice->addr, candidate.port);
    if (candidate.related_address && is_ipv4_address(*candidate.related_address)) {
        nice_address_set_from_string(&nice->base_addr, candidate.related_address->c_str());
        nice_address_set_port(&nice->base_addr, candidate.related_port.value_or(0));
    }
    // A one-element list on the stack; the agent copies what it needs, so the candidate is freed
    // here whether or not it was taken.
    GSList list{nice, nullptr};
    auto const added = address_ok ? nice_agent_set_remote_candidates(m_agent, m_stream, component_id, &list) : -1;
    nice_candidate_free(nice);
    if (added < 0)
        return StackError{"the ICE agent refused the candidate"};
    // Recorded only on success, so a refused candidate can be tried again and does not count
    // towards the limit.
    m_remote_candidate_keys.push_back(std::move(key));
    return {};
}

void IceTransport::remote_gathering_done()
{
    if (m_agent)
        nice_agent_peer_candidate_gathering_done(m_agent, m_stream);
}

Result<void> IceTransport::send(std::span<std::uint8_t const> datagram)
{
    if (!m_agent)
        return StackError{"the ICE transport is closed"};
    if (nice_agent_send(m_agent, m_stream, component_id, datagram.size(), reinterpret_cast<gchar const*>(datagram.data())) < 0)
        return StackError{"the ICE transport could not send"};
    m_counters.packets_sent += 1;
    m_counters.bytes_sent += datagram.size();
    m_counters.last_packet_sent = seconds_since_epoch();
    return {};
}

std::optional<std::pair<IceCandidate, IceCandidate>> IceTransport::selected_pair() const
{
    NiceCandidate* local = nullptr;
    NiceCandidate* remote = nullptr;
    if (!m_agent || !nice_agent_get_selected_pair(m_agent, m_stream, component_id, &local, &remote) || !local || !remote)
        return std::nullopt;
    return std::make_pair(candidate_from_nice(*local), candidate_from_nice(*remote));
}

void IceTransport::on_candidate_entry(NiceAgent*, void* candidate, void* self)
{
    auto* transport = static_cast<IceTransport*>(self);
    auto const& nice = *static_cast<NiceCandidate const*>(candidate);
    if (nice.transport != NICE_CANDIDATE_TRANSPORT_UDP || nice_address_ip_version(&nice.addr) != 4)
        return;
    auto const local = candidate_from_nice(nice);
    if (transport->m_configuration.ice_transport_policy == IceTransportPolicy::Relay && local.type != CandidateType::Relay)
        return;
    if (transport->m_callbacks.on_local_candidate)
        transport->m_callbacks.on_local_candidate(local);
}

void IceTransport::on_gathering_done_entry(NiceAgent*, unsigned, void* self)
{
    auto* transport = static_cast<IceTransport*>(self);
    if (transport->m_callbacks.on_gathering_done)
        transport->m_callbacks.on_gathering_done();
}

void IceTransport::on_state_entry(NiceAgent*, unsigned, unsigned, unsigned state, void* self)
{
    auto* transport = static_cast<IceTransport*>(self);
    switch (state) {
    case NICE_COMPONENT_STATE_CONNECTING:
        transport->report_state(IceConnectionState::Checking);
        break;
    // Both states map to Connected; report_state drops the repeat, so going from one to the other
    // sends no second event.
    case NICE_COMPONENT_STATE_CONNECTED:
    case NICE_COMPONENT_STATE_READY:
        transport->m_was_connected = true;
        transport->report_state(IceConnectionState::Connected);
        break;
    case NICE_COMPONENT_STATE_FAILED:
        transport->report_state(IceConnectionState::Failed);
        break;
    case NICE_COMPONENT_STATE_DISCONNECTED:
        // A component also starts out in this state, so it counts as a loss only after a
        // connection.
        if (transport->m_was_connected)
            transport->report_state(IceConnectionState::Disconnected);
        break;
    default:
        break;
    }
}

void IceTransport::report_state(IceConnectionState state)
{
    if (state == m_state)
        return;
    m_state = state;
    if (m_callbacks.on_state)
        m_callbacks.on_state(state);
}

void IceTransport::on_receive_entry(NiceAgent*, unsigned, unsigned, unsigned length, char* data, void* self)
{
    auto* transport = static_cast<IceTransport*>(self);
    // Counted before the callback, whose span points into the buffer passed in by libnice: a
    // receiver that needs the bytes later must copy them.
    transport->m_counters.packets_received += 1;
    transport->m_counters.bytes_received += length;
    transport->m_counters.last_packet_received = seconds_since_epoch();
    if (transport->m_callbacks.on_datagram)
        transport->m_callbacks.on_datagram({reinterpret_cast<std::uint8_t const*>(data), length});
}

}
