/*
 * Makes P-256 keys and X.509 certificates in memory and hands them out as PEM text.
 * makeCertificate() serves the authority, the certificates it issues and the self-signed one; its
 * arguments decide who signs and which extensions go in. TestCa keeps its key and certificate to
 * sign later ones, and ServerTlsContext parses a PEM pair back into an OpenSSL context.
 */
#include "tests/support/test_ca.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace testing_support {
namespace {

// These deleters free the OpenSSL objects even when check() throws halfway through.
struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test CA: ") + what);
}

Key newKey() {
  Key key(EVP_EC_gen("P-256"));
  check(key != nullptr, "key generation");
  return key;
}

// `cert` must already have its public key, since the value "hash" for the subject key identifier
// is computed from it.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  check(ext != nullptr, "extension");
  // The certificate stores a copy, so the extension is still ours to free; -1 appends it at the
  // end.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A certificate for `subjectKey` named `commonName`, signed by `issuerKey`
// under `issuer` (or by itself when `issuer` is null).
Cert makeCertificate(EVP_PKEY* subjectKey, const char* commonName, X509* issuer, EVP_PKEY* issuerKey,
                     bool authority) {
  // Counts across all certificates of the process, as one issuer must not use a serial number
  // twice.
  static long serial = 1;
  Cert cert(X509_new());
  // The field counts from zero, so 2 means version 3, the one that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
  // Valid from an hour ago until a day from now, so a slightly late clock still accepts it.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_set_pubkey(cert.get(), subjectKey);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1,
                             0);
  // A self-signed certificate takes its own subject as issuer, so the common name has to be added
  // first.
  X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
  X509* signer = issuer ? issuer : cert.get();
  if (authority) {
    addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    // The address is listed as an IP entry because clients match an address against those, not
    // against DNS names.
    addExtension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
  }
  addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
  // Signing comes last: the signature covers everything set above, and any later change would
  // break it. X509_sign returns the signature's size, or 0 on failure.
  check(X509_sign(cert.get(), issuerKey, EVP_sha256()) > 0, "signing");
  return cert;
}

std::string pemOf(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  // `data` points into the BIO's own memory, so it is copied before BIO_free.
  const long n = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<std::size_t>(n));
  BIO_free(bio);
  return pem;
}

std::string pemOf(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  // With no cipher given, the key is written unencrypted and needs no passphrase to load.
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<std::size_t>(n));
  BIO_free(bio);
  return pem;
}

}  // namespace

struct TestCa::Keys {
  Key key;
  Cert cert;
};

TestCa::TestCa() : keys_(std::make_unique<Keys>()) {
  keys_->key = newKey();
  // Each authority has a name of its own, so that one never stands in for another.
  static int count = 0;
  const std::string name = "Quillora Test CA " + std::to_string(++count);
  keys_->cert = makeCertificate(keys_->key.get(), name.c_str(), nullptr, keys_->key.get(), true);
  certificatePem_ = pemOf(keys_->cert.get());
}

TestCa::~TestCa() = default;

TlsIdentity TestCa::issueServerIdentity() const {
  Key key = newKey();
  Cert cert = makeCertificate(key.get(), "127.0.0.1", keys_->cert.get(), keys_->key.get(), false);
  return {pemOf(cert.get()), pemOf(key.get())};
}

void TestCa::writeCertificate(const std::string& path) const {
  std::ofstream(path, std::ios::binary) << certificatePem_;
}

ScopedCertFile::ScopedCertFile(const std::string& path) {
  // The value is copied, as setenv may invalidate the pointer from getenv. An unset variable
  // leaves previous_ empty, which the destructor tells apart from one set to "".
  if (const char* old = std::getenv("SSL_CERT_FILE")) previous_ = old;
  ::setenv("SSL_CERT_FILE", path.c_str(), 1);
}

ScopedCertFile::~ScopedCertFile() {
  if (previous_) {
    ::setenv("SSL_CERT_FILE", previous_->c_str(), 1);
  } else {
    ::unsetenv("SSL_CERT_FILE");
  }
}

TlsIdentity selfSignedIdentity() {
  Key key = newKey();
  // Names and extensions follow the same path as for an issued certificate, so the two differ in
  // who signed them.
  Cert cert = makeCertificate(key.get(), "127.0.0.1", nullptr, key.get(), false);
  return {pemOf(cert.get()), pemOf(key.get())};
}

ServerTlsContext::ServerTlsContext(const TlsIdentity& identity) : ctx_(SSL_CTX_new(TLS_server_method())) {
  // The BIO reads the identity's string in place, without a copy.
  BIO* certBio = BIO_new_mem_buf(identity.certificatePem.data(), static_cast<int>(identity.certificatePem.size()));
  BIO* keyBio = BIO_new_mem_buf(identity.keyPem.data(), static_cast<int>(identity.keyPem.size()));
  X509* cert = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr);
  EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
  // The context takes its own references to the certificate and key, so the local ones are
  // released below on success and failure alike.
  const bool ok = ctx_ && cert && key && SSL_CTX_use_certificate(ctx_, cert) == 1 &&
                  SSL_CTX_use_PrivateKey(ctx_, key) == 1;
  BIO_free(certBio);
  BIO_free(keyBio);
  X509_free(cert);
  EVP_PKEY_free(key);
  if (!ok) {
    // The destructor does not run when a constructor throws, so the context is freed here;
    // SSL_CTX_free accepts null.
    SSL_CTX_free(ctx_);
    throw std::runtime_error("ServerTlsContext: cannot set up TLS");
  }
}

ServerTlsContext::~ServerTlsContext() { SSL_CTX_free(ctx_); }

}  // namespace testing_support
