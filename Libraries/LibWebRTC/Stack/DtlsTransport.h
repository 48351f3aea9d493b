#pragma once

#include <AK/SecondHalf/Allocator.h>
#include <LibWebRTC/Stack/Certificate.h>
#include <LibWebRTC/Stack/Error.h>
#include <LibWebRTC/Stack/StackTimer.h>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

using SSL = struct ssl_st;
using SSL_CTX = struct ssl_ctx_st;
using BIO = struct bio_st;

namespace webrtc::stack {

// DTLS 1.2 over the ICE transport's datagrams, on the stack thread. The
// peer's certificate is accepted during the handshake only to be checked
// against the fingerprint from its description before anything is delivered
// or sent.
class DtlsTransport {
public:
    enum class State : std::uint8_t {
        New,
        Connecting,
        Connected,
        Closed,
        Failed,
    };

    struct Callbacks {
        std::function<void(std::span<std::uint8_t const>)> send_datagram;
        std::function<void()> on_connected;
        std::function<void(std::string_view reason)> on_failed;
        std::function<void(std::span<std::uint8_t const>)> on_data;
        // The peer closed the DTLS session.
        std::function<void()> on_closed;
    };

    static Result<std::unique_ptr<DtlsTransport>> create(std::shared_ptr<Certificate>, Callbacks);
    ~DtlsTransport();

    DtlsTransport(DtlsTransport const&) = delete;
    DtlsTransport& operator=(DtlsTransport const&) = delete;

    // Starts the handshake in the given role; datagrams that came before are
    // handled now.
    void start(bool is_client, Fingerprint remote_fingerprint);
    void receive_datagram(std::span<std::uint8_t const>);
    Result<void> send(std::span<std::uint8_t const>);
    // Sends close_notify; nothing is delivered afterwards.
    void close();

    State state() const { return m_state; }

    enum class SrtpProfile : std::uint8_t {
        AeadAes128Gcm,
        Aes128CmSha1_80,
    };
    // Master key followed by master salt, for what we send and what we
    // receive.
    struct SrtpKeying {
        SrtpProfile profile{SrtpProfile::AeadAes128Gcm};
        ak::Vector<std::uint8_t> local_key;
        ak::Vector<std::uint8_t> remote_key;
    };
    // The negotiated profile and its keys, once connected.
    Result<SrtpKeying> srtp_keying() const;

    // The outgoing BIO's entries: each record OpenSSL writes is one datagram.
    static int bio_write_entry(BIO*, char const*, int);
    static long bio_ctrl_entry(BIO*, int, long, void*);

private:
    DtlsTransport(std::shared_ptr<Certificate>, Callbacks);

    void continue_handshake();
    void read_records();
    void schedule_retransmission();
    void fail(std::string_view reason);
    bool peer_matches_fingerprint();

    std::shared_ptr<Certificate> m_certificate;
    Callbacks m_callbacks;
    SSL_CTX* m_context{nullptr};
    SSL* m_ssl{nullptr};
    BIO* m_incoming{nullptr};
    State m_state{State::New};
    Fingerprint m_remote_fingerprint;
    ak::Vector<ak::Vector<std::uint8_t>> m_early_datagrams;
    StackTimer m_retransmission_timer;
};

}
