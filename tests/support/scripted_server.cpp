/*
 * Plays one scripted dialogue against a single loopback client on a thread of its own. The
 * constructor binds an ephemeral port and starts Run, which accepts one client, hands each row to
 * Play and then keeps recording through Drain. Reads go through ReadMore into transcript_, which
 * holds every byte, and pending_, which holds what is not yet matched; ReadLine takes lines out of
 * pending_. The mutex guards transcript_, failure_, done_, client_closed_ and stop_, so waiters on
 * other threads wake through changed_. pending_ and client_fd_ are used only by the server thread
 * until the destructor has joined it.
 */
#include "tests/support/scripted_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPollStepMs = 20;  // how often the thread looks at the stop flag

}  // namespace

// The kind is the first character and must be followed by ':'; at most one space after the colon
// is dropped, so "S:  x" keeps the text " x". For example, "S: 220 ready" becomes a Send of "220
// ready\r\n". The text of "D:", "X:", "K:" and "E:" rows is ignored.
ScriptRow::ScriptRow(const std::string& row) {
  if (row.size() < 2 || row[1] != ':') {
    throw std::invalid_argument("script row without a kind: " + row);
  }
  std::string rest = row.substr(2);
  if (!rest.empty() && rest[0] == ' ') {
    rest.erase(0, 1);
  }
  switch (row[0]) {
    case 'S':
      kind = Kind::Send;
      text = rest + "\r\n";
      break;
    case 'R':
      kind = Kind::Send;
      text = rest;
      break;
    case 'C':
      kind = Kind::Expect;
      text = rest;
      break;
    case 'D':
      kind = Kind::ExpectData;
      break;
    case 'P':
      kind = Kind::Pause;
      // std::stoi throws on text that does not start with a number, so "P: 150" gives 150 and "P:"
      // throws std::invalid_argument.
      pause_ms = std::stoi(rest);
      break;
    case 'X':
      kind = Kind::Close;
      break;
    case 'K':
      kind = Kind::Reset;
      break;
    case 'E':
      kind = Kind::ExpectClose;
      break;
    default:
      throw std::invalid_argument("unknown script row: " + row);
  }
}

ScriptRow::ScriptRow(const char* row) : ScriptRow(std::string(row)) {}

// Starting from "R:" makes the row a Send with no CR LF added; the text is then replaced whole, so
// it may hold CR, LF or NUL bytes.
ScriptRow ScriptRow::Raw(std::string bytes) {
  ScriptRow row("R:");
  row.text = std::move(bytes);
  return row;
}

// A server with an empty script claims an ephemeral port and frees it again when it goes. Its
// thread sees stop_ within one poll step and records "no client connected", so leaving this block
// takes about kPollStepMs.
std::vector<UnreachableServer> UnreachableServers(const std::string& port) {
  int closed_port = 0;
  {
    ScriptedServer gone({});
    closed_port = gone.Port();
  }
  return {
      {"Refused", "127.0.0.1", std::to_string(closed_port)},
      {"EmptyHost", "", port},
      {"NameNotResolved", "no-such-host.invalid", port},
  };
}

// Example: "A\r\n" becomes "A\\r\\n", and the byte 0x1B becomes "\\x1B"; the 8-byte buffer holds
// the four characters and the terminating NUL.
std::string Escape(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

ScriptedServer::ScriptedServer(std::vector<ScriptRow> script, int receive_buffer_bytes)
    : script_(std::move(script)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) {
    throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  }
  if (receive_buffer_bytes > 0) {
    // Set before listening, so the accepted connection starts with it.
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer_bytes,
                 sizeof receive_buffer_bytes);
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  // errno is saved before close, which may overwrite it. Port 0 lets the kernel pick the port, and
  // getsockname reads back which one it picked.
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listen_fd_, 4) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    int error = errno;
    ::close(listen_fd_);
    throw std::runtime_error(std::string("listen on 127.0.0.1: ") + std::strerror(error));
  }
  port_ = ntohs(address.sin_port);
  // The thread starts last, once listen_fd_, port_ and script_ are ready, because Run reads them
  // at once.
  thread_ = std::thread([this] { Run(); });
}

