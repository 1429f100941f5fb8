// The SMTP client: greeting, HELO, and per recipient list MAIL FROM, RCPT TO,
// DATA, the message lines and the end of data; then QUIT. No pipelining.
//
// With Security None and UseAuth false the dialogue is the classic one, HELO and
// no EHLO, byte for byte. A submission server (port 587 or 465) is reached by
// choosing STARTTLS or implicit TLS and, where it asks for a log-in, UseAuth with
// AUTH PLAIN or LOGIN; EHLO is said then, and again after STARTTLS.
//
// It blocks on the GUI thread but pumps events while it waits (in 200 ms steps)
// and after every message line, which is how the window's cancel button reaches
// Cancel. Every reply wait is bounded by ReplyTimeoutMs, a TLS handshake by
// TlsTimeoutMs. Server text is untrusted: replies are assembled line by line within
// the bounds of TReplyReader, then only compared and shown.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "mail/LumMsg.h"
#include "mail/LumPOP3.h"
#include "mail/ehlo_capabilities.h"
#include "mail/lum_socket.h"
#include "mail/reply_reader.h"
#include "platform/clock.h"

// The envelope of a message: the sender and the recipient lists of its SendTo, CC
// and BCC fields, in that order.
struct TLumEnvelope {
  std::string Sender;
  std::vector<std::string> Recipients[3];
};

// The longest address the envelope takes: a path of at most 256 bytes, angle
// brackets included (RFC 5321), so a command stays far below its 512-byte limit.
inline constexpr std::size_t kMaxEnvelopeAddressBytes = 254;

// An address field the envelope cannot be made from; what() says it in English.
class TEnvelopeError : public std::runtime_error {
 public:
  enum class TProblem { NoAddress, Invalid, TooLong };
  TEnvelopeError(std::string Field, TProblem Problem, std::string Address);
  const std::string& Field() const { return field_; }  // "From", "To", "CC", "BCC"
  TProblem Problem() const { return problem_; }
  const std::string& Address() const { return address_; }  // as shown: at most 64 bytes

 private:
  std::string field_;
  TProblem problem_;
  std::string address_;
};

// The envelope of a message as the user typed it, before composing rewrites the
// fields into their header forms (whose conversion could yield other addresses, or
// line breaks). Every address must stand in its field as typed, in one piece, be
// printable ASCII without blanks or angle brackets, and at most
// kMaxEnvelopeAddressBytes long; From, and SendTo, CC and BCC
// when not blank, must give at least one address. Throws TEnvelopeError naming
// the field otherwise: "\"To\" holds no valid address: ...", "\"CC\" holds an invalid
// address: ...", "\"BCC\" holds an address longer than 254 bytes: ...". An empty entry
// (a list that ends with a comma) is kept as it has always been; the server judges it.
TLumEnvelope EnvelopeOf(const TLumMsg& Message);

// The envelope commands, with their CR LF.
std::string MailFromCommand(std::string_view Sender);
std::string RcptToCommand(std::string_view Recipient);

// The SASL PLAIN initial response (RFC 4616): Base64 of NUL, user, NUL, password.
std::string AuthPlainResponse(std::string_view User, std::string_view Password);

// How the connection to the SMTP server is protected.
enum class TSmtpSecurity {
  None,      // clear text, as always (port 25)
  StartTls,  // clear text until STARTTLS, then TLS (port 587); never continues without it
  Tls,       // TLS from the first byte (port 465)
};

// The steps of the dialogue, in order; what FailedStep() names.
enum class TSmtpStep {
  None,       // nothing has failed
  Connect,    // opening the connection (implicit TLS included)
  Greeting,   // the server's first reply
  Hello,      // HELO or EHLO
  StartTls,   // STARTTLS and its handshake
  LogIn,      // AUTH
  MailFrom,   // MAIL FROM
  RcptTo,     // RCPT TO (RefusedRecipient() names the address)
  Data,       // DATA and the message lines
  EndOfData,  // the reply to the end-of-data mark
  Quit,       // QUIT
};

// Why the client ended the dialogue itself, when no server reply refused a step
// (ReplyCode is empty then, and ReplyText says it in English).
enum class TSmtpLocalReason {
  None,
  TimedOut,      // no whole reply within ReplyTimeoutMs
  Closed,        // the server closed the connection instead of answering
  ReplyTooLong,  // a reply over the line or length bounds
  NoStartTls,    // STARTTLS chosen, the server does not offer it
  NoAuth,        // a log-in chosen, the server offers none
  NoAuthMethod,  // the server offers no log-in method this client knows
  Cancelled,
};

