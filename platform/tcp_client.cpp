#include "platform/tcp_client.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/event_pump.h"
#include "platform/tls.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// Opening waits in steps this long and pumps events between them.
constexpr int kOpenStepMs = 50;

// How often a wait looks at the cancel check: well inside the 100 ms a user may
// wait for the cancel button to take effect.
constexpr int kCancelStepMs = 50;

int MsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

std::string ErrorText(int code) {
  return std::strerror(code);
}

std::string Where(const std::string& name, int port) {
  return name + ":" + std::to_string(port);
}

// poll() on one descriptor for up to `timeout_ms`, resumed after signals; the
// revents, or 0 when the time ran out.
short PollFor(int fd, short events, int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms > 0 ? timeout_ms : 0);
  for (;;) {
    pollfd p{fd, events, 0};
    int rc = ::poll(&p, 1, MsLeft(deadline));
    if (rc > 0) {
      return p.revents;
    }
    if (rc == 0) {
      return 0;
    }
    if (errno != EINTR) {
      throw SocketError("Waiting on the connection failed: " + ErrorText(errno), errno);
    }
  }
}

struct Endpoint {
  sockaddr_storage address{};
  socklen_t length = 0;
};

// getaddrinfo() has no time-out of its own, so it runs on a helper thread while
// the caller waits in short steps; a lookup that outlives the bound is left to
// finish on its own and its result is dropped.
struct Lookup {
  std::mutex mutex;
  std::condition_variable done_signal;
  bool done = false;
  int result = 0;
  int system_error = 0;  // errno is per thread: the caller cannot read the helper's
  addrinfo* list = nullptr;
  ~Lookup() {
    if (list != nullptr) {
      ::freeaddrinfo(list);
    }
  }
};

std::vector<Endpoint> Resolve(const std::string& host, int port, Clock::time_point deadline,
                              const std::function<void()>& throw_if_cancelled) {
  auto lookup = std::make_shared<Lookup>();
  std::thread([lookup, host] {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    int result = ::getaddrinfo(host.c_str(), nullptr, &hints, &list);
    int system_error = errno;
    std::lock_guard lock(lookup->mutex);
    lookup->result = result;
    lookup->system_error = system_error;
    lookup->list = list;
    lookup->done = true;
    lookup->done_signal.notify_all();
  }).detach();

  for (;;) {
    {
      std::unique_lock lock(lookup->mutex);
      int step = std::min(kOpenStepMs, MsLeft(deadline));
      if (lookup->done_signal.wait_for(lock, std::chrono::milliseconds(step),
                                       [&] { return lookup->done; })) {
        break;
      }
    }
    if (MsLeft(deadline) == 0) {
      throw SocketError("Looking up the host name " + host + " timed out.", ETIMEDOUT);
    }
    PumpEvents();
    throw_if_cancelled();
  }

  std::lock_guard lock(lookup->mutex);
  if (lookup->result != 0) {
    throw SocketError(
        "The host name " + host + " could not be resolved: " + ::gai_strerror(lookup->result),
        lookup->result == EAI_SYSTEM ? lookup->system_error : EHOSTUNREACH);
  }
  std::vector<Endpoint> endpoints;
  for (addrinfo* a = lookup->list; a != nullptr; a = a->ai_next) {
    if ((a->ai_family != AF_INET && a->ai_family != AF_INET6) ||
        a->ai_addrlen > sizeof(sockaddr_storage)) {
      continue;
    }
    Endpoint e;
    std::memcpy(&e.address, a->ai_addr, a->ai_addrlen);
    e.length = a->ai_addrlen;
    if (a->ai_family == AF_INET) {
      reinterpret_cast<sockaddr_in*>(&e.address)->sin_port = htons(static_cast<uint16_t>(port));
    } else {
      reinterpret_cast<sockaddr_in6*>(&e.address)->sin6_port = htons(static_cast<uint16_t>(port));
    }
    endpoints.push_back(e);
  }
  if (endpoints.empty()) {
    throw SocketError("The host name " + host + " has no usable address.", EHOSTUNREACH);
  }
  return endpoints;
}

