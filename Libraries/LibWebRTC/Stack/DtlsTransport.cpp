/*
 * Runs a DTLS session through OpenSSL without a socket: received datagrams go into a memory BIO,
 * and what OpenSSL writes leaves through a custom BIO that calls send_datagram. create prepares
 * the session, start picks the role and replays early datagrams, and receive_datagram then drives
 * the handshake and later the reading of records. The state gates these steps, moving from New to
 * Connecting to Connected and ending in Closed or Failed. Application data and SRTP keys are
 * available only in Connected, which is reached after the fingerprint check.
 */
#include <LibWebRTC/Stack/DtlsTransport.h>
#include <LibWebRTC/Stack/StackLog.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

namespace webrtc::stack {

namespace {

    // Handshake flights stay below the smallest path MTU that ICE may give.
    constexpr long dtls_mtu = 1200;
    constexpr std::size_t max_early_datagrams = 32;
    constexpr std::size_t max_record_size = 16384 + 2048;

    constexpr char const* cipher_list = "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305:"
                                        "ECDHE-RSA-AES128-GCM-SHA256:ECDHE-RSA-AES256-GCM-SHA384:ECDHE-RSA-CHACHA20-POLY1305";

    // The peer's certificate is self-signed; it is checked against the
    // signalled fingerprint once the handshake is done.
    int accept_any_certificate(int, X509_STORE_CTX*)
    {
        return 1;
    }

    BIO_METHOD* datagram_method()
    {
        // Built once on first use and shared by the transports, so it holds no per-session data;
        // each BIO finds its transport through BIO_set_data.
        static BIO_METHOD* s_method = [] {
            auto* method = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "ice datagram");
            BIO_meth_set_write(method, [](BIO* bio, char const* data, int length) { return DtlsTransport::bio_write_entry(bio, data, length); });
            BIO_meth_set_ctrl(method, [](BIO* bio, int command, long number, void* pointer) { return DtlsTransport::bio_ctrl_entry(bio, command, number, pointer); });
            BIO_meth_set_create(method, [](BIO* bio) {
                BIO_set_init(bio, 1);
                return 1;
            });
            return method;
        }();
        return s_method;
    }

    ak::String openssl_error_text()
    {
        ak::String text;
        // Reading the errors also empties the thread's error queue, which SSL_get_error looks at
        // on later calls.
        while (auto const code = ERR_get_error()) {
            char buffer[256];
            ERR_error_string_n(code, buffer, sizeof(buffer));
            if (!text.empty())
                text.append("; ");
            text.append(buffer);
        }
        return text;
    }

}

DtlsTransport::DtlsTransport(std::shared_ptr<Certificate> certificate, Callbacks callbacks)
    : m_certificate(std::move(certificate))
    , m_callbacks(std::move(callbacks))
{
}

DtlsTransport::~DtlsTransport()
{
    // SSL_free also frees both BIOs, as SSL_set_bio passed them to the session, so m_incoming must
    // not be freed here.
    if (m_ssl)
        SSL_free(m_ssl);
    if (m_context)
        SSL_CTX_free(m_context);
}

Result<std::unique_ptr<DtlsTransport>> DtlsTransport::create(std::shared_ptr<Certificate> certificate, Callbacks callbacks)
{
    std::unique_ptr<DtlsTransport> transport{new DtlsTransport(std::move(certificate), std::move(callbacks))};
    auto* context = SSL_CTX_new(DTLS_method());
    if (!context)
        return StackError{"could not create the DTLS context"};
    // Stored at once so that the destructor frees it on the early returns below.
    transport->m_context = context;
    bool ok = SSL_CTX_set_min_proto_version(context, DTLS1_2_VERSION) == 1;
    ok = ok && SSL_CTX_use_certificate(context, transport->m_certificate->x509()) == 1;
    ok = ok && SSL_CTX_use_PrivateKey(context, transport->m_certificate->key()) == 1;
    ok = ok && SSL_CTX_set_cipher_list(context, cipher_list) == 1;
    // The SRTP keys come from this session: AEAD first, the older profile for
    // peers without it. (OpenSSL returns 0 on success here.)
    ok = ok && SSL_CTX_set_tlsext_use_srtp(context, "SRTP_AEAD_AES_128_GCM:SRTP_AES128_CM_SHA1_80") == 0;
    if (!ok)
        return StackError{"could not set up the DTLS context"};
    // Asking for the peer's certificate matters in the server role too, where a client would
    // otherwise send none; the fingerprint check needs one.
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, accept_any_certificate);
    SSL_CTX_set_read_ahead(context, 1);

    auto* ssl = SSL_new(context);
    if (!ssl)
        return StackError{"could not create the DTLS session"};
    transport->m_ssl = ssl;
    SSL_set_options(ssl, SSL_OP_NO_QUERY_MTU);
    SSL_set_mtu(ssl, dtls_mtu);
    DTLS_set_link_mtu(ssl, dtls_mtu);

    transport->m_incoming = BIO_new(BIO_s_mem());
    // An empty memory BIO then reads as a retry rather than end of file, so SSL_get_error gives
    // SSL_ERROR_WANT_READ while the next datagram is awaited.
    BIO_set_mem_eof_return(transport->m_incoming, -1);
    auto* outgoing = BIO_new(datagram_method());
    // The BIO keeps a raw pointer, which stays good because the object lives on the heap and
    // cannot be copied or moved.
    BIO_set_data(outgoing, transport.get());
    SSL_set_bio(ssl, transport->m_incoming, outgoing);
    return transport;
}

