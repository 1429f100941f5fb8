#include "tests/support/smtp_sink.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kPython = "/usr/bin/python3";
constexpr int kStartTimeoutMs = 20000;
constexpr int kStopTimeoutMs = 5000;

int MsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

struct Child {
  int pid = -1;
  int stdin_fd = -1;   // our end of its standard input
  int stdout_fd = -1;  // our end of its standard output
};

Child Spawn(const std::vector<std::string>& argv) {
  int in[2];
  int out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  }
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) {
    args.push_back(const_cast<char*>(a.c_str()));
  }
  args.push_back(nullptr);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  if (rc != 0) {
    ::close(in[1]);
    ::close(out[0]);
    throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
  }
  return {pid, in[1], out[0]};
}

// Reads from `fd` until `stop_at` is in the text, the end of the stream or the
// deadline; true unless the deadline passed first.
bool ReadUntil(int fd, std::string& text, const std::string& stop_at, Clock::time_point deadline) {
  while (stop_at.empty() || text.find(stop_at) == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    int rc = ::poll(&p, 1, MsLeft(deadline));
    if (rc == 0) {
      return false;
    }
    if (rc < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    char buffer[4096];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return true;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

// Waits for the child to end, killing it when it outlives the bound; its status.
int Reap(int pid, int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  int status = 0;
  for (;;) {
    pid_t rc = ::waitpid(pid, &status, WNOHANG);
    if (rc == pid || (rc < 0 && errno != EINTR)) {
      return status;
    }
    if (MsLeft(deadline) == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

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
  int status = Reap(child.pid, finished ? MsLeft(deadline) + 1000 : 0);
  if (!finished || status < 0) {
    throw std::runtime_error(argv[0] + " did not finish in time");
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(argv[0] + " failed with status " + std::to_string(status));
  }
  return output;
}

SmtpSink::SmtpSink(std::string folder, std::string data_reply) : folder_(std::move(folder)) {
  Child child = Spawn(
      {kPython, SupportScript("smtp_sink.py"), "--dir", folder_, "--reply", std::move(data_reply)});
  pid_ = child.pid;
  stdin_fd_ = child.stdin_fd;
  std::string first_line;
  auto deadline = Clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
  ReadUntil(child.stdout_fd, first_line, "\n", deadline);
  ::close(child.stdout_fd);
  port_ = std::atoi(first_line.c_str());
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
