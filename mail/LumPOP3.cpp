#include "mail/LumPOP3.h"

#include <chrono>
#include <stdexcept>

#include "platform/event_pump.h"

namespace {

constexpr int kStreamTimeoutMs = 100;  // each read or write on the reply stream

// A CR or LF would end the command early and let the rest pass as commands of its
// own ("PASS x\r\nDELE 1"); a NUL cuts it short on many servers.
void RefuseLineBreaks(const std::string& Value, const char* What) {
  if (Value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
    throw std::runtime_error(std::string("The POP ") + What +
                             " may not hold a line break or a NUL byte.");
  }
}

}  // namespace

TLumPOP::TLumPOP() {
  connection_.Forward(OnConnect, OnQuit);
}

void TLumPOP::CheckLogIn() const {
  RefuseLineBreaks(UserId, "user ID");
  RefuseLineBreaks(Passwd, "password");
}

void TLumPOP::Connect() {
  CheckLogIn();
  error_flag_ = false;
  Cancel = false;
  reader_.Reset();
  connection_.Socket.SetImplicitTls(Security == TPopSecurity::Tls);
  connection_.Socket.SetTlsTimeoutMs(TlsTimeoutMs);
  if (!connection_.Open(Host, LumPortNumber(Port, 110), ConnectTimeoutMs, kStreamTimeoutMs,
                        [this] { return CancelRequested(); })) {
    error_flag_ = true;
    if (connection_.TlsFailure()) {
      reply_status_.clear();
      reply_text_ = connection_.OpenError();
    }
    return;
  }
  if (!connection_.Connected()) {
    return;
  }
  if (!ReadReply(GreetingTimeoutMs)) {
    RaiseError(kGreetingError);
    return;
  }
  if (Security == TPopSecurity::Stls) {
    StartTls();
  }
}

// STLS needs no CAPA first: a server without it answers -ERR, which ends the
// exchange as surely as a missing capability would, and before USER.
bool TLumPOP::StartTls() {
  connection_.WriteText("STLS\r\n");
  if (!ReadReply()) {
    if (!reply_status_.empty()) {
      reply_text_ = "The POP server does not offer STLS (" + reply_text_ +
                    "); the log-in was not sent, as it would have crossed the network in "
                    "clear text.";
    }
    RaiseError(kTlsError);
    return false;
  }
  if (!connection_.StartTls(reader_)) {
    reply_status_.clear();
    reply_text_ = connection_.OpenError();
    RaiseError(kTlsError);
    return false;
  }
  return true;
}

bool TLumPOP::Login() {
  if (!connection_.Connected()) {
    throw std::runtime_error("Invalid Op. Not connected.");
  }
  for (const std::string& command : {"USER " + UserId + "\r\n", "PASS " + Passwd + "\r\n"}) {
    connection_.WriteText(command);
    if (!ReadReply()) {
      RaiseError(kLoginError);
      return false;
    }
  }
  return true;
}

void TLumPOP::Quit() {
  if (!connection_.Connected()) {
    return;
  }
  connection_.WriteText("QUIT\r\n");
  if (!ReadReply()) {
    RaiseError(kQuitError);
    return;
  }
  connection_.Close();
}

// One whole status line answers one command. True for "+OK"; otherwise ErrorFlag
// is set and ReplyText says why.
bool TLumPOP::ReadReply(int TimeoutMs) {
  const int boundMs = TimeoutMs > 0 ? TimeoutMs : ReplyTimeoutMs;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
  const TLumSocket::TWaitEnd end = connection_.ReadReply(reader_, deadline, platform::PumpEvents);
  if (end != TLumSocket::TWaitEnd::Complete) {
    reply_status_.clear();
    reply_text_ = LumWaitEndText(end, "The POP server", boundMs);
    error_flag_ = true;
    return false;
  }
  reply_status_ = reader_.Code();
  reply_text_ = reader_.Text();
  if (reply_status_ != "+OK" && reply_status_ != "-ERR") {
    reply_text_ = "The POP server sent an unexpected reply.";
  }
  error_flag_ = reply_status_ != "+OK";
  return !error_flag_;
}

void TLumPOP::RaiseError(int Code) {
  HandleSocketError(*this, Code);
}

void TLumPOP::HandleSocketError(TObject& Sender, int ErrorCode) {
  CloseConnection();
  if (OnError && !connection_.Cancelled()) {
    OnError(Sender, ErrorCode, reply_text_);
  }
}

void TLumPOP::CloseConnection() {
  error_flag_ = true;
  connection_.Close();
}
