// TLS over TcpClient against real TLS servers on loopback, with certificates made
// for the run: what is accepted, each way a certificate is refused, and the bounds.
#include "platform/tls.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/event_pump.h"
#include "platform/tcp_client.h"
#include "tests/support/client_line.h"
#include "tests/support/full_listener.h"
#include "tests/support/scripted_server.h"
#include "tests/support/stalling_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certs.h"
#include "tests/support/tls_server.h"

namespace {

using Clock = std::chrono::steady_clock;
using platform::TlsFailure;
using testsupport::ServerCertificate;
using testsupport::TestCertificates;

long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

const char* Name(TlsFailure failure) {
  switch (failure) {
    case TlsFailure::UntrustedChain:
      return "UntrustedChain";
    case TlsFailure::Expired:
      return "Expired";
    case TlsFailure::WrongName:
      return "WrongName";
    case TlsFailure::HandshakeFailed:
      return "HandshakeFailed";
    case TlsFailure::NotTls:
      return "NotTls";
    case TlsFailure::TimedOut:
      return "TimedOut";
    case TlsFailure::Cancelled:
      return "Cancelled";
  }
  return "?";
}

// The certificates are made once for the whole suite (~0.5 s of openssl).
class TlsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new testsupport::TempDir();
    certificates_ = new TestCertificates(folder_->Path());
  }
  static void TearDownTestSuite() {
    delete certificates_;
    delete folder_;
  }
  static const TestCertificates& Certificates() { return *certificates_; }

 private:
  static testsupport::TempDir* folder_;
  static TestCertificates* certificates_;
};

testsupport::TempDir* TlsTest::folder_ = nullptr;
TestCertificates* TlsTest::certificates_ = nullptr;

enum class Mode { Implicit, StartTls };

// Connects to the server and makes the TLS session the way `mode` says: at once,
// or after the plain STARTTLS prelude.
void ConnectWithTls(platform::TcpClient& client, Mode mode, int port) {
  client.SetPort(port);
  client.SetOpenTimeoutMs(3000);
  client.SetTlsTimeoutMs(3000);
  client.SetImplicitTls(mode == Mode::Implicit);
  client.Open();
  if (mode == Mode::StartTls) {
    ASSERT_EQ(testsupport::ReadClientLine(client), "220 ready");
    client.Write("STARTTLS\r\n", 1000);
    ASSERT_EQ(testsupport::ReadClientLine(client), "220 go ahead");
    ASSERT_FALSE(client.TlsActive());
    client.StartTls();
  }
}

TEST_F(TlsTest, CertificatesAreCheckedAgainstTheTypedHost) {
  const TestCertificates& c = Certificates();
  struct Row {
    const char* name;
    const ServerCertificate& certificate;
    std::string host;     // SetHost
    std::string address;  // SetAddress
    bool trust_test_ca;
    std::optional<TlsFailure> failure;  // none: the session works
  };
  const Row rows[] = {
      {"GoodByAddress", c.Good(), "", "127.0.0.1", true, std::nullopt},
      {"GoodByName", c.Good(), "localhost", "", true, std::nullopt},
      {"GoodByAddressWithLeadingZeros", c.Good(), "", "127.000.0.001", true, std::nullopt},
      {"TestCaNotTrustedWithoutTheSeam", c.Good(), "", "127.0.0.1", false,
       TlsFailure::UntrustedChain},
      {"UntrustedCa", c.Untrusted(), "", "127.0.0.1", true, TlsFailure::UntrustedChain},
      {"Expired", c.Expired(), "", "127.0.0.1", true, TlsFailure::Expired},
      {"WrongAddress", c.WrongName(), "", "127.0.0.1", true, TlsFailure::WrongName},
      {"WrongName", c.WrongName(), "localhost", "", true, TlsFailure::WrongName},
  };
  for (Mode mode : {Mode::Implicit, Mode::StartTls}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(mode == Mode::Implicit ? "Implicit/" : "StartTls/") + row.name);
      testsupport::TlsServer server({row.certificate, mode == Mode::StartTls});
      std::optional<platform::ScopedExtraTrustedCa> trust;
      if (row.trust_test_ca) {
        trust.emplace(c.CaFile());
      }
      platform::TcpClient client;
      int connects = 0;
      int disconnects = 0;
      client.OnConnect = [&](platform::TcpClient&) { ++connects; };
      client.OnDisconnect = [&](platform::TcpClient&) { ++disconnects; };
      client.SetHost(row.host);
      client.SetAddress(row.address);
      if (row.failure) {
        try {
          ConnectWithTls(client, mode, server.Port());
          ADD_FAILURE() << "the TLS session was made";
        } catch (const platform::TlsError& e) {
          EXPECT_EQ(Name(e.Failure()), Name(*row.failure)) << e.what();
          EXPECT_EQ(e.Code(), EPROTO);
        }
        EXPECT_FALSE(client.Active()) << "a failed handshake left the connection open";
        EXPECT_FALSE(client.TlsActive());
        // Implicit TLS never reports a connection; STARTTLS closes the one it had.
        EXPECT_EQ(connects, mode == Mode::StartTls ? 1 : 0);
        EXPECT_EQ(disconnects, connects);
        EXPECT_EQ(server.NextEvent().rfind("HANDSHAKE-FAILED", 0), 0u);
        continue;
      }
      ConnectWithTls(client, mode, server.Port());
      ASSERT_TRUE(client.TlsActive());
      EXPECT_EQ(connects, 1);
      EXPECT_TRUE(client.TlsProtocol() == "TLSv1.2" || client.TlsProtocol() == "TLSv1.3")
          << client.TlsProtocol();
      platform::TcpStream stream(client, 2000);
      stream.Write("hello\r\n");
      EXPECT_EQ(testsupport::ReadClientLine(client), "echo: hello");
      client.Close();
      EXPECT_EQ(disconnects, 1);
      EXPECT_EQ(server.NextEvent(), "END close_notify");
    }
  }
}

