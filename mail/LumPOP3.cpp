#include "mail/LumPOP3.h"

#include <charconv>
#include <chrono>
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

TLumPOP::TLumPOP() {
  connection_.Socket.OnConnect = [this](platform::TcpClient&) {
    connected_ = true;
    if (OnConnect) {
      OnConnect(connection_);
    }
  };
  connection_.Socket.OnDisconnect = [this](platform::TcpClient&) {
    connected_ = false;
    if (OnQuit) {
      OnQuit(connection_);
    }
  };
}

TLumPOP::~TLumPOP() {
  // No events from a component that is going away.
  connection_.Socket.OnDisconnect = nullptr;
  stream_.reset();
}

void TLumPOP::Connect() {
  platform::TcpClient& socket = connection_.Socket;
  socket.SetPort(LumPortNumber(Port, 110));
  if (IsIpAddress(Host)) {
    socket.SetAddress(Host);
    socket.SetHost("");
  } else {
    socket.SetHost(Host);
    socket.SetAddress("");
  }
  socket.SetOpenTimeoutMs(ConnectTimeoutMs);
  error_flag_ = false;
  try {
    socket.Open();
  } catch (const platform::SocketError&) {
    error_flag_ = true;
    return;
  }
  if (!connected_) {
    return;
  }
  stream_ = std::make_unique<platform::TcpStream>(socket, kStreamTimeoutMs);
  ReadReply();
  if (error_flag_) {
    RaiseError(kGreetingError);
  }
}

bool TLumPOP::Login() {
  if (!connected_) {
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
  if (!connected_) {
    return;
  }
  WriteText("QUIT\r\n");
  ReadReply();
  if (error_flag_) {
    RaiseError(kQuitError);
    return;
  }
  stream_.reset();
  connection_.Socket.Close();
  connected_ = false;
}

void TLumPOP::WriteText(const std::string& Text) {
  try {
    stream_->Write(Text);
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
      if (stream_->WaitForData(kWaitStepMs)) {
        char buffer[kChunkSize];
        std::size_t count = stream_->Read(buffer, sizeof buffer);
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
  error_flag_ = true;
  stream_.reset();
  connection_.Socket.Close();
  connected_ = false;
  if (OnError) {
    OnError(Sender, ErrorCode, reply_text_);
  }
}

void TLumPOP::CloseConnection() {
  error_flag_ = true;
  stream_.reset();
  connection_.Socket.Close();
  connected_ = false;
}
