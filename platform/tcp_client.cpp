#include "platform/tcp_client.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/event_pump.h"
#include "platform/reason_text.h"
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
  return SystemErrorText(code);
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

std::mutex& ResolverMutex() {
  static std::mutex mutex;
  return mutex;
}

std::atomic<int>& SendBufferBytesSetting() {
  static std::atomic<int> bytes{0};
  return bytes;
}

int SendBufferBytes() {
  return SendBufferBytesSetting();
}

ResolverForTests& InstalledResolver() {
  static ResolverForTests resolver;
  return resolver;
}

// The IPv4 and IPv6 entries of `list`, in its order, aimed at `port`.
void AppendEndpoints(const addrinfo* list, int port, std::vector<Endpoint>& endpoints) {
  for (const addrinfo* a = list; a != nullptr; a = a->ai_next) {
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
}

// What one name lookup found: the addresses, or the resolver's error.
struct Found {
  int result = 0;        // 0, or an EAI_ code
  int system_error = 0;  // errno is per thread: the caller cannot read the helper's
  std::vector<Endpoint> endpoints;
};

// The addresses a test's resolver gives for `host`, read as numbers only.
Found LookUpForTests(const ResolverForTests& resolver, const std::string& host, int port) {
  Found found;
  const std::vector<std::string> addresses = resolver(host);
  if (addresses.empty()) {
    found.result = EAI_NONAME;
    return found;
  }
  for (const std::string& address : addresses) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* list = nullptr;
    if (::getaddrinfo(address.c_str(), nullptr, &hints, &list) == 0) {
      AppendEndpoints(list, port, found.endpoints);
      ::freeaddrinfo(list);
    }
  }
  return found;
}

Found LookUpBySystem(const std::string& host, int port) {
  Found found;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  found.result = ::getaddrinfo(host.c_str(), nullptr, &hints, &list);
  found.system_error = errno;
  if (found.result == 0) {
    AppendEndpoints(list, port, found.endpoints);
    ::freeaddrinfo(list);
  }
  return found;
}

// A lookup on its helper thread, shared with the caller that waits for it.
struct Lookup {
  std::mutex mutex;
  std::condition_variable done_signal;
  bool done = false;
  Found found;
};

[[noreturn]] void ThrowUnresolved(const std::string& host, int result, int system_error) {
  throw SocketError(
      "The host name " + host + " could not be resolved: " + ResolverErrorText(result),
      result == EAI_SYSTEM ? system_error : EHOSTUNREACH);
}

// getaddrinfo() has no time-out of its own, so it runs on a helper thread while
// the caller waits in short steps, asking the cancel check after each; a lookup
// that outlives the wait is left to finish on its own and its result is dropped.
// A test's resolver runs on that thread too, so one that never answers holds the
// lookup exactly as a dead name server does.
std::vector<Endpoint> Resolve(const std::string& host, int port, Clock::time_point deadline,
                              const std::function<void()>& throw_if_cancelled) {
  ResolverForTests resolver;
  {
    std::lock_guard lock(ResolverMutex());
    resolver = InstalledResolver();
  }
  auto lookup = std::make_shared<Lookup>();
  std::thread([lookup, resolver = std::move(resolver), host, port] {
    Found found = resolver ? LookUpForTests(resolver, host, port) : LookUpBySystem(host, port);
    std::lock_guard lock(lookup->mutex);
    lookup->found = std::move(found);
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
  const Found& found = lookup->found;
  if (found.result != 0) {
    ThrowUnresolved(host, found.result, found.system_error);
  }
  if (found.endpoints.empty()) {
    throw SocketError("The host name " + host + " has no usable address.", EHOSTUNREACH);
  }
  return found.endpoints;
}

// The order to try the addresses in (RFC 8305, section 4): the family of the
// resolver's first address leads, then the families take turns; each family
// keeps the resolver's order, which already ranks its addresses (RFC 6724).
std::vector<Endpoint> InterleaveFamilies(const std::vector<Endpoint>& endpoints) {
  if (endpoints.empty()) {
    return {};
  }
  const sa_family_t first = endpoints.front().address.ss_family;
  std::vector<Endpoint> leading;
  std::vector<Endpoint> other;
  for (const Endpoint& e : endpoints) {
    (e.address.ss_family == first ? leading : other).push_back(e);
  }
  std::vector<Endpoint> ordered;
  ordered.reserve(endpoints.size());
  for (std::size_t i = 0; i < leading.size() || i < other.size(); ++i) {
    if (i < leading.size()) {
      ordered.push_back(leading[i]);
    }
    if (i < other.size()) {
      ordered.push_back(other[i]);
    }
  }
  return ordered;
}

// The sockets of the attempts still under way; whatever is left when they go out
// of scope is closed, so neither a winner's rivals nor an error leak a descriptor.
class Attempts {
 public:
  Attempts() = default;
  ~Attempts() {
    for (const int fd : fds_) {
      ::close(fd);
    }
  }
  Attempts(const Attempts&) = delete;
  Attempts& operator=(const Attempts&) = delete;

  bool Empty() const { return fds_.empty(); }
  void Add(int fd) { fds_.push_back(fd); }

  // Waits up to `timeout_ms` for any attempt to end. The descriptor of one that
  // connected, handed over to the caller; -1 when none did. Attempts that failed
  // are closed, their reason kept in `error`.
  int Wait(int timeout_ms, int& error) {
    std::vector<pollfd> polls;
    polls.reserve(fds_.size());
    for (const int fd : fds_) {
      polls.push_back({fd, POLLOUT, 0});
    }
    int rc = 0;
    auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while ((rc = ::poll(polls.data(), polls.size(), MsLeft(until))) < 0 && errno == EINTR) {
    }
    if (rc < 0) {
      throw SocketError("Waiting on the connection failed: " + ErrorText(errno), errno);
    }
    std::vector<int> still;
    int winner = -1;
    for (const pollfd& p : polls) {
      if (p.revents == 0 || winner >= 0) {
        still.push_back(p.fd);
        continue;
      }
      int so_error = 0;
      socklen_t length = sizeof so_error;
      if (::getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &so_error, &length) != 0) {
        so_error = errno;
      }
      if (so_error == 0) {
        winner = p.fd;
      } else {
        error = so_error;
        ::close(p.fd);
      }
    }
    fds_ = std::move(still);
    return winner;
  }

 private:
  std::vector<int> fds_;
};

// Starts a connection to one address without waiting. The descriptor, with
// `connected` telling whether it is already up; -1 with `error` set when the
// attempt failed at once.
int StartConnect(const Endpoint& endpoint, bool& connected, int& error) {
  connected = false;
  int fd = ::socket(endpoint.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  // The dialogues are one short line, then a wait for the answer: without this,
  // Nagle's algorithm holds the end-of-data mark back for a delayed ACK (~40 ms).
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (const int bytes = SendBufferBytes(); bytes > 0) {
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
  }
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&endpoint.address), endpoint.length) == 0) {
    connected = true;
    return fd;
  }
  if (errno != EINPROGRESS && errno != EINTR) {
    error = errno;
    ::close(fd);
    return -1;
  }
  return fd;
}

