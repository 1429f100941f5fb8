// The TLS layer against the real mail servers the end-to-end tests use: dovecot
// with STLS and POP3S, aiosmtpd with STARTTLS + AUTH and with implicit TLS + AUTH.
// Proves both the servers' shapes and that TcpClient's TLS speaks to them.
#include <gtest/gtest.h>

#include <string>

#include "platform/tcp_client.h"
#include "platform/tls.h"
#include "tests/support/client_line.h"
#include "tests/support/dovecot_server.h"
#include "tests/support/smtp_sink.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certs.h"

namespace {

// Sends one command with CR LF appended and a 1000 ms write bound, then returns the single line
// that answers it; multi-line SMTP replies go through Reply instead.
std::string Command(platform::TcpClient& client, const std::string& line) {
  client.Write(line + "\r\n", 1000);
  return testsupport::ReadClientLine(client);
}

// An SMTP reply, all its lines joined by LF; the last line starts "NNN ".
std::string Reply(platform::TcpClient& client) {
  std::string text;
  // Reads at most 50 lines; a line shorter than four bytes, or whose fourth byte is not '-', ends
  // the reply, so "250-AUTH ..." reads on while "250 OK" stops.
  for (int i = 0; i < 50; ++i) {
    std::string line = testsupport::ReadClientLine(client);
    text += line + "\n";
    if (line.size() < 4 || line[3] != '-') {
      break;
    }
  }
  return text;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  // rfind starting at position 0 can only match at index 0, so this tests the prefix without
  // searching the rest of the text.
  return text.rfind(prefix, 0) == 0;
}

// Members are built in declaration order, so the folder exists before the certificates are written
// into it, and the CA stays trusted until trust_ is destroyed first at teardown.
class MailServerTlsTest : public ::testing::Test {
 protected:
  MailServerTlsTest() : certificates_(folder_.Path()), trust_(certificates_.CaFile()) {}

