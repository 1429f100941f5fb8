/*
 * Implements the connection object shared by the mail clients, plus small parsing and message
 * helpers. Open stores the cancel check and clears the error state before connecting, and it
 * creates the stream only if the connect handler installed by Forward has set connected_.
 * WriteText, ReadSome and ReadReply all go through that stream, and each socket error marks the
 * object broken, closes it and is rethrown. ReadReply drives a TReplyReader with repeated ReadSome
 * calls until the reply ends, and LumWaitEndText turns that ending into the user's message.
 */
#include "mail/lum_socket.h"

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "mail/lum_util.h"

int LumPortNumber(std::string_view Text, int Default) {
  std::string_view digits = Text;
  // Only one leading "+" is dropped; from_chars itself takes a leading "-", so "-5" gives -5.
  if (!digits.empty() && digits.front() == '+') {
    digits.remove_prefix(1);
  }
  int value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // A bare "+", trailing characters ("25x") or a value too large for int all give Default.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
    return Default;
  }
  return value;
}

std::string LumDurationText(int Milliseconds) {
  // Only exact whole seconds are shown as seconds: 60000 gives "60 seconds", 1000 "1 second", 1500
  // "1500 milliseconds", 0 "0 seconds".
  if (Milliseconds % 1000 != 0) {
    return std::to_string(Milliseconds) + " milliseconds";
  }
  return std::to_string(Milliseconds / 1000) + (Milliseconds == 1000 ? " second" : " seconds");
}

void TLumSocket::Forward(const TNotifyEvent& OnConnect, const TNotifyEvent& OnQuit) {
  // The handlers hold the events by reference, which is why those events must outlive this object.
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
  // With the handler gone, a disconnect that Socket reports while it is being destroyed runs no
  // client code.
  Socket.OnDisconnect = nullptr;
}

bool TLumSocket::Open(const std::string& Host, int Port, int OpenTimeoutMs, int StreamTimeoutMs,
                      std::function<bool()> Cancelled) {
  // The check is kept for ReadReply's later waits as well as handed to the socket for the connect.
  cancel_check_ = std::move(Cancelled);
  cancelled_ = false;
  Socket.SetCancelCheck(cancel_check_);
  Socket.SetPort(Port);
  // Exactly one of address and host is set and the other is cleared, so nothing from an earlier
  // Open's target remains.
  if (IsIpAddress(Host)) {
    Socket.SetAddress(Host);
    Socket.SetHost("");
  } else {
    Socket.SetHost(Host);
    Socket.SetAddress("");
  }
  Socket.SetOpenTimeoutMs(OpenTimeoutMs);
  broken_ = false;
  open_error_.clear();
  open_error_code_ = 0;
  tls_failure_.reset();
  try {
    Socket.Open();
  } catch (const platform::TlsError& e) {
    cancelled_ = e.Failure() == platform::TlsFailure::Cancelled;
    open_error_ = e.what();
    open_error_code_ = e.Code();
    tls_failure_ = e.Failure();
    return false;
  } catch (const platform::SocketError& e) {
    cancelled_ = e.Code() == ECANCELED;
    open_error_ = e.what();
    open_error_code_ = e.Code();
    return false;
  }
  // connected_ is set only by the handler that Forward installs, so the stream exists only when
  // the socket reported its connection.
  if (connected_) {
    stream_ = std::make_unique<platform::TcpStream>(Socket, StreamTimeoutMs);
  }
  return true;
}

void TLumSocket::Close() {
  // The stream is dropped first because it was built on Socket.
  stream_.reset();
  Socket.Close();
  connected_ = false;
}

bool TLumSocket::StartTls(TReplyReader& Reader) {
  // Whatever followed the server's yes came in clear text and would be read as its
  // first answer over TLS: someone on the way may have put it there, so the
  // connection is refused rather than the bytes dropped.
  const bool clear_text_followed = Reader.PendingBytes() > 0;
  // The reader is emptied whether or not the upgrade goes ahead, so no clear-text byte is read as
  // a TLS reply.
  Reader.Reset();
  try {
    if (clear_text_followed) {
      throw platform::ClearTextAfterStartTls(Socket.Describe());
    }
    Socket.StartTls();
  } catch (const platform::TlsError& e) {
    cancelled_ = e.Failure() == platform::TlsFailure::Cancelled;
    open_error_ = e.what();
    tls_failure_ = e.Failure();
    Close();  // the platform has closed the socket; the stream goes too
    return false;
  }
  return true;
}

