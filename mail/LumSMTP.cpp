#include "mail/LumSMTP.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <utility>

#include "mail/jconvert.h"
#include "mail/lum_util.h"
#include "platform/codepage.h"
#include "platform/event_pump.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kStreamTimeoutMs = 20;  // each read or write on the reply stream
constexpr int kLinePauseMs = 5;       // after every message line

// An address as a message may show it: at most 64 bytes, not cut inside a
// Shift_JIS character, control bytes as "?".
std::string ShownAddress(std::string_view Text) {
  constexpr std::size_t kShownBytes = 64;
  std::string shown;
  std::size_t i = 0;
  while (i < Text.size()) {
    const std::size_t width =
        platform::IsSjisLeadByte(static_cast<unsigned char>(Text[i])) && i + 1 < Text.size() ? 2
                                                                                             : 1;
    if (shown.size() + width > kShownBytes) {
      return shown + "...";
    }
    for (std::size_t k = 0; k < width; ++k) {
      const char c = Text[i + k];
      shown += static_cast<unsigned char>(c) < 0x20 || c == '\x7F' ? '?' : c;
    }
    i += width;
  }
  return shown;
}

// Printable ASCII without blanks: nothing that a conversion, a line break or a
// second path could hide in. Angle brackets would end the path early.
bool IsEnvelopeAddress(std::string_view Address) {
  return std::all_of(Address.begin(), Address.end(),
                     [](char c) { return c > ' ' && c < '\x7F' && c != '<' && c != '>'; });
}

// Typed means typed as one piece: an address that comment or quote removal glued
// together from parts of the field ("a(x)b") is not one the user wrote.
void CheckEnvelopeAddress(std::string_view Address, std::string_view Typed, const char* Field) {
  if (!IsEnvelopeAddress(Address) || Typed.find(Address) == std::string_view::npos) {
    throw TEnvelopeError(Field, TEnvelopeError::TProblem::Invalid, ShownAddress(Address));
  }
  if (Address.size() > kMaxEnvelopeAddressBytes) {
    throw TEnvelopeError(Field, TEnvelopeError::TProblem::TooLong, ShownAddress(Address));
  }
}

std::string EnvelopeErrorText(const std::string& Field, TEnvelopeError::TProblem Problem,
                              const std::string& Address) {
  const std::string field = "\"" + Field + "\" holds ";
  switch (Problem) {
    case TEnvelopeError::TProblem::NoAddress:
      return field + "no valid address: " + Address;
    case TEnvelopeError::TProblem::TooLong:
      return field + "an address longer than " + std::to_string(kMaxEnvelopeAddressBytes) +
             " bytes: " + Address;
    case TEnvelopeError::TProblem::Invalid:
      break;
  }
  return field + "an invalid address: " + Address;
}

// The addresses of one recipient field; none for a blank field.
std::vector<std::string> RecipientsOf(const std::string& Text, const char* Field) {
  std::vector<std::string> list = SplitAddresses(Text);
  if (!list.empty() &&
      std::all_of(list.begin(), list.end(), [](const std::string& a) { return a.empty(); })) {
    throw TEnvelopeError(Field, TEnvelopeError::TProblem::NoAddress, ShownAddress(Trimmed(Text)));
  }
  for (const std::string& address : list) {
    CheckEnvelopeAddress(address, Text, Field);
  }
  return list;
}

int CodeNumber(const std::string& code) {
  int value = 0;
  auto [end, error] = std::from_chars(code.data(), code.data() + code.size(), value);
  return error == std::errc() && end == code.data() + code.size() ? value : 0;
}

}  // namespace

TEnvelopeError::TEnvelopeError(std::string Field, TProblem Problem, std::string Address)
    : std::runtime_error(EnvelopeErrorText(Field, Problem, Address)),
      field_(std::move(Field)),
      problem_(Problem),
      address_(std::move(Address)) {}

TLumEnvelope EnvelopeOf(const TLumMsg& Message) {
  TLumEnvelope envelope;
  envelope.Sender = CleanAddress(Message.From, false);
  if (envelope.Sender.empty()) {
    throw TEnvelopeError("From", TEnvelopeError::TProblem::NoAddress,
                         ShownAddress(Trimmed(Message.From)));
  }
  CheckEnvelopeAddress(envelope.Sender, Message.From, "From");
  envelope.Recipients[0] = RecipientsOf(Message.SendTo, "To");
  if (envelope.Recipients[0].empty()) {
    throw TEnvelopeError("To", TEnvelopeError::TProblem::NoAddress,
                         ShownAddress(Trimmed(Message.SendTo)));
  }
  envelope.Recipients[1] = RecipientsOf(Message.CC, "CC");
  envelope.Recipients[2] = RecipientsOf(Message.BCC, "BCC");
  return envelope;
}

