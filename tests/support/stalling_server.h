// A server that accepts TCP connections and never says a word: a TLS client's
// ClientHello goes unanswered, an SMTP client waits for a greeting forever. The
// kernel completes the connections from the listening queue, so nothing runs here.
#pragma once

namespace testsupport {

class StallingServer {
 public:
  StallingServer();  // listens on 127.0.0.1, an ephemeral port; throws when it cannot
  ~StallingServer();
  StallingServer(const StallingServer&) = delete;
  StallingServer& operator=(const StallingServer&) = delete;

  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace testsupport
