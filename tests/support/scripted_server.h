// A scripted server on 127.0.0.1 for protocol tests: it listens on an ephemeral
// port, accepts one client on its own thread and plays a dialogue, row by row,
// recording every byte the client writes. Every wait in it is bounded.
//
//   ScriptedServer server({"S: 220 ready", "C: HELO me", "S: 250 hi", "X:"});
//   ... point the client at 127.0.0.1:server.Port() and run it ...
//   EXPECT_TRUE(server.WaitDone()) << server.Failure();
//   EXPECT_EQ(server.Transcript(), "HELO me\r\n");
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// One row of a dialogue, written as text:
//   "S: text"  send text and CR LF         "R: text"  send text exactly (no CR LF)
//   "C: text"  expect one line from the client, text without its CR LF
//   "D:"       expect message lines up to and including a line "."
//   "P: 150"   pause 150 ms (to split a reply across reads)
//   "X:"       close the connection        "E:"       expect the client to close
//   "K:"       reset the connection (a close that discards, RST)
struct ScriptRow {
  enum class Kind { Send, Expect, ExpectData, Pause, Close, Reset, ExpectClose };
  ScriptRow(const char* row);         // NOLINT(google-explicit-constructor): rows read as text
  ScriptRow(const std::string& row);  // NOLINT(google-explicit-constructor)
  static ScriptRow Raw(std::string bytes);  // sends bytes that the text form cannot hold

  Kind kind = Kind::Send;
  std::string text;
  int pause_ms = 0;
};

class ScriptedServer {
 public:
  static constexpr int kStepTimeoutMs = 5000;  // bound on each expected line, accept, close

  // A receive buffer of `receive_buffer_bytes` (0: the system's, which grows as the
  // client writes) makes a client that writes while the script pauses stall soon.
  explicit ScriptedServer(std::vector<ScriptRow> script, int receive_buffer_bytes = 0);
  ~ScriptedServer();  // stops the thread and closes everything
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  int Port() const { return port_; }

  // Waits until the script has been played to its end or has failed; true when
  // every row was consumed as written.
  bool WaitDone(int timeout_ms = kStepTimeoutMs);
  // The first mismatch or time-out, naming the row; empty while all is well.
  std::string Failure() const;
  // Waits until the client has closed its side; true when it has.
  bool WaitClientClosed(int timeout_ms = kStepTimeoutMs);
  // Every byte the client has written so far.
  std::string Transcript() const;

 private:
  void Run();
  bool Play(std::size_t index, const ScriptRow& row);
  bool ReadLine(std::string& line);
  bool ReadMore(int timeout_ms);  // false on time-out, end of stream or stop
  void Fail(std::string message);
  void Drain();

  std::vector<ScriptRow> script_;
  int listen_fd_ = -1;
  int client_fd_ = -1;
  int port_ = 0;
  std::string pending_;  // received but not yet matched; server thread only

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string transcript_;
  std::string failure_;
  bool done_ = false;
  bool client_closed_ = false;
  bool stop_ = false;
  std::thread thread_;
};

// Shows control bytes as \r, \n, \xNN, so failure messages stay readable.
std::string Escape(const std::string& bytes);

// Places where no server can be reached, for tests of a client that cannot open its
// connection: a loopback port that nobody listens on (any more), no host at all, and a
// name that does not resolve. The last two use `port`, the client's usual port.
struct UnreachableServer {
  const char* name;
  std::string host;
  std::string port;
};
std::vector<UnreachableServer> UnreachableServers(const std::string& port);

}  // namespace testsupport