// The thread checks stop_ in every poll step, but a row in progress (a Pause sleeps its full time)
// ends first. The sockets are closed only after join, because the thread still uses them;
// client_fd_ is -1 after a Reset row.
ScriptedServer::~ScriptedServer() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  thread_.join();
  if (client_fd_ >= 0) {
    ::close(client_fd_);
  }
  ::close(listen_fd_);
}

bool ScriptedServer::WaitDone(int timeout_ms) {
  std::unique_lock lock(mutex_);
  // The predicate covers a done_ set before the wait began. A time-out and a finished but failed
  // script both return false.
  changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return done_; });
  return done_ && failure_.empty();
}

bool ScriptedServer::WaitClientClosed(int timeout_ms) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return client_closed_; });
  return client_closed_;
}

std::string ScriptedServer::Failure() const {
  std::lock_guard lock(mutex_);
  return failure_;
}

std::string ScriptedServer::Transcript() const {
  std::lock_guard lock(mutex_);
  return transcript_;
}

// Only the first message is kept, so Failure names the row that went wrong first.
void ScriptedServer::Fail(std::string message) {
  std::lock_guard lock(mutex_);
  if (failure_.empty()) {
    failure_ = std::move(message);
  }
}

// Polls in kPollStepMs steps until the deadline, checking stop_ and client_closed_ before each
// step. One recv chunk goes to both transcript_ and pending_. A recv of 0 (end of stream) or any
// error other than EINTR marks the client closed.
bool ScriptedServer::ReadMore(int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (Clock::now() < deadline) {
    {
      std::lock_guard lock(mutex_);
      if (stop_ || client_closed_) {
        return false;
      }
    }
    pollfd p{client_fd_, POLLIN, 0};
    if (::poll(&p, 1, kPollStepMs) <= 0) {
      continue;
    }
    char buffer[4096];
    ssize_t n = ::recv(client_fd_, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    std::lock_guard lock(mutex_);
    if (n <= 0) {
      client_closed_ = true;
      changed_.notify_all();
      return false;
    }
    transcript_.append(buffer, static_cast<std::size_t>(n));
    pending_.append(buffer, static_cast<std::size_t>(n));
    changed_.notify_all();
    return true;
  }
  return false;
}

bool ScriptedServer::ReadLine(std::string& line) {
  auto deadline = Clock::now() + std::chrono::milliseconds(kStepTimeoutMs);
  for (;;) {
    // With pending_ "HELO me\r\nMAIL", this returns "HELO me" and leaves "MAIL".
    std::size_t end = pending_.find("\r\n");
    if (end != std::string::npos) {
      line = pending_.substr(0, end);
      pending_.erase(0, end + 2);
      return true;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // One kStepTimeoutMs deadline covers the whole line, however many reads it takes. On failure
    // the partial line is reported but stays in pending_.
    if (left.count() <= 0 || !ReadMore(static_cast<int>(left.count()))) {
      line = pending_;
      return false;
    }
  }
}

bool ScriptedServer::Play(std::size_t index, const ScriptRow& row) {
  const std::string where = "row " + std::to_string(index + 1) + ": ";
  switch (row.kind) {
    case ScriptRow::Kind::Send: {
      std::size_t sent = 0;
      // send may take only part of the text, so the loop resends the rest. MSG_NOSIGNAL turns a
      // closed peer into an error instead of a SIGPIPE that would end the test process.
      while (sent < row.text.size()) {
        ssize_t n =
            ::send(client_fd_, row.text.data() + sent, row.text.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
          continue;
        }
        if (n <= 0) {
          Fail(where + "could not send \"" + Escape(row.text) + "\": " + std::strerror(errno));
          return false;
        }
        sent += static_cast<std::size_t>(n);
      }
      return true;
    }
    case ScriptRow::Kind::Expect: {
      std::string line;
      if (!ReadLine(line)) {
        Fail(where + "expected \"" + Escape(row.text) + "\", the client sent no whole line" +
             (line.empty() ? std::string() : " (only \"" + Escape(line) + "\")"));
        return false;
      }
      if (line != row.text) {
        Fail(where + "expected \"" + Escape(row.text) + "\", got \"" + Escape(line) + "\"");
        return false;
      }
      return true;
    }
    case ScriptRow::Kind::ExpectData:
      // Each line gets its own kStepTimeoutMs. Dot-stuffed lines such as ".." are not "." and are
      // consumed like any other line.
      for (std::string line;;) {
        if (!ReadLine(line)) {
          Fail(where + "the message data ended without a line \".\"");
          return false;
        }
        if (line == ".") {
          return true;
        }
      }
    case ScriptRow::Kind::Pause:
      std::this_thread::sleep_for(std::chrono::milliseconds(row.pause_ms));
      return true;
    // The descriptor stays open until the destructor; Run plays no rows after this one.
    case ScriptRow::Kind::Close:
      ::shutdown(client_fd_, SHUT_RDWR);
      return true;
    // SO_LINGER on with a time of 0 makes close send RST and discard unsent data. client_fd_
    // becomes -1, so neither the destructor nor Drain touches the descriptor again.
    case ScriptRow::Kind::Reset: {
      linger reset{1, 0};
      ::setsockopt(client_fd_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
      ::close(client_fd_);
      client_fd_ = -1;
      return true;
    }
    case ScriptRow::Kind::ExpectClose:
      // Reads until ReadMore gives up, still recording any bytes that arrive; client_closed_ then
      // tells end of stream apart from a time-out or a stop.
      while (ReadMore(kStepTimeoutMs)) {
      }
      if (!client_closed_) {
        Fail(where + "the client did not close the connection");
        return false;
      }
      return true;
  }
  return false;
}

void ScriptedServer::Drain() {
  // Short read steps that time out do not end the loop; only stop_ or the client's close does, so
  // transcript_ keeps growing until the destructor.
  while (ReadMore(kPollStepMs) || [this] {
    std::lock_guard lock(mutex_);
    return !stop_ && !client_closed_;
  }()) {
  }
}

void ScriptedServer::Run() {
  bool closed_here = false;
  auto deadline = Clock::now() + std::chrono::milliseconds(kStepTimeoutMs);
  // A failed accept4 leaves client_fd_ at -1, and the loop simply polls again.
  while (client_fd_ < 0) {
    {
      std::lock_guard lock(mutex_);
      if (stop_) {
        break;
      }
    }
    if (Clock::now() >= deadline) {
      break;
    }
    pollfd p{listen_fd_, POLLIN, 0};
    if (::poll(&p, 1, kPollStepMs) > 0) {
      client_fd_ = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    }
  }
  if (client_fd_ < 0) {
    Fail("no client connected");
  } else {
    int one = 1;
    ::setsockopt(client_fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    for (std::size_t i = 0; i < script_.size(); ++i) {
      if (!Play(i, script_[i])) {
        break;
      }
      // After a Close or Reset no further row can travel, so one more row is a failure naming it:
      // a Close at index 2 (row 3) with more rows reports "row 4".
      if (script_[i].kind == ScriptRow::Kind::Close || script_[i].kind == ScriptRow::Kind::Reset) {
        closed_here = true;
        if (i + 1 < script_.size()) {
          Fail("row " + std::to_string(i + 2) + ": rows after a close cannot be played");
        }
        break;
      }
    }
  }
  {
    std::lock_guard lock(mutex_);
    // Set on success and on failure alike, and after any Fail, so WaitDone wakes and sees the
    // final failure_.
    done_ = true;
    changed_.notify_all();
  }
  if (client_fd_ >= 0 && !closed_here) {
    Drain();  // keeps recording what the client writes after the script
  }
}

}  // namespace testsupport
