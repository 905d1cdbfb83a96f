/*
 * Builds one X.509 extension from its configuration text and appends it to the certificate, then
 * frees its own object because X509_add_ext stores a duplicate.
 */
#include "common/x509_extension.h"

#include <openssl/x509v3.h>

namespace kx {

bool addSelfSignedExtension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) return false;
  const bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

}  // namespace kx
