/*
 * Builds a self-signed P-256 certificate for loopback names, entirely in memory. The key comes
 * first because the certificate embeds its public half; the signature comes last because it covers
 * every field and extension set before it. The result owns both objects and carries the
 * certificate, without the key, as PEM text.
 */
#include "sim/tls.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include "common/x509_extension.h"

namespace sim {

kx::Result<SelfSigned> makeSelfSigned() {
  SelfSigned out;
  out.key.reset(EVP_EC_gen("P-256"));
  if (!out.key) return kx::fail("tls: generating the key failed");
  out.cert.reset(X509_new());
  X509* cert = out.cert.get();
  // Versions count from zero: 2 means X.509 v3, which extensions require.
  X509_set_version(cert, 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // Clears the top bit, so a first byte of 0xff becomes 0x7f.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
  BN_free(bn);
  X509_gmtime_adj(X509_getm_notBefore(cert), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
  X509_set_pubkey(cert, out.key.get());
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"),
                             -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("kestrane-sim"),
                             -1, -1, 0);
  // The name is copied here, so both subject entries must already be in it.
  X509_set_issuer_name(cert, name);
  if (!kx::addSelfSignedExtension(cert, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1") ||
      !kx::addSelfSignedExtension(cert, NID_basic_constraints, "critical,CA:TRUE") ||
      !kx::addSelfSignedExtension(cert, NID_key_usage, "critical,digitalSignature,keyCertSign")) {
    return kx::fail("tls: adding certificate extensions failed");
  }
  if (X509_sign(cert, out.key.get(), EVP_sha256()) == 0)
    return kx::fail("tls: signing the certificate failed");

  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  PEM_write_bio_X509(bio.get(), cert);
  char* data = nullptr;
  // The BIO owns these bytes, so they are copied out before it is freed.
  long len = BIO_get_mem_data(bio.get(), &data);
  out.certificatePEM.assign(data, static_cast<std::size_t>(len));
  return out;
}

}  // namespace sim