// Set by the second run of these tests (tests/platform/CMakeLists.txt), whose
// OpenSSL configuration lets TLS 1.0 and 1.1 through, as a system may be set up for
// old mail servers.
bool OpenSslAllowsOldTls() {
  return std::getenv("KESTRUNE_OPENSSL_ALLOWS_OLD_TLS") != nullptr;
}

// The version a bare OpenSSL client, with no floor of its own and no certificate
// check, agrees with the server at 127.0.0.1:`port`; empty when the handshake fails.
// Every wait is bounded by 3 s.
std::string VersionABareClientGets(int port) {
  sockaddr_storage where{};
  socklen_t length = 0;
  testsupport::SocketAddress("127.0.0.1", port, where, length);
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const timeval bound{3, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
  std::string version;
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  SSL* ssl = context != nullptr ? SSL_new(context) : nullptr;
  if (ssl != nullptr && ::connect(fd, reinterpret_cast<sockaddr*>(&where), length) == 0 &&
      SSL_set_fd(ssl, fd) == 1 && SSL_connect(ssl) == 1) {
    version = SSL_get_version(ssl);
    SSL_shutdown(ssl);
  }
  SSL_free(ssl);
  SSL_CTX_free(context);
  ::close(fd);
  ERR_clear_error();
  return version;
}

// TLS 1.2 is the oldest version the program takes, whatever the system's OpenSSL
// configuration allows. By default OpenSSL 3 refuses TLS 1.0 and 1.1 by itself; in
// the run whose configuration lets them through, a bare client first shows that the
// server really gets its old version there, so only the program's floor refuses it.
TEST_F(TlsTest, AServerOfferingOnlyAnOldVersionIsRefused) {
  platform::ScopedExtraTrustedCa trust(Certificates().CaFile());
  struct Row {
    const char* name;
    std::string only_version;
    std::string negotiated;  // by the bare client, where OpenSSL allows it
  };
  const Row rows[] = {{"Tls10", "1.0", "TLSv1"}, {"Tls11", "1.1", "TLSv1.1"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testsupport::TlsServerOptions options{Certificates().Good()};
    options.only_version = row.only_version;
    testsupport::TlsServer server(options);
    if (OpenSslAllowsOldTls()) {
      ASSERT_EQ(VersionABareClientGets(server.Port()), row.negotiated)
          << "the OpenSSL configuration does not let old TLS through: this row would prove "
             "nothing";
      ASSERT_EQ(server.NextEvent(), "END close_notify");
    }
    platform::TcpClient client;
    client.SetAddress("127.0.0.1");
    try {
      ConnectWithTls(client, Mode::Implicit, server.Port());
      ADD_FAILURE() << "a session was made with " << client.TlsProtocol();
    } catch (const platform::TlsError& e) {
      EXPECT_EQ(Name(e.Failure()), Name(TlsFailure::HandshakeFailed)) << e.what();
    }
    EXPECT_FALSE(client.Active());
    EXPECT_EQ(server.NextEvent().rfind("HANDSHAKE-FAILED", 0), 0u);
  }
}

TEST_F(TlsTest, WaitForDataSeesOnlyApplicationData) {
  platform::ScopedExtraTrustedCa trust(Certificates().CaFile());
  testsupport::TlsServer server({Certificates().Good(), false});
  platform::TcpClient client;
  client.SetAddress("127.0.0.1");
  ConnectWithTls(client, Mode::Implicit, server.Port());
  // TLS 1.3 servers send session tickets after the handshake: the socket turns
  // readable, yet there is nothing for the caller to read.
  EXPECT_FALSE(client.WaitForData(200));
  client.Write("two\r\n", 1000);
  ASSERT_TRUE(client.WaitForData(2000));
  // Both lines came in one record. After a short read the rest sits decrypted
  // inside OpenSSL with the socket empty: it must still count as data.
  char buffer[4];
  ASSERT_EQ(client.Read(buffer, sizeof buffer, 100), 4u);
  EXPECT_EQ(std::string(buffer, 4), "line");
  EXPECT_TRUE(client.WaitForData(0));
  EXPECT_EQ(testsupport::ReadClientLine(client), " one");
  EXPECT_EQ(testsupport::ReadClientLine(client), "line two");
  EXPECT_FALSE(client.WaitForData(100));
}

TEST_F(TlsTest, APeerThatResetsEndsWritesWithAnErrorNotASignal) {
  platform::ScopedExtraTrustedCa trust(Certificates().CaFile());
  testsupport::TlsServer server({Certificates().Good(), false});
  platform::TcpClient client;
  client.SetAddress("127.0.0.1");
  ConnectWithTls(client, Mode::Implicit, server.Port());
  client.Write("reset\r\n", 1000);
  ASSERT_EQ(server.NextEvent(), "END reset");
  bool failed = false;
  for (int attempt = 0; attempt < 50 && !failed; ++attempt) {
    try {
      client.Write("more\r\n", 20);
      char buffer[16];
      client.Read(buffer, sizeof buffer, 20);
    } catch (const platform::SocketError& e) {
      failed = true;
    }
  }
  EXPECT_TRUE(failed) << "writing to a reset TLS connection never failed";
  client.Close();  // no close_notify can go out; Close must still free everything
  EXPECT_FALSE(client.Active());
}

// A server that drops the connection without close_notify (as many mail servers do
// after QUIT, or one cut off in the middle of a reply) ends the stream as a plain
// connection ends: what it sent is read, then the end is seen, and no error is
// raised whose words would be OpenSSL's.
TEST_F(TlsTest, AServerThatDropsTheConnectionEndsTheStream) {
  platform::ScopedExtraTrustedCa trust(Certificates().CaFile());
  struct Row {
    const char* name;
    std::string sent_first;  // without a line end
  };
  const Row rows[] = {{"MidLine", "250-half a li"}, {"BetweenLines", ""}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testsupport::TlsServer server({Certificates().Good(), false});
    platform::TcpClient client;
    client.SetAddress("127.0.0.1");
    ConnectWithTls(client, Mode::Implicit, server.Port());
    client.Write("drop " + row.sent_first + "\r\n", 1000);
    ASSERT_EQ(server.NextEvent(), "END dropped");
    std::string got;
    const auto deadline = Clock::now() + std::chrono::seconds(3);
    try {
      while (!client.PeerClosed() && Clock::now() < deadline) {
        char buffer[64];
        got.append(buffer, client.Read(buffer, sizeof buffer, 100));
      }
      EXPECT_TRUE(client.WaitForData(0)) << "the end of the stream is not readable";
    } catch (const platform::SocketError& e) {
      ADD_FAILURE() << "the end of the stream was an error: " << e.what();
    }
    EXPECT_EQ(got, row.sent_first);
    EXPECT_TRUE(client.PeerClosed());
    client.Close();
    EXPECT_FALSE(client.Active());
  }
}

// What the client asks for (SNI) and what the certificate must name, as typed:
// a name is sent and checked without a root's trailing dot, an address is never
// sent, and a wildcard counts only as a whole left-most label.
TEST_F(TlsTest, TheNameAskedForAndCheckedIsTheTypedHost) {
  // Every name is this machine, so each row reaches its server.
  platform::ScopedResolverForTests resolver(
      [](const std::string&) { return std::vector<std::string>{"127.0.0.1"}; });
  platform::ScopedExtraTrustedCa trust(Certificates().CaFile());
  const ServerCertificate wildcard = Certificates().Issue("wildcard", "DNS:*.example.test");
  const ServerCertificate partial = Certificates().Issue("partial", "DNS:f*.example.test");
  struct Row {
    const char* name;
    const ServerCertificate& certificate;
    std::string host;
    std::string address;
    std::string sni;  // as the server saw it
    std::optional<TlsFailure> failure;
  };
  const Row rows[] = {
      {"NameIsSent", Certificates().Good(), "localhost", "", "localhost", std::nullopt},
      {"AddressIsNotSent", Certificates().Good(), "", "127.0.0.1", "-", std::nullopt},
      {"TrailingDotIsDropped", Certificates().Good(), "localhost.", "", "localhost", std::nullopt},
      {"WholeLabelWildcard", wildcard, "foo.example.test", "", "foo.example.test", std::nullopt},
      {"WholeLabelWildcardAndTrailingDot", wildcard, "foo.example.test.", "", "foo.example.test",
       std::nullopt},
      {"PartialWildcardIsRefused", partial, "foo.example.test", "", "foo.example.test",
       TlsFailure::WrongName},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testsupport::TlsServerOptions options{row.certificate};
    options.report_sni = true;
    testsupport::TlsServer server(options);
    platform::TcpClient client;
    client.SetHost(row.host);
    client.SetAddress(row.address);
    try {
      ConnectWithTls(client, Mode::Implicit, server.Port());
      EXPECT_FALSE(row.failure) << "the TLS session was made";
    } catch (const platform::TlsError& e) {
      EXPECT_STREQ(Name(e.Failure()), row.failure ? Name(*row.failure) : "none") << e.what();
    }
    EXPECT_EQ(server.NextEvent(), "SNI " + row.sni);
    EXPECT_EQ(client.TlsActive(), !row.failure);
  }
}

// TLS begins with the client's word: a byte already waiting when the upgrade
// starts came in clear text after the server's yes, and ends the connection
// before anything of the handshake is sent.
TEST_F(TlsTest, StartTlsRefusesBytesThatFollowedTheYes) {
  testsupport::ScriptedServer server(
      {"S: 220 ready", "C: STARTTLS",
       testsupport::ScriptRow::Raw("220 go ahead\r\n250-AUTH PLAIN\r\n250 injected\r\n"), "E:"});
  platform::TcpClient client;
  int disconnects = 0;
  client.OnDisconnect = [&](platform::TcpClient&) { ++disconnects; };
  client.SetAddress("127.0.0.1");
  client.SetPort(server.Port());
  client.Open();
  ASSERT_EQ(testsupport::ReadClientLine(client), "220 ready");
  client.Write("STARTTLS\r\n", 1000);
  // Read a byte at a time: what follows the line stays unread.
  ASSERT_EQ(testsupport::ReadClientLine(client), "220 go ahead");
  ASSERT_TRUE(client.WaitForData(2000));
  try {
    client.StartTls();
    ADD_FAILURE() << "TLS was started over bytes sent in clear text";
  } catch (const platform::TlsError& e) {
    EXPECT_EQ(Name(e.Failure()), Name(TlsFailure::HandshakeFailed)) << e.what();
    EXPECT_EQ(std::string(e.what()), "The server 127.0.0.1:" + std::to_string(server.Port()) +
                                         " sent data after agreeing to start TLS; the connection "
                                         "was closed, as that data could have been put there by "
                                         "anyone on the way.");
  }
  EXPECT_FALSE(client.Active());
  EXPECT_EQ(disconnects, 1);
  EXPECT_TRUE(server.WaitDone()) << server.Failure();
  EXPECT_EQ(server.Transcript(), "STARTTLS\r\n") << testsupport::Escape(server.Transcript());
}

// In a child whose SIGPIPE has its default action (the end of the process): makes
// a TLS session with the server, asks it for a record no key opens, shuts the
// socket for writing and reads. The read must answer with an alert it cannot
// send. Exits 0 when the read failed as it should, otherwise with a code that
// says where it went wrong; a SIGPIPE kills it.
[[noreturn]] void ReadThatMustWriteToAClosedSocket(int port, bool peek) {
  ::signal(SIGPIPE, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
  sockaddr_storage where{};
  socklen_t length = 0;
  testsupport::SocketAddress("127.0.0.1", port, where, length);
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&where), length) != 0 && errno != EINPROGRESS) {
    std::_Exit(1);
  }
  platform::TlsSession session(fd, "127.0.0.1");
  using Status = platform::TlsSession::Status;
  // Every step waits on the socket, 3 s at most in all.
  const auto deadline = Clock::now() + std::chrono::seconds(3);
  const auto step = [&](Status status) {
    pollfd p{fd, static_cast<short>(status == Status::WantWrite ? POLLOUT : POLLIN), 0};
    return Clock::now() < deadline && ::poll(&p, 1, 100) >= 0;
  };
  Status status;
  while ((status = session.Handshake()) != Status::Done) {
    if ((status != Status::WantRead && status != Status::WantWrite) || !step(status)) {
      std::_Exit(2);
    }
  }
  const std::string ask = "garbage\r\n";
  std::size_t written = 0;
  while ((status = session.Write(ask.data(), ask.size(), written)) != Status::Done) {
    if (!step(status)) {
      std::_Exit(3);
    }
  }
  ::shutdown(fd, SHUT_WR);
  for (;;) {
    char buffer[64];
    std::size_t count = 0;
    status = peek ? session.PeekReadable() : session.Read(buffer, sizeof buffer, count);
    if (status == Status::Failed) {
      std::_Exit(0);
    }
    if (status == Status::Done || status == Status::Closed || !step(status)) {
      std::_Exit(4);
    }
  }
}

