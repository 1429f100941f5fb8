// A blocking TCP client connection over POSIX sockets, with the stream the mail
// clients read their replies from.
//
// Every wait is bounded. Opening resolves the name and connects in short steps,
// pumping GUI events between them (platform/event_pump.h), and gives up after the
// open time-out, so an unreachable server cannot freeze the window for minutes.
// A name with several addresses gets each its chance within that bound: one
// address that does not answer (a broken IPv6 route) does not hide the next.
// Failures are thrown as SocketError; writes never raise SIGPIPE.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// A failure of the connection: opening, reading or writing. The message is plain
// English for the application's error display; Code() is the errno value (or
// ETIMEDOUT for a bound that ran out).
class SocketError : public std::runtime_error {
 public:
  SocketError(const std::string& message, int code) : std::runtime_error(message), code_(code) {}
  int Code() const { return code_; }

 private:
  int code_;
};

class TlsSession;

class TcpClient {
 public:
  static constexpr int kDefaultOpenTimeoutMs = 20000;

  TcpClient();
  ~TcpClient();  // closes an open connection without notifying
  TcpClient(const TcpClient&) = delete;
  TcpClient& operator=(const TcpClient&) = delete;

  // Where to connect. Exactly one of host name and numeric address should be
  // non-empty; a host name is resolved at Open, a numeric address (four decimal
  // numbers 0-255 joined by dots) is used as it is.
  void SetPort(int port) { port_ = port; }
  void SetHost(std::string name) { host_ = std::move(name); }
  void SetAddress(std::string dotted) { address_ = std::move(dotted); }
  int Port() const { return port_; }
  const std::string& Host() const { return host_; }
  const std::string& Address() const { return address_; }

  // The bound on one Open, name resolution and connecting together.
  void SetOpenTimeoutMs(int ms) { open_timeout_ms_ = ms; }
  int OpenTimeoutMs() const { return open_timeout_ms_; }

  // Asked between the steps of every wait (name lookup, connect, read, write); when
  // it answers true the wait ends at once with SocketError("Cancelled.", ECANCELED).
  // The window's cancel button sets the flag it reads; events are pumped between
  // steps so the click can arrive. An empty function removes it.
  void SetCancelCheck(std::function<bool()> cancelled) { cancel_check_ = std::move(cancelled); }

  // TLS (platform/tls.h). With implicit TLS, Open makes the handshake right after
  // connecting (the SSL/TLS ports 465 and 995); StartTls upgrades a connection
  // that is already open (after STARTTLS or STLS was accepted). Either way the
  // certificate must name the host given by SetAddress (checked as an IP address)
  // or else SetHost (a name, also sent as SNI). The handshake is bounded by the
  // TLS time-out and by the cancel check, with events pumped between its steps.
  // Afterwards WaitForData, Read and Write go through TLS, and Close sends
  // close_notify (bounded) before closing.
  static constexpr int kDefaultTlsTimeoutMs = 20000;
  void SetImplicitTls(bool on) { implicit_tls_ = on; }
  bool ImplicitTls() const { return implicit_tls_; }
  void SetTlsTimeoutMs(int ms) { tls_timeout_ms_ = ms; }
  int TlsTimeoutMs() const { return tls_timeout_ms_; }
  // Upgrades the open connection. On failure throws TlsError (a SocketError) whose
  // Failure() says why, and closes the connection (OnDisconnect fires): a
  // half-made TLS session is never used for plain text. Bytes that are waiting
  // unread when it is called were sent in clear text after the server agreed to
  // TLS: they fail it too (HandshakeFailed) before anything is sent. Throws
  // SocketError when the connection is not open or TLS is already active.
  void StartTls();
  bool TlsActive() const { return tls_ != nullptr; }
  // The negotiated TLS version ("TLSv1.3"); empty without TLS.
  std::string TlsProtocol() const;

  // Fired by Open once the connection is up (before Open returns), and by Close
  // when an open connection goes down. The argument is this connection.
  std::function<void(TcpClient& sender)> OnConnect;
  std::function<void(TcpClient& sender)> OnDisconnect;

  // Connects synchronously. An open connection is closed first. Throws SocketError
  // when no host is given, the name does not resolve, the peer refuses or does
  // not answer within the open time-out, or the cancel check answers true; with
  // implicit TLS, TlsError when the handshake fails. No notification is fired then.
  //
  // A name's addresses are tried in the order of RFC 8305 (section 4): the
  // resolver's first address family leads and the families alternate, each in the
  // resolver's order. The next attempt starts when the earlier ones have not
  // connected within kAttemptDelayMs, or at once when one fails; earlier attempts
  // stay open meanwhile, and the first to connect is kept.
  static constexpr int kAttemptDelayMs = 250;
  void Open();
  bool Active() const { return fd_ >= 0; }
  // Closes the connection; fires OnDisconnect when it was open, else does nothing.
  void Close();

  // "host:port" as given, for messages.
  std::string Describe() const;

