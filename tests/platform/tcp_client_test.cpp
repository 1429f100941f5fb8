/*
 * Tests platform::TcpClient against loopback sockets: the connect and disconnect notifications,
 * Open's failures and their error codes, time bounds on connecting, reading and writing,
 * cancelling through the cancel check, dotted-quad parsing, and connecting to a name that has
 * several addresses. Listener and Pair give each case a server end that it drives directly with
 * system calls. Places puts several loopback addresses on one shared port, each listening, silent
 * or refusing, and ResolveTo makes the client's resolver answer with them. Many cases install
 * ScopedEventHooks to count event pumps, which shows whether the client keeps the window alive
 * while it waits. Durations are measured on a steady clock and checked against lower and upper
 * bounds.
 */
#include "platform/tcp_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/event_pump.h"
#include "tests/support/full_listener.h"
#include "tests/support/silent_resolver.h"

namespace {

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start) {
  // Whole milliseconds on the steady clock, so changes to the wall clock cannot move the bounds.
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A listening socket on 127.0.0.1 with an ephemeral port; the test side of each case.
class Listener {
 public:
  // Binding to port 0 lets the kernel pick a free port, and getsockname then reads that port back
  // into a.
  explicit Listener(int backlog = 4) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(fd_, backlog) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      // ADD_FAILURE records the failure but lets the constructor finish, so the port may stay 0.
      ADD_FAILURE() << "cannot listen on 127.0.0.1";
    }
    port_ = ntohs(a.sin_port);
  }
  // Closes every accepted server end as well as the listening socket, so each case releases what
  // it accepted.
  ~Listener() {
    for (int fd : accepted_) {
      ::close(fd);
    }
    ::close(fd_);
  }
  int Port() const { return port_; }
  int fd() const { return fd_; }

  // The next client, waiting at most two seconds; -1 when none came.
  int Accept() {
    pollfd p{fd_, POLLIN, 0};
    // A timeout (0) or an error (negative) returns -1 without calling accept4.
    if (::poll(&p, 1, 2000) <= 0) {
      return -1;
    }
    int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    accepted_.push_back(fd);
    return fd;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::vector<int> accepted_;
};

// A client that is connected to the listener, with the server's end of it.
struct Pair {
  platform::TcpClient client;
  int server_fd = -1;
};

// ASSERT inside a void helper returns only from the helper; the caller goes on after it.
void ConnectPair(Listener& listener, Pair& pair) {
  pair.client.SetAddress("127.0.0.1");
  pair.client.SetPort(listener.Port());
  pair.client.Open();
  pair.server_fd = listener.Accept();
  ASSERT_GE(pair.server_fd, 0);
}

TEST(TcpClientTest, OpenFiresConnectAndCloseFiresDisconnectOnce) {
  Listener listener;
  platform::TcpClient client;
  std::vector<std::string> events;
  client.OnConnect = [&](platform::TcpClient& sender) {
    EXPECT_EQ(&sender, &client);
    events.push_back("connect");
  };
  client.OnDisconnect = [&](platform::TcpClient& sender) {
    EXPECT_EQ(&sender, &client);
    events.push_back("disconnect");
  };
  // The local host name is empty before Open and after Close, and equals gethostname while
  // connected.
  EXPECT_EQ(client.LocalHostName(), "");
  client.SetAddress("127.0.0.1");
  client.SetPort(listener.Port());
  client.Open();
  EXPECT_TRUE(client.Active());
  // Zeroing 257 bytes and passing 256 to gethostname keeps a terminating NUL even when the name
  // fills the buffer.
  char expected[257] = {};
  ASSERT_EQ(::gethostname(expected, 256), 0);
  EXPECT_EQ(client.LocalHostName(), expected);
  client.Close();
  // The second Close must do nothing: the event list must hold exactly one disconnect.
  client.Close();
  EXPECT_FALSE(client.Active());
  EXPECT_EQ(client.LocalHostName(), "");
  EXPECT_EQ(events, (std::vector<std::string>{"connect", "disconnect"}));
}

TEST(TcpClientTest, HostNameIsResolved) {
  Listener listener;
  platform::TcpClient client;
  client.SetHost("localhost");
  client.SetPort(listener.Port());
  // localhost may resolve to ::1 first, where nothing listens; the client must go
  // on to 127.0.0.1.
  client.Open();
  EXPECT_TRUE(client.Active());
  EXPECT_GE(listener.Accept(), 0);
}

