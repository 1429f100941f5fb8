// TLS for the mail connections (OpenSSL 3): the errors a handshake can end in, the
// one extra trust anchor tests may add, and the session TcpClient drives.
//
// The server's chain is checked against the system's trust store and its
// certificate against the host the user typed (a name, or an IP address); TLS 1.2
// is the oldest version offered. Verification is never switched off: tests make
// their own CA trusted through SetExtraTrustedCaFile instead.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/tcp_client.h"  // SocketError

namespace platform {

// Why a TLS connection could not be made; the window words each in Japanese.
enum class TlsFailure {
  UntrustedChain,   // no chain to a trusted CA (self-signed, unknown issuer, bad signature)
  Expired,          // the certificate (or one in its chain) is expired or not yet valid
  WrongName,        // the certificate is not for the host that was typed
  HandshakeFailed,  // the server refused or broke off (no common version, alert, EOF)
  NotTls,           // the server answered in clear text: it does not speak TLS first
  TimedOut,         // the handshake did not finish within its bound
  Cancelled,        // the cancel check answered true during the handshake
};

// A TLS failure. what() says which in plain English; Code() is EPROTO for the
// certificate and handshake failures, ETIMEDOUT and ECANCELED for the other two,
// so code written for SocketError alone still reads a time-out and a cancel.
class TlsError : public SocketError {
 public:
  TlsError(TlsFailure failure, const std::string& message, int code)
      : SocketError(message, code), failure_(failure) {}
  TlsFailure Failure() const { return failure_; }

 private:
  TlsFailure failure_;
};

// The failure of a connection whose server, after agreeing to start TLS, sent more
// bytes in clear text before the handshake; `where` names the server ("host:port").
TlsError ClearTextAfterStartTls(const std::string& where);

// A PEM file of CA certificates trusted in addition to the system's store, for
// every TLS connection made afterwards; empty for none. Test-only: the program
// itself never calls it. Returns the previous file.
std::string SetExtraTrustedCaFile(std::string pem_file);

// Trusts `pem_file` for one scope and puts the previous setting back.
class ScopedExtraTrustedCa {
 public:
  explicit ScopedExtraTrustedCa(std::string pem_file)
      : previous_(SetExtraTrustedCaFile(std::move(pem_file))) {}
  ~ScopedExtraTrustedCa() { SetExtraTrustedCaFile(std::move(previous_)); }
  ScopedExtraTrustedCa(const ScopedExtraTrustedCa&) = delete;
  ScopedExtraTrustedCa& operator=(const ScopedExtraTrustedCa&) = delete;

 private:
  std::string previous_;
};

// One client TLS session over a connected, non-blocking socket. Each call does
// what it can without blocking and says what it waits for; TcpClient does the
// waiting (bounded, cancellable, events pumped). Not for use outside platform/.
class TlsSession {
 public:
  enum class Status {
    Done,       // the step finished (bytes moved, handshake complete, close_notify sent)
    WantRead,   // call again once the socket is readable
    WantWrite,  // call again once the socket is writable
    Closed,     // the peer ended the TLS session (close_notify) or the stream
    Failed,     // a fatal error: the session is unusable (see Error)
  };

  // Prepares the session; `host` is what the certificate must name: a host name
  // (also sent as SNI; a trailing dot is dropped, and a wildcard counts only as a
  // whole left-most label) or an IPv4/IPv6 address (no SNI). Throws
  // TlsError(HandshakeFailed) when OpenSSL cannot be set up or the extra CA file
  // cannot be read.
  TlsSession(int fd, const std::string& host);
  ~TlsSession();  // frees everything; sends nothing
  TlsSession(const TlsSession&) = delete;
  TlsSession& operator=(const TlsSession&) = delete;

  Status Handshake();
  // The error a failed or closed handshake ends in; `where` names the server.
  TlsError HandshakeError(const std::string& where) const;

  Status Read(char* buffer, std::size_t size, std::size_t& count);
  // Done when at least one byte of application data is ready to read (or buffered).
  Status PeekReadable();
  Status Write(const char* bytes, std::size_t size, std::size_t& count);
  // Sends close_notify; Done once it is on its way. Does nothing after a failure.
  Status Shutdown();

  // Plain-English detail of the last failure, for SocketError messages.
  std::string LastError() const;
  // The negotiated version, for example "TLSv1.3".
  std::string Protocol() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