std::string MailFromCommand(std::string_view Sender) {
  return "MAIL FROM:<" + std::string(Sender) + ">\r\n";
}

std::string RcptToCommand(std::string_view Recipient) {
  return "RCPT TO:<" + std::string(Recipient) + ">\r\n";
}

std::string AuthPlainResponse(std::string_view User, std::string_view Password) {
  std::string message;
  message += '\0';
  message += User;
  message += '\0';
  message += Password;
  return EncodeBase64(message);
}

TLumSMTP::TLumSMTP() {
  connection_.Forward(OnConnect, OnQuit);
}

std::string TLumSMTP::LocalHostName() {
  return connection_.Socket.LocalHostName();
}

void TLumSMTP::CheckCredentials() const {
  if (!UseAuth) {
    return;
  }
  if (Security == TSmtpSecurity::None) {
    throw std::runtime_error(
        "SMTP authentication needs STARTTLS or SSL/TLS: without either, the user name and "
        "password would cross the network in clear text.");
  }
  // A NUL would split the PLAIN response into other fields; a line break would end
  // the command early.
  for (const std::string* value : {&AuthUser, &AuthPassword}) {
    if (value->find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      throw std::runtime_error(
          "The SMTP user name and password may not hold a line break or a NUL byte.");
    }
  }
}

void TLumSMTP::Connect() {
  CheckCredentials();
  error_flag_ = false;
  data_cancelled_ = false;
  Cancel = false;
  reader_.Reset();
  capabilities_ = {};
  step_ = TSmtpStep::Connect;
  local_reason_ = TSmtpLocalReason::None;
  connection_.Socket.SetImplicitTls(Security == TSmtpSecurity::Tls);
  connection_.Socket.SetTlsTimeoutMs(TlsTimeoutMs);
  if (!connection_.Open(Host, LumPortNumber(Port, 25), ConnectTimeoutMs, kStreamTimeoutMs,
                        [this] { return CancelRequested(); }) ||
      !connection_.Connected()) {
    error_flag_ = true;
    if (connection_.TlsFailure()) {
      reply_code_.clear();
      reply_text_ = connection_.OpenError();
    }
    return;
  }

  // Lines before the greeting (such as 120) are skipped; the whole greeting,
  // with them, must come within one reply bound. A refusal (4xx, 5xx) is the
  // server's last word: it ends the wait like 421 does.
  step_ = TSmtpStep::Greeting;
  const int greetingMs = GreetingTimeoutMs > 0 ? GreetingTimeoutMs : ReplyTimeoutMs;
  const auto deadline = Clock::now() + std::chrono::milliseconds(greetingMs);
  const auto refused = [this] {
    return !reply_code_.empty() && (reply_code_[0] == '4' || reply_code_[0] == '5');
  };
  bool read = ReadReplyUntil(deadline);
  while (read && reply_code_ != "220" && !refused()) {
    read = ReadReplyUntil(deadline);
    ProcessMessages();
  }
  if (!Expect("220")) {
    if (local_reason_ == TSmtpLocalReason::TimedOut) {
      reply_text_ = LumWaitEndText(TLumSocket::TWaitEnd::TimedOut, "The server", greetingMs);
    }
    HandleSocketError(*this);
    return;
  }
  step_ = TSmtpStep::Hello;
  if (Security == TSmtpSecurity::None && !UseAuth) {
    connection_.WriteText("HELO " + connection_.Socket.LocalHostName() + "\r\n");
    ReadReply();
    if (!Expect("250")) {
      HandleSocketError(*this);
    }
    return;
  }
  if (SayHello() && Security == TSmtpSecurity::StartTls) {
    StartTls();
  }
  if (UseAuth && connection_.Connected() && !error_flag_) {
    LogIn();
  }
}

// EHLO, or HELO where EHLO is refused and nothing it would announce is needed.
bool TLumSMTP::SayHello() {
  if (SayEhlo()) {
    return true;
  }
  const bool announcementsNeeded = Security == TSmtpSecurity::StartTls || UseAuth;
  if (announcementsNeeded || reply_code_.empty() || reply_code_[0] != '5') {
    HandleSocketError(*this);
    return false;
  }
  connection_.WriteText("HELO " + connection_.Socket.LocalHostName() + "\r\n");
  ReadReply();
  if (!Expect("250")) {
    HandleSocketError(*this);
    return false;
  }
  return true;
}

