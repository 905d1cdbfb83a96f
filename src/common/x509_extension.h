// Self-signed certificates, as the plug-in's handshake and the simulator's HTTPS make them.
#pragma once

#include <openssl/types.h>

namespace kx {

// Adds the extension `nid` written in OpenSSL's configuration syntax
// ("critical,CA:TRUE"), with the certificate as its own issuer; false when OpenSSL refuses.
[[nodiscard]] bool addSelfSignedExtension(X509* cert, int nid, const char* value);

}  // namespace kx
