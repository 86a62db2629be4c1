// The test service's certificates, made fresh at every start: a test CA and server
// certificates for 127.0.0.1 and localhost, plus the faulty ones that clients must refuse.
// Private keys stay in memory; only the CA certificate is written out for the clients.
#pragma once

#include <string>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "core/base/error.h"
#include "core/base/handle.h"

namespace velquor {

using Key = kt::UniquePtr<EVP_PKEY, EVP_PKEY_free>;
using Certificate = kt::UniquePtr<X509, X509_free>;

struct Certificates {
    Key caKey;
    Certificate ca;
    Key serverKey;       // shared by every server certificate below
    Certificate server;      // issued by the CA for localhost and 127.0.0.1
    Certificate selfSigned;  // right names, but issued by itself
    Certificate wrongHost;   // issued by the CA for another host only
    Certificate expired;     // issued by the CA, validity over
};

[[nodiscard]] kt::Result<Certificates> makeCertificates();

// Writes the CA certificate as PEM to `path`.
[[nodiscard]] kt::Status writeCaFile(const Certificates& certificates, const std::string& path);

}  // namespace velquor
