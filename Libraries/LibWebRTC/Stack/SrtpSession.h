#pragma once

#include <AK/SecondHalf/Allocator.h>
#include <LibWebRTC/Stack/DtlsTransport.h>
#include <LibWebRTC/Stack/Error.h>
#include <cstdint>
#include <memory>

using srtp_t = struct srtp_ctx_t_*;

namespace webrtc::stack {

// SRTP and SRTCP for one connection's bundled transport, keyed from its DTLS
// session: one context for what we send, one for what we receive, each
// accepting any SSRC. Stack thread only.
class SrtpSession {
public:
    // Before the sandbox: the library's start-up, and one session kept for
    // the process's life. The library's crypto backend shuts down when its
    // last context closes and cannot start again inside the sandbox.
    static void initialize_library();

    static Result<std::unique_ptr<SrtpSession>> create(DtlsTransport::SrtpKeying const&);
    ~SrtpSession();

    SrtpSession(SrtpSession const&) = delete;
    SrtpSession& operator=(SrtpSession const&) = delete;

    // Each works in place, growing or shrinking the packet. An unprotect
    // error means forged, replayed or damaged: the packet is to be dropped.
    Result<void> protect_rtp(ak::Vector<std::uint8_t>&);
    Result<void> protect_rtcp(ak::Vector<std::uint8_t>&);
    Result<void> unprotect_rtp(ak::Vector<std::uint8_t>&);
    Result<void> unprotect_rtcp(ak::Vector<std::uint8_t>&);

private:
    SrtpSession() = default;

    srtp_t m_outbound{nullptr};
    srtp_t m_inbound{nullptr};
};

}