// Connects one socket, waiting in short steps with events pumped between them.
// The descriptor on success; -1 with `error` set otherwise.
// ECANCELED in `error` when the cancel check turned true while waiting.
int ConnectOne(const Endpoint& endpoint, Clock::time_point deadline,
               const std::function<bool()>& cancelled, int& error) {
  int fd = ::socket(endpoint.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  // The dialogues are one short line, then a wait for the answer: without this,
  // Nagle's algorithm holds the end-of-data mark back for a delayed ACK (~40 ms).
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&endpoint.address), endpoint.length) == 0) {
    return fd;
  }
  if (errno != EINPROGRESS && errno != EINTR) {
    error = errno;
    ::close(fd);
    return -1;
  }
  for (;;) {
    short revents = PollFor(fd, POLLOUT, std::min(kOpenStepMs, MsLeft(deadline)));
    if (revents != 0) {
      int so_error = 0;
      socklen_t length = sizeof so_error;
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &length) != 0) {
        so_error = errno;
      }
      if (so_error == 0) {
        return fd;
      }
      error = so_error;
      ::close(fd);
      return -1;
    }
    if (MsLeft(deadline) == 0) {
      error = ETIMEDOUT;
      ::close(fd);
      return -1;
    }
    PumpEvents();
    if (cancelled && cancelled()) {
      error = ECANCELED;
      ::close(fd);
      return -1;
    }
  }
}

}  // namespace

bool ParseDottedQuad(std::string_view text, unsigned char out[4]) {
  for (int i = 0; i < 4; ++i) {
    std::size_t end = i < 3 ? text.find('.') : text.size();
    if (end == std::string_view::npos || end == 0) {
      return false;
    }
    // Any number of digits, leading zeros included, read as decimal (never octal);
    // the value is capped as it grows so a long run of digits cannot overflow.
    int value = 0;
    for (char c : text.substr(0, end)) {
      if (c < '0' || c > '9') {
        return false;
      }
      value = value * 10 + (c - '0');
      if (value > 255) {
        return false;
      }
    }
    out[i] = static_cast<unsigned char>(value);
    text.remove_prefix(i < 3 ? end + 1 : end);
  }
  return true;
}

TcpClient::TcpClient() = default;

TcpClient::~TcpClient() {
  // One attempt at close_notify that never waits: a destructor must not block.
  if (tls_) {
    tls_->Shutdown();
  }
  CloseDescriptor();
}

void TcpClient::ThrowIfCancelled() const {
  if (cancel_check_ && cancel_check_()) {
    throw SocketError("Cancelled.", ECANCELED);
  }
}

void TcpClient::Open() {
  Close();
  peer_closed_ = false;
  const std::string name = !address_.empty() ? address_ : host_;
  if (name.empty()) {
    throw SocketError("No server name or address was given.", EDESTADDRREQ);
  }
  if (port_ <= 0 || port_ > 65535) {
    throw SocketError("The port " + std::to_string(port_) + " is not a valid TCP port.", EINVAL);
  }
  ThrowIfCancelled();
  auto deadline =
      Clock::now() + std::chrono::milliseconds(open_timeout_ms_ > 0 ? open_timeout_ms_ : 0);
  std::vector<Endpoint> endpoints;
  if (!address_.empty()) {
    unsigned char quad[4];
    if (!ParseDottedQuad(address_, quad)) {
      throw SocketError(address_ + " is not an IPv4 address.", EINVAL);
    }
    Endpoint e;
    auto* in = reinterpret_cast<sockaddr_in*>(&e.address);
    in->sin_family = AF_INET;
    in->sin_port = htons(static_cast<uint16_t>(port_));
    std::memcpy(&in->sin_addr, quad, 4);
    e.length = sizeof(sockaddr_in);
    endpoints.push_back(e);
  } else {
    endpoints = Resolve(host_, port_, deadline, [this] { ThrowIfCancelled(); });
  }

  int error = ECONNREFUSED;
  for (const Endpoint& endpoint : endpoints) {
    int fd = ConnectOne(endpoint, deadline, cancel_check_, error);
    if (fd >= 0) {
      fd_ = fd;
      if (implicit_tls_) {
        try {
          Handshake();
        } catch (...) {
          CloseDescriptor();
          throw;
        }
      }
      if (OnConnect) {
        OnConnect(*this);
      }
      return;
    }
    if (error == ETIMEDOUT || error == ECANCELED) {
      break;
    }
  }
  if (error == ECANCELED) {
    throw SocketError("Cancelled.", ECANCELED);
  }
  if (error == ETIMEDOUT) {
    throw SocketError("The server " + Where(name, port_) + " did not answer within " +
                          std::to_string((open_timeout_ms_ + 999) / 1000) + " seconds.",
                      ETIMEDOUT);
  }
  throw SocketError("Could not connect to " + Where(name, port_) + ": " + ErrorText(error) + ".",
                    error);
}