int DtlsTransport::bio_write_entry(BIO* bio, char const* data, int length)
{
    auto* transport = static_cast<DtlsTransport*>(BIO_get_data(bio));
    if (length > 0 && transport->m_callbacks.send_datagram)
        transport->m_callbacks.send_datagram({reinterpret_cast<std::uint8_t const*>(data), static_cast<std::size_t>(length)});
    return length;
}

long DtlsTransport::bio_ctrl_entry(BIO*, int command, long, void*)
{
    switch (command) {
    // The handshake flushes after writing a flight, and a result of 0 here would hold it up.
    case BIO_CTRL_FLUSH:
    case BIO_CTRL_DGRAM_SET_CONNECTED:
        return 1;
    case BIO_CTRL_DGRAM_QUERY_MTU:
        return dtls_mtu;
    case BIO_CTRL_DGRAM_GET_FALLBACK_MTU:
        return dtls_mtu;
    default:
        return 0;
    }
}

void DtlsTransport::start(bool is_client, Fingerprint remote_fingerprint)
{
    if (m_state != State::New)
        return;
    m_remote_fingerprint = std::move(remote_fingerprint);
    m_state = State::Connecting;
    if (is_client)
        SSL_set_connect_state(m_ssl);
    else
        SSL_set_accept_state(m_ssl);
    if (is_client)
        continue_handshake();
    // The state is already Connecting, so the replay feeds the session instead of filling the
    // buffer again. A server has sent nothing yet and needs the client's first flight, which may
    // be among these.
    auto early = std::move(m_early_datagrams);
    for (auto const& datagram : early)
        receive_datagram(datagram);
}

void DtlsTransport::receive_datagram(std::span<std::uint8_t const> datagram)
{
    if (m_state == State::New) {
        if (m_early_datagrams.size() < max_early_datagrams)
            m_early_datagrams.emplace_back(datagram.begin(), datagram.end());
        return;
    }
    if (m_state != State::Connecting && m_state != State::Connected)
        return;
    BIO_write(m_incoming, datagram.data(), static_cast<int>(datagram.size()));
    if (m_state == State::Connecting)
        continue_handshake();
    // Checked afresh, not with an else: the datagram that finished the handshake may also hold
    // application data. As the state is read after the callbacks, they must not destroy the
    // transport.
    if (m_state == State::Connected)
        read_records();
}

void DtlsTransport::continue_handshake()
{
    auto const result = SSL_do_handshake(m_ssl);
    if (result == 1) {
        m_retransmission_timer.cancel();
        // Must come before the state turns Connected, as send, read_records and srtp_keying look
        // at that state alone.
        if (!peer_matches_fingerprint()) {
            fail("the peer's certificate does not match its fingerprint");
            return;
        }
        m_state = State::Connected;
        if (m_callbacks.on_connected)
            m_callbacks.on_connected();
        return;
    }
    auto const error = SSL_get_error(m_ssl, result);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
        schedule_retransmission();
        return;
    }
    ak::String reason{"DTLS handshake failed"};
    auto const details = openssl_error_text();
    if (!details.empty()) {
        reason.append(": ");
        reason.append(details);
    }
    fail(reason);
}

void DtlsTransport::read_records()
{
    std::uint8_t buffer[max_record_size];
    // A datagram can hold several records, so reading goes on until OpenSSL wants more input. The
    // condition is tested after each on_data, which lets that callback call close.
    while (m_state == State::Connected) {
        auto const result = SSL_read(m_ssl, buffer, sizeof(buffer));
        if (result > 0) {
            if (m_callbacks.on_data)
                m_callbacks.on_data({buffer, static_cast<std::size_t>(result)});
            continue;
        }
        auto const error = SSL_get_error(m_ssl, result);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
            return;
        if (error == SSL_ERROR_ZERO_RETURN) {
            m_state = State::Closed;
            if (m_callbacks.on_closed)
                m_callbacks.on_closed();
            return;
        }
        // A record that does not decrypt is dropped, as datagram transports
        // do; only a fatal alert ends the session.
        ERR_clear_error();
        if (SSL_get_shutdown(m_ssl) & SSL_RECEIVED_SHUTDOWN) {
            fail("the DTLS session ended with an alert");
            return;
        }
        return;
    }
}

