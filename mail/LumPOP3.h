// The POP3 client used for POP-before-SMTP: connect, read the greeting, log in
// with USER and PASS, QUIT. It lists, retrieves and deletes no mail. With STLS
// (RFC 2595) or implicit TLS (POP3S, port 995) the log-in goes over TLS only.
//
// It blocks on the GUI thread but waits for each reply in 200 ms steps with
// events pumped between them (platform/event_pump.h), and gives up after
// ReplyTimeoutMs. Server text is untrusted: a reply is assembled into a whole line
// within the bounds of TReplyReader, then only compared and shown. Only "+OK" is
// success: "-ERR", anything else, silence and a close all fail the step.
#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "mail/LumMsg.h"
#include "mail/lum_socket.h"
#include "mail/reply_reader.h"

// How the connection to the POP server is protected.
enum class TPopSecurity {
  None,  // clear text, as always (port 110)
  Stls,  // STLS right after the greeting, then TLS; never logs in without it
  Tls,   // TLS from the first byte (port 995)
};

class TLumPOP : public TObject {
 public:
  // Error codes of OnError.
  static constexpr int kGreetingError = 2000;  // the greeting is an error reply
  static constexpr int kLoginError = 2001;     // USER or PASS answered with an error
  static constexpr int kQuitError = 2002;      // QUIT answered with an error
  static constexpr int kTlsError = 2003;       // STLS refused, or its TLS handshake failed

  TLumPOP();

  std::string Host;          // a host name, or a dotted IPv4 address
  std::string Port = "110";  // a text that is not a number means 110
  std::string UserId;        // sent with USER; no CR, LF or NUL (Connect refuses them)
  std::string Passwd;        // sent with PASS, as typed; no CR, LF or NUL either
  TNotifyEvent OnConnect;    // Sender: the connection
  TNotifyEvent OnQuit;       // Sender: the connection
  TOnError OnError;          // Sender: this component; Error: 2000-2003; Msg: ReplyText
  TPopSecurity Security = TPopSecurity::None;

  // Bounds of our own: opening the connection, and waiting for one reply. A reply
  // that does not come in time, or a server that closes the connection instead of
  // answering, fails the step like an error reply, with a message saying so.
  int ConnectTimeoutMs = platform::TcpClient::kDefaultOpenTimeoutMs;
  int ReplyTimeoutMs = 60000;
  int GreetingTimeoutMs = 0;  // the greeting's own bound; 0 means ReplyTimeoutMs
  int TlsTimeoutMs = platform::TcpClient::kDefaultTlsTimeoutMs;  // one TLS handshake

  // The window's cancel button sets it; every wait of the exchange (connecting, the
  // greeting, each reply) then ends within half a second: nothing more is sent, the
  // connection is closed (OnQuit), ErrorFlag and Cancelled() are set, and OnError
  // does not fire (the window says itself that the user cancelled). Connect clears a
  // Cancel left over from an earlier exchange when it starts.
  std::atomic<bool> Cancel{false};
  // A cancel that no Connect clears (the send core's own flag); may be null.
  const std::atomic<bool>* CancelToken = nullptr;
  bool CancelRequested() const { return Cancel || (CancelToken != nullptr && *CancelToken); }

  // Opens the connection and reads the greeting. A connection that cannot be
  // opened only sets ErrorFlag; a greeting that is not "+OK" ends the exchange with
  // 2000. With Stls it then says STLS and makes the TLS handshake: a refusal, or a
  // handshake that fails, ends the exchange with 2003 before USER is sent, ReplyText
  // saying why (and TlsFailure() set for a failed handshake). With Tls the handshake
  // is part of opening: its failure only sets ErrorFlag, TlsFailure() and ReplyText. Throws
  // std::runtime_error before connecting, with nothing sent, when UserId or Passwd holds a CR, LF
  // or NUL (they would add commands of their own).
  void Connect();
  // Throws, as Connect does before connecting, when UserId or Passwd could not go
  // into a command; does nothing otherwise.
  void CheckLogIn() const;
  // USER, then PASS; false (after OnError 2001) unless both are answered "+OK".
  // ReplyText then says why: the server's words after "-ERR", or what went wrong
  // (no answer in time, the connection closed, an unexpected reply). Throws
  // std::runtime_error("Invalid Op. Not connected.") when not connected.
  bool Login();
  // QUIT and close; an error reply ends the exchange with 2002. Nothing when not
  // connected.
  void Quit();

  // Ends the exchange: sets ErrorFlag, closes the connection, fires OnError.
  void HandleSocketError(TObject& Sender, int ErrorCode);

  bool Connected() const { return connection_.Connected(); }
  bool ErrorFlag() const { return error_flag_ || connection_.Broken(); }
  // The last exchange ended because Cancel was set during one of its waits.
  bool Cancelled() const { return connection_.Cancelled(); }
  const std::string& ReplyStatus() const { return reply_status_; }
  const std::string& ReplyText() const { return reply_text_; }
  // Set when the last Connect ended because a TLS handshake failed (or was
  // cancelled, or ran out of time); the window words each kind in Japanese.
  std::optional<platform::TlsFailure> TlsFailure() const { return connection_.TlsFailure(); }
  TLumSocket& Connection() { return connection_; }

  // A connection error (reset, broken pipe) is not a protocol step: it propagates
  // as platform::SocketError after the connection has been closed.

 private:
  bool ReadReply(int TimeoutMs = 0);  // 0: ReplyTimeoutMs
  bool StartTls();
  void RaiseError(int Code);
  void CloseConnection();

  TLumSocket connection_;
  TReplyReader reader_{TReplyDialect::Pop3};
  bool error_flag_ = false;
  std::string reply_status_;
  std::string reply_text_;
};