  // This machine's host name, at most 256 bytes; empty when the connection is not
  // open or the name cannot be obtained.
  std::string LocalHostName() const;

  // True when the peer has closed its side: a read found the end of the stream.
  bool PeerClosed() const { return peer_closed_; }

  // The stream operations, each bounded by the given time in milliseconds.
  // WaitForData is true when a read would not block: bytes have arrived or the
  // peer has closed. Read returns the count read, 0 when nothing arrived in time or
  // the stream has ended (see PeerClosed). Write sends every byte or throws: it
  // waits for room in steps of `timeout_ms`, pumping events between them, and
  // fails when no byte could be sent for the write stall limit.
  bool WaitForData(int timeout_ms);
  std::size_t Read(char* buffer, std::size_t size, int timeout_ms);
  std::size_t Write(std::string_view bytes, int timeout_ms);

  static constexpr int kDefaultWriteStallLimitMs = 30000;
  void SetWriteStallLimitMs(int ms) { write_stall_limit_ms_ = ms; }

 private:
  void ThrowIfClosed(const char* operation) const;
  void ThrowIfCancelled() const;
  // poll() on the connection, in steps that look at the cancel check when one is set.
  short PollCancellable(short events, int timeout_ms) const;
  void WaitToWrite(short events, int timeout_ms,
                   std::chrono::steady_clock::time_point last_progress) const;
  void CloseDescriptor();
  // The name the certificate must carry.
  std::string TlsPeerName() const;
  // The TLS handshake on the open descriptor; sets tls_ or throws TlsError.
  void Handshake();
  void RefuseEarlyBytes() const;
  void SendCloseNotify();
  std::size_t ReadTls(char* buffer, std::size_t size, int timeout_ms);
  bool WaitForTlsData(int timeout_ms);
  std::size_t WriteTls(std::string_view bytes, int timeout_ms);

  int port_ = 0;
  std::string host_;
  std::string address_;
  int open_timeout_ms_ = kDefaultOpenTimeoutMs;
  int write_stall_limit_ms_ = kDefaultWriteStallLimitMs;
  std::function<bool()> cancel_check_;
  bool implicit_tls_ = false;
  int tls_timeout_ms_ = kDefaultTlsTimeoutMs;
  std::unique_ptr<TlsSession> tls_;
  int fd_ = -1;
  bool peer_closed_ = false;
};

// A read/write stream over an open connection with one time-out for every
// operation; the mail clients create one after each successful open.
class TcpStream {
 public:
  TcpStream(TcpClient& client, int timeout_ms) : client_(client), timeout_ms_(timeout_ms) {}

  bool WaitForData(int timeout_ms) { return client_.WaitForData(timeout_ms); }
  std::size_t Read(char* buffer, std::size_t size) {
    return client_.Read(buffer, size, timeout_ms_);
  }
  std::size_t Write(std::string_view bytes) { return client_.Write(bytes, timeout_ms_); }

 private:
  TcpClient& client_;
  int timeout_ms_;
};

// Name lookup for tests: a function from a host name to its addresses as numeric
// text ("127.0.0.2", "::1"), in the order a resolver would give them; an empty list
// is a name that does not resolve. While one is installed, Open asks it instead of
// the system. Test-only: the program itself never installs one. Returns the
// previous function (empty: the system's resolver).
//
// It is called where getaddrinfo would be, on the lookup's helper thread, while
// Open waits in steps (cancel check, events, the open bound): one that blocks holds
// the lookup as a name server that never answers does. Open may give up before it
// returns, so it must own what it uses (a copy of it lives on that thread) and
// return in the end.
using ResolverForTests = std::function<std::vector<std::string>(const std::string& host)>;
ResolverForTests SetResolverForTests(ResolverForTests resolver);

// Installs `resolver` for one scope and puts the previous one back.
class ScopedResolverForTests {
 public:
  explicit ScopedResolverForTests(ResolverForTests resolver)
      : previous_(SetResolverForTests(std::move(resolver))) {}
  ~ScopedResolverForTests() { SetResolverForTests(std::move(previous_)); }
  ScopedResolverForTests(const ScopedResolverForTests&) = delete;
  ScopedResolverForTests& operator=(const ScopedResolverForTests&) = delete;

 private:
  ResolverForTests previous_;
};

// The send buffer of every connection opened from now on, in bytes; 0 (the start)
// leaves it to the system, which grows it to megabytes. Test-only: with a small one,
// a server that stops reading stalls a write after a few kilobytes, as a slow link
// would. Returns the previous value.
int SetSendBufferBytesForTests(int bytes);

// Four decimal numbers 0-255 joined by dots, as a network-order IPv4 address;
// false for anything else. Each part is one or more decimal digits, leading zeros
// allowed and never read as octal ("0001.2.3.4" and "010.0.0.1" are 1.2.3.4 and
// 10.0.0.1); no blanks, signs, empty parts or fifth part.
bool ParseDottedQuad(std::string_view text, unsigned char out[4]);

}  // namespace platform