TEST(TcpClientTest, OpenFailuresThrowWithoutNotifying) {
  // A port that was just free: nothing listens there.
  int closed_port = 0;
  {
    // The Listener is destroyed at the closing brace, leaving a port that was just free, where
    // connecting is refused.
    Listener gone;
    closed_port = gone.Port();
  }
  struct Row {
    const char* name;
    std::string host;
    std::string address;
    int port;
    int code;
  };
  // Each row pairs one bad setting with the errno carried by SocketError; in no row may either
  // notification fire.
  const Row rows[] = {
      {"Refused", "", "127.0.0.1", closed_port, ECONNREFUSED},
      {"NoHostGiven", "", "", 25, EDESTADDRREQ},
      {"BadNumericAddress", "", "127.0.0.256", 25, EINVAL},
      {"PortOutOfRange", "", "127.0.0.1", 70000, EINVAL},
      {"UnresolvableName", "no-such-host.invalid", "", 25, EHOSTUNREACH},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    platform::TcpClient client;
    int notifications = 0;
    client.OnConnect = [&](platform::TcpClient&) { ++notifications; };
    client.OnDisconnect = [&](platform::TcpClient&) { ++notifications; };
    client.SetHost(row.host);
    client.SetAddress(row.address);
    client.SetPort(row.port);
    try {
      client.Open();
      ADD_FAILURE() << "Open did not fail";
    } catch (const platform::SocketError& e) {
      EXPECT_EQ(e.Code(), row.code) << e.what();
      EXPECT_NE(std::string(e.what()), "");
    }
    EXPECT_FALSE(client.Active());
    EXPECT_EQ(notifications, 0);
  }
}

TEST(TcpClientTest, ConnectToAServerThatNeverAnswersEndsWithinTheBound) {
  // With a backlog of 0 the kernel completes one connection and then drops the
  // handshakes of the next ones: a peer that never answers, on loopback.
  Listener listener(0);
  // Fillers with a 200 ms open time-out connect one by one until one times out, which shows the
  // queue is full; the loop stops at that first ETIMEDOUT.
  std::vector<platform::TcpClient> fillers(8);
  bool full = false;
  for (auto& filler : fillers) {
    filler.SetAddress("127.0.0.1");
    filler.SetPort(listener.Port());
    filler.SetOpenTimeoutMs(200);
    try {
      filler.Open();
    } catch (const platform::SocketError& e) {
      ASSERT_EQ(e.Code(), ETIMEDOUT) << e.what();
      full = true;
      break;
    }
  }
  ASSERT_TRUE(full) << "the listener's queue never filled";

  int pumps = 0;
  platform::ScopedEventHooks hooks([&] { ++pumps; });
  platform::TcpClient client;
  client.SetAddress("127.0.0.1");
  client.SetPort(listener.Port());
  client.SetOpenTimeoutMs(400);
  auto start = Clock::now();
  try {
    client.Open();
    ADD_FAILURE() << "Open did not fail";
  } catch (const platform::SocketError& e) {
    EXPECT_EQ(e.Code(), ETIMEDOUT) << e.what();
  }
  // With a 400 ms time-out, Open must end no earlier than 350 ms, which allows for clock
  // granularity, and well within 3000 ms.
  EXPECT_GE(MsSince(start), 350);
  EXPECT_LT(MsSince(start), 3000);
  // More than two pumps during the wait show that Open keeps pumping events instead of blocking.
  EXPECT_GT(pumps, 2) << "the window was not kept alive while connecting";
  EXPECT_FALSE(client.Active());
}

TEST(TcpClientTest, ReadWaitsNoLongerThanItsTimeOut) {
  Listener listener;
  Pair pair;
  ConnectPair(listener, pair);
  char buffer[16];
  auto start = Clock::now();
  // Nothing was sent, so WaitForData and Read each wait out 100 ms, at least 180 ms together, and
  // Read returns 0 without marking the peer closed.
  EXPECT_FALSE(pair.client.WaitForData(100));
  EXPECT_EQ(pair.client.Read(buffer, sizeof buffer, 100), 0u);
  EXPECT_GE(MsSince(start), 180);
  EXPECT_LT(MsSince(start), 2000);
  EXPECT_FALSE(pair.client.PeerClosed());
}

