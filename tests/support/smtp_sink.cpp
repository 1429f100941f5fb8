/*
 * Starts a Python SMTP server script as a child process, learns its port from the first line it
 * prints, and stops it by closing its stdin and sending SIGTERM. Stored messages are found by
 * polling the folder for numbered .eml files. RunProgram runs a helper program to completion under
 * a deadline and returns its standard output; DecodeMail uses it for the decoding script.
 */
#include "tests/support/smtp_sink.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/child_process.h"

namespace testsupport {
namespace {

constexpr const char* kPython = "/usr/bin/python3";
constexpr int kStartTimeoutMs = 20000;
constexpr int kStopTimeoutMs = 5000;

// Only the reply differs from the defaults, so the two-argument constructor starts a plain server
// with no TLS or AUTH.
SmtpSinkOptions PlainWithReply(std::string data_reply) {
  SmtpSinkOptions options;
  options.data_reply = std::move(data_reply);
  return options;
}

}  // namespace

// "smtp_sink.py" becomes the KESTRUNE_TEST_SUPPORT_DIR folder followed by "/smtp_sink.py"; the
// folder is fixed when this file is compiled.
std::string SupportScript(const std::string& name) {
  return std::string(KESTRUNE_TEST_SUPPORT_DIR) + "/" + name;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw std::runtime_error("cannot read " + path);
  }
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string RunProgram(const std::vector<std::string>& argv, int timeout_ms) {
  Child child = Spawn(argv);
  ::close(child.stdin_fd);
  std::string output;
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  bool finished = ReadUntil(child.stdout_fd, output, "", deadline);
  ::close(child.stdout_fd);
  // A child whose output ended gets the rest of the deadline plus a 1000 ms grace to exit. A
  // negative result from Reap counts as not finished.
  int status = Reap(child.pid, finished ? MsLeft(deadline) + 1000 : 0);
  if (!finished || status < 0) {
    throw std::runtime_error(argv[0] + " did not finish in time");
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    // This is the raw wait status, so on Linux an exit code of 1 shows as 256.
    throw std::runtime_error(argv[0] + " failed with status " + std::to_string(status));
  }
  return output;
}

SmtpSink::SmtpSink(std::string folder, std::string data_reply)
    : SmtpSink(std::move(folder), PlainWithReply(std::move(data_reply))) {}

SmtpSink::SmtpSink(std::string folder, const SmtpSinkOptions& options)
    : folder_(std::move(folder)) {
  std::vector<std::string> argv = {
      kPython, SupportScript("smtp_sink.py"), "--dir", folder_, "--reply", options.data_reply};
  if (options.tls != SmtpSinkOptions::Tls::None) {
    argv.insert(argv.end(),
                {"--tls", options.tls == SmtpSinkOptions::Tls::StartTls ? "starttls" : "implicit",
                 "--cert", options.cert_chain_file, "--key", options.key_file});
  }
  if (!options.auth_user.empty()) {
    // User and password are joined with ':', which is why the user must not contain one.
    argv.insert(argv.end(), {"--auth", options.auth_user + ":" + options.auth_password});
  }
  if (!options.auth_exclude.empty()) {
    argv.insert(argv.end(), {"--auth-exclude", options.auth_exclude});
  }
  Child child = Spawn(argv);
  pid_ = child.pid;
  stdin_fd_ = child.stdin_fd;
  std::string first_line;
  auto deadline = Clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
  ReadUntil(child.stdout_fd, first_line, "\n", deadline);
  ::close(child.stdout_fd);
  // atoi gives 0 for an empty line or an error message, so a server that printed no port before
  // the deadline fails this check.
  port_ = std::atoi(first_line.c_str());
  // A constructor that throws gets no destructor, so the child is stopped and reaped here.
  if (port_ <= 0) {
    ::close(stdin_fd_);
    ::kill(pid_, SIGTERM);
    Reap(pid_, kStopTimeoutMs);
    throw std::runtime_error("the SMTP test server did not start (" + first_line + ")");
  }
}

SmtpSink::~SmtpSink() {
  ::close(stdin_fd_);
  ::kill(pid_, SIGTERM);
  Reap(pid_, kStopTimeoutMs);
}

std::vector<std::string> SmtpSink::WaitForMessages(std::size_t count, int timeout_ms) const {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  std::vector<std::string> paths;
  for (;;) {
    paths.clear();
    // Each pass rescans from 001.eml and stops at the first missing number, so 001, 002 and 004
    // count as two.
    for (std::size_t i = 1;; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "%03zu.eml", i);
      std::string path = folder_ + "/" + name;
      if (!std::filesystem::exists(path)) {
        break;
      }
      paths.push_back(path);
    }
    if (paths.size() >= count || MsLeft(deadline) == 0) {
      return paths;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string DecodeMail(const std::string& eml_path) {
  return RunProgram({kPython, SupportScript("decode_mail.py"), eml_path});
}

}  // namespace testsupport
