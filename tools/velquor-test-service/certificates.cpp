/*
 * Builds the test service's RSA keys and X.509 certificates with OpenSSL, and writes the CA
 * certificate as PEM. makeCertificates makes two 2048-bit keys and self-signs the CA with the
 * first. It then issues every server variant for the second key through issue. issue sets a random
 * serial, a validity window relative to now, the subject names, and extensions chosen by whether
 * the profile has alternative names. Each OpenSSL failure becomes a kt error carrying the text
 * from sslError.
 */
#include "tools/velquor-test-service/certificates.h"

#include <cstdio>

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

namespace velquor {
namespace {

using kt::Error;
using kt::fail;
using kt::Result;
using kt::Status;

using File = kt::UniquePtr<FILE, std::fclose>;
using Extension = kt::UniquePtr<X509_EXTENSION, X509_EXTENSION_free>;

// Seconds in one day; the profiles below give validity as multiples of it, so -day makes a
// certificate valid since 24 hours ago.
constexpr long day = 24 * 60 * 60;

// Takes the earliest error from this thread's OpenSSL error queue, if there is one, and formats it
// after `what`; with an empty queue the text stays "unknown error".
Error sslError(std::string_view what) {
    char text[256] = "unknown error";
    if (unsigned long code = ERR_get_error(); code != 0) ERR_error_string_n(code, text, sizeof text);
    return kt::errorf("%s: %s", what, std::string_view(text));
}

Result<Key> newKey() {
    Key key(EVP_RSA_gen(2048));
    if (!key) return fail(sslError("RSA key"));
    return key;
}

// Builds one v3 extension from its textual form and appends it at the end; the context names
// issuer and subject so values such as "hash" and "keyid:always" can read their keys. The local
// handle frees the built extension on return.
Status addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    Extension extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    if (!extension || X509_add_ext(certificate, extension.get(), -1) != 1) return fail(sslError("certificate extension"));
    return {};
}

// One certificate to issue; notBefore and notAfter are offsets from now, so {-day, 30 * day} spans
// from yesterday to 30 days ahead.
struct Profile {
    const char* commonName;
    const char* altNames;  // nullptr for the CA
    long notBefore;        // seconds from now
    long notAfter;
};

// Issues a certificate for `key`; `issuer` and `issuerKey` null make it self-signed.
Result<Certificate> issue(const Profile& profile, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey) {
    Certificate certificate(X509_new());
    if (!certificate) return fail(sslError("certificate"));
    X509* cert = certificate.get();
    // 16 random bytes form a 128-bit serial, read big-endian by BN_bin2bn, so clearing the top bit
    // of the first byte keeps the number non-negative.
    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1) return fail(sslError("serial number"));
    serial[0] &= 0x7f;  // positive
    kt::UniquePtr<BIGNUM, BN_free> number(BN_bin2bn(serial, sizeof serial, nullptr));
    // Version value 2 means X.509 v3, which the extensions added below need.
    if (!number || X509_set_version(cert, 2) != 1 ||
        BN_to_ASN1_INTEGER(number.get(), X509_get_serialNumber(cert)) == nullptr ||
        X509_gmtime_adj(X509_getm_notBefore(cert), profile.notBefore) == nullptr ||
        X509_gmtime_adj(X509_getm_notAfter(cert), profile.notAfter) == nullptr ||
        X509_set_pubkey(cert, key) != 1) {
        return fail(sslError("certificate fields"));
    }
    X509_NAME* name = X509_get_subject_name(cert);
    if (X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Velquor test service"),
                                   -1, -1, 0) != 1 ||
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(profile.commonName), -1, -1, 0) != 1) {
        return fail(sslError("certificate name"));
    }
    // Without an issuer the certificate signs itself, so its own subject becomes the issuer name
    // and the extension context uses it as issuer.
    X509* signer = issuer != nullptr ? issuer : cert;
    if (X509_set_issuer_name(cert, X509_get_subject_name(signer)) != 1) return fail(sslError("issuer name"));

    KT_RETURN_IF_ERROR(addExtension(cert, signer, NID_subject_key_identifier, "hash"));
    // A null altNames marks the CA profile, which may sign certificates; any other profile is a
    // leaf for TLS servers bound to the given names.
    if (profile.altNames == nullptr) {
        KT_RETURN_IF_ERROR(addExtension(cert, signer, NID_basic_constraints, "critical,CA:TRUE"));
        KT_RETURN_IF_ERROR(addExtension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign"));
    } else {
        KT_RETURN_IF_ERROR(addExtension(cert, signer, NID_basic_constraints, "critical,CA:FALSE"));
        KT_RETURN_IF_ERROR(addExtension(cert, signer, NID_key_usage, "critical,digitalSignature,keyEncipherment"));
        KT_RETURN_IF_ERROR(addExtension(cert, signer, NID_ext_key_usage, "serverAuth"));
        KT_RETURN_IF_ERROR(addExtension(cert, signer, NID_subject_alt_name, profile.altNames));
    }
    // The authority key identifier refers to the signer's key and is added only when a separate
    // issuer exists.
    if (issuer != nullptr) KT_RETURN_IF_ERROR(addExtension(cert, signer, NID_authority_key_identifier, "keyid:always"));

    // Signs with SHA-256 using the issuer's key, or the certificate's own key when self-signed.
    if (X509_sign(cert, issuerKey != nullptr ? issuerKey : key, EVP_sha256()) == 0) return fail(sslError("signature"));
    return certificate;
}

}  // namespace

Result<Certificates> makeCertificates() {
    constexpr const char* names = "DNS:localhost,IP:127.0.0.1";
    Certificates out;
    KT_ASSIGN_OR_RETURN(out.caKey, newKey());
    KT_ASSIGN_OR_RETURN(out.serverKey, newKey());
    // The CA comes first because the other certificates take its certificate and key as issuer.
    KT_ASSIGN_OR_RETURN(out.ca, issue({"Velquor Test CA", nullptr, -day, 30 * day}, out.caKey.get(), nullptr, nullptr));
    EVP_PKEY* key = out.serverKey.get();
    X509* ca = out.ca.get();
    EVP_PKEY* caKey = out.caKey.get();
    KT_ASSIGN_OR_RETURN(out.server, issue({"localhost", names, -day, 30 * day}, key, ca, caKey));
    // Same subject and names as `server` but self-signed, so a client trusting only the CA must
    // reject it.
    KT_ASSIGN_OR_RETURN(out.selfSigned, issue({"localhost", names, -day, 30 * day}, key, nullptr, nullptr));
    KT_ASSIGN_OR_RETURN(out.wrongHost, issue({"wrong.invalid", "DNS:wrong.invalid", -day, 30 * day}, key, ca, caKey));
    // Validity ran from 30 days ago until yesterday, so this certificate is already expired when
    // made.
    KT_ASSIGN_OR_RETURN(out.expired, issue({"localhost", names, -30 * day, -day}, key, ca, caKey));
    return out;
}

Status writeCaFile(const Certificates& certificates, const std::string& path) {
    // Mode "wx" fails when the file exists, so the caller must remove an old ca.pem first.
    File file(std::fopen(path.c_str(), "wx"));
    if (!file) return fail(kt::errorf("create %s failed", path));
    if (PEM_write_X509(file.get(), certificates.ca.get()) != 1) return fail(sslError("write CA certificate"));
    // Buffered PEM data is flushed at close, so its result is checked; release hands the FILE over
    // so the handle does not close it again.
    if (std::fclose(file.release()) != 0) return fail(kt::errorf("close %s failed", path));
    return {};
}

}  // namespace velquor
