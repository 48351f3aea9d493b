/*
 * Makes a connection's DTLS identity and computes certificate fingerprints. generate() creates a
 * key, signs a certificate with it and digests the result, after which the Certificate object owns
 * both OpenSSL objects and frees them when it is destroyed.
 */
#include <LibWebRTC/Stack/Certificate.h>
#include <LibWebRTC/Stack/Random.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

namespace webrtc::stack {

namespace {

    // 30 days, or 2,592,000 seconds, counted from now. With the day of leeway before it, the
    // certificate spans 31 days.
    constexpr long validity_seconds = 30L * 24 * 60 * 60;

    // Returns a certificate the caller must free, or null; the key stays the caller's. A step runs
    // only while ok holds, so the single check at the end covers every failure.
    X509* make_self_signed(EVP_PKEY* key)
    {
        X509* certificate = X509_new();
        if (!certificate)
            return nullptr;
        bool ok = X509_set_version(certificate, X509_VERSION_3) == 1;
        // The shift clears the top bit, which keeps the serial below 2^63 and within eight octets
        // as a positive DER integer.
        ok = ok && ASN1_INTEGER_set_uint64(X509_get_serialNumber(certificate), random_u64() >> 1) == 1;
        // A day's leeway for peers whose clock runs behind.
        ok = ok && X509_gmtime_adj(X509_getm_notBefore(certificate), -24L * 60 * 60);
        ok = ok && X509_gmtime_adj(X509_getm_notAfter(certificate), validity_seconds);
        ok = ok && X509_set_pubkey(certificate, key) == 1;
        // This name belongs to the certificate and is not freed here. Once filled it also serves
        // as the issuer, as self-signing requires.
        auto* name = X509_get_subject_name(certificate);
        ok = ok && X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<unsigned char const*>("WebRTC"), -1, -1, 0) == 1;
        ok = ok && X509_set_issuer_name(certificate, name) == 1;
        // Signing comes last because the signature covers all the fields set above. It returns the
        // signature's size, hence the test for more than 0.
        ok = ok && X509_sign(certificate, key, EVP_sha256()) > 0;
        if (!ok) {
            X509_free(certificate);
            return nullptr;
        }
        return certificate;
    }

}

Certificate::Certificate(EVP_PKEY* key, X509* x509, Fingerprint fingerprint)
    : m_key(key)
    , m_x509(x509)
    , m_fingerprint(std::move(fingerprint))
{
}

Certificate::~Certificate()
{
    X509_free(m_x509);
    EVP_PKEY_free(m_key);
}

Result<std::shared_ptr<Certificate>> Certificate::generate()
{
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (!key)
        return StackError{"could not generate the DTLS key"};
    X509* x509 = make_self_signed(key);
    if (!x509) {
        // No Certificate owns the key yet, so it is freed by hand.
        EVP_PKEY_free(key);
        return StackError{"could not make the DTLS certificate"};
    }
    auto fingerprint = fingerprint_of(x509, "sha-256");
    // The constructor is private, so std::make_shared could not call it.
    return std::shared_ptr<Certificate>(new Certificate(key, x509, std::move(*fingerprint)));
}

std::optional<Fingerprint> Certificate::fingerprint_of(X509* certificate, std::string_view algorithm)
{
    EVP_MD const* digest = nullptr;
    // Names match in lower case only: "SHA-256" finds no digest.
    if (algorithm == "sha-1")
        digest = EVP_sha1();
    else if (algorithm == "sha-224")
        digest = EVP_sha224();
    else if (algorithm == "sha-256")
        digest = EVP_sha256();
    else if (algorithm == "sha-384")
        digest = EVP_sha384();
    else if (algorithm == "sha-512")
        digest = EVP_sha512();
    else if (algorithm == "md5")
        digest = EVP_md5();
    if (!digest)
        return std::nullopt;
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (X509_digest(certificate, digest, bytes, &length) != 1)
        return std::nullopt;
    Fingerprint fingerprint;
    fingerprint.algorithm = ak::String{algorithm};
    fingerprint.digest.assign(bytes, bytes + length);
    return fingerprint;
}

}