TEST(TcpClientTest, ReadsWhatArrivedUpToTheBufferSize) {
  Listener listener;
  Pair pair;
  ConnectPair(listener, pair);
  ASSERT_EQ(::send(pair.server_fd, "220 hello\r\n", 11, 0), 11);
  ASSERT_TRUE(pair.client.WaitForData(2000));
  char buffer[4];
  // Read returns what has arrived, up to the buffer size: 4 of the 11 bytes, then the remaining 7.
  ASSERT_EQ(pair.client.Read(buffer, sizeof buffer, 100), 4u);
  EXPECT_EQ(std::string(buffer, 4), "220 ");
  char rest[64];
  ASSERT_EQ(pair.client.Read(rest, sizeof rest, 100), 7u);
  EXPECT_EQ(std::string(rest, 7), "hello\r\n");
}

TEST(TcpClientTest, PeerCloseIsSeenAsTheEndOfTheStream) {
  Listener listener;
  Pair pair;
  ConnectPair(listener, pair);
  ::shutdown(pair.server_fd, SHUT_RDWR);
  // After the shutdown, WaitForData reports readiness and Read returns 0, and PeerClosed tells
  // this end of stream apart from the plain timeout above.
  EXPECT_TRUE(pair.client.WaitForData(2000));
  char buffer[16];
  EXPECT_EQ(pair.client.Read(buffer, sizeof buffer, 100), 0u);
  EXPECT_TRUE(pair.client.PeerClosed());
}