// How the transaction of one recipient list ended in the last SendMail.
enum class TListOutcome {
  NotRun,     // the list is empty, or an earlier list's failure ended the dialogue
  Accepted,   // the server took the message for this list
  Refused,    // a step of this list's transaction was refused
  Cancelled,  // Cancel ended it while the lines went out
};

using TOnSendProgressEvent = std::function<void(TObject& Sender, std::uint16_t Percent)>;

// The composer part (BuildMessage, EncodeAttachment, Cancel, EncodePercent,
// EncodeProgressStep and the encode events) comes from TLumComposer.
class TLumSMTP : public TLumComposer {
 public:
  TLumSMTP();

  std::string Port = "25";              // a text that is not a number means 25
  std::string Host;                     // a host name, or a dotted IPv4 address
  bool LocalizedDates = false;          // kept only: dates are always written in English
  std::uint16_t SendProgressStep = 10;  // percent between OnSendProgress events

  TNotifyEvent OnConnect;     // Sender: the connection
  TNotifyEvent OnQuit;        // Sender: the connection; fired whenever it closes
  TOnError OnError;           // Sender, Error = ReplyCode as a number (0 if none), Msg = ReplyText
  TNotifyEvent OnBeforeSend;  // Sender: this component
  TNotifyEvent OnAfterSend;   // Sender: this component
  TOnSendProgressEvent OnSendProgress;  // Sender: this component

  TSmtpSecurity Security = TSmtpSecurity::None;
  // Log in with AUTH after EHLO: PLAIN when the server offers it, else LOGIN. Only
  // over TLS; the user and password may hold no CR, LF or NUL.
  bool UseAuth = false;
  std::string AuthUser;
  std::string AuthPassword;  // goes to the server alone: never into a message or ReplyText

  // Bounds of our own: opening the connection, and waiting for one reply (the
  // greeting, with any lines before it, counts as one). A reply that does not come
  // in time, or a server that closes the connection while a reply is awaited, ends
  // the dialogue through HandleSocketError, with ReplyCode empty (Error 0) and
  // ReplyText saying what happened.
  int ConnectTimeoutMs = platform::TcpClient::kDefaultOpenTimeoutMs;
  int ReplyTimeoutMs = 60000;
  // The bound on the greeting alone; 0 means ReplyTimeoutMs. A shorter one tells a
  // server that waits for TLS first (port 465 chosen without SSL/TLS) sooner.
  int GreetingTimeoutMs = 0;
  int TlsTimeoutMs = platform::TcpClient::kDefaultTlsTimeoutMs;  // one TLS handshake

  // Opens Host:Port, reads the greeting and says HELO. Failure shows in ErrorFlag
  // (and, for a refused greeting or HELO, in OnError); an error while opening is
  // swallowed. A Cancel left over from an earlier send is cleared when Connect
  // starts, so a press before the connection is made has no lasting effect; one
  // set while Connect waits (connecting, the greeting, HELO) ends it as below and
  // stays set.
  //
  // Cancel ends every wait of the client (connecting and each reply) within half a
  // second: no further command is sent, the connection is closed (OnQuit), ErrorFlag
  // and Cancelled() are set, ReplyText is "Cancelled." and OnError does not fire (the
  // window says itself that the send was cancelled). Set while the message lines go
  // out, it ends the transaction without the end-of-data mark and reports the DATA
  // reply through OnError.
  //
  // With TLS or UseAuth it says EHLO instead; a server that refuses EHLO gets HELO
  // only when nothing that EHLO announces is needed (implicit TLS without a log-in).
  // With StartTls it then says STARTTLS, makes the handshake, and says EHLO again,
  // forgetting what the first EHLO announced. With UseAuth it logs in last. Each of
  // these that fails ends the dialogue through HandleSocketError (OnError), before a
  // word of the mail or a credential is sent, with ReplyText saying why in English:
  // the server's own words when it refused a step; otherwise our words, with
  // ReplyCode empty, for a server that does not offer STARTTLS or a log-in method
  // we know. A failed TLS handshake ends it the same way, with TlsFailure() set
  // before OnError fires; with implicit TLS the handshake is part of opening the
  // connection, so it only sets ErrorFlag (TlsFailure() and ReplyText as well).
  //
  // Throws std::runtime_error before connecting, with nothing sent, when UseAuth
  // is set with Security None (the password would cross the network in clear text)
  // or when AuthUser or AuthPassword holds a CR, LF or NUL.
  void Connect();

