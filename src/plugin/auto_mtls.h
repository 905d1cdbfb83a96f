// The server half of go-plugin's automatic mutual TLS: a fresh self-signed certificate
// per process, presented to Terraform, which trusts exactly that certificate.
#pragma once

#include <string>
#include <string_view>

#include "common/error.h"

namespace plugin {

struct ServerCertificate {
  std::string certPEM;
  std::string keyPEM;  // PKCS#8; lives only in this process's memory
  std::string certDER;
};

// ECDSA P-256, CN and SAN "localhost", CA, key usages for TLS server and client,
// valid from 30 seconds ago (clock skew) for 30 years, as go-plugin's own certificates.
[[nodiscard]] kx::Result<ServerCertificate> generateServerCertificate();

}  // namespace plugin