TEST(TcpClientTest, WritingToAClosedPeerThrowsAndDoesNotKillTheProcess) {
  Listener listener;
  Pair pair;
  ConnectPair(listener, pair);
  // Close with a reset, so the next writes fail at once (EPIPE or ECONNRESET).
  linger reset{1, 0};
  ::setsockopt(pair.server_fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  ::close(pair.server_fd);
  bool failed = false;
  // Up to 50 rounds of a 20 ms write and wait: the first write after the reset may still succeed,
  // and the failure comes on a later one.
  for (int attempt = 0; attempt < 50 && !failed; ++attempt) {
    try {
      pair.client.Write("DATA\r\n", 20);
      pair.client.WaitForData(20);  // lets the reset arrive
    } catch (const platform::SocketError& e) {
      EXPECT_TRUE(e.Code() == EPIPE || e.Code() == ECONNRESET) << e.what();
      failed = true;
    }
  }
  EXPECT_TRUE(failed) << "writing to a reset connection never failed";
}

TEST(TcpClientTest, WriteToAPeerThatReadsNothingFailsAfterTheStallLimit) {
  Listener listener;
  Pair pair;
  ConnectPair(listener, pair);
  // A 4096-byte receive buffer on the server end fills quickly, so the client's writes stall once
  // the buffers are full.
  int small = 4096;
  ::setsockopt(pair.server_fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  // Write must give up with ETIMEDOUT well within 5000 ms, long before all 64 MB have gone out.
  pair.client.SetWriteStallLimitMs(300);
  int pumps = 0;
  platform::ScopedEventHooks hooks([&] { ++pumps; });
  std::string block(1 << 20, 'x');
  auto start = Clock::now();
  try {
    for (int i = 0; i < 64; ++i) {
      pair.client.Write(block, 20);
    }
    ADD_FAILURE() << "64 MB went into a peer that reads nothing";
  } catch (const platform::SocketError& e) {
    EXPECT_EQ(e.Code(), ETIMEDOUT) << e.what();
  }
  EXPECT_LT(MsSince(start), 5000);
  EXPECT_GT(pumps, 0);
}

TEST(TcpClientTest, StreamOperationsOnAClosedConnectionThrow) {
  platform::TcpClient client;
  // A stream over a client that was never opened: each operation must throw SocketError instead of
  // waiting.
  platform::TcpStream stream(client, 20);
  char buffer[4];
  EXPECT_THROW(stream.WaitForData(10), platform::SocketError);
  EXPECT_THROW(stream.Read(buffer, sizeof buffer), platform::SocketError);
  EXPECT_THROW(stream.Write("x"), platform::SocketError);
}

TEST(TcpClientTest, DottedQuads) {
  struct Row {
    const char* name;
    const char* text;
    bool valid;
    std::array<int, 4> parts;  // when valid
  };
  // Each part is decimal with any number of leading zeros and must be 0 to 255; signs, hex
  // prefixes, blanks and empty parts are rejected. For example "010" is 10, not octal 8.
  const Row rows[] = {
      {"Plain", "192.168.0.1", true, {192, 168, 0, 1}},
      {"AllZero", "0.0.0.0", true, {0, 0, 0, 0}},
      {"AllMax", "255.255.255.255", true, {255, 255, 255, 255}},
      {"LeadingZerosAnyCount", "0001.2.3.4", true, {1, 2, 3, 4}},
      {"LeadingZeroIsDecimalNotOctal", "010.0.0.011", true, {10, 0, 0, 11}},
      {"LongRunOfZeros", "000000000000000000000255.0.0.1", true, {255, 0, 0, 1}},
      {"PartAbove255", "192.168.0.256", false, {}},
      {"LongPartAbove255", "0000256.1.1.1", false, {}},
      {"HugePartDoesNotOverflow", "99999999999999999999.1.1.1", false, {}},
      {"ThreeParts", "1.2.3", false, {}},
      {"FiveParts", "1.2.3.4.5", false, {}},
      {"TrailingDot", "1.2.3.4.", false, {}},
      {"LeadingDot", ".1.2.3.4", false, {}},
      {"EmptyPart", "1..3.4", false, {}},
      {"Letters", "a.b.c.d", false, {}},
      {"HexPrefix", "0x1.2.3.4", false, {}},
      {"PlusSign", "+1.2.3.4", false, {}},
      {"MinusSign", "1.2.3.-4", false, {}},
      {"LeadingBlank", " 1.2.3.4", false, {}},
      {"TrailingBlank", "1.2.3.4 ", false, {}},
      {"BlankInsidePart", "1 .2.3.4", false, {}},
      {"TrailingNewline", "1.2.3.4\n", false, {}},
      {"Empty", "", false, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    unsigned char quad[4] = {};
    ASSERT_EQ(platform::ParseDottedQuad(row.text, quad), row.valid) << row.text;
    // quad is compared only for valid rows; after a rejection its contents are not checked.
    if (row.valid) {
      EXPECT_EQ((std::array<int, 4>{quad[0], quad[1], quad[2], quad[3]}), row.parts);
    }
  }
}

TEST(TcpClientTest, AnAddressWithLeadingZerosConnectsAsThatAddress) {
  Listener listener;
  platform::TcpClient client;
  client.SetAddress("0127.000.0.01");
  client.SetPort(listener.Port());
  client.Open();
  EXPECT_TRUE(client.Active());
  EXPECT_GE(listener.Accept(), 0);
}

// Expects SocketError with ECANCELED and the text "Cancelled."; an operation that returns normally
// is recorded as a failure.
void ExpectCancelled(const std::function<void()>& operation) {
  try {
    operation();
    ADD_FAILURE() << "the operation was not cancelled";
  } catch (const platform::SocketError& e) {
    EXPECT_EQ(e.Code(), ECANCELED) << e.what();
    EXPECT_STREQ(e.what(), "Cancelled.");
  }
}

TEST(TcpClientTest, OpenWithTheCancelFlagAlreadySetNeitherLooksUpNorConnects) {
  Listener listener;
  struct Row {
    const char* name;
    std::string host;
    std::string address;
  };
  const Row rows[] = {{"Name", "localhost", ""}, {"Address", "", "127.0.0.1"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    platform::TcpClient client;
    int connects = 0;
    client.OnConnect = [&](platform::TcpClient&) { ++connects; };
    client.SetHost(row.host);
    client.SetAddress(row.address);
    client.SetPort(listener.Port());
    // The check answers true from the start, so Open must stop before it looks up the name or
    // connects to the address.
    client.SetCancelCheck([] { return true; });
    ExpectCancelled([&] { client.Open(); });
    EXPECT_FALSE(client.Active());
    EXPECT_EQ(connects, 0);
  }
  // No pending connection on the listener within 100 ms confirms that no connect reached it.
  pollfd p{listener.fd(), POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 100), 0) << "a cancelled Open still connected";
}

TEST(TcpClientTest, CancelEndsAHangingConnectWithin100Ms) {
  testsupport::FullListener full;
  ASSERT_NE(full.Port(), 0);
  platform::TcpClient client;
  client.SetAddress("127.0.0.1");
  client.SetPort(full.Port());
  // With a 10000 ms time-out, only the cancel can end the wait within the test's bounds.
  client.SetOpenTimeoutMs(10000);
  // The flag is set from the event pump, as the window's cancel button would.
  auto start = Clock::now();
  bool cancelled = false;
  Clock::time_point cancelled_at;
  platform::ScopedEventHooks hooks([&] {
    // The hook sets the flag on the first pump at or after 150 ms and records the moment; Open
    // must notice it within 100 ms of that.
    if (!cancelled && MsSince(start) >= 150) {
      cancelled = true;
      cancelled_at = Clock::now();
    }
  });
  client.SetCancelCheck([&] { return cancelled; });
  ExpectCancelled([&] { client.Open(); });
  ASSERT_TRUE(cancelled);
  EXPECT_LT(MsSince(cancelled_at), 100);
  EXPECT_FALSE(client.Active());
}

TEST(TcpClientTest, CancelEndsLongStreamWaitsWithin100Ms) {
  struct Row {
    const char* name;
    std::function<void(platform::TcpClient&)> operation;
  };
  // Three waits that could each last 10 seconds: waiting for data that never comes, a read, and
  // writes into a peer with a small receive buffer.
  const Row rows[] = {
      {"WaitForData", [](platform::TcpClient& c) { c.WaitForData(10000); }},
      {"Read",
       [](platform::TcpClient& c) {
         char buffer[16];
         c.Read(buffer, sizeof buffer, 10000);
       }},
      {"WriteToAPeerThatReadsNothing",
       [](platform::TcpClient& c) {
         std::string block(1 << 20, 'x');
         for (int i = 0; i < 64; ++i) {
           c.Write(block, 10000);
         }
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Listener listener;
    Pair pair;
    ConnectPair(listener, pair);
    int small = 4096;
    ::setsockopt(pair.server_fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    // Time-based: reads do not pump events, yet a flag set meanwhile must be seen.
    auto start = Clock::now();
    // The check turns true at 200 ms on time alone, so the client must keep asking it during the
    // wait, without the help of pumping.
    pair.client.SetCancelCheck([&] { return MsSince(start) >= 200; });
    ExpectCancelled([&] { row.operation(pair.client); });
    EXPECT_GE(MsSince(start), 200);
    // Ending between 200 and 300 ms after the start shows the flag was seen within 100 ms.
    EXPECT_LT(MsSince(start), 300);
    EXPECT_TRUE(pair.client.Active()) << "the caller decides whether to close";
  }
}

// The servers behind one name: loopback addresses that share one port, each
// listening, silent (its queue full: a route that swallows the handshake) or
// refusing (nothing listens there).
enum class Behaviour { Listening, Silent, Refusing };

struct Place {
  std::string address;
  Behaviour behaviour;
};

class Places {
 public:
  // Make leaves port_ at 0 when any place cannot be bound, and the next of up to 20 attempts
  // starts over.
  explicit Places(std::vector<Place> places) : places_(std::move(places)) {
    // Another program may hold the port at one of the addresses: take another.
    for (int attempt = 0; attempt < 20 && port_ == 0; ++attempt) {
      Make();
    }
  }
  ~Places() { Clear(); }
  Places(const Places&) = delete;
  Places& operator=(const Places&) = delete;

  int Port() const { return port_; }

  // The addresses in their given order, as the resolver's answer.
  std::vector<std::string> Addresses() const {
    std::vector<std::string> addresses;
    for (const Place& place : places_) {
      addresses.push_back(place.address);
    }
    return addresses;
  }

  // The listening addresses a connection has reached.
  std::vector<std::string> Reached() const {
    std::vector<std::string> reached;
    for (const auto& [address, fd] : listening_) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 50) > 0) {
        reached.push_back(address);
      }
    }
    return reached;
  }

 private:
  // The first place to bind picks the port (0 lets the system choose), and every later place binds
  // that same port, so all addresses share it.
  void Make() {
    Clear();
    int port = 0;
    for (const Place& place : places_) {
      if (place.behaviour == Behaviour::Listening) {
        int bound = 0;
        const int fd = testsupport::ListenOn(place.address, port, 4, bound);
        if (fd < 0) {
          return;
        }
        listening_.emplace_back(place.address, fd);
        port = bound;
      } else if (place.behaviour == Behaviour::Silent) {
        // A FullListener on the current port; a Port() of 0 means it could not bind, and the
        // attempt ends with port_ still 0.
        silent_.push_back(std::make_unique<testsupport::FullListener>(place.address, port));
        if (silent_.back()->Port() == 0) {
          return;
        }
        port = silent_.back()->Port();
      }
    }
    // With only refusing places nothing bound a port, so a port that was briefly bound and then
    // released gives them one where nothing listens.
    if (port == 0) {
      // Nothing listens at any of them: a port that was just free will do.
      const int fd = testsupport::ListenOn("127.0.0.1", 0, 1, port);
      ::close(fd);
    }
    port_ = port;
  }

  // Closes the listening sockets, drops the full listeners and resets port_, so Make can start
  // over and the destructor releases everything.
  void Clear() {
    for (const auto& entry : listening_) {
      ::close(entry.second);
    }
    listening_.clear();
    silent_.clear();
    port_ = 0;
  }

  std::vector<Place> places_;
  std::vector<std::pair<std::string, int>> listening_;
  std::vector<std::unique_ptr<testsupport::FullListener>> silent_;
  int port_ = 0;
};

// The descriptors this process holds: what a test leaves open beyond its start.
int OpenDescriptors() {
  // Counts the entries of /proc/self/fd; an error stops the count where it has got to.
  int count = 0;
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    ++count;
  }
  return count;
}

constexpr const char* kName = "mail.example.test";

// Answers kName with the places' addresses, any other name with nothing.
platform::ScopedResolverForTests ResolveTo(const Places& places) {
  // The lambda keeps its own copy of the address list, and any name other than kName gets an empty
  // list.
  return platform::ScopedResolverForTests(
      [addresses = places.Addresses()](const std::string& host) {
        return host == kName ? addresses : std::vector<std::string>{};
      });
}

// Each address of a name gets its chance, in the order of RFC 8305 (families
// alternating from the resolver's first), without waiting out one that is silent.
TEST(TcpClientTest, EveryAddressOfANameGetsItsTurn) {
  using B = Behaviour;
  struct Row {
    const char* name;
    std::vector<Place> places;
    std::string reached;
    int min_ms;
    int max_ms;
  };
  const Row rows[] = {
      // A silent first address holds the next back only one attempt delay.
      {"SilentFirstThenListening",
       {{"127.0.0.2", B::Silent}, {"127.0.0.1", B::Listening}},
       "127.0.0.1",
       200,
       1500},
      // A refusal starts the next attempt at once, not one delay later.
      {"RefusedFirstThenListening",
       {{"127.0.0.5", B::Refusing}, {"127.0.0.6", B::Refusing}, {"127.0.0.1", B::Listening}},
       "127.0.0.1",
       0,
       200},
      // ... also while an earlier attempt still waits.
      {"RefusalsWhileAnotherWaits",
       {{"127.0.0.2", B::Silent},
        {"127.0.0.5", B::Refusing},
        {"127.0.0.6", B::Refusing},
        {"127.0.0.7", B::Refusing},
        {"127.0.0.1", B::Listening}},
       "127.0.0.1",
       200,
       700},
      // The other family comes second, ahead of the leading family's second address.
      {"FamiliesAlternate",
       {{"127.0.0.2", B::Silent}, {"127.0.0.3", B::Listening}, {"::1", B::Listening}},
       "::1",
       200,
       1500},
      {"ResolverOrderKeptWithinAFamily",
       {{"127.0.0.2", B::Silent}, {"127.0.0.4", B::Listening}, {"127.0.0.3", B::Listening}},
       "127.0.0.4",
       200,
       1500},
      // The resolver ranks the families; IPv6 is not put first by us.
      {"LeadingFamilyIsTheResolvers",
       {{"127.0.0.3", B::Listening}, {"::1", B::Listening}},
       "127.0.0.3",
       0,
       1000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Places places(row.places);
    ASSERT_NE(places.Port(), 0) << "no port free at every address";
    auto resolver = ResolveTo(places);
    // Counted after the places and the resolver are set up, so only descriptors left by the
    // client's attempts can change the count after Close.
    const int descriptors = OpenDescriptors();
    int pumps = 0;
    platform::ScopedEventHooks hooks([&] { ++pumps; });
    platform::TcpClient client;
    client.SetHost(kName);
    client.SetPort(places.Port());
    client.SetOpenTimeoutMs(4000);
    const auto start = Clock::now();
    try {
      client.Open();
    } catch (const platform::SocketError& e) {
      ADD_FAILURE() << e.what();
      continue;
    }
    const long long took = MsSince(start);
    // The timings are printed for reading in the log; only the bounds below are checked.
    std::printf("[ figures  ] %s: connected in %lld ms\n", row.name, took);
    EXPECT_GE(took, row.min_ms);
    EXPECT_LT(took, row.max_ms);
    EXPECT_TRUE(client.Active());
    // Exactly one listening place may hold a pending connection, the one that won; a losing
    // attempt must not have connected to another listening place.
    EXPECT_EQ(places.Reached(), std::vector<std::string>{row.reached});
    // Only rows that wait at least one attempt delay must show pumps between the attempts.
    if (row.min_ms > 0) {
      EXPECT_GT(pumps, 2) << "the window was not kept alive between the attempts";
    }
    client.Close();
    EXPECT_EQ(OpenDescriptors(), descriptors) << "an attempt that lost was left open";
  }
}

// When no address connects, Open ends as it always did: at the open time-out, on a
// cancel, or with the reason of the refusal; no attempt is left open.
TEST(TcpClientTest, ANameWhoseAddressesAllFailEndsAtTheBound) {
  using B = Behaviour;
  struct Row {
    const char* name;
    std::vector<Place> places;
    bool cancel;  // pressed at 400 ms, when both attempts are under way
    int code;
    std::string message;  // "P" stands for the port
    int min_ms;
    int max_ms;
  };
  // The 700 ms open time-out appears in the message as 1 seconds; "P" is replaced by the real port
  // before comparing.
  const Row rows[] = {
      {"AllSilent",
       {{"127.0.0.2", B::Silent}, {"127.0.0.3", B::Silent}},
       false,
       ETIMEDOUT,
       "The server mail.example.test:P did not answer within 1 seconds.",
       650,
       3000},
      {"SilentAndRefusing",
       {{"127.0.0.5", B::Refusing}, {"127.0.0.2", B::Silent}},
       false,
       ETIMEDOUT,
       "The server mail.example.test:P did not answer within 1 seconds.",
       650,
       3000},
      {"AllRefusing",
       {{"127.0.0.5", B::Refusing}, {"127.0.0.6", B::Refusing}},
       false,
       ECONNREFUSED,
       "Could not connect to mail.example.test:P: Connection refused.",
       0,
       200},
      {"AllSilentCancelled",
       {{"127.0.0.2", B::Silent}, {"127.0.0.3", B::Silent}},
       true,
       ECANCELED,
       "Cancelled.",
       400,
       500},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Places places(row.places);
    ASSERT_NE(places.Port(), 0) << "no port free at every address";
    auto resolver = ResolveTo(places);
    const int descriptors = OpenDescriptors();
    platform::TcpClient client;
    client.SetHost(kName);
    client.SetPort(places.Port());
    // Cancel rows raise the bound to 10000 ms, so only the press at 400 ms can end them, between
    // 400 and 500 ms.
    client.SetOpenTimeoutMs(row.cancel ? 10000 : 700);
    const auto start = Clock::now();
    bool cancelled = false;
    // The flag turns on at or after 400 ms, and only in cancel rows.
    platform::ScopedEventHooks hooks([&] { cancelled = row.cancel && MsSince(start) >= 400; });
    client.SetCancelCheck([&] { return cancelled; });
    try {
      client.Open();
      ADD_FAILURE() << "Open did not fail";
    } catch (const platform::SocketError& e) {
      EXPECT_EQ(e.Code(), row.code) << e.what();
      std::string message = row.message;
      // Puts the port in place of the P after the colon, so ":P did" becomes for example ":40123
      // did".
      if (const std::size_t p = message.find(":P"); p != std::string::npos) {
        message.replace(p + 1, 1, std::to_string(places.Port()));
      }
      EXPECT_EQ(e.what(), message);
    }
    const long long took = MsSince(start);
    std::printf("[ figures  ] %s: ended in %lld ms\n", row.name, took);
    EXPECT_GE(took, row.min_ms);
    EXPECT_LT(took, row.max_ms);
    EXPECT_FALSE(client.Active());
    EXPECT_EQ(OpenDescriptors(), descriptors) << "an attempt was left open";
  }
}

// A name server that never answers holds the lookup, never the user: a cancel from
// another thread (the window's, while the send runs on a worker) ends the wait
// within one step, and without a cancel the open bound ends it.
TEST(TcpClientTest, ALookupThatNeverAnswersEndsAtCancelOrAtTheBound) {
  constexpr const char* kSilentName = "silent.example.test";
  struct Row {
    const char* name;
    bool cancel;  // pressed at 150 ms
    int open_timeout_ms;
    int code;
    std::string message;
  };
  const Row rows[] = {
      {"Cancelled", true, 10000, ECANCELED, "Cancelled."},
      {"OpenBound", false, 700, ETIMEDOUT,
       "Looking up the host name silent.example.test timed out."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testsupport::SilentResolver resolver(kSilentName);
    int pumps = 0;
    platform::ScopedEventHooks hooks([&] { ++pumps; });
    platform::TcpClient client;
    int connects = 0;
    client.OnConnect = [&](platform::TcpClient&) { ++connects; };
    client.SetHost(kSilentName);
    client.SetPort(25);
    client.SetOpenTimeoutMs(row.open_timeout_ms);
    // PressLater sets the flag from another thread at 150 ms while the cancel check reads it,
    // hence std::atomic.
    std::atomic<bool> cancelled{false};
    client.SetCancelCheck([&] { return cancelled.load(); });
    const auto start = Clock::now();
    std::optional<testsupport::PressLater> press;
    if (row.cancel) {
      press.emplace(cancelled, std::chrono::milliseconds(150));
    }
    try {
      client.Open();
      ADD_FAILURE() << "Open did not fail";
    } catch (const platform::SocketError& e) {
      EXPECT_EQ(e.Code(), row.code) << e.what();
      EXPECT_EQ(e.what(), row.message);
    }
    const auto ended = Clock::now();
    // One lookup asked shows that Open reached the resolver before it ended.
    EXPECT_EQ(resolver.Asked(), 1) << "the lookup never started";
    EXPECT_EQ(connects, 0);
    EXPECT_FALSE(client.Active());
    EXPECT_GE(pumps, 2) << "the window was not kept alive during the lookup";
    if (row.cancel) {
      const auto pressed_at = press->PressedAt();
      ASSERT_TRUE(pressed_at) << "Open ended before the press";
      const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(ended - *pressed_at);
      std::printf("[ figures  ] lookup cancelled %lld ms after the press\n",
                  static_cast<long long>(after.count()));
      // Open must end within 100 ms of the press.
      EXPECT_LT(after.count(), 100);
    } else {
      const long long took = MsSince(start);
      std::printf("[ figures  ] lookup ended at the bound after %lld ms\n", took);
      // With a 700 ms open bound, the lookup must end between 650 and 2000 ms.
      EXPECT_GE(took, 650);
      EXPECT_LT(took, 2000);
    }
  }
}

TEST(EventPumpTest, PumpAndSleepGoThroughTheInstalledHooks) {
  int pumps = 0;
  std::vector<int> sleeps;
  {
    // Both hooks are installed: pumping counts, and sleeping records its milliseconds instead of
    // pausing.
    platform::ScopedEventHooks hooks([&] { ++pumps; }, [&](int ms) { sleeps.push_back(ms); });
    platform::PumpEvents();
    platform::SleepMs(5);
    auto start = Clock::now();
    platform::SleepMs(10000);  // the hook replaces the real pause
    EXPECT_LT(MsSince(start), 1000);
  }
  EXPECT_EQ(pumps, 1);
  EXPECT_EQ(sleeps, (std::vector<int>{5, 10000}));
  // Once the scope has ended, PumpEvents no longer reaches the counting hook and SleepMs pauses
  // for real again, at least 29 ms for 30.
  platform::PumpEvents();  // the hook is gone again
  EXPECT_EQ(pumps, 1);
  auto start = Clock::now();
  platform::SleepMs(30);
  EXPECT_GE(MsSince(start), 29);
}

}  // namespace