// True when the server answered 250; capabilities_ then holds what it announced.
bool TLumSMTP::SayEhlo() {
  capabilities_ = {};
  connection_.WriteText("EHLO " + connection_.Socket.LocalHostName() + "\r\n");
  ReadReply();
  if (!Expect("250")) {
    return false;
  }
  capabilities_ = ParseEhloReply(reader_.Lines());
  return true;
}

// Never goes on in clear text: a server that does not offer STARTTLS, refuses it or
// fails the handshake ends the dialogue here.
bool TLumSMTP::StartTls() {
  step_ = TSmtpStep::StartTls;
  if (!capabilities_.StartTls()) {
    return Refuse(
        TSmtpLocalReason::NoStartTls,
        "The server does not offer STARTTLS; nothing was sent, as it would have crossed the "
        "network in clear text.");
  }
  connection_.WriteText("STARTTLS\r\n");
  ReadReply();
  if (!Expect("220")) {
    HandleSocketError(*this);
    return false;
  }
  if (!connection_.StartTls(reader_)) {
    reply_code_.clear();
    reply_text_ = connection_.OpenError();
    HandleSocketError(*this);
    return false;
  }
  // What the server announced before TLS could have been forged (RFC 3207): ask again.
  step_ = TSmtpStep::Hello;
  if (!SayEhlo()) {
    HandleSocketError(*this);
    return false;
  }
  return true;
}

// PLAIN when offered (one round trip), else LOGIN. The credentials go only onto
// the wire, Base64-encoded; what a refusal shows is the server's reply.
bool TLumSMTP::LogIn() {
  step_ = TSmtpStep::LogIn;
  std::vector<std::pair<std::string, const char*>> steps;
  if (capabilities_.HasAuth("PLAIN")) {
    steps = {{"AUTH PLAIN " + AuthPlainResponse(AuthUser, AuthPassword) + "\r\n", "235"}};
  } else if (capabilities_.HasAuth("LOGIN")) {
    steps = {{"AUTH LOGIN\r\n", "334"},
             {EncodeBase64(AuthUser) + "\r\n", "334"},
             {EncodeBase64(AuthPassword) + "\r\n", "235"}};
  } else if (!capabilities_.Has("AUTH")) {
    return Refuse(TSmtpLocalReason::NoAuth,
                  "The server does not offer a log-in (AUTH); nothing was sent.");
  } else {
    return Refuse(TSmtpLocalReason::NoAuthMethod,
                  "The server offers no log-in method this program knows (PLAIN or LOGIN); nothing "
                  "was sent.");
  }
  for (const auto& [command, expected] : steps) {
    connection_.WriteText(command);
    ReadReply();
    if (!Expect(expected)) {
      HandleSocketError(*this);
      return false;
    }
  }
  return true;
}

// Ends the dialogue for a reason of our own, told in ReplyText.
bool TLumSMTP::Refuse(TSmtpLocalReason Reason, std::string Why) {
  local_reason_ = Reason;
  reply_code_.clear();
  reply_text_ = std::move(Why);
  error_flag_ = true;
  HandleSocketError(*this);
  return false;
}

bool TLumSMTP::SendMail(TLumMsg& Message) {
  return SendMail(Message, platform::NowLocal());
}

bool TLumSMTP::SendMail(TLumMsg& Message, const platform::LocalDateTime& Now) {
  if (!connection_.Connected()) {
    throw std::runtime_error("Not connected.");
  }
  if (Message.From.empty()) {
    throw std::runtime_error("\"From\" field not specified.");
  }
  if (Message.SendTo.empty()) {
    throw std::runtime_error("\"SendTo\" field not specified.");
  }
  const TLumEnvelope envelope = EnvelopeOf(Message);
  data_cancelled_ = false;
  list_outcomes_ = {};
  refused_recipient_.clear();
  Message.Date = DateText(Now);
  std::optional<TStringList> lines = BuildMessage(Message);
  if (!lines || CancelRequested()) {
    return false;
  }
  if (OnBeforeSend) {
    OnBeforeSend(*this);
  }
  for (std::size_t list = 0; list < std::size(envelope.Recipients); ++list) {
    const int result = SendTransaction(envelope.Sender, envelope.Recipients[list], *lines);
    if (result <= 0) {
      list_outcomes_[list] = result == 0 ? TListOutcome::Cancelled : TListOutcome::Refused;
      HandleSocketError(*this);
      break;
    }
    if (!envelope.Recipients[list].empty()) {
      list_outcomes_[list] = TListOutcome::Accepted;
    }
  }
  if (SendPercent < 100 && OnSendProgress) {
    OnSendProgress(*this, 100);
  }
  if (OnAfterSend) {
    OnAfterSend(*this);
  }
  return true;
}

