/*
 * Translates the service's settings into the stack's. build_webrtc_api() fills a media engine and
 * stops at the first registration that fails; create_peer_connection() then combines that engine
 * with one page configuration and hands both to the stack. The engine is complete before it is
 * stored, because the API object holds it as const.
 */
#include <LibWebRTC/Service/IceUrl.h>
#include <LibWebRTC/Service/WebRtcApi.h>

namespace webrtc {

namespace {

    constexpr std::string_view repaired_rtp_stream_id_extension_uri = "urn:ietf:params:rtp-hdrext:sdes:repaired-rtp-stream-id";

    stack::HostCandidateMode stack_host_candidates(HostCandidateMode mode)
    {
        switch (mode) {
        case HostCandidateMode::Exposed:
            return stack::HostCandidateMode::Exposed;
        case HostCandidateMode::Obfuscated:
            return stack::HostCandidateMode::Obfuscated;
        // None shares the final return with values outside the enumeration, so an unexpected mode
        // gathers no host candidates instead of exposing addresses.
        case HostCandidateMode::None:
            break;
        }
        return stack::HostCandidateMode::None;
    }

    stack::BundlePolicy stack_bundle_policy(RTCBundlePolicy policy)
    {
        switch (policy) {
        case RTCBundlePolicy::MaxCompat:
            return stack::BundlePolicy::MaxCompat;
        case RTCBundlePolicy::MaxBundle:
            return stack::BundlePolicy::MaxBundle;
        // A policy the page left unspecified is treated as balanced.
        case RTCBundlePolicy::Balanced:
        case RTCBundlePolicy::Unspecified:
            break;
        }
        return stack::BundlePolicy::Balanced;
    }

}

stack::Result<WebRtcApi> build_webrtc_api(HostCandidateMode host_candidates)
{
    auto engine = std::make_shared<stack::MediaEngine>();
    WIRE_TRY(engine->register_default_codecs());
    // Three URIs for two kinds make six registrations, since an extension is registered for audio
    // and video separately.
    for (auto const uri : {stack::mid_extension_uri, stack::rtp_stream_id_extension_uri, repaired_rtp_stream_id_extension_uri}) {
        for (auto const kind : {stack::RtpCodecKind::Audio, stack::RtpCodecKind::Video})
            WIRE_TRY(engine->register_header_extension({ak::String{uri}, kind}));
    }
    WIRE_TRY(stack::register_default_interceptors(*engine));
    WebRtcApi api;
    api.m_media_engine = std::move(engine);
    api.m_host_candidates = stack_host_candidates(host_candidates);
    return api;
}

stack::Result<std::shared_ptr<stack::PeerConnection>> WebRtcApi::create_peer_connection(RTCConfiguration const& configuration, stack::StackExecutor executor) const
{
    stack::Configuration stack_configuration;
    for (auto const& server : configuration.ice_servers) {
        // Each URL becomes a stack server of its own with the entry's credentials: one entry with
        // two URLs yields two servers.
        for (auto const& url : server.urls) {
            auto const parsed = IceUrl::parse(url);
            // One unusable URL fails the whole creation; it is not skipped. Host names must
            // therefore have been replaced by addresses before this call.
            if (parsed.is_error() || parsed.value().host_kind != IceHostKind::IPv4)
                return stack::StackError{"an ICE server URL must name an IPv4 address"};
            stack::IceServer stack_server;
            stack_server.kind = parsed.value().is_turn() ? stack::IceServerKind::Turn : stack::IceServerKind::Stun;
            stack_server.host = parsed.value().host;
            stack_server.port = parsed.value().port;
            stack_server.username = server.username;
            stack_server.credential = server.credential;
            stack_configuration.ice_servers.push_back(std::move(stack_server));
        }
    }
    // Whatever is not Relay, an unspecified policy included, allows all candidates.
    stack_configuration.ice_transport_policy = configuration.ice_transport_policy == RTCIceTransportPolicy::Relay ? stack::IceTransportPolicy::Relay : stack::IceTransportPolicy::All;
    stack_configuration.bundle_policy = stack_bundle_policy(configuration.bundle_policy);
    stack_configuration.ice_candidate_pool_size = configuration.ice_candidate_pool_size;
    stack_configuration.host_candidates = m_host_candidates;
    stack_configuration.media_engine = m_media_engine;
    return stack::PeerConnection::create(std::move(stack_configuration), std::move(executor));
}

}
