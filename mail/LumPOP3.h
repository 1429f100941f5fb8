// The POP3 client used for POP-before-SMTP: connect, read the greeting, log in
// with USER and PASS, QUIT. It lists, retrieves and deletes no mail.
//
// It blocks on the GUI thread but waits for each reply in 200 ms steps with
// events pumped between them (platform/event_pump.h), and gives up after
// ReplyTimeoutMs. Server text is untrusted: it is only compared and shown.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "mail/LumMsg.h"
#include "platform/tcp_client.h"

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
  // is bounded by StreamTimeoutMs. False, with nothing fired, when it cannot be opened.
  bool Open(const std::string& Host, int Port, int OpenTimeoutMs, int StreamTimeoutMs);
  // Drops the stream and closes the connection: OnQuit when it was open.
  void Close();

  bool Connected() const { return connected_; }
  platform::TcpStream& Stream() { return *stream_; }  // after an Open that connected

  platform::TcpClient Socket;

 private:
  std::unique_ptr<platform::TcpStream> stream_;
  bool connected_ = false;
};

// The port number a text names, or `Default` when it is not a decimal integer.
int LumPortNumber(std::string_view Text, int Default);

// A bound for a message: "60 seconds", "1 second", "600 milliseconds".
std::string LumDurationText(int Milliseconds);

class TLumPOP : public TObject {
 public:
  // Error codes of OnError.
  static constexpr int kGreetingError = 2000;  // the greeting is an error reply
  static constexpr int kLoginError = 2001;     // USER or PASS answered with an error
  static constexpr int kQuitError = 2002;      // QUIT answered with an error

  TLumPOP();

  std::string Host;          // a host name, or a dotted IPv4 address
  std::string Port = "110";  // a text that is not a number means 110
  std::string UserId;        // sent with USER
  std::string Passwd;        // sent with PASS, as typed
  TNotifyEvent OnConnect;    // Sender: the connection
  TNotifyEvent OnQuit;       // Sender: the connection
  TOnError OnError;          // Sender: this component; Error: 2000-2002; Msg: ReplyText

  // Bounds of our own: opening the connection, and waiting for one reply. A reply
  // that does not come in time, or a server that closes the connection instead of
  // answering, fails the step like an error reply, with a message saying so.
  int ConnectTimeoutMs = platform::TcpClient::kDefaultOpenTimeoutMs;
  int ReplyTimeoutMs = 60000;

  // Opens the connection and reads the greeting. A connection that cannot be
  // opened only sets ErrorFlag; an error greeting ends the exchange with 2000.
  void Connect();
  // USER, then PASS; false (after OnError 2001) when either is refused. Throws
  // std::runtime_error("Invalid Op. Not connected.") when not connected.
  bool Login();
  // QUIT and close; an error reply ends the exchange with 2002. Nothing when not
  // connected.
  void Quit();

  // Ends the exchange: sets ErrorFlag, closes the connection, fires OnError.
  void HandleSocketError(TObject& Sender, int ErrorCode);

  bool Connected() const { return connection_.Connected(); }
  bool ErrorFlag() const { return error_flag_; }
  const std::string& ReplyStatus() const { return reply_status_; }
  const std::string& ReplyText() const { return reply_text_; }
  TLumSocket& Connection() { return connection_; }

  // A connection error (reset, broken pipe) is not a protocol step: it propagates
  // as platform::SocketError after the connection has been closed.

 private:
  void WriteText(const std::string& Text);
  std::string ReadReply();
  void RaiseError(int Code);
  void CloseConnection();

  TLumSocket connection_;
  bool error_flag_ = false;
  std::string reply_status_;
  std::string reply_text_;
};