void TcpClient::CloseDescriptor() {
  tls_.reset();
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

void TcpClient::Close() {
  if (fd_ < 0) {
    return;
  }
  SendCloseNotify();
  CloseDescriptor();
  if (OnDisconnect) {
    OnDisconnect(*this);
  }
}

std::string TcpClient::LocalHostName() const {
  if (!Active()) {
    return {};
  }
  char name[257] = {};
  if (::gethostname(name, sizeof name - 1) != 0) {
    return {};
  }
  return std::string(name, ::strnlen(name, 256));
}

void TcpClient::ThrowIfClosed(const char* operation) const {
  if (!Active()) {
    throw SocketError(std::string("Cannot ") + operation + ": the connection is not open.",
                      ENOTCONN);
  }
}

short TcpClient::PollCancellable(short events, int timeout_ms) const {
  if (!cancel_check_) {
    return PollFor(fd_, events, timeout_ms);
  }
  ThrowIfCancelled();
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms > 0 ? timeout_ms : 0);
  for (;;) {
    short revents = PollFor(fd_, events, std::min(kCancelStepMs, MsLeft(deadline)));
    if (revents != 0) {
      return revents;
    }
    ThrowIfCancelled();
    if (MsLeft(deadline) == 0) {
      return 0;
    }
  }
}

bool TcpClient::WaitForData(int timeout_ms) {
  ThrowIfClosed("wait for data");
  if (tls_) {
    return WaitForTlsData(timeout_ms);
  }
  return PollCancellable(POLLIN, timeout_ms) != 0;
}

std::size_t TcpClient::Read(char* buffer, std::size_t size, int timeout_ms) {
  ThrowIfClosed("read");
  if (tls_ && size > 0) {
    return ReadTls(buffer, size, timeout_ms);
  }
  if (size == 0 || PollCancellable(POLLIN, timeout_ms) == 0) {
    return 0;
  }
  for (;;) {
    ssize_t n = ::recv(fd_, buffer, size, MSG_DONTWAIT);
    if (n > 0) {
      return static_cast<std::size_t>(n);
    }
    if (n == 0) {
      peer_closed_ = true;
      return 0;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      return 0;
    }
    if (errno != EINTR) {
      throw SocketError("Reading from the server failed: " + ErrorText(errno) + ".", errno);
    }
  }
}

std::size_t TcpClient::Write(std::string_view bytes, int timeout_ms) {
  ThrowIfClosed("write");
  if (tls_) {
    return WriteTls(bytes, timeout_ms);
  }
  std::size_t sent = 0;
  auto last_progress = Clock::now();
  while (sent < bytes.size()) {
    ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      last_progress = Clock::now();
      continue;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      throw SocketError("Sending to the server failed: " + ErrorText(errno) + ".", errno);
    }
    WaitToWrite(POLLOUT, timeout_ms, last_progress);
  }
  return sent;
}

// One step of a write that found no room: waits up to `timeout_ms` for the events,
// and fails once nothing could be sent for the stall limit. Events are pumped and
// the cancel check asked between steps.
void TcpClient::WaitToWrite(short events, int timeout_ms,
                            std::chrono::steady_clock::time_point last_progress) const {
  if (PollCancellable(events, timeout_ms) != 0) {
    return;
  }
  if (Clock::now() - last_progress >= std::chrono::milliseconds(write_stall_limit_ms_)) {
    throw SocketError("The server accepted no data for " +
                          std::to_string(write_stall_limit_ms_ / 1000) + " seconds.",
                      ETIMEDOUT);
  }
  PumpEvents();
  ThrowIfCancelled();
}

// TLS ---------------------------------------------------------------------------

namespace {

// What a TLS step waits for, as poll() events.
short EventsFor(TlsSession::Status status) {
  return status == TlsSession::Status::WantWrite ? POLLOUT : POLLIN;
}

bool Waiting(TlsSession::Status status) {
  return status == TlsSession::Status::WantRead || status == TlsSession::Status::WantWrite;
}

// Long enough for close_notify to leave on loopback or a LAN, short enough that a
// peer that has stopped reading cannot hold the window.
constexpr int kCloseNotifyMs = 200;

}  // namespace

std::string TcpClient::Describe() const {
  return Where(!address_.empty() ? address_ : host_, port_);
}

