// Certificates made at test time with the OpenSSL API.
//
// TestCa is a certificate authority of its own: it issues server
// certificates, and its certificate, written to a file, is what a client
// trusts through SSL_CERT_FILE. selfSignedIdentity() gives a server
// certificate that no authority signed. ServerTlsContext is what a
// loopback stand-in serves TLS with.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

struct ssl_ctx_st;  // OpenSSL's SSL_CTX

namespace testing_support {

// A certificate and its private key, both in PEM form.
struct TlsIdentity {
  std::string certificatePem;
  std::string keyPem;
};

class TestCa {
 public:
  TestCa();
  ~TestCa();
  TestCa(const TestCa&) = delete;
  TestCa& operator=(const TestCa&) = delete;

  // A server certificate for 127.0.0.1 and localhost.
  TlsIdentity issueServerIdentity() const;
  const std::string& certificatePem() const { return certificatePem_; }
  // Writes the authority's certificate to `path`.
  void writeCertificate(const std::string& path) const;

 private:
  struct Keys;
  std::unique_ptr<Keys> keys_;
  std::string certificatePem_;
};

// Points SSL_CERT_FILE at a file for its lifetime; the old value comes back
// after.
class ScopedCertFile {
 public:
  explicit ScopedCertFile(const std::string& path);
  ~ScopedCertFile();
  ScopedCertFile(const ScopedCertFile&) = delete;
  ScopedCertFile& operator=(const ScopedCertFile&) = delete;

 private:
  std::optional<std::string> previous_;
};

// A self-signed server certificate for 127.0.0.1 and localhost.
TlsIdentity selfSignedIdentity();

// An OpenSSL server context that presents `identity`; throws when OpenSSL
// takes neither the certificate nor the key.
class ServerTlsContext {
 public:
  explicit ServerTlsContext(const TlsIdentity& identity);
  ~ServerTlsContext();
  ServerTlsContext(const ServerTlsContext&) = delete;
  ServerTlsContext& operator=(const ServerTlsContext&) = delete;

  ssl_ctx_st* get() const { return ctx_; }

 private:
  ssl_ctx_st* ctx_;
};

}  // namespace testing_support
