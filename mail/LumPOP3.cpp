#include "mail/LumPOP3.h"

#include <charconv>
#include <chrono>
#include <memory>
#include <stdexcept>

#include "mail/lum_util.h"
#include "platform/event_pump.h"

namespace {

constexpr int kStreamTimeoutMs = 100;  // each read or write on the reply stream
constexpr int kWaitStepMs = 200;       // between two looks at the window's events
constexpr std::size_t kChunkSize = 1024;

}  // namespace

int LumPortNumber(std::string_view Text, int Default) {
  std::string_view digits = Text;
  if (!digits.empty() && digits.front() == '+') {
    digits.remove_prefix(1);
  }
  int value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
    return Default;
  }
  return value;
}

std::string LumDurationText(int Milliseconds) {
  if (Milliseconds % 1000 != 0) {
    return std::to_string(Milliseconds) + " milliseconds";
  }
  return std::to_string(Milliseconds / 1000) + (Milliseconds == 1000 ? " second" : " seconds");
}

void TLumSocket::Forward(const TNotifyEvent& OnConnect, const TNotifyEvent& OnQuit) {
  Socket.OnConnect = [this, &OnConnect](platform::TcpClient&) {
    connected_ = true;
    if (OnConnect) {
      OnConnect(*this);
    }
  };
  Socket.OnDisconnect = [this, &OnQuit](platform::TcpClient&) {
    connected_ = false;
    if (OnQuit) {
      OnQuit(*this);
    }
  };
}

TLumSocket::~TLumSocket() {
  Socket.OnDisconnect = nullptr;
}

bool TLumSocket::Open(const std::string& Host, int Port, int OpenTimeoutMs, int StreamTimeoutMs) {
  Socket.SetPort(Port);
  if (IsIpAddress(Host)) {
    Socket.SetAddress(Host);
    Socket.SetHost("");
  } else {
    Socket.SetHost(Host);
    Socket.SetAddress("");
  }
  Socket.SetOpenTimeoutMs(OpenTimeoutMs);
  try {
    Socket.Open();
  } catch (const platform::SocketError&) {
    return false;
  }
  if (connected_) {
    stream_ = std::make_unique<platform::TcpStream>(Socket, StreamTimeoutMs);
  }
  return true;
}

void TLumSocket::Close() {
  stream_.reset();
  Socket.Close();
  connected_ = false;
}

TLumPOP::TLumPOP() {
  connection_.Forward(OnConnect, OnQuit);
}

void TLumPOP::Connect() {
  error_flag_ = false;
  if (!connection_.Open(Host, LumPortNumber(Port, 110), ConnectTimeoutMs, kStreamTimeoutMs)) {
    error_flag_ = true;
    return;
  }
  if (!connection_.Connected()) {
    return;
  }
  ReadReply();
  if (error_flag_) {
    RaiseError(kGreetingError);
  }
}

bool TLumPOP::Login() {
  if (!connection_.Connected()) {
    throw std::runtime_error("Invalid Op. Not connected.");
  }
  WriteText("USER " + UserId + "\r\n");
  ReadReply();
  if (error_flag_) {
    RaiseError(kLoginError);
    return false;
  }
  WriteText("PASS " + Passwd + "\r\n");
  ReadReply();
  if (error_flag_) {
    RaiseError(kLoginError);
    return false;
  }
  return true;
}

void TLumPOP::Quit() {
  if (!connection_.Connected()) {
    return;
  }
  WriteText("QUIT\r\n");
  ReadReply();
  if (error_flag_) {
    RaiseError(kQuitError);
    return;
  }
  connection_.Close();
}

void TLumPOP::WriteText(const std::string& Text) {
  try {
    connection_.Stream().Write(Text);
  } catch (const platform::SocketError&) {
    CloseConnection();
    throw;
  }
}

// One chunk is one reply: a reply that arrives in two parts answers two commands.
// A server that says nothing within ReplyTimeoutMs, or closes the connection,
// gives an error reply, so the step fails instead of passing as logged in.
std::string TLumPOP::ReadReply() {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(ReplyTimeoutMs);
  std::string reply;
  try {
    for (;;) {
      if (connection_.Stream().WaitForData(kWaitStepMs)) {
        char buffer[kChunkSize];
        std::size_t count = connection_.Stream().Read(buffer, sizeof buffer);
        if (count > 0) {
          reply.assign(buffer, count);
          break;
        }
        if (connection_.Socket.PeerClosed()) {
          reply_status_.clear();
          reply_text_ = "The POP server closed the connection.";
          error_flag_ = true;
          return {};
        }
      }
      platform::PumpEvents();
      if (std::chrono::steady_clock::now() >= deadline) {
        reply_status_.clear();
        reply_text_ =
            "The POP server did not answer within " + LumDurationText(ReplyTimeoutMs) + ".";
        error_flag_ = true;
        return {};
      }
    }
  } catch (const platform::SocketError&) {
    CloseConnection();
    throw;
  }
  reply_status_ = Trimmed(std::string_view(reply).substr(0, 4));
  std::size_t line_end = reply.find("\r\n");
  reply_text_ = line_end != std::string::npos && line_end >= 4
                    ? std::string(Trimmed(std::string_view(reply).substr(4, line_end - 4)))
                    : std::string();
  error_flag_ = reply_status_ == "-ERR";
  return reply;
}

void TLumPOP::RaiseError(int Code) {
  HandleSocketError(*this, Code);
}

void TLumPOP::HandleSocketError(TObject& Sender, int ErrorCode) {
  CloseConnection();
  if (OnError) {
    OnError(Sender, ErrorCode, reply_text_);
  }
}

void TLumPOP::CloseConnection() {
  error_flag_ = true;
  connection_.Close();
}