TEST_F(TlsTest, AReadThatMustAnswerRaisesNoSigpipe) {
  platform::ScopedExtraTrustedCa trust(Certificates().CaFile());
  for (const bool peek : {false, true}) {
    SCOPED_TRACE(peek ? "PeekReadable" : "Read");
    testsupport::TlsServer server({Certificates().Good(), false});
    EXPECT_EXIT(ReadThatMustWriteToAClosedSocket(server.Port(), peek), testing::ExitedWithCode(0),
                "");
  }
}

TEST_F(TlsTest, AStallingHandshakeEndsAtItsBound) {
  testsupport::StallingServer server;
  int pumps = 0;
  platform::ScopedEventHooks hooks([&] { ++pumps; });
  platform::TcpClient client;
  client.SetAddress("127.0.0.1");
  client.SetPort(server.Port());
  client.SetImplicitTls(true);
  client.SetTlsTimeoutMs(400);
  auto start = Clock::now();
  try {
    client.Open();
    ADD_FAILURE() << "a server that never answered completed a handshake";
  } catch (const platform::TlsError& e) {
    EXPECT_EQ(Name(e.Failure()), Name(TlsFailure::TimedOut)) << e.what();
    EXPECT_EQ(e.Code(), ETIMEDOUT);
  }
  EXPECT_GE(MsSince(start), 380);
  EXPECT_LT(MsSince(start), 1500);
  EXPECT_GT(pumps, 3) << "the window was not kept alive during the handshake";
  EXPECT_FALSE(client.Active());
}