void TLumSocket::WriteText(std::string_view Text) {
  try {
    Stream().Write(Text);
  } catch (const platform::SocketError&) {
    // broken_ is set before Close so Broken() is already true when the rethrown error is caught.
    broken_ = true;
    Close();
    throw;
  }
}

bool TLumSocket::ReadSome(std::string& Into, int WaitMs) {
  try {
    if (!Stream().WaitForData(WaitMs)) {
      return false;
    }
    char buffer[1024];
    const std::size_t count = Stream().Read(buffer, sizeof buffer);
    Into.append(buffer, count);
    // A read of zero bytes reports false even though data was signalled.
    return count > 0;
  } catch (const platform::SocketError&) {
    broken_ = true;
    Close();
    throw;
  }
}

TLumSocket::TWaitEnd TLumSocket::ReadReply(TReplyReader& Reader,
                                           std::chrono::steady_clock::time_point Deadline,
                                           const std::function<void()>& Pump) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kWaitStep = std::chrono::milliseconds(200);  // between two looks at events
  auto last_arrival = Clock::now();
  auto last_pump = last_arrival;
  const auto pump = [&] {
    if (Pump) {
      Pump();
    }
    last_pump = Clock::now();
  };
  for (TReplyReader::TState state = Reader.NextReply();;) {
    switch (state) {
      case TReplyReader::TState::Complete:
        return TWaitEnd::Complete;
      case TReplyReader::TState::TooManyLines:
        return TWaitEnd::TooManyLines;
      case TReplyReader::TState::LineTooLong:
        return TWaitEnd::LineTooLong;
      case TReplyReader::TState::Incomplete:
        break;
    }
    // Cancellation is checked on each turn before any wait, so a cancel takes effect within one
    // step.
    if (cancel_check_ && cancel_check_()) {
      cancelled_ = true;
      return TWaitEnd::Cancelled;
    }
    // Asked on every turn, not only after a quiet step: a server that keeps
    // sending lines that never make the reply must not hold us past the bound.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(Deadline - Clock::now());
    if (left.count() <= 0) {
      return TWaitEnd::TimedOut;
    }
    std::string bytes;
    // Each wait is the shorter of the time left and 200 ms: 350 ms left waits 200, 120 ms left
    // waits 120.
    if (ReadSome(bytes, static_cast<int>(std::min(left, kWaitStep).count()))) {
      state = Reader.Feed(bytes);
      last_arrival = Clock::now();
      // Nor may it keep the window from its events.
      if (last_arrival - last_pump >= kWaitStep) {
        pump();
      }
      continue;
    }
    // After a quiet step, a closed peer lets the reader decide whether what it already holds makes
    // a whole reply.
    if (PeerClosed()) {
      return Reader.EndOfInput() == TReplyReader::TState::Complete ? TWaitEnd::Complete
                                                                   : TWaitEnd::Closed;
    }
    if (Reader.CanEndUnterminated() && Clock::now() - last_arrival >= kUnterminatedLineGrace) {
      // The state from EndOfInput goes round the switch again, so it ends the wait there or
      // continues waiting.
      state = Reader.EndOfInput();
      continue;
    }
    pump();
  }
}

std::string LumWaitEndText(TLumSocket::TWaitEnd End, const std::string& Server, int TimeoutMs) {
  switch (End) {
    case TLumSocket::TWaitEnd::TimedOut:
      return Server + " did not answer within " + LumDurationText(TimeoutMs) + ".";
    case TLumSocket::TWaitEnd::Closed:
      return Server + " closed the connection.";
    case TLumSocket::TWaitEnd::TooManyLines:
      return Server + " sent a reply of more than " + std::to_string(TReplyReader::kMaxLines) +
             " lines.";
    case TLumSocket::TWaitEnd::LineTooLong:
      return Server + " sent a reply line that is too long.";
    case TLumSocket::TWaitEnd::Cancelled:
      return "Cancelled.";
    case TLumSocket::TWaitEnd::Complete:
      break;
  }
  // Complete, the only case without a message, gives an empty string.
  return {};
}
