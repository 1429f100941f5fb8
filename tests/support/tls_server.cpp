/*
 * Runs the Python TLS server as a child process, turning the options into command-line flags, and
 * reads its stdout as one event per line. The constructor blocks until the first line announces
 * the port. NextEvent buffers whatever a read brings in `output_` and hands back complete lines in
 * order. The destructor closes both pipes and stops the child within a bounded wait.
 */
#include "tests/support/tls_server.h"

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "tests/support/child_process.h"
#include "tests/support/smtp_sink.h"  // SupportScript

namespace testsupport {
namespace {

constexpr const char* kPython = "/usr/bin/python3";
constexpr int kStartTimeoutMs = 20000;
constexpr int kStopTimeoutMs = 5000;

}  // namespace

TlsServer::TlsServer(const TlsServerOptions& options) {
  std::vector<std::string> argv = {kPython,  SupportScript("tls_server.py"),
                                   "--cert", options.certificate.chain_file,
                                   "--key",  options.certificate.key_file};
  if (options.starttls) {
    argv.push_back("--starttls");
  }
  if (!options.only_version.empty()) {
    argv.push_back("--only-version");
    argv.push_back(options.only_version);
  }
  if (options.report_sni) {
    argv.push_back("--report-sni");
  }
  Child child = Spawn(argv);
  pid_ = child.pid;
  stdin_fd_ = child.stdin_fd;
  stdout_fd_ = child.stdout_fd;
  // The first line must be the port. For example, "PORT 40123" parsed from offset 5 gives 40123,
  // while a timeout or any other text leaves `port_` at 0.
  std::string first = NextEvent(kStartTimeoutMs);
  if (first.rfind("PORT ", 0) == 0) {
    port_ = std::atoi(first.c_str() + 5);
  }
  // The cleanup happens here because the destructor does not run when a constructor throws.
  if (port_ <= 0) {
    ::close(stdin_fd_);
    ::close(stdout_fd_);
    Stop(pid_, kStopTimeoutMs);
    throw std::runtime_error("the TLS test server did not start (" + first + ")");
  }
}

TlsServer::~TlsServer() {
  ::close(stdin_fd_);
  ::close(stdout_fd_);
  Stop(pid_, kStopTimeoutMs);
}

std::string TlsServer::NextEvent(int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  // A read happens only when no full line is buffered. One read may bring several lines, and later
  // calls return those without waiting.
  if (output_.find('\n') == std::string::npos) {
    ReadUntil(stdout_fd_, output_, "\n", deadline);
  }
  std::size_t end = output_.find('\n');
  // A partial line stays in `output_` and is completed by a later call.
  if (end == std::string::npos) {
    return {};
  }
  std::string line = output_.substr(0, end);
  output_.erase(0, end + 1);
  return line;
}

}  // namespace testsupport
