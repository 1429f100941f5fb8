// Starting and stopping the helper programs the tests talk to (the SMTP and POP3
// servers, openssl), with every wait bounded.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace testsupport {

using Clock = std::chrono::steady_clock;

// The milliseconds left until `deadline`, 0 once it has passed.
int MsLeft(Clock::time_point deadline);

struct Child {
  int pid = -1;
  int stdin_fd = -1;   // our end of its standard input
  int stdout_fd = -1;  // our end of its standard output
};

// Starts argv[0] (a path, no shell) with pipes on its standard input and output;
// its standard error stays the test's. With `own_process_group` the child leads a
// new process group (its pid), so a server and all it forked can be killed at
// once. Throws std::runtime_error when it cannot.
Child Spawn(const std::vector<std::string>& argv, bool own_process_group = false);

// Reads from `fd` until `stop_at` is in the text, the end of the stream or the
// deadline; true unless the deadline passed first.
bool ReadUntil(int fd, std::string& text, const std::string& stop_at, Clock::time_point deadline);

// Waits up to `timeout_ms` for the child to end; true (and its wait status in
// `status`) when it did.
bool WaitForExit(int pid, int timeout_ms, int* status);

// Waits for the child to end, killing it when it outlives the bound; its wait
// status, or -1 when it had to be killed.
int Reap(int pid, int timeout_ms);

// SIGTERM, then Reap within `timeout_ms` (SIGKILL after that). Does nothing for a
// pid below 1.
int Stop(int pid, int timeout_ms);

}  // namespace testsupport