// Races connections to `endpoints`, in their order, started kAttemptDelayMs apart
// (at once after a failure), waiting in short steps with events pumped between
// them. The first descriptor to connect; -1 with `error` set otherwise: ETIMEDOUT
// when the deadline passed with an attempt still waiting, ECANCELED when the
// cancel check turned true, else the reason the last attempt failed.
int ConnectFirst(const std::vector<Endpoint>& endpoints, Clock::time_point deadline,
                 const std::function<bool()>& cancelled, int& error) {
  constexpr auto kAttemptDelay = std::chrono::milliseconds(TcpClient::kAttemptDelayMs);
  Attempts attempts;
  std::size_t next = 0;
  auto next_start = Clock::now();
  int last_failure = ECONNREFUSED;
  for (;;) {
    if (next < endpoints.size() && (attempts.Empty() || Clock::now() >= next_start)) {
      bool connected = false;
      const int fd = StartConnect(endpoints[next++], connected, last_failure);
      if (connected) {
        return fd;
      }
      if (fd >= 0) {
        attempts.Add(fd);
        next_start = Clock::now() + kAttemptDelay;
      }
      continue;
    }
    if (attempts.Empty()) {
      error = last_failure;
      return -1;
    }
    if (MsLeft(deadline) == 0) {
      error = ETIMEDOUT;
      return -1;
    }
    int step = std::min(kOpenStepMs, MsLeft(deadline));
    if (next < endpoints.size()) {
      // Rounded up, so the wait never wakes just short of the next start and spins.
      const auto until_next =
          std::chrono::ceil<std::chrono::milliseconds>(next_start - Clock::now()).count();
      step = std::min(step, static_cast<int>(std::max<long long>(until_next, 0)));
    }
    int failure = 0;
    const int fd = attempts.Wait(step, failure);
    if (fd >= 0) {
      return fd;
    }
    if (failure != 0) {
      last_failure = failure;
      next_start = Clock::now();  // an attempt failed: the next need not wait its turn
    }
    PumpEvents();
    if (cancelled && cancelled()) {
      error = ECANCELED;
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

int SetSendBufferBytesForTests(int bytes) {
  return SendBufferBytesSetting().exchange(bytes);
}

ResolverForTests SetResolverForTests(ResolverForTests resolver) {
  std::lock_guard lock(ResolverMutex());
  ResolverForTests previous = std::move(InstalledResolver());
  InstalledResolver() = std::move(resolver);
  return previous;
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

  int error = 0;
  const int fd = ConnectFirst(InterleaveFamilies(endpoints), deadline, cancel_check_, error);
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
    RefuseEarlyBytes();
    Handshake();
  } catch (...) {
    Close();
    throw;
  }
}

// In TLS the client speaks first, so a byte already here came in clear text after
// the server said yes to STARTTLS or STLS. Read as TLS it would break the
// handshake at best; taken as the answer to what is said over TLS it would let
// anyone on the way speak for the server. Either way the connection is not to be
// trusted, and the user is told so rather than shown a garbled handshake.
void TcpClient::RefuseEarlyBytes() const {
  char byte = 0;
  if (::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0) {
    throw ClearTextAfterStartTls(Describe());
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
