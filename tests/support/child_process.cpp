/*
 * Helpers for tests to start a program on two pipes, read its output up to a marker or deadline,
 * and collect it when it ends. Spawn hands the caller one end of each pipe; closing those
 * descriptors is left to the caller. ReadUntil polls the output descriptor and never waits past
 * its deadline. Stop sends SIGTERM and goes through Reap, which polls WaitForExit and falls back
 * to SIGKILL, so every path collects the child.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace testsupport {

int MsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  // Clamping at 0 keeps poll from receiving a negative timeout, which would wait forever.
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

Child Spawn(const std::vector<std::string>& argv, bool own_process_group) {
  int in[2];
  int out[2];
  // O_CLOEXEC keeps the child from inheriting our pipe ends. The dup2 copies onto 0 and 1 do not
  // carry the flag, so the child keeps its standard input and output.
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
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (own_process_group) {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  pid_t pid = -1;
  // posix_spawn takes argv[0] as a path with no PATH search.
  int rc = ::posix_spawn(&pid, argv[0].c_str(), &actions, &attributes, args.data(), environ);
  posix_spawnattr_destroy(&attributes);
  // The child's ends are closed in this process right after spawning. Otherwise our own write end
  // would keep its output open and ReadUntil would never see end of stream.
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

bool ReadUntil(int fd, std::string& text, const std::string& stop_at, Clock::time_point deadline) {
  // An empty stop_at reads until end of stream or deadline.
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
    // End of stream and read errors both count as done and return true; only a passed deadline or
    // a poll error gives false.
    if (n <= 0) {
      return true;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

bool WaitForExit(int pid, int timeout_ms, int* status) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // A waitpid error other than EINTR, such as an already collected pid, counts as ended and
    // leaves status untouched. Polling every 5 ms keeps the bound.
    pid_t rc = ::waitpid(pid, status, WNOHANG);
    if (rc == pid || (rc < 0 && errno != EINTR)) {
      return true;
    }
    if (MsLeft(deadline) == 0) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The blocking waitpid after SIGKILL collects the killed child. -1 tells the caller that the kill
// was needed.
int Reap(int pid, int timeout_ms) {
  int status = 0;
  if (WaitForExit(pid, timeout_ms, &status)) {
    return status;
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return -1;
}

int Stop(int pid, int timeout_ms) {
  // kill with pid 0 or -1 would signal a whole group or every process, so such pids are skipped.
  if (pid < 1) {
    return 0;
  }
  ::kill(pid, SIGTERM);
  return Reap(pid, timeout_ms);
}

}  // namespace testsupport