TEST_F(TlsTest, CancelEndsAStallingHandshakeWithin100Ms) {
  testsupport::StallingServer server;
  platform::TcpClient client;
  client.SetAddress("127.0.0.1");
  client.SetPort(server.Port());
  client.SetTlsTimeoutMs(10000);
  client.Open();
  auto start = Clock::now();
  bool cancelled = false;
  Clock::time_point cancelled_at;
  platform::ScopedEventHooks hooks([&] {
    if (!cancelled && MsSince(start) >= 150) {
      cancelled = true;
      cancelled_at = Clock::now();
    }
  });
  client.SetCancelCheck([&] { return cancelled; });
  try {
    client.StartTls();
    ADD_FAILURE() << "a server that never answered completed a handshake";
  } catch (const platform::TlsError& e) {
    EXPECT_EQ(Name(e.Failure()), Name(TlsFailure::Cancelled)) << e.what();
    EXPECT_EQ(e.Code(), ECANCELED);
  }
  ASSERT_TRUE(cancelled);
  EXPECT_LT(MsSince(cancelled_at), 100);
  EXPECT_FALSE(client.Active());
}

TEST_F(TlsTest, StartTlsNeedsAnOpenPlainConnection) {
  platform::TcpClient client;
  EXPECT_THROW(client.StartTls(), platform::SocketError);
  platform::ScopedExtraTrustedCa trust(Certificates().CaFile());
  testsupport::TlsServer server({Certificates().Good(), false});
  client.SetAddress("127.0.0.1");
  ConnectWithTls(client, Mode::Implicit, server.Port());
  try {
    client.StartTls();
    ADD_FAILURE() << "TLS was started twice";
  } catch (const platform::SocketError& e) {
    EXPECT_EQ(e.Code(), EISCONN) << e.what();
  }
  EXPECT_TRUE(client.TlsActive()) << "a refused second StartTls must not break the session";
}

}  // namespace