void DtlsTransport::schedule_retransmission()
{
    timeval timeout{};
    if (DTLSv1_get_timeout(m_ssl, &timeout) != 1) {
        m_retransmission_timer.cancel();
        return;
    }
    // A timeout of 1 s and 500000 µs gives 1500 ms. The division rounds down; if the timer fires
    // slightly early for that reason, DTLSv1_handle_timeout returns 0 and the timer is set again.
    auto const milliseconds = static_cast<std::uint32_t>(timeout.tv_sec * 1000 + timeout.tv_usec / 1000);
    m_retransmission_timer.start(milliseconds, false, [this] {
        if (m_state != State::Connecting)
            return;
        if (DTLSv1_handle_timeout(m_ssl) < 0) {
            fail("the DTLS handshake timed out");
            return;
        }
        schedule_retransmission();
    });
}

bool DtlsTransport::peer_matches_fingerprint()
{
    auto* certificate = SSL_get1_peer_certificate(m_ssl);
    if (!certificate)
        return false;
    // The hash uses the algorithm the peer signalled, since digests from different algorithms
    // cannot be compared. A missing certificate or digest counts as a mismatch.
    auto const fingerprint = Certificate::fingerprint_of(certificate, m_remote_fingerprint.algorithm);
    X509_free(certificate);
    return fingerprint && *fingerprint == m_remote_fingerprint;
}

void DtlsTransport::fail(std::string_view reason)
{
    // The first ending wins, so on_failed runs at most once and not after a close.
    if (m_state == State::Failed || m_state == State::Closed)
        return;
    m_state = State::Failed;
    m_retransmission_timer.cancel();
    stack_log(StackLogLevel::Debug, stack_log_target, reason);
    if (m_callbacks.on_failed)
        m_callbacks.on_failed(reason);
}

Result<void> DtlsTransport::send(std::span<std::uint8_t const> data)
{
    if (m_state != State::Connected)
        return StackError{"the DTLS transport is not connected"};
    auto const result = SSL_write(m_ssl, data.data(), static_cast<int>(data.size()));
    if (result <= 0) {
        ERR_clear_error();
        return StackError{"the DTLS transport could not send"};
    }
    return {};
}

void DtlsTransport::close()
{
    m_retransmission_timer.cancel();
    // One call sends close_notify without waiting for the peer's answer. on_closed is not called
    // here, as it reports a close by the peer.
    if (m_state == State::Connected)
        SSL_shutdown(m_ssl);
    if (m_state != State::Failed)
        m_state = State::Closed;
}

Result<DtlsTransport::SrtpKeying> DtlsTransport::srtp_keying() const
{
    if (m_state != State::Connected || !m_ssl)
        return StackError{"the DTLS session is not connected"};
    auto const* profile = SSL_get_selected_srtp_profile(m_ssl);
    if (!profile)
        return StackError{"the peer did not agree on an SRTP profile"};
    SrtpKeying keying;
    std::size_t key_length = 0;
    std::size_t salt_length = 0;
    if (profile->id == SRTP_AEAD_AES_128_GCM) {
        keying.profile = SrtpProfile::AeadAes128Gcm;
        key_length = 16;
        salt_length = 12;
    } else if (profile->id == SRTP_AES128_CM_SHA1_80) {
        keying.profile = SrtpProfile::Aes128CmSha1_80;
        key_length = 16;
        salt_length = 14;
    } else {
        return StackError{"the peer chose an SRTP profile we did not offer"};
    }
    // The exporter's output is client key, server key, client salt, server
    // salt; each side's key and salt are put together for the SRTP library.
    ak::Vector<std::uint8_t> material(2 * (key_length + salt_length));
    constexpr std::string_view label = "EXTRACTOR-dtls_srtp";
    if (SSL_export_keying_material(m_ssl, material.data(), material.size(), label.data(), label.size(), nullptr, 0, 0) != 1)
        return StackError{"the SRTP keys could not be exported"};
    // With the GCM profile the 56 bytes are client key 0-15, server key 16-31, client salt 32-43
    // and server salt 44-55, so each side gets 28 bytes. The CM profile has 14-byte salts at 32
    // and 46, which makes 60 bytes in all and 30 a side.
    auto const side = [&](std::size_t key_offset, std::size_t salt_offset) {
        ak::Vector<std::uint8_t> key(material.begin() + key_offset, material.begin() + key_offset + key_length);
        key.insert(key.end(), material.begin() + salt_offset, material.begin() + salt_offset + salt_length);
        return key;
    };
    auto client = side(0, 2 * key_length);
    auto server = side(key_length, 2 * key_length + salt_length);
    // Each end sends with the key of its own role, so local and remote swap between client and
    // server.
    bool const is_client = SSL_is_server(m_ssl) == 0;
    keying.local_key = is_client ? client : server;
    keying.remote_key = is_client ? server : client;
    return keying;
}

}
