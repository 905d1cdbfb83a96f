// The key is made and held through the EC_KEY interface that OpenSSL 3 marks deprecated:
// its provider interface routes each step through encoder and decoder look-ups that cost
// milliseconds on a cold start, paid on every Terraform walk.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "plugin/auto_mtls.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

#include "common/x509_extension.h"

namespace plugin {
namespace {

// The free function is a template argument, so the deleter holds no state and each alias below
// frees its object on every early return.
template <class T, void (*F)(T*)>
struct Deleter {
  void operator()(T* p) const { F(p); }
};
using PKey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using ECKey = std::unique_ptr<EC_KEY, Deleter<EC_KEY, EC_KEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using Big = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;

// Reports the oldest queued OpenSSL error, then clears the queue so that a later failure on this
// thread doesn't pick up a leftover one.
kx::Error sslError(std::string_view what) {
  char buf[256] = "unknown error";
  if (unsigned long code = ERR_get_error(); code != 0) ERR_error_string_n(code, buf, sizeof buf);
  ERR_clear_error();
  return kx::Error(std::string("generating the TLS certificate: ") + std::string(what) + ": " + buf);
}

// The memory belongs to the BIO, so the bytes are copied out before it is freed.
std::string drain(BIO* bio) {
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  return std::string(data, n > 0 ? static_cast<size_t>(n) : 0);
}

}  // namespace

// Builds the key, fills in the certificate, signs it with that same key, and exports both. Any
// failing step returns an error naming it, and the smart pointers release what exists so far.
kx::Result<ServerCertificate> generateServerCertificate() {
  ECKey ec(EC_KEY_new_by_curve_name(NID_X9_62_prime256v1));
  PKey key(EVP_PKEY_new());
  // The assignment takes over the EC key only when it succeeds, so until then ec must keep
  // ownership and free it on failure.
  if (!ec || !key || EC_KEY_generate_key(ec.get()) != 1 || EVP_PKEY_assign_EC_KEY(key.get(), ec.get()) != 1)
    return kx::fail(sslError("key"));
  static_cast<void>(ec.release());  // owned by the EVP_PKEY now

  Cert cert(X509_new());
  if (!cert || X509_set_version(cert.get(), X509_VERSION_3) != 1) return kx::fail(sslError("certificate"));

  // A random positive serial below 2^128.
  unsigned char serialBytes[16];
  if (RAND_bytes(serialBytes, sizeof serialBytes) != 1) return kx::fail(sslError("serial"));
  // Clearing the top bit keeps the serial below 2^127, so its signed DER form fits in 16 bytes
  // without a leading zero.
  serialBytes[0] &= 0x7f;
  Big serial(BN_bin2bn(serialBytes, sizeof serialBytes, nullptr));
  if (!serial || !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())))
    return kx::fail(sslError("serial"));

  // The name is a pointer into the certificate and must not be freed. Setting it as the issuer as
  // well makes subject and issuer equal, as a self-signed certificate needs.
  X509_NAME* name = X509_get_subject_name(cert.get());
  if (X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                 reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0) != 1 ||
      X509_set_issuer_name(cert.get(), name) != 1)
    return kx::fail(sslError("subject"));

  // 30 years of 365.25 days are 262980 hours, or 946728000 seconds, which still fits a 32-bit
  // long.
  constexpr long kThirtyYears = 262980L * 3600;
  if (!X509_gmtime_adj(X509_getm_notBefore(cert.get()), -30) ||
      !X509_gmtime_adj(X509_getm_notAfter(cert.get()), kThirtyYears))
    return kx::fail(sslError("validity"));

  if (X509_set_pubkey(cert.get(), key.get()) != 1) return kx::fail(sslError("public key"));
  if (!kx::addSelfSignedExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE") ||
      !kx::addSelfSignedExtension(cert.get(), NID_key_usage,
                                  "critical,digitalSignature,keyEncipherment,keyAgreement,keyCertSign") ||
      !kx::addSelfSignedExtension(cert.get(), NID_ext_key_usage, "clientAuth,serverAuth") ||
      !kx::addSelfSignedExtension(cert.get(), NID_subject_alt_name, "DNS:localhost"))
    return kx::fail(sslError("extensions"));
  // The signature covers every field set above, so any change to the certificate must come before
  // this step.
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) return kx::fail(sslError("signature"));

  ServerCertificate out;
  Bio certBio(BIO_new(BIO_s_mem())), keyBio(BIO_new(BIO_s_mem()));
  // The null cipher and password arguments leave the key PEM unencrypted.
  if (!certBio || !keyBio || PEM_write_bio_X509(certBio.get(), cert.get()) != 1 ||
      PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
    return kx::fail(sslError("PEM"));
  out.certPEM = drain(certBio.get());
  out.keyPEM = drain(keyBio.get());

  // Starting from a null pointer makes i2d_X509 allocate the buffer itself, which is why it is
  // released with OPENSSL_free after the copy.
  unsigned char* der = nullptr;
  int derLen = i2d_X509(cert.get(), &der);
  if (derLen <= 0) return kx::fail(sslError("DER"));
  out.certDER.assign(reinterpret_cast<const char*>(der), static_cast<size_t>(derLen));
  OPENSSL_free(der);
  return out;
}

}  // namespace plugin
