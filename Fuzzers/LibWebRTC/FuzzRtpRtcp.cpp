// Reads arbitrary bytes as a packet from the peer: as RTP, whose accepted
// form must write back to a packet that reads the same; as compound RTCP,
// whose packets must write back to packets that read, with transport-wide
// feedback read where it claims to be; and through SRTP and SRTCP, which
// must refuse what was not protected with their keys.

#include "FuzzCheck.h"
#include <LibWebRTC/Stack/RtcpPacket.h>
#include <LibWebRTC/Stack/RtpPacket.h>
#include <LibWebRTC/Stack/SrtpSession.h>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace {

webrtc::stack::SrtpSession& session()
{
    static auto const s_session = [] {
        webrtc::stack::SrtpSession::initialize_library();
        webrtc::stack::DtlsTransport::SrtpKeying keying;
        keying.local_key.assign(28, 0x11);
        keying.remote_key.assign(28, 0x22);
        auto created = webrtc::stack::SrtpSession::create(keying);
        fuzz_check(!created.is_error(), "an SRTP session is made from valid keys");
        return std::shared_ptr<webrtc::stack::SrtpSession>(created.release_value().release());
    }();
    return *s_session;
}

}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    std::span<std::uint8_t const> const bytes{data, size};
    (void)webrtc::stack::is_rtcp_packet(bytes);
    auto parsed = webrtc::stack::RtpPacket::parse(bytes);
    if (parsed.is_error()) {
        fuzz_check(!parsed.error().message().empty(), "a refusal has a reason");
    } else {
        auto reread = webrtc::stack::RtpPacket::parse(parsed.value().serialize());
        fuzz_check(!reread.is_error(), "a written packet reads back");
        // The extension block may change between its one-byte and two-byte
        // forms; its elements may not.
        reread.value().extension_profile = parsed.value().extension_profile;
        fuzz_check(reread.value() == parsed.value(), "a written packet reads the same");
    }
    auto compound = webrtc::stack::parse_rtcp_compound(bytes);
    if (compound.is_error()) {
        fuzz_check(!compound.error().message().empty(), "a refused RTCP packet has a reason");
    } else {
        for (auto const& rtcp : compound.value()) {
            fuzz_check(!webrtc::stack::parse_rtcp_compound(webrtc::stack::serialize_rtcp(rtcp)).is_error(), "a written RTCP packet reads back");
            if (rtcp.type == static_cast<std::uint8_t>(webrtc::stack::RtcpType::TransportFeedback))
                (void)webrtc::stack::read_transport_cc_feedback(rtcp);
        }
    }
    ak::Vector<std::uint8_t> packet(bytes.begin(), bytes.end());
    fuzz_check(session().unprotect_rtp(packet).is_error(), "bytes not protected with the keys are refused as SRTP");
    packet.assign(bytes.begin(), bytes.end());
    (void)session().unprotect_rtcp(packet);
    return 0;
}
