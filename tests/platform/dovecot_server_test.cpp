// The POP3 test server answers a real client: the fixture the mail tests rely on.
#include "tests/support/dovecot_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/tcp_client.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certs.h"

namespace {

using Clock = std::chrono::steady_clock;

// One reply line (CRLF removed), read through the client within two seconds;
// what arrived so far when the time ran out.
std::string ReadLine(platform::TcpClient& client) {
  std::string line;
  auto deadline = Clock::now() + std::chrono::seconds(2);
  char c = 0;
  while (Clock::now() < deadline) {
    // A read that returns anything but 1 within 50 ms means nothing has arrived yet. The loop then
    // ends only when the peer has closed or the two seconds have passed.
    if (client.Read(&c, 1, 50) == 1) {
      if (c == '\n') {
        break;
      }
      line += c;
    } else if (client.PeerClosed()) {
      break;
    }
  }
  // Only a final '\r' is dropped, so a reply ending in a bare "\n" also works.
  if (!line.empty() && line.back() == '\r') {
    line.pop_back();
  }
  return line;
}

std::string Command(platform::TcpClient& client, const std::string& line) {
  // Only the first reply line is read. A multi-line reply such as CAPA leaves the rest for later
  // ReadLine calls.
  client.Write(line + "\r\n", 1000);
  return ReadLine(client);
}

void Connect(platform::TcpClient& client, const testsupport::DovecotServer& server) {
  client.SetAddress(server.Address());
  client.SetPort(server.Port());
  client.SetOpenTimeoutMs(2000);
  client.Open();
}

TEST(DovecotServerTest, GreetsAndLogsInWithTheGivenUserAndPassword) {
  struct Row {
    const char* name;
    std::string password;
    bool accepted;
  };
  const Row rows[] = {{"RightPassword", "pa ss word!", true}, {"WrongPassword", "secret", false}};
  testsupport::DovecotOptions options;
  options.user = "yamada";
  options.password = "pa ss word!";
  // One server with one delivered message serves both rows, and each row opens its own connection.
  testsupport::DovecotServer server(options);
  server.Deliver("Subject: hello\r\n\r\nbody\r\n");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    platform::TcpClient client;
    Connect(client, server);
    // rfind(prefix, 0) is 0 only when the line starts with the prefix. Otherwise it is npos and
    // the check fails.
    EXPECT_EQ(ReadLine(client).rfind("+OK", 0), 0u) << server.Log();
    EXPECT_EQ(Command(client, "USER yamada").rfind("+OK", 0), 0u);
    const std::string reply = Command(client, "PASS " + row.password);
    if (!row.accepted) {
      EXPECT_EQ(reply.rfind("-ERR", 0), 0u) << reply;
      continue;
    }
    ASSERT_EQ(reply.rfind("+OK", 0), 0u) << reply << "\n" << server.Log();
    // The delivered message is in the mailbox: the maildir is the one dovecot reads.
    EXPECT_EQ(Command(client, "STAT").rfind("+OK 1 ", 0), 0u);
    EXPECT_EQ(Command(client, "QUIT").rfind("+OK", 0), 0u);
  }
}

TEST(DovecotServerTest, TlsServerRefusesAPlainTextLogIn) {
  // dovecot needs a certificate only to start; the plain-text refusal is the point.
  testsupport::TempDir folder;
  testsupport::TestCertificates certificates(folder.Path());
  testsupport::DovecotOptions options;
  options.cert_chain_file = certificates.Good().chain_file;
  options.key_file = certificates.Good().key_file;
  testsupport::DovecotServer server(options);
  EXPECT_EQ(server.Address(), "127.0.0.2");
  EXPECT_GT(server.TlsPort(), 0);
  platform::TcpClient client;
  Connect(client, server);
  EXPECT_EQ(ReadLine(client).rfind("+OK", 0), 0u) << server.Log();
  EXPECT_NE(Command(client, "CAPA").find("+OK"), std::string::npos);
  std::string capabilities;
  // The capability list ends with a lone ".". An empty line also stops the loop, and ReadLine
  // gives one on timeout, so a missing terminator cannot hang the test.
  for (std::string line; (line = ReadLine(client)) != "." && !line.empty();) {
    capabilities += line + "\n";
  }
  EXPECT_NE(capabilities.find("STLS"), std::string::npos) << capabilities;
  // The server offers STLS, so USER sent before TLS must be refused.
  EXPECT_EQ(Command(client, "USER testuser").rfind("-ERR", 0), 0u);
}

TEST(DovecotServerTest, StopsWithinTheBoundAndFreesThePort) {
  int port = 0;
  auto start = Clock::now();
  {
    testsupport::DovecotServer server;
    port = server.Port();
  }
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(),
            6000);
  platform::TcpClient client;
  client.SetAddress("127.0.0.1");
  client.SetPort(port);
  // Once the server has stopped, a connection to its old port must be refused, which relies on
  // nothing else taking the port in between.
  EXPECT_THROW(client.Open(), platform::SocketError);
}

}  // namespace
