#include "mail/LumSMTP.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <utility>

#include "mail/lum_util.h"
#include "platform/event_pump.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kStreamTimeoutMs = 20;  // each read or write on the reply stream
constexpr int kWaitStepMs = 200;      // between two looks at the window's events
constexpr int kLinePauseMs = 5;       // after every message line
constexpr std::size_t kChunkSize = 1024;
// Bounds on what a server may send for one reply before we stop listening.
constexpr int kMaxReplyLines = 512;
constexpr std::size_t kMaxLineBytes = 4096;
// A last line whose CR LF has not come after this long without any byte from the
// server is taken as it is: some servers never send one. Long enough that a line
// split by a slow network is still assembled whole.
constexpr auto kUnterminatedLineGrace = std::chrono::milliseconds(2000);

// A line that ends a reply: its fourth character is a blank, or it is the bare
// three-digit code (the text after the code is optional on a last line, and some
// servers leave it out). Other short lines and lines with a hyphen (or anything
// else) there are followed by more.
bool IsLastLine(std::string_view line) {
  if (line.size() == 3) {
    return std::all_of(line.begin(), line.end(), [](char c) { return c >= '0' && c <= '9'; });
  }
  return line.size() >= 4 && line[3] == ' ';
}

// i * 100 / n, rounded to the nearest integer, halves to even.
std::uint16_t PercentOf(std::size_t i, std::size_t n) {
  std::size_t quotient = i * 100 / n;
  std::size_t twice_remainder = 2 * (i * 100 % n);
  if (twice_remainder > n || (twice_remainder == n && quotient % 2 == 1)) {
    ++quotient;
  }
  return static_cast<std::uint16_t>(quotient);
}

int CodeNumber(const std::string& code) {
  int value = 0;
  auto [end, error] = std::from_chars(code.data(), code.data() + code.size(), value);
  return error == std::errc() && end == code.data() + code.size() ? value : 0;
}

}  // namespace

TLumSMTP::TLumSMTP() {
  connection_.Forward(OnConnect, OnQuit);
}

std::string TLumSMTP::LocalHostName() {
  return connection_.Socket.LocalHostName();
}

