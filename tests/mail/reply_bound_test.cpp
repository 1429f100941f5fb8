// The reply bound holds against servers that never stop talking: lines before the
// SMTP greeting as fast as the network takes them, a multi-line reply that keeps
// growing, a POP3 line that trickles in a byte at a time. Each wait ends at the
// bound through the client's error path, and the window is served meanwhile.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "mail/LumPOP3.h"
#include "mail/LumSMTP.h"
#include "platform/event_pump.h"
#include "tests/mail/client_events.h"
#include "tests/support/full_listener.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A loopback server that never finishes a reply: it sends `opening`, waits for the
// client's first line when told to, then sends `chunk` again and again, one every
// `interval` (zero: as fast as the client takes them), until the client goes or
// the server's own limit passes. Its thread's every wait is bounded.
class FloodServer {
 public:
  struct Script {
    std::string opening;
    bool await_line = false;
    std::string chunk;
    milliseconds interval{0};
  };

  explicit FloodServer(Script script, milliseconds limit = milliseconds(8000))
      : script_(std::move(script)), deadline_(Clock::now() + limit) {
    listen_fd_ = testsupport::ListenOn("127.0.0.1", 0, 1, port_);
    if (listen_fd_ >= 0) {
      thread_ = std::thread([this] { Run(); });
    }
  }
  ~FloodServer() {
    stop_ = true;
    if (thread_.joinable()) {
      thread_.join();
    }
    if (listen_fd_ >= 0) {
      ::close(listen_fd_);
    }
  }
  FloodServer(const FloodServer&) = delete;
  FloodServer& operator=(const FloodServer&) = delete;

  int Port() const { return listen_fd_ >= 0 ? port_ : 0; }

  // How many chunks went out whole; waits for the server to finish first.
  int ChunksSent() {
    if (thread_.joinable()) {
      thread_.join();
    }
    return chunks_sent_;
  }

 private:
  int MsLeft() const {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline_ - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
  }

  // Waits, in steps that notice the end of the test, for `events` on `fd`.
  bool Wait(int fd, short events) const {
    while (!stop_ && MsLeft() > 0) {
      pollfd p{fd, events, 0};
      if (::poll(&p, 1, std::min(50, MsLeft())) > 0) {
        return true;
      }
    }
    return false;
  }

  // Sends every byte unless the client goes (or the limit passes) first.
  bool SendAll(int fd, const std::string& bytes) const {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
        continue;
      }
      const bool again = n < 0 && (errno == EINTR || errno == EAGAIN);
      if (!again || !Wait(fd, POLLOUT)) {
        return false;
      }
    }
    return true;
  }

  bool AwaitLine(int fd) const {
    std::string got;
    char buffer[256];
    while (got.find('\n') == std::string::npos) {
      if (!Wait(fd, POLLIN)) {
        return false;
      }
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) {
        return false;
      }
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }

  bool ClientGone(int fd) const {
    char byte = 0;
    return ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
  }

  void Run() {
    if (!Wait(listen_fd_, POLLIN)) {
      return;
    }
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      return;
    }
    if (SendAll(fd, script_.opening) && (!script_.await_line || AwaitLine(fd))) {
      while (!stop_ && MsLeft() > 0 && !ClientGone(fd) && SendAll(fd, script_.chunk)) {
        ++chunks_sent_;
        if (script_.interval.count() > 0) {
          std::this_thread::sleep_for(std::min(script_.interval, milliseconds(MsLeft())));
        }
      }
    }
    ::close(fd);
  }

  Script script_;
  Clock::time_point deadline_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  int chunks_sent_ = 0;
  std::thread thread_;
};

enum class Client { Smtp, Pop };

// Connects the client with a one-second reply bound; the events it fired.
std::vector<std::string> ConnectWithOneSecondBound(Client kind, int port) {
  std::vector<std::string> log;
  if (kind == Client::Smtp) {
    TLumSMTP smtp;
    smtp.Host = "127.0.0.1";
    smtp.Port = std::to_string(port);
    smtp.ReplyTimeoutMs = 1000;
    LogConnectionEvents(smtp, log);
    smtp.Connect();
    EXPECT_TRUE(smtp.ErrorFlag());
    EXPECT_FALSE(smtp.Connected());
    EXPECT_EQ(smtp.ReplyCode(), "");
  } else {
    TLumPOP pop;
    pop.Host = "127.0.0.1";
    pop.Port = std::to_string(port);
    pop.ReplyTimeoutMs = 1000;
    LogConnectionEvents(pop, log);
    pop.Connect();
    EXPECT_TRUE(pop.ErrorFlag());
    EXPECT_FALSE(pop.Connected());
  }
  return log;
}

TEST(ReplyBoundTest, EndlessRepliesEndAtTheBound) {
  struct Row {
    const char* name;
    Client client;
    FloodServer::Script script;
    std::string error;
  };
  const std::string smtp_timeout = "error 0 The server did not answer within 1 second.";
  const Row rows[] = {
      // Each "120" line is a whole reply; together they must still come within one.
      {"LinesBeforeTheGreetingAsFastAsTheyGo",
       Client::Smtp,
       {"", false, "120 wait\r\n", milliseconds(0)},
       smtp_timeout},
      // Slow enough that the 512-line cap is far off: only the bound can end it.
      {"MultiLineReplyThatNeverEnds",
       Client::Smtp,
       {"220 hi\r\n", true, "250-x\r\n", milliseconds(20)},
       smtp_timeout},
      // Far below the 4096-byte line cap at this pace.
      {"PopGreetingLineTrickling",
       Client::Pop,
       {"+OK", false, "x", milliseconds(20)},
       "error 2000 The POP server did not answer within 1 second."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FloodServer server(row.script);
    ASSERT_NE(server.Port(), 0);
    std::vector<Clock::time_point> pumped;
    platform::ScopedEventHooks hooks([&] { pumped.push_back(Clock::now()); });
    const auto start = Clock::now();
    const std::vector<std::string> log = ConnectWithOneSecondBound(row.client, server.Port());
    const auto took = Clock::now() - start;
    std::printf("[ figures  ] %s: ended in %lld ms\n", row.name,
                static_cast<long long>(std::chrono::duration_cast<milliseconds>(took).count()));
    EXPECT_GE(took, milliseconds(900));
    EXPECT_LT(took, milliseconds(3000));
    EXPECT_EQ(log, (std::vector<std::string>{"connect", "quit", row.error}));
    // The window was served all along, not only once the wait was over.
    auto previous = start;
    milliseconds longest_gap{0};
    for (const auto& at : pumped) {
      longest_gap = std::max(longest_gap, std::chrono::duration_cast<milliseconds>(at - previous));
      previous = at;
    }
    EXPECT_LT(longest_gap, milliseconds(600)) << "events went unserved while the bytes kept coming";
    const int chunks = server.ChunksSent();
    EXPECT_GE(chunks, 20) << "the server hardly sent anything: not a flood";
    if (row.script.interval.count() > 0) {
      EXPECT_LT(chunks, 512);
    }
  }
}

}  // namespace
