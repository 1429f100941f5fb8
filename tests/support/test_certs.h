// Certificates for the TLS tests, made at test time with the openssl command line
// in a folder the caller owns: a throwaway CA the client is told to trust, a
// server certificate it accepts, and one certificate for each way the check must
// fail. Keys are EC P-256 (fast to make); all certificates are valid for two days.
#pragma once

#include <string>

namespace testsupport {

// A server's certificate chain (leaf first, then its CA) and private key, as PEM
// files, ready for `openssl s_server`, Python's ssl module or dovecot.
struct ServerCertificate {
  std::string chain_file;
  std::string key_file;
};

class TestCertificates {
 public:
  // Makes everything in `folder` (which must exist). Throws std::runtime_error
  // when openssl fails or takes too long.
  explicit TestCertificates(const std::string& folder);

  // The CA to hand the client's extra-trust seam.
  const std::string& CaFile() const { return ca_file_; }
  // Names localhost, 127.0.0.1 and 127.0.0.2; signed by the trusted CA.
  const ServerCertificate& Good() const { return good_; }
  // Same names, signed by a second CA nobody trusts.
  const ServerCertificate& Untrusted() const { return untrusted_; }
  // Signed by the trusted CA but for wrong.example and 192.0.2.1 only.
  const ServerCertificate& WrongName() const { return wrong_name_; }
  // Right names and CA, but valid only on 1 January 2020.
  const ServerCertificate& Expired() const { return expired_; }

  // A further certificate signed by the trusted CA, made now, for the names in
  // `subject_alt_names` ("DNS:*.example.test,IP:127.0.0.1"); `stem` names its files.
  ServerCertificate Issue(const std::string& stem, const std::string& subject_alt_names) const;

 private:
  std::string folder_;
  std::string ca_file_;
  ServerCertificate good_;
  ServerCertificate untrusted_;
  ServerCertificate wrong_name_;
  ServerCertificate expired_;
};

}  // namespace testsupport
