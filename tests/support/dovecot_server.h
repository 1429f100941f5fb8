// A real POP3 server for tests: dovecot with a throwaway configuration, a
// passwd-file user database and a maildir, all in a temporary folder of its own,
// listening on a free loopback port. Started by the constructor, stopped (SIGTERM,
// then a bounded wait) by the destructor.
//
// Run as root, dovecot's own login and internal users serve the listeners and the
// mailbox belongs to "nobody"; run as anyone else, every process is that user.
#pragma once

#include <string>

#include "tests/support/temp_dir.h"

namespace testsupport {

struct DovecotOptions {
  std::string user = "testuser";
  std::string password = "secret";  // neither may hold ":" or a line break
  // Both set: STLS on Port() and implicit TLS (POP3S) on TlsPort(), TLS 1.2 or
  // newer, and no log-in before TLS. The chain file holds the leaf then its CA.
  std::string cert_chain_file;
  std::string key_file;
};

class DovecotServer {
 public:
  // Throws std::runtime_error when dovecot is missing or does not come up in time.
  explicit DovecotServer(const DovecotOptions& options = {});
  ~DovecotServer();
  DovecotServer(const DovecotServer&) = delete;
  DovecotServer& operator=(const DovecotServer&) = delete;

  // Where to connect. With TLS the listeners are on 127.0.0.2: dovecot counts a
  // connection whose remote and local address are equal as secure and would let
  // a plain-text log-in through on 127.0.0.1; Linux dials 127.0.0.2 from
  // 127.0.0.1, so a log-in before STLS is refused as it would be for a real user.
  const std::string& Address() const { return address_; }
  int Port() const { return port_; }
  int TlsPort() const { return tls_port_; }  // 0 without TLS

  // Puts a message into the user's mailbox (as if it had just been delivered).
  void Deliver(const std::string& message_bytes);

  // What dovecot has logged so far: the place to look when a test fails.
  std::string Log() const;

 private:
  void WriteConfiguration(const DovecotOptions& options);
  void WaitUntilListening();

  TempDir folder_;
  std::string user_;
  std::string address_ = "127.0.0.1";
  int port_ = 0;
  int tls_port_ = 0;
  int pid_ = -1;
  int mail_uid_ = -1;
  int mail_gid_ = -1;
  int delivered_ = 0;
};

}  // namespace testsupport