// 1: done, or nothing to do. 0: cancelled during the data. Below 0: a reply that
// refused MAIL FROM (-1), RCPT TO (-2), DATA (-3) or the end of data (-4).
int TLumSMTP::SendTransaction(const std::string& Sender, const std::vector<std::string>& Recipients,
                              const TStringList& Lines) {
  if (Recipients.empty()) {
    return 1;
  }
  step_ = TSmtpStep::MailFrom;
  connection_.WriteText(MailFromCommand(Sender));
  ReadReply();
  if (!Expect("250")) {
    return -1;
  }
  step_ = TSmtpStep::RcptTo;
  for (const std::string& recipient : Recipients) {
    connection_.WriteText(RcptToCommand(recipient));
    ReadReply();
    if (!Expect("250")) {
      refused_recipient_ = recipient;
      return -2;
    }
  }
  step_ = TSmtpStep::Data;
  connection_.WriteText("DATA\r\n");
  ReadReply();
  if (!Expect("354")) {
    return -3;
  }
  int threshold = SendProgressStep;
  for (std::size_t i = 1; i <= Lines.size(); ++i) {
    connection_.WriteText(Lines[i - 1] + "\r\n");
    SendPercent = RoundedPercent(i, Lines.size());
    if (SendPercent >= threshold) {
      if (OnSendProgress) {
        OnSendProgress(*this, SendPercent);
      }
      threshold += SendProgressStep;
    }
    ProcessMessages();
    if (CancelRequested()) {
      data_cancelled_ = true;
      return 0;  // no end-of-data mark: the server must not take a partial message
    }
    platform::SleepMs(kLinePauseMs);
  }
  // The last line carries its own CR LF, so the message always ends with one
  // empty line before the dot.
  step_ = TSmtpStep::EndOfData;
  connection_.WriteText("\r\n.\r\n");
  ReadReply();
  if (!Expect("250")) {
    return -4;
  }
  if (OnSendProgress) {
    OnSendProgress(*this, 100);
  }
  return 1;
}

void TLumSMTP::Quit() {
  if (!connection_.Connected()) {
    return;
  }
  if (CancelRequested()) {
    connection_.Close();
    return;
  }
  step_ = TSmtpStep::Quit;
  connection_.WriteText("QUIT\r\n");
  ReadReply();
  if (!Expect("221")) {
    HandleSocketError(*this);
  }
  connection_.Close();  // nothing when HandleSocketError has closed it
}

void TLumSMTP::HandleSocketError(TObject& Sender) {
  CloseConnection();
  if (OnError && !connection_.Cancelled()) {
    OnError(Sender, CodeNumber(reply_code_), reply_text_);
  }
}

bool TLumSMTP::Expect(const char* Code) {
  error_flag_ = reply_code_ != Code;
  return !error_flag_;
}

bool TLumSMTP::ReadReply() {
  return ReadReplyUntil(Clock::now() + std::chrono::milliseconds(ReplyTimeoutMs));
}

// ReplyCode and ReplyText come from the last line of a whole reply. False, with
// ReplyCode empty and ReplyText telling why, when the server closed the connection,
// went silent past the deadline or sent more than a reply may hold, or when Cancel
// was set; the caller's code check then fails the step.
bool TLumSMTP::ReadReplyUntil(Clock::time_point Deadline) {
  const TLumSocket::TWaitEnd end =
      connection_.ReadReply(reader_, Deadline, [this] { ProcessMessages(); });
  if (end == TLumSocket::TWaitEnd::Complete) {
    reply_code_ = reader_.Code();
    reply_text_ = reader_.Text();
    return true;
  }
  reply_code_.clear();
  reply_text_ = LumWaitEndText(end, "The server", ReplyTimeoutMs);
  switch (end) {
    case TLumSocket::TWaitEnd::TimedOut:
      local_reason_ = TSmtpLocalReason::TimedOut;
      break;
    case TLumSocket::TWaitEnd::Closed:
      local_reason_ = TSmtpLocalReason::Closed;
      break;
    case TLumSocket::TWaitEnd::TooManyLines:
    case TLumSocket::TWaitEnd::LineTooLong:
      local_reason_ = TSmtpLocalReason::ReplyTooLong;
      break;
    case TLumSocket::TWaitEnd::Cancelled:
      local_reason_ = TSmtpLocalReason::Cancelled;
      break;
    case TLumSocket::TWaitEnd::Complete:
      break;
  }
  return false;
}

void TLumSMTP::CloseConnection() {
  error_flag_ = true;
  connection_.Close();
}
