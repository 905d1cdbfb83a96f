// A fresh self-signed certificate for serving HTTPS on loopback.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

#include "common/error.h"

namespace sim {

struct SelfSigned {
  std::unique_ptr<X509, decltype(&X509_free)> cert{nullptr, X509_free};
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, EVP_PKEY_free};
  std::string certificatePEM;
};

// A P-256 key and a certificate for "localhost" and 127.0.0.1, valid for a day.
kx::Result<SelfSigned> makeSelfSigned();

}  // namespace sim
