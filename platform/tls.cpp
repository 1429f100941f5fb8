#include "platform/tls.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/reason_text.h"

namespace platform {
namespace {

std::mutex& TrustMutex() {
  static std::mutex mutex;
  return mutex;
}

std::string& ExtraTrustedCaFile() {
  static std::string file;
  return file;
}

// The OpenSSL error queue as one line, emptied; `fallback` when it holds nothing.
std::string DrainErrors(const std::string& fallback) {
  std::string text;
  while (unsigned long code = ERR_get_error()) {
    char line[256];
    ERR_error_string_n(code, line, sizeof line);
    if (!text.empty()) {
      text += "; ";
    }
    text += line;
  }
  return text.empty() ? fallback : text;
}

// OpenSSL writes to the socket with write(), which raises SIGPIPE when the peer
// has gone; the plain connection uses MSG_NOSIGNAL, TLS blocks the signal around
// every call that can touch the socket (reads too) and swallows one it caused.
class SigpipeGuard {
 public:
  SigpipeGuard() {
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &block, &old_mask_);
  }
  ~SigpipeGuard() {
    if (!was_pending_) {
      sigset_t pending;
      sigemptyset(&pending);
      sigpending(&pending);
      if (sigismember(&pending, SIGPIPE) == 1) {
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, SIGPIPE);
        timespec zero{0, 0};
        while (sigtimedwait(&only, nullptr, &zero) < 0 && errno == EINTR) {
        }
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
  }
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;

 private:
  sigset_t old_mask_{};
  bool was_pending_ = false;
};

// A name typed with the root's dot ("mail.example.jp.") names the same host, but SNI
// and certificates carry it without (RFC 6066, section 3): the dot would make the
// server pick no certificate and the name check fail.
std::string WithoutTrailingDot(std::string host) {
  if (host.size() > 1 && host.back() == '.') {
    host.pop_back();
  }
  return host;
}

bool IsIpAddress(const std::string& host) {
  unsigned char buffer[16];
  return ::inet_pton(AF_INET, host.c_str(), buffer) == 1 ||
         ::inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

TlsFailure FailureOfVerifyResult(long result) {
  switch (result) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_CRL_HAS_EXPIRED:
    case X509_V_ERR_CRL_NOT_YET_VALID:
      return TlsFailure::Expired;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
    case X509_V_ERR_EMAIL_MISMATCH:
      return TlsFailure::WrongName;
    default:
      return TlsFailure::UntrustedChain;
  }
}

}  // namespace

TlsError ClearTextAfterStartTls(const std::string& where) {
  return TlsError(TlsFailure::HandshakeFailed,
                  "The server " + where +
                      " sent data after agreeing to start TLS; the connection was closed, as "
                      "that data could have been put there by anyone on the way.",
                  EPROTO);
}

std::string SetExtraTrustedCaFile(std::string pem_file) {
  std::lock_guard lock(TrustMutex());
  std::string previous = std::move(ExtraTrustedCaFile());
  ExtraTrustedCaFile() = std::move(pem_file);
  return previous;
}

struct TlsSession::Impl {
  SSL_CTX* context = nullptr;
  SSL* ssl = nullptr;
  std::string host;
  bool failed = false;     // fatal error seen: no close_notify may follow
  std::string last_error;  // detail of the last failure
  int last_ssl_error = 0;  // SSL_get_error of the last failed call
  bool not_tls = false;    // the peer's first bytes were no TLS record

  ~Impl() {
    SSL_free(ssl);
    SSL_CTX_free(context);
  }

