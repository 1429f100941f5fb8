// A small TLS line server (tls_server.py run by /usr/bin/python3) for the TLS
// layer's tests: it echoes lines, can speak a plain STARTTLS prelude first or
// offer only TLS 1.0 or 1.1, and reports the name each client asked for and how each
// connection ended.
#pragma once

#include <string>

#include "tests/support/test_certs.h"

namespace testsupport {

struct TlsServerOptions {
  ServerCertificate certificate;
  bool starttls = false;       // "220 ready", expects STARTTLS, "220 go ahead", then TLS
  std::string only_version{};  // "1.0" or "1.1": that old version alone; empty: any
  bool report_sni = false;     // "SNI <name>" or "SNI -" as each handshake's first event
};

class TlsServer {
 public:
  // Throws std::runtime_error when the server does not come up in time.
  explicit TlsServer(const TlsServerOptions& options);
  ~TlsServer();  // stops the server and waits for it (bounded)
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  int Port() const { return port_; }

  // The next line the server reported: "END close_notify", "END eof", "END reset",
  // "HANDSHAKE-FAILED <reason>", "SNI <name>"; empty when none came within
  // `timeout_ms`.
  std::string NextEvent(int timeout_ms = 5000);

 private:
  int pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  int port_ = 0;
  std::string output_;  // read from the server, not yet returned
};

}  // namespace testsupport
