/*
 * Wraps libsrtp for one peer connection. Creating a session turns the DTLS keying into two
 * contexts, the local key for outgoing packets and the remote key for incoming ones, and the four
 * packet methods pass through one shared helper that works in place. The library has to be
 * initialised once before a session is created. Both contexts carry replay state from packet to
 * packet, so they last as long as the session and are freed with it.
 */
#include <AK/SecondHalf/Panic.h>
#include <LibWebRTC/Stack/SrtpSession.h>
#include <srtp2/srtp.h>

namespace webrtc::stack {

namespace {

    // Packets older than this many sequence numbers count as replayed.
    constexpr unsigned long replay_window = 1024;
    // What protect may add: the authentication tag, and for SRTCP its index.
    constexpr std::size_t max_added = SRTP_MAX_TRAILER_LEN + 4;
    // Our RTP packets stay below the path MTU; anything larger is not ours.
    constexpr std::size_t max_packet_size = 65536;

    // The policy has no field for the key's length, so the key must hold at least the master key
    // and salt that the profile calls for.
    Result<srtp_t> create_context(DtlsTransport::SrtpProfile profile, ak::Vector<std::uint8_t> const& key, srtp_ssrc_type_t direction)
    {
        srtp_policy_t policy{};
        if (profile == DtlsTransport::SrtpProfile::AeadAes128Gcm) {
            srtp_crypto_policy_set_aes_gcm_128_16_auth(&policy.rtp);
            srtp_crypto_policy_set_aes_gcm_128_16_auth(&policy.rtcp);
        } else {
            srtp_crypto_policy_set_rtp_default(&policy.rtp);
            srtp_crypto_policy_set_rtcp_default(&policy.rtcp);
        }
        policy.ssrc.type = direction;
        policy.key = const_cast<unsigned char*>(key.data());
        policy.window_size = replay_window;
        // Protecting the same RTP sequence number twice is refused, since that would reuse
        // keystream under one key.
        policy.allow_repeat_tx = 0;
        srtp_t context = nullptr;
        if (srtp_create(&context, &policy) != srtp_err_status_ok)
            return StackError{"the SRTP session could not be created"};
        return context;
    }

    // Runs a libsrtp call that rewrites the buffer and reports the new length. With a 16-byte GCM
    // tag, protecting 100 bytes yields 116 for RTP, or 120 for RTCP with its 4-byte index;
    // unprotecting shrinks the packet again.
    template<typename Operation>
    Result<void> transform(ak::Vector<std::uint8_t>& packet, std::size_t room, Operation operation, std::string_view failure)
    {
        if (packet.size() > max_packet_size)
            return StackError{"packet too large for SRTP"};
        auto const original = packet.size();
        // The room must exist before the call: libsrtp writes the trailer past the packet's end
        // and is not told the buffer's capacity.
        packet.resize(original + room);
        int length = static_cast<int>(original);
        auto const status = operation(packet.data(), &length);
        // On failure only the size is restored; bytes the call has already rewritten stay as they
        // are.
        if (status != srtp_err_status_ok || length < 0 || static_cast<std::size_t>(length) > original + room) {
            packet.resize(original);
            return StackError{failure};
        }
        packet.resize(static_cast<std::size_t>(length));
        return {};
    }

}

void SrtpSession::initialize_library()
{
    if (srtp_init() != srtp_err_status_ok)
        ak::panic("the SRTP library could not be initialised");
    DtlsTransport::SrtpKeying keying;
    // Filler key material, as no packet passes through this context.
    keying.local_key.assign(SRTP_AES_GCM_128_KEY_LEN_WSALT, 0x5A);
    auto keep_alive = create_context(keying.profile, keying.local_key, ssrc_any_outbound);
    if (keep_alive.is_error())
        ak::panic("the SRTP library could not create a session");
    // Never deallocated: it keeps the crypto backend loaded.
    [[maybe_unused]] static srtp_t s_keep_alive = keep_alive.value();
}

Result<std::unique_ptr<SrtpSession>> SrtpSession::create(DtlsTransport::SrtpKeying const& keying)
{
    std::unique_ptr<SrtpSession> session{new SrtpSession};
    session->m_outbound = WIRE_TRY(create_context(keying.profile, keying.local_key, ssrc_any_outbound));
    // If this fails, the early return destroys the session, whose destructor then frees the
    // outbound context.
    session->m_inbound = WIRE_TRY(create_context(keying.profile, keying.remote_key, ssrc_any_inbound));
    return session;
}

SrtpSession::~SrtpSession()
{
    if (m_outbound)
        srtp_dealloc(m_outbound);
    if (m_inbound)
        srtp_dealloc(m_inbound);
}

Result<void> SrtpSession::protect_rtp(ak::Vector<std::uint8_t>& packet)
{
    return transform(packet, max_added, [&](void* data, int* length) { return srtp_protect(m_outbound, data, length); }, "SRTP protection failed");
}

Result<void> SrtpSession::protect_rtcp(ak::Vector<std::uint8_t>& packet)
{
    return transform(packet, max_added, [&](void* data, int* length) { return srtp_protect_rtcp(m_outbound, data, length); }, "SRTCP protection failed");
}

Result<void> SrtpSession::unprotect_rtp(ak::Vector<std::uint8_t>& packet)
{
    // The fixed RTP header alone takes 12 bytes.
    if (packet.size() < 12)
        return StackError{"SRTP packet too short"};
    return transform(packet, 0, [&](void* data, int* length) { return srtp_unprotect(m_inbound, data, length); }, "SRTP packet failed authentication or was replayed");
}

Result<void> SrtpSession::unprotect_rtcp(ak::Vector<std::uint8_t>& packet)
{
    // An 8-byte RTCP header and the 4-byte SRTCP index; the tag is left for libsrtp to check.
    if (packet.size() < 8 + 4)
        return StackError{"SRTCP packet too short"};
    return transform(packet, 0, [&](void* data, int* length) { return srtp_unprotect_rtcp(m_inbound, data, length); }, "SRTCP packet failed authentication or was replayed");
}

}