  testsupport::TempDir folder_;
  testsupport::TestCertificates certificates_;
  platform::ScopedExtraTrustedCa trust_;
};

TEST_F(MailServerTlsTest, Pop3LogsInOverStlsAndOverPop3s) {
  testsupport::DovecotOptions options;
  options.cert_chain_file = certificates_.Good().chain_file;
  options.key_file = certificates_.Good().key_file;
  testsupport::DovecotServer server(options);
  // One server and two connections: false connects to the plain port and upgrades with STLS, true
  // connects to the TLS port with TLS from the first byte.
  for (bool implicit : {false, true}) {
    SCOPED_TRACE(implicit ? "POP3S" : "STLS");
    platform::TcpClient client;
    client.SetAddress(server.Address());
    client.SetPort(implicit ? server.TlsPort() : server.Port());
    client.SetImplicitTls(implicit);
    client.SetTlsTimeoutMs(3000);
    client.Open();
    // On the STLS path the greeting is read in plain text, before any upgrade.
    EXPECT_TRUE(StartsWith(testsupport::ReadClientLine(client), "+OK")) << server.Log();
    if (!implicit) {
      ASSERT_TRUE(StartsWith(Command(client, "STLS"), "+OK"));
      // The handshake starts only after the server's +OK, so both sides begin negotiating
      // together.
      client.StartTls();
    }
    // Both paths must have TLS active before the user name and password go out.
    ASSERT_TRUE(client.TlsActive());
    EXPECT_TRUE(StartsWith(Command(client, "USER testuser"), "+OK"));
    EXPECT_TRUE(StartsWith(Command(client, "PASS secret"), "+OK")) << server.Log();
    EXPECT_TRUE(StartsWith(Command(client, "QUIT"), "+OK"));
  }
}

TEST_F(MailServerTlsTest, SmtpShapesAskForTlsAndAuthAndDeliver) {
  using Tls = testsupport::SmtpSinkOptions::Tls;
  struct Row {
    const char* name;
    Tls tls;
    std::string password;
    bool accepted;
  };
  // The sink always expects alice with s3cret, so the password sent is the only difference between
  // the right and wrong rows.
  const Row rows[] = {
      {"StartTlsRightPassword", Tls::StartTls, "s3cret", true},
      {"StartTlsWrongPassword", Tls::StartTls, "wrong", false},
      {"ImplicitRightPassword", Tls::Implicit, "s3cret", true},
      {"ImplicitWrongPassword", Tls::Implicit, "wrong", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testsupport::TempDir mail;
    testsupport::SmtpSinkOptions options;
    options.tls = row.tls;
    options.cert_chain_file = certificates_.Good().chain_file;
    options.key_file = certificates_.Good().key_file;
    options.auth_user = "alice";
    options.auth_password = "s3cret";
    testsupport::SmtpSink sink(mail.Path(), options);

    platform::TcpClient client;
    client.SetAddress("127.0.0.1");
    client.SetPort(sink.Port());
    // Implicit rows start TLS at connect, so even the 220 greeting is read over TLS.
    client.SetImplicitTls(row.tls == Tls::Implicit);
    client.Open();
    EXPECT_TRUE(StartsWith(Reply(client), "220"));
    if (row.tls == Tls::StartTls) {
      client.Write("EHLO client.test\r\n", 1000);
      // Before the upgrade, EHLO must offer STARTTLS but not AUTH, and MAIL FROM must be refused
      // with 530.
      const std::string before = Reply(client);
      EXPECT_NE(before.find("STARTTLS"), std::string::npos) << before;
      EXPECT_EQ(before.find("AUTH"), std::string::npos) << "AUTH offered before TLS";
      EXPECT_TRUE(StartsWith(Command(client, "MAIL FROM:<a@x.test>"), "530"));
      ASSERT_TRUE(StartsWith(Command(client, "STARTTLS"), "220"));
      client.StartTls();
    }
    // EHLO is sent again after STARTTLS, since the session starts over after the upgrade; implicit
    // rows send it only here.
    client.Write("EHLO client.test\r\n", 1000);
    const std::string capabilities = Reply(client);
    EXPECT_NE(capabilities.find("AUTH LOGIN PLAIN"), std::string::npos) << capabilities;
    EXPECT_TRUE(StartsWith(Command(client, "MAIL FROM:<a@x.test>"), "530"))
        << "mail accepted before AUTH";
    // base64 of "\0alice\0s3cret" and of "\0alice\0wrong".
    const std::string plain =
        row.password == "s3cret" ? "AGKgbZRrMNJfE9JjkQ==" : "AGLmcKApTJgqt01v";
    const std::string auth = Command(client, "AUTH PLAIN " + plain);
    // A wrong password must get 535; continue skips delivery, and the sink and its folder go away
    // with the loop body.
    if (!row.accepted) {
      EXPECT_TRUE(StartsWith(auth, "535")) << auth;
      continue;
    }
    ASSERT_TRUE(StartsWith(auth, "235")) << auth;
    EXPECT_TRUE(StartsWith(Command(client, "MAIL FROM:<a@x.test>"), "250"));
    EXPECT_TRUE(StartsWith(Command(client, "RCPT TO:<b@y.test>"), "250"));
    EXPECT_TRUE(StartsWith(Command(client, "DATA"), "354"));
    // The message and the lone dot line go out in one write; the 250 answer only comes after the
    // dot.
    EXPECT_TRUE(
        StartsWith(Command(client, "Subject: t\r\n\r\nhello\r\n."), "250 OK: message accepted"));
    EXPECT_TRUE(StartsWith(Command(client, "QUIT"), "221"));
    // The stored file holds the message without the dot line that ended DATA.
    ASSERT_EQ(sink.WaitForMessages(1).size(), 1u);
    EXPECT_EQ(testsupport::ReadFile(mail.File("001.eml")), "Subject: t\r\n\r\nhello\r\n");
  }
}

}  // namespace