std::string TcpClient::TlsPeerName() const {
  unsigned char quad[4];
  if (!address_.empty() && ParseDottedQuad(address_, quad)) {
    // The canonical form: "0127.0.0.01" must match a certificate for 127.0.0.1.
    return std::to_string(quad[0]) + "." + std::to_string(quad[1]) + "." + std::to_string(quad[2]) +
           "." + std::to_string(quad[3]);
  }
  return !address_.empty() ? address_ : host_;
}

std::string TcpClient::TlsProtocol() const {
  return tls_ ? tls_->Protocol() : std::string();
}

void TcpClient::Handshake() {
  auto session = std::make_unique<TlsSession>(fd_, TlsPeerName());
  auto deadline =
      Clock::now() + std::chrono::milliseconds(tls_timeout_ms_ > 0 ? tls_timeout_ms_ : 0);
  for (;;) {
    TlsSession::Status status = session->Handshake();
    if (status == TlsSession::Status::Done) {
      break;
    }
    if (!Waiting(status)) {
      throw session->HandshakeError(Describe());
    }
    if (MsLeft(deadline) == 0) {
      throw TlsError(TlsFailure::TimedOut,
                     "The TLS handshake with " + Describe() + " did not finish within " +
                         std::to_string((tls_timeout_ms_ + 999) / 1000) + " seconds.",
                     ETIMEDOUT);
    }
    PollFor(fd_, EventsFor(status), std::min(kOpenStepMs, MsLeft(deadline)));
    PumpEvents();
    if (cancel_check_ && cancel_check_()) {
      throw TlsError(TlsFailure::Cancelled, "Cancelled.", ECANCELED);
    }
  }
  tls_ = std::move(session);
}

void TcpClient::StartTls() {
  ThrowIfClosed("start TLS");
  if (tls_) {
    throw SocketError("TLS is already active on the connection to " + Describe() + ".", EISCONN);
  }
  try {
    Handshake();
  } catch (...) {
    Close();
    throw;
  }
}

void TcpClient::SendCloseNotify() {
  if (!tls_) {
    return;
  }
  auto deadline = Clock::now() + std::chrono::milliseconds(kCloseNotifyMs);
  for (;;) {
    TlsSession::Status status = tls_->Shutdown();
    if (!Waiting(status) || MsLeft(deadline) == 0) {
      return;
    }
    PollFor(fd_, EventsFor(status), MsLeft(deadline));
  }
}

bool TcpClient::WaitForTlsData(int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms > 0 ? timeout_ms : 0);
  for (;;) {
    // A readable socket may carry only TLS housekeeping (a session ticket, a key
    // update): data counts only once a record of application data is decrypted.
    TlsSession::Status status = tls_->PeekReadable();
    if (!Waiting(status)) {
      return true;  // data, the end of the stream, or a failure Read will report
    }
    if (MsLeft(deadline) == 0 || PollCancellable(EventsFor(status), MsLeft(deadline)) == 0) {
      return false;
    }
  }
}

std::size_t TcpClient::ReadTls(char* buffer, std::size_t size, int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms > 0 ? timeout_ms : 0);
  for (;;) {
    std::size_t count = 0;
    TlsSession::Status status = tls_->Read(buffer, size, count);
    switch (status) {
      case TlsSession::Status::Done:
        return count;
      case TlsSession::Status::Closed:
        peer_closed_ = true;
        return 0;
      case TlsSession::Status::Failed:
        throw SocketError("Reading from the server failed: " + tls_->LastError() + ".", ECONNRESET);
      default:
        break;
    }
    if (MsLeft(deadline) == 0 || PollCancellable(EventsFor(status), MsLeft(deadline)) == 0) {
      return 0;
    }
  }
}

std::size_t TcpClient::WriteTls(std::string_view bytes, int timeout_ms) {
  std::size_t sent = 0;
  auto last_progress = Clock::now();
  while (sent < bytes.size()) {
    std::size_t count = 0;
    TlsSession::Status status = tls_->Write(bytes.data() + sent, bytes.size() - sent, count);
    if (status == TlsSession::Status::Done) {
      sent += count;
      last_progress = Clock::now();
      continue;
    }
    if (!Waiting(status)) {
      const std::string detail = tls_->LastError();
      throw SocketError("Sending to the server failed: " +
                            (detail.empty() ? std::string("the connection was closed") : detail) +
                            ".",
                        EPIPE);
    }
    WaitToWrite(EventsFor(status), timeout_ms, last_progress);
  }
  return sent;
}

}  // namespace platform