void TLumSMTP::Connect() {
  error_flag_ = false;
  if (!connection_.Open(Host, LumPortNumber(Port, 25), ConnectTimeoutMs, kStreamTimeoutMs) ||
      !connection_.Connected()) {
    error_flag_ = true;
    return;
  }
  pending_.clear();

  // Lines before the greeting (such as 120) are skipped; the whole greeting,
  // with them, must come within one reply bound. A refusal (4xx, 5xx) is the
  // server's last word: it ends the wait like 421 does.
  const auto deadline = Clock::now() + std::chrono::milliseconds(ReplyTimeoutMs);
  const auto refused = [this] {
    return !reply_code_.empty() && (reply_code_[0] == '4' || reply_code_[0] == '5');
  };
  bool read = ReadReplyUntil(deadline);
  while (read && reply_code_ != "220" && !refused()) {
    read = ReadReplyUntil(deadline);
    ProcessMessages();
  }
  if (!Expect("220")) {
    HandleSocketError(*this);
    return;
  }
  WriteText("HELO " + connection_.Socket.LocalHostName() + "\r\n");
  ReadReply();
  if (!Expect("250")) {
    HandleSocketError(*this);
  }
  Cancel = false;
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
  Message.Date = DateText(Now);
  std::optional<TStringList> lines = BuildMessage(Message);
  if (!lines || Cancel) {
    return false;
  }
  if (OnBeforeSend) {
    OnBeforeSend(*this);
  }
  const std::string sender = CleanAddress(Message.From, false);
  const std::vector<std::string> lists[] = {
      SplitAddresses(Message.SendTo), SplitAddresses(Message.CC), SplitAddresses(Message.BCC)};
  for (const auto& recipients : lists) {
    if (SendTransaction(sender, recipients, *lines) <= 0) {
      HandleSocketError(*this);
      break;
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
  WriteText("MAIL FROM:<" + Sender + ">\r\n");
  ReadReply();
  if (!Expect("250")) {
    return -1;
  }
  for (const std::string& recipient : Recipients) {
    WriteText("RCPT TO:<" + recipient + ">\r\n");
    ReadReply();
    if (!Expect("250")) {
      return -2;
    }
  }
  WriteText("DATA\r\n");
  ReadReply();
  if (!Expect("354")) {
    return -3;
  }
  int threshold = SendProgressStep;
  for (std::size_t i = 1; i <= Lines.size(); ++i) {
    WriteText(Lines[i - 1] + "\r\n");
    SendPercent = PercentOf(i, Lines.size());
    if (SendPercent >= threshold) {
      if (OnSendProgress) {
        OnSendProgress(*this, SendPercent);
      }
      threshold += SendProgressStep;
    }
    ProcessMessages();
    if (Cancel) {
      return 0;  // no end-of-data mark: the server must not take a partial message
    }
    platform::SleepMs(kLinePauseMs);
  }
  // The last line carries its own CR LF, so the message always ends with one
  // empty line before the dot.
  WriteText("\r\n.\r\n");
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
  if (Cancel) {
    connection_.Close();
    return;
  }
  WriteText("QUIT\r\n");
  ReadReply();
  if (!Expect("221")) {
    HandleSocketError(*this);
  }
  connection_.Close();  // nothing when HandleSocketError has closed it
}

void TLumSMTP::HandleSocketError(TObject& Sender) {
  CloseConnection();
  if (OnError) {
    OnError(Sender, CodeNumber(reply_code_), reply_text_);
  }
}

bool TLumSMTP::Expect(const char* Code) {
  error_flag_ = reply_code_ != Code;
  return !error_flag_;
}

void TLumSMTP::WriteText(const std::string& Text) {
  try {
    connection_.Stream().Write(Text);
  } catch (const platform::SocketError&) {
    CloseConnection();
    throw;
  }
}

bool TLumSMTP::ReadReply() {
  return ReadReplyUntil(Clock::now() + std::chrono::milliseconds(ReplyTimeoutMs));
}

// Reads whole lines until one ends the reply; ReplyCode and ReplyText come from
// that last line. A line is assembled across reads, so a reply split anywhere
// parses the same. False, with ReplyCode empty and ReplyText telling why, when the
// server closed the connection, went silent past the deadline or sent more than
// a reply may hold; the caller's code check then fails the step.
bool TLumSMTP::ReadReplyUntil(Clock::time_point Deadline) {
  try {
    for (int lines = 0; lines < kMaxReplyLines; ++lines) {
      std::string line;
      auto last_arrival = Clock::now();
      while (!TakeLine(line)) {
        if (pending_.size() > kMaxLineBytes) {
          FailReply("The server sent a reply line that is too long.");
          return false;
        }
        bool arrived = connection_.Stream().WaitForData(kWaitStepMs);
        if (arrived) {
          char buffer[kChunkSize];
          std::size_t count = connection_.Stream().Read(buffer, sizeof buffer);
          pending_.append(buffer, count);
          if (count == 0 && connection_.Socket.PeerClosed()) {
            if (IsLastLine(pending_)) {  // a last line that the close ended
              line = std::exchange(pending_, std::string());
              break;
            }
            FailReply("The server closed the connection.");
            return false;
          }
          last_arrival = Clock::now();
        } else if (IsLastLine(pending_) && Clock::now() - last_arrival >= kUnterminatedLineGrace) {
          line = std::exchange(pending_, std::string());
          break;
        }
        ProcessMessages();
        if (Clock::now() >= Deadline) {
          FailReply("The server did not answer within " + LumDurationText(ReplyTimeoutMs) + ".");
          return false;
        }
      }
      SetReplyFrom(line);
      if (IsLastLine(line)) {
        return true;
      }
    }
  } catch (const platform::SocketError&) {
    CloseConnection();
    throw;
  }
  FailReply("The server sent a reply of more than " + std::to_string(kMaxReplyLines) + " lines.");
  return false;
}

bool TLumSMTP::TakeLine(std::string& Line) {
  std::size_t end = pending_.find("\r\n");
  if (end == std::string::npos) {
    return false;
  }
  Line = pending_.substr(0, end);
  pending_.erase(0, end + 2);
  return true;
}

void TLumSMTP::SetReplyFrom(const std::string& Line) {
  std::string_view line(Line);
  reply_code_ = Trimmed(line.substr(0, 3));
  reply_text_ = Trimmed(line.substr(std::min<std::size_t>(3, line.size()), 64));
}

void TLumSMTP::FailReply(const std::string& Why) {
  reply_code_.clear();
  reply_text_ = Why;
}

void TLumSMTP::CloseConnection() {
  error_flag_ = true;
  connection_.Close();
}
