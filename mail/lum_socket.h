// What the two mail clients share about their connection: the socket object that
// sends their OnConnect and OnQuit, the one way they write a command, and the small
// helpers for their settings and messages.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "mail/LumMsg.h"
#include "mail/reply_reader.h"
#include "platform/tcp_client.h"
#include "platform/tls.h"

// Sender, error code, message text: how both mail clients report a failed step.
using TOnError = std::function<void(TObject& Sender, int Error, const std::string& Msg)>;

// The connection object of a mail client: the sender of its OnConnect and OnQuit, and
// the stream the client talks through while it is open. What both clients do with
// their connection alike lives here; what a failure means stays with each client.
class TLumSocket : public TObject {
 public:
  ~TLumSocket() override;  // a client going away fires no OnQuit

  // Keeps Connected() in step with Socket and passes its opening and closing on to
  // `OnConnect` and `OnQuit` (the client's events, which must outlive this object),
  // with this object as the sender.
  void Forward(const TNotifyEvent& OnConnect, const TNotifyEvent& OnQuit);

  // Aims Socket at Host (a host name, or a dotted IPv4 address) and Port and opens it
  // within OpenTimeoutMs; once connected, it gets a stream whose every read and write
  // is bounded by StreamTimeoutMs. False, with nothing fired, when it cannot be opened
  // (Cancelled() tells a user's cancel apart). Cancelled is asked in every wait step,
  // the name lookup and connecting included, and of every later reply wait.
  bool Open(const std::string& Host, int Port, int OpenTimeoutMs, int StreamTimeoutMs,
            std::function<bool()> Cancelled);
  // Drops the stream and closes the connection: OnQuit when it was open.
  void Close();

  // Upgrades the open connection to TLS after the server agreed (STARTTLS, STLS).
  // Bytes that followed the server's yes (held by the reader, or waiting unread)
  // were sent in clear text and could be anyone's: they refuse the upgrade
  // (HandshakeFailed) before a byte of the handshake is sent. False then, and when
  // the handshake failed, was cancelled or ran out of time: the connection is
  // closed (OnQuit), TlsFailure() says why and OpenError() holds the words.
  bool StartTls(TReplyReader& Reader);
  // How the last TLS handshake of Open or StartTls failed; empty when none failed.
  std::optional<platform::TlsFailure> TlsFailure() const { return tls_failure_; }

  // Writes a command, which carries its own CR LF, in one write. A connection error
  // closes the connection (OnQuit), marks it Broken and propagates as
  // platform::SocketError.
  void WriteText(std::string_view Text);
  // Waits up to WaitMs for bytes and appends what one read gives (at most 1024
  // bytes) to Into; false when nothing came. Errors as for WriteText.
  bool ReadSome(std::string& Into, int WaitMs);

  // How a wait for a reply ended.
  enum class TWaitEnd { Complete, TimedOut, Closed, TooManyLines, LineTooLong, Cancelled };

  // Feeds what arrives to Reader until it holds a whole reply, the server closes, the
  // deadline passes, the reply breaks a bound or the cancel check answers true. The
  // deadline holds however fast bytes come: a reply still incomplete then has timed
  // out. Waits in steps of at most 200 ms, with Pump run after a quiet step and at
  // least every 200 ms while bytes keep coming. A last line that lacks only its line
  // end is taken once the server has sent nothing for kUnterminatedLineGrace (some
  // servers never send one), or when it closes. Errors as for WriteText.
  TWaitEnd ReadReply(TReplyReader& Reader, std::chrono::steady_clock::time_point Deadline,
                     const std::function<void()>& Pump);
  // Long enough that a line split by a slow network is still assembled whole.
  static constexpr std::chrono::milliseconds kUnterminatedLineGrace{2000};

  // The last Open or ReadReply ended because the cancel check answered true.
  bool Cancelled() const { return cancelled_; }
  // Why the last Open failed, in plain English ("Connection refused", "The name
  // x.example was not found", ...); empty after an Open that connected. The clients
  // report such a failure only through ErrorFlag, so the window reads it here.
  const std::string& OpenError() const { return open_error_; }
  // The system's error number for that failure (platform::SocketError::Code()); 0
  // after an Open that connected.
  int OpenErrorCode() const { return open_error_code_; }

  bool Connected() const { return connected_; }
  bool PeerClosed() const { return Socket.PeerClosed(); }
  // A read or write failed since the last Open.
  bool Broken() const { return broken_; }
  platform::TcpStream& Stream() { return *stream_; }  // after an Open that connected

  platform::TcpClient Socket;

 private:
  std::unique_ptr<platform::TcpStream> stream_;
  bool connected_ = false;
  bool broken_ = false;
  bool cancelled_ = false;
  std::string open_error_;
  int open_error_code_ = 0;
  std::optional<platform::TlsFailure> tls_failure_;
  std::function<bool()> cancel_check_;
};

// What a reply wait that did not complete tells the user; `Server` names who failed
// to answer ("The server", "The POP server").
std::string LumWaitEndText(TLumSocket::TWaitEnd End, const std::string& Server, int TimeoutMs);

// The port number a text names, or `Default` when it is not a decimal integer.
int LumPortNumber(std::string_view Text, int Default);

// A bound for a message: "60 seconds", "1 second", "600 milliseconds".
std::string LumDurationText(int Milliseconds);
