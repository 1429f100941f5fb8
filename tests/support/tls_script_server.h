// A scripted server that can switch to TLS (tls_script_server.py, run by
// /usr/bin/python3): the exact bytes of a dialogue around STARTTLS and AUTH, which
// the real servers do not let a test choose. One client; every wait bounded.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/smtp_sink.h"  // SupportScript
#include "tests/support/test_certs.h"

namespace testsupport {

class TlsScriptServer {
 public:
  // Rows as tls_script_server.py takes them ("S: 220 mx", "C: EHLO x", "T:", ...).
  TlsScriptServer(const ServerCertificate& certificate, bool implicit,
                  const std::vector<std::string>& rows) {
    std::vector<std::string> argv = {"/usr/bin/python3",     Script(), "--cert",
                                     certificate.chain_file, "--key",  certificate.key_file};
    if (implicit) {
      argv.push_back("--implicit");
    }
    argv.insert(argv.end(), rows.begin(), rows.end());
    child_ = Spawn(argv);
    const std::string first = NextLine(20000);
    if (first.rfind("PORT ", 0) == 0) {
      port_ = std::atoi(first.c_str() + 5);
    }
    if (port_ <= 0) {
      Close();
      throw std::runtime_error("the scripted TLS server did not start (" + first + ")");
    }
  }
  ~TlsScriptServer() { Close(); }
  TlsScriptServer(const TlsScriptServer&) = delete;
  TlsScriptServer& operator=(const TlsScriptServer&) = delete;

  int Port() const { return port_; }

  // Waits for the script's end: "DONE", or "FAIL <why>" (empty when neither came in
  // time). The lines the client sent are kept for Received().
  std::string Outcome(int timeout_ms = 10000) {
    for (;;) {
      std::string line = NextLine(timeout_ms);
      if (line.rfind("GOT ", 0) == 0) {
        received_.push_back(line.substr(4));
        continue;
      }
      return line;
    }
  }
  const std::vector<std::string>& Received() const { return received_; }

 private:
  static std::string Script() { return SupportScript("tls_script_server.py"); }

  std::string NextLine(int timeout_ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    if (output_.find('\n') == std::string::npos) {
      ReadUntil(child_.stdout_fd, output_, "\n", deadline);
    }
    const std::size_t end = output_.find('\n');
    if (end == std::string::npos) {
      return {};
    }
    std::string line = output_.substr(0, end);
    output_.erase(0, end + 1);
    return line;
  }

  void Close() {
    if (child_.pid > 0) {
      ::close(child_.stdin_fd);
      ::close(child_.stdout_fd);
      Stop(child_.pid, 5000);
      child_.pid = -1;
    }
  }

  Child child_;
  int port_ = 0;
  std::string output_;
  std::vector<std::string> received_;
};

}  // namespace testsupport