  // Maps one OpenSSL call's result to a Status.
  Status Result(int rc) {
    if (rc > 0) {
      return Status::Done;
    }
    last_ssl_error = SSL_get_error(ssl, rc);
    switch (last_ssl_error) {
      case SSL_ERROR_WANT_READ:
        return Status::WantRead;
      case SSL_ERROR_WANT_WRITE:
        return Status::WantWrite;
      case SSL_ERROR_ZERO_RETURN:
        return Status::Closed;
      case SSL_ERROR_SYSCALL: {
        int error = errno;
        failed = true;
        last_error = DrainErrors(error != 0 ? SystemErrorText(error) : "the connection was closed");
        return error == 0 ? Status::Closed : Status::Failed;
      }
      default:
        failed = true;
        // A clear-text greeting ("220 ...", "+OK ...") read as a TLS record.
        not_tls = ERR_GET_REASON(ERR_peek_error()) == SSL_R_WRONG_VERSION_NUMBER;
        last_error = DrainErrors("TLS protocol error");
        return Status::Failed;
    }
  }
};

TlsSession::TlsSession(int fd, const std::string& host) : impl_(std::make_unique<Impl>()) {
  const std::string name = WithoutTrailingDot(host);
  impl_->host = name;
  auto fail = [](const std::string& what) {
    return TlsError(TlsFailure::HandshakeFailed,
                    "TLS could not be set up (" + what + "): " + DrainErrors("unknown error") + ".",
                    EPROTO);
  };
  ERR_clear_error();
  impl_->context = SSL_CTX_new(TLS_client_method());
  if (impl_->context == nullptr) {
    throw fail("context");
  }
  SSL_CTX_set_min_proto_version(impl_->context, TLS1_2_VERSION);
  SSL_CTX_set_verify(impl_->context, SSL_VERIFY_PEER, nullptr);
  // Many mail servers drop the connection after QUIT without close_notify; that is
  // the end of the stream, as on a plain connection, not an error.
  SSL_CTX_set_options(impl_->context, SSL_OP_IGNORE_UNEXPECTED_EOF);
  SSL_CTX_set_mode(impl_->context, SSL_MODE_ENABLE_PARTIAL_WRITE);
  if (SSL_CTX_set_default_verify_paths(impl_->context) != 1) {
    throw fail("system trust store");
  }
  std::string extra;
  {
    std::lock_guard lock(TrustMutex());
    extra = ExtraTrustedCaFile();
  }
  if (!extra.empty() &&
      SSL_CTX_load_verify_locations(impl_->context, extra.c_str(), nullptr) != 1) {
    throw fail("trusted CA file " + extra);
  }
  impl_->ssl = SSL_new(impl_->context);
  if (impl_->ssl == nullptr || SSL_set_fd(impl_->ssl, fd) != 1) {
    throw fail("session");
  }
  if (IsIpAddress(name)) {
    // No SNI for an address (RFC 6066); the certificate must carry it as an IP SAN.
    if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(impl_->ssl), name.c_str()) != 1) {
      throw fail("address " + name);
    }
  } else {
    // Only a whole left-most label may be "*" (RFC 9525, section 6.3): a certificate
    // for "f*.example.jp" does not name foo.example.jp.
    SSL_set_hostflags(impl_->ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (SSL_set_tlsext_host_name(impl_->ssl, name.c_str()) != 1 ||
        SSL_set1_host(impl_->ssl, name.c_str()) != 1) {
      throw fail("host name " + name);
    }
  }
  SSL_set_connect_state(impl_->ssl);
}

TlsSession::~TlsSession() = default;

TlsSession::Status TlsSession::Handshake() {
  SigpipeGuard guard;
  ERR_clear_error();
  return impl_->Result(SSL_do_handshake(impl_->ssl));
}

TlsError TlsSession::HandshakeError(const std::string& where) const {
  long verify = SSL_get_verify_result(impl_->ssl);
  if (verify != X509_V_OK) {
    const std::string reason = X509_verify_cert_error_string(verify);
    switch (FailureOfVerifyResult(verify)) {
      case TlsFailure::Expired:
        return TlsError(
            TlsFailure::Expired,
            "The certificate of " + where + " is outside its validity period (" + reason + ").",
            EPROTO);
      case TlsFailure::WrongName:
        return TlsError(TlsFailure::WrongName,
                        "The certificate of " + where + " is not issued for " + impl_->host + " (" +
                            reason + ").",
                        EPROTO);
      default:
        return TlsError(TlsFailure::UntrustedChain,
                        "The certificate of " + where + " is not trusted (" + reason + ").",
                        EPROTO);
    }
  }
  if (impl_->not_tls) {
    return TlsError(TlsFailure::NotTls,
                    "The server " + where + " did not answer in TLS (" + impl_->last_error + ").",
                    EPROTO);
  }
  return TlsError(
      TlsFailure::HandshakeFailed,
      "The TLS handshake with " + where + " failed: " +
          (impl_->last_error.empty() ? "the server closed the connection" : impl_->last_error) +
          ".",
      EPROTO);
}

TlsSession::Status TlsSession::Read(char* buffer, std::size_t size, std::size_t& count) {
  count = 0;
  SigpipeGuard guard;  // a read can write: an alert, an answer to a key update
  ERR_clear_error();
  std::size_t got = 0;
  int rc = SSL_read_ex(impl_->ssl, buffer, size, &got);
  Status status = impl_->Result(rc);
  if (status == Status::Done) {
    count = got;
  }
  return status;
}

TlsSession::Status TlsSession::PeekReadable() {
  if (SSL_pending(impl_->ssl) > 0) {
    return Status::Done;
  }
  SigpipeGuard guard;  // as for Read: peeking processes records and can answer them
  ERR_clear_error();
  char byte = 0;
  std::size_t got = 0;
  return impl_->Result(SSL_peek_ex(impl_->ssl, &byte, 1, &got));
}

TlsSession::Status TlsSession::Write(const char* bytes, std::size_t size, std::size_t& count) {
  count = 0;
  SigpipeGuard guard;
  ERR_clear_error();
  std::size_t written = 0;
  Status status = impl_->Result(SSL_write_ex(impl_->ssl, bytes, size, &written));
  if (status == Status::Done) {
    count = written;
  }
  return status;
}

TlsSession::Status TlsSession::Shutdown() {
  if (impl_->failed) {
    return Status::Failed;
  }
  SigpipeGuard guard;
  ERR_clear_error();
  int rc = SSL_shutdown(impl_->ssl);
  if (rc >= 0) {
    // 0: our close_notify is sent; waiting for the peer's adds nothing when the
    // socket is closed next.
    return Status::Done;
  }
  return impl_->Result(rc);
}

std::string TlsSession::LastError() const {
  return impl_->last_error;
}

std::string TlsSession::Protocol() const {
  return SSL_get_version(impl_->ssl);
}

}  // namespace platform
