#include <LibWebRTC/Stack/ConnectionCore.h>
#include <LibWebRTC/Stack/Random.h>
#include <LibWebRTC/Stack/StackLog.h>
#include <algorithm>

namespace webrtc::stack {

Result<std::unique_ptr<ConnectionCore::SectionTransport>> ConnectionCore::make_section_transport()
{
    auto transport = std::make_unique<SectionTransport>();
    transport->ufrag = random_ice_text(ufrag_length);
    transport->pwd = random_ice_text(pwd_length);
    // The transport lives on the heap and its ICE agent goes with it, so the
    // callbacks never outlive what they point at.
    auto* section = transport.get();
    IceTransport::Callbacks callbacks;
    callbacks.on_local_candidate = [this, section](IceCandidate const& candidate) { on_section_candidate(*section, candidate); };
    callbacks.on_gathering_done = [this, section] { on_section_gathering_done(*section); };
    transport->ice = WIRE_TRY(IceTransport::create(m_configuration, std::move(callbacks)));
    return transport;
}

void ConnectionCore::fill_candidate_pool()
{
    auto const pool_size = m_configuration.ice_candidate_pool_size;
    if (pool_size == 0 || !m_ice)
        return;
    // The first pooled transport is the one the first section will use.
    m_ice->gather(m_ufrag, m_pwd);
    for (std::size_t index = 1; index < pool_size; ++index) {
        auto transport = make_section_transport();
        if (transport.is_error()) {
            stack_log(StackLogLevel::Warn, stack_log_target, transport.error().message());
            return;
        }
        auto& pooled = *transport.value();
        pooled.ice->gather(pooled.ufrag, pooled.pwd);
        m_section_transports.push_back(transport.release_value());
    }
}

void ConnectionCore::give_sections_transports(SessionDescription& offer)
{
    // Once an answer was applied every section rides on the bundle's
    // transport; with max-bundle they do so from the start.
    if (m_configuration.bundle_policy == BundlePolicy::MaxBundle || m_current_local)
        return;
    auto const transport_for = [this](ak::String const& mid) -> SectionTransport* {
        for (auto const& transport : m_section_transports) {
            if (transport->mid == mid)
                return transport.get();
        }
        for (auto const& transport : m_section_transports) {
            if (!transport->mid) {
                transport->mid = mid;
                return transport.get();
            }
        }
        auto made = make_section_transport();
        if (made.is_error()) {
            stack_log(StackLogLevel::Warn, stack_log_target, made.error().message());
            return nullptr;
        }
        made.value()->mid = mid;
        m_section_transports.push_back(made.release_value());
        return m_section_transports.back().get();
    };
    bool const per_kind = m_configuration.bundle_policy == BundlePolicy::Balanced;
    // Balanced: the first section of each kind leads and the others of its
    // kind share its transport; none stands for the bundle's own transport,
    // which the first section has.
    using KindLeader = std::pair<MediaKind, SectionTransport*>;
    ak::Vector<KindLeader> kind_leaders;
    bool first = true;
    for (auto& section : offer.media) {
        if (section.is_rejected() || !section.mid)
            continue;
        auto const leader = std::ranges::find(kind_leaders, section.kind, &KindLeader::first);
        SectionTransport* transport = nullptr;
        if (first) {
            first = false;
        } else if (per_kind && leader != kind_leaders.end()) {
            transport = leader->second;
        } else {
            transport = transport_for(*section.mid);
            if (!transport)
                continue;
        }
        if (leader == kind_leaders.end())
            kind_leaders.emplace_back(section.kind, transport);
        if (transport) {
            section.ice_ufrag = transport->ufrag;
            section.ice_pwd = transport->pwd;
        }
    }
}

bool ConnectionCore::is_own_ufrag(std::string_view ufrag) const
{
    return std::ranges::any_of(m_section_transports, [ufrag](auto const& transport) { return transport->ufrag == ufrag; });
}

void ConnectionCore::start_announcing_candidates(SessionDescription const& local)
{
    if (m_gathering_state.load() == IceGatheringState::New)
        set_gathering_state(IceGatheringState::Gathering);
    // Pooled transports that no section took, and those of sections this
    // description no longer has, are let go.
    std::erase_if(m_section_transports, [&](auto const& transport) {
        if (!transport->mid)
            return true;
        auto const index = local.find_mid(*transport->mid);
        return !index || local.media[*index].is_rejected();
    });
    // Every transport counts as announced before any held end of gathering
    // is replayed, so that the end of all candidates waits for them all.
    ak::Vector<SectionTransport*> newly_announced;
    for (auto const& transport : m_section_transports) {
        if (transport->announced)
            continue;
        transport->announced = true;
        newly_announced.push_back(transport.get());
        if (!transport->ice->has_gathered())
            transport->ice->gather(transport->ufrag, transport->pwd);
    }
    auto const replay = [](HeldCandidates& held, auto const& on_candidate, auto const& on_done) {
        auto const taken = std::exchange(held, {});
        for (auto const& candidate : taken.candidates)
            on_candidate(candidate);
        if (taken.gathering_done)
            on_done();
    };
    replay(
        m_held_candidates, [this](IceCandidate const& candidate) { on_local_candidate(candidate); }, [this] { on_gathering_done(); });
    for (auto* transport : newly_announced) {
        replay(
            transport->held, [this, transport](IceCandidate const& candidate) { on_section_candidate(*transport, candidate); }, [this, transport] { on_section_gathering_done(*transport); });
    }
}

void ConnectionCore::drop_section_transports()
{
    if (m_section_transports.empty())
        return;
    m_section_transports.clear();
    update_description_snapshots();
    finish_gathering_if_complete();
}

void ConnectionCore::keep_transport_of(std::string_view mid, bool remote_ice_lite)
{
    if (m_section_transports.empty() || !m_pending_local)
        return;
    auto const index = m_pending_local->find_mid(mid);
    if (!index)
        return;
    auto const& ufrag = m_pending_local->media[*index].ice_ufrag;
    auto const kept = std::ranges::find_if(m_section_transports, [&](auto const& transport) { return transport->announced && transport->ufrag == ufrag; });
    if (kept == m_section_transports.end())
        return;
    // The section's transport takes the bundle's place, with all it
    // gathered; the one it replaces goes with the other section transports.
    auto& transport = **kept;
    std::swap(m_ice, transport.ice);
    m_ice->set_callbacks(bundle_transport_callbacks());
    m_ice->set_controlling(!remote_ice_lite);
    m_ufrag = transport.ufrag;
    m_pwd = transport.pwd;
    m_local_candidates = transport.candidates;
    m_gathering_complete = transport.gathering_complete;
    m_transport_mid = ak::String{mid};
}

void ConnectionCore::on_section_candidate(SectionTransport& transport, IceCandidate const& gathered)
{
    if (!transport.announced) {
        transport.held.candidates.push_back(gathered);
        return;
    }
    announce_local_candidate(gathered, *transport.mid, transport.ufrag, transport.candidates);
}

void ConnectionCore::on_section_gathering_done(SectionTransport& transport)
{
    if (!transport.announced) {
        transport.held.gathering_done = true;
        return;
    }
    if (transport.gathering_complete)
        return;
    transport.gathering_complete = true;
    update_description_snapshots();
    finish_gathering_if_complete();
}

}