  // Sends the message to its SendTo, CC and BCC lists, one transaction each,
  // stamping Date with `Now` first. False only when cancelled during composition;
  // true otherwise, also after a failed transaction (reported through OnError).
  // Throws std::runtime_error "Not connected.", "\"From\" field not specified." or
  // "\"SendTo\" field not specified.", and then the errors of EnvelopeOf, before
  // anything else happens.
  bool SendMail(TLumMsg& Message, const platform::LocalDateTime& Now);
  bool SendMail(TLumMsg& Message);  // stamps the current local time

  // QUIT and close; without QUIT after a cancelled send. Nothing when not connected.
  void Quit();

  // Ends the dialogue: sets ErrorFlag, closes the connection (OnQuit), fires
  // OnError with the last reply.
  void HandleSocketError(TObject& Sender);

  bool Connected() const { return connection_.Connected(); }
  bool ErrorFlag() const { return error_flag_ || connection_.Broken(); }
  // The last Connect or send ended because Cancel was set.
  bool Cancelled() const { return connection_.Cancelled() || data_cancelled_; }
  const std::string& ReplyCode() const { return reply_code_; }
  const std::string& ReplyText() const { return reply_text_; }
  // Set when the last Connect ended because a TLS handshake failed (or was
  // cancelled, or ran out of time); the window words each kind in Japanese.
  std::optional<platform::TlsFailure> TlsFailure() const { return connection_.TlsFailure(); }
  // Where the last Connect, SendMail or Quit failed; None when nothing failed.
  TSmtpStep FailedStep() const {
    return error_flag_ || connection_.Broken() ? step_ : TSmtpStep::None;
  }
  // The step the dialogue is in, or was in when it ended.
  TSmtpStep Step() const { return step_; }
  // Why the last dialogue ended without a refusal of the server's; None otherwise.
  TSmtpLocalReason LocalReason() const { return local_reason_; }
  // Of the last SendMail, for the To, CC and BCC lists in that order.
  const std::array<TListOutcome, 3>& ListOutcomes() const { return list_outcomes_; }
  // The address whose RCPT TO the server refused in the last SendMail; empty otherwise.
  const std::string& RefusedRecipient() const { return refused_recipient_; }
  // What the last EHLO announced; empty after HELO.
  const TEhloCapabilities& Capabilities() const { return capabilities_; }
  std::uint16_t SendPercent = 0;  // last computed percentage of lines sent; never reset
  TLumSocket& Connection() { return connection_; }

  // A connection error (reset, broken pipe) is not a refused step: it propagates
  // as platform::SocketError after the connection has been closed.

  // Throws, as Connect does before connecting, when the log-in settings cannot be
  // used (UseAuth without TLS, a line break or NUL in the user or password).
  void CheckCredentials() const;

 protected:
  std::string LocalHostName() override;

  // One transaction for one recipient list: 1 when done or the list is empty, 0
  // when cancelled during the data, below 0 when a step was refused.
  int SendTransaction(const std::string& Sender, const std::vector<std::string>& Recipients,
                      const TStringList& Lines);

 private:
  bool ReadReply();
  bool ReadReplyUntil(std::chrono::steady_clock::time_point Deadline);
  bool Expect(const char* Code);
  void CloseConnection();
  bool SayHello();
  bool SayEhlo();
  bool StartTls();
  bool LogIn();
  bool Refuse(TSmtpLocalReason Reason, std::string Why);

  TLumSocket connection_;
  TReplyReader reader_{TReplyDialect::Smtp};
  bool error_flag_ = false;
  bool data_cancelled_ = false;
  std::string reply_code_;
  std::string reply_text_;
  TEhloCapabilities capabilities_;
  TSmtpStep step_ = TSmtpStep::None;
  TSmtpLocalReason local_reason_ = TSmtpLocalReason::None;
  std::array<TListOutcome, 3> list_outcomes_{};
  std::string refused_recipient_;
};
