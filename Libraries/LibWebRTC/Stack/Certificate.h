#pragma once

#include <LibWebRTC/Stack/Error.h>
#include <LibWebRTC/Stack/SessionDescription.h>
#include <memory>

using EVP_PKEY = struct evp_pkey_st;
using X509 = struct x509_st;

namespace webrtc::stack {

// A connection's DTLS identity: a fresh ECDSA P-256 key and a self-signed
// certificate, known to the peer only by its SHA-256 fingerprint.
class Certificate {
public:
    static Result<std::shared_ptr<Certificate>> generate();
    ~Certificate();

    Certificate(Certificate const&) = delete;
    Certificate& operator=(Certificate const&) = delete;

    EVP_PKEY* key() const { return m_key; }
    X509* x509() const { return m_x509; }
    Fingerprint const& fingerprint() const { return m_fingerprint; }

    // The digest of a certificate with the fingerprint's algorithm; nothing
    // for an algorithm OpenSSL does not know.
    static std::optional<Fingerprint> fingerprint_of(X509*, std::string_view algorithm);

private:
    Certificate(EVP_PKEY*, X509*, Fingerprint);

    EVP_PKEY* m_key;
    X509* m_x509;
    Fingerprint m_fingerprint;
};

}
