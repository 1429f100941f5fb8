// The POP3 client over TLS: STLS on the POP port and implicit TLS on the POP3S
// port, against dovecot with a certificate made at test time (the test CA trusted
// only through the platform's seam); scripted servers where the bytes matter.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "mail/LumPOP3.h"
#include "platform/event_pump.h"
#include "platform/tls.h"
#include "tests/mail/client_events.h"
#include "tests/support/dovecot_server.h"
#include "tests/support/scripted_server.h"
#include "tests/support/stalling_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certs.h"
#include "tests/support/tls_script_server.h"

namespace {

using Clock = std::chrono::steady_clock;
using platform::TlsFailure;
using testsupport::TlsScriptServer;

constexpr const char* kPassword = "secret";  // dovecot's test user's
constexpr const char* kWrongPassword = "Wr0ng-Pa55";

bool Mentions(const std::string& text, const std::string& secret) {
  return text.find(secret) != std::string::npos;
}

struct PopRun {
  PopRun(const std::string& host, int port, TPopSecurity security, const std::string& password) {
    pop.Host = host;
    pop.Port = std::to_string(port);
    pop.Security = security;
    pop.UserId = "testuser";
    pop.Passwd = password;
    pop.ReplyTimeoutMs = 5000;
    pop.TlsTimeoutMs = 5000;
    LogConnectionEvents(pop, log);
  }

  // The window's order: Connect, Login when connected, Quit after a log-in.
  bool LogIn() {
    pop.Connect();
    if (pop.ErrorFlag()) {
      return false;
    }
    const bool logged_in = pop.Login();
    if (logged_in) {
      pop.Quit();
    }
    return logged_in && !pop.ErrorFlag();
  }

  TLumPOP pop;
  std::vector<std::string> log;
};

class Pop3TlsTest : public testing::Test {
 protected:
  Pop3TlsTest() : certificates_(certs_.Path()), trust_(certificates_.CaFile()) {}

  testsupport::TempDir certs_;
  testsupport::TestCertificates certificates_;
  platform::ScopedExtraTrustedCa trust_;
};

// One dovecot that takes log-ins only over TLS: on its POP port after STLS, and on
// its POP3S port.
TEST_F(Pop3TlsTest, LogInOverStlsAndPop3s) {
  testsupport::DovecotOptions options;
  options.cert_chain_file = certificates_.Good().chain_file;
  options.key_file = certificates_.Good().key_file;
  testsupport::DovecotServer server(options);
  struct Row {
    const char* name;
    TPopSecurity security;
    bool tls_port;
    const char* password;
    bool trusted;
    bool logged_in;
    std::optional<TlsFailure> failure;
    std::vector<std::string> log;  // "error ..." rows hold only the code
  };
  const Row rows[] = {
      {"StlsRightPassword",
       TPopSecurity::Stls,
       false,
       kPassword,
       true,
       true,
       std::nullopt,
       {"connect", "quit"}},
      {"Pop3sRightPassword",
       TPopSecurity::Tls,
       true,
       kPassword,
       true,
       true,
       std::nullopt,
       {"connect", "quit"}},
      {"StlsWrongPassword",
       TPopSecurity::Stls,
       false,
       kWrongPassword,
       true,
       false,
       std::nullopt,
       {"connect", "quit", "error 2001"}},
      {"Pop3sWrongPassword",
       TPopSecurity::Tls,
       true,
       kWrongPassword,
       true,
       false,
       std::nullopt,
       {"connect", "quit", "error 2001"}},
      {"StlsUntrustedCa",
       TPopSecurity::Stls,
       false,
       kPassword,
       false,
       false,
       TlsFailure::UntrustedChain,
       {"connect", "quit", "error 2003"}},
      {"Pop3sUntrustedCa",
       TPopSecurity::Tls,
       true,
       kPassword,
       false,
       false,
       TlsFailure::UntrustedChain,
       {}},
      // Without TLS dovecot refuses the log-in, as it would for a real user: the
      // clear-text choice still behaves as it always did.
      {"NoSecurityIsRefusedByTheServer",
       TPopSecurity::None,
       false,
       kPassword,
       true,
       false,
       std::nullopt,
       {"connect", "quit", "error 2001"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Trusting nothing extra leaves the test CA a stranger again.
    std::optional<platform::ScopedExtraTrustedCa> distrust;
    if (!row.trusted) {
      distrust.emplace("");
    }
    PopRun run(server.Address(), row.tls_port ? server.TlsPort() : server.Port(), row.security,
               row.password);
    EXPECT_EQ(run.LogIn(), row.logged_in) << run.pop.ReplyText() << "\n" << server.Log();
    EXPECT_EQ(run.pop.TlsFailure(), row.failure);
    EXPECT_FALSE(run.pop.Connected());
    std::vector<std::string> log = run.log;
    for (std::string& entry : log) {
      if (entry.starts_with("error ")) {
        entry.resize(10);  // the code; the text is checked below
      }
    }
    EXPECT_EQ(log, row.log);
    for (const std::string& text : {run.log.empty() ? std::string() : run.log.back(),
                                    run.pop.ReplyText(), run.pop.Connection().OpenError()}) {
      EXPECT_FALSE(Mentions(text, row.password));
    }
  }
}

// A server that does not offer STLS hears STLS and QUIT-less silence: no USER, no
// password in clear text, and the user is told why.
TEST_F(Pop3TlsTest, StlsNotOfferedStopsBeforeTheLogIn) {
  testsupport::DovecotServer plain;  // no certificate: no STLS
  PopRun run(plain.Address(), plain.Port(), TPopSecurity::Stls, kPassword);
  EXPECT_FALSE(run.LogIn());
  ASSERT_EQ(run.log.size(), 3u);
  EXPECT_TRUE(run.log[2].starts_with("error 2003 The POP server does not offer STLS"))
      << run.log[2];
  EXPECT_TRUE(Mentions(run.pop.ReplyText(), "clear text")) << run.pop.ReplyText();
  EXPECT_FALSE(run.pop.TlsFailure().has_value());

  testsupport::ScriptedServer scripted(
      {"S: +OK ready", "C: STLS", "S: -ERR Unknown command", "E:"});
  PopRun exact("127.0.0.1", scripted.Port(), TPopSecurity::Stls, kPassword);
  EXPECT_FALSE(exact.LogIn());
  EXPECT_TRUE(scripted.WaitDone()) << scripted.Failure();
  EXPECT_EQ(scripted.Transcript(), "STLS\r\n");
  EXPECT_EQ(exact.log.back(),
            "error 2003 The POP server does not offer STLS (Unknown command); the log-in was "
            "not sent, as it would have crossed the network in clear text.");
}

// A second "+OK" slipped in after the one to STLS came in clear text and would be
// read as the first answer over TLS: the client ends the connection before a byte
// of TLS or of the log-in, and says why.
TEST_F(Pop3TlsTest, ClearTextAfterTheYesToStlsEndsTheConnection) {
  TlsScriptServer server(certificates_.Good(), false,
                         {"S: +OK ready", "C: STLS", R"(R: +OK\r\n+OK injected\r\n)", "E:"});
  PopRun run("127.0.0.1", server.Port(), TPopSecurity::Stls, kPassword);
  EXPECT_FALSE(run.LogIn());
  EXPECT_EQ(server.Outcome(), "DONE") << "the client sent more than STLS";
  EXPECT_EQ(server.Received(), (std::vector<std::string>{"STLS"}));
  EXPECT_TRUE(run.pop.ErrorFlag());
  EXPECT_FALSE(run.pop.Connected());
  EXPECT_EQ(run.pop.TlsFailure(), TlsFailure::HandshakeFailed);
  const std::string why = "The server 127.0.0.1:" + std::to_string(server.Port()) +
                          " sent data after agreeing to start TLS; the connection was closed, as "
                          "that data could have been put there by anyone on the way.";
  EXPECT_EQ(run.pop.ReplyText(), why);
  EXPECT_EQ(run.log, (std::vector<std::string>{"connect", "quit", "error 2003 " + why}));
}

// A POP3S server that drops the connection without close_notify, at a reply's
// start or after a reply it never ended: the log-in fails as for a plain server
// that closes, with our words, never OpenSSL's, and nothing is thrown.
TEST_F(Pop3TlsTest, ADroppedTlsConnectionIsAnOrdinaryClose) {
  struct Row {
    const char* name;
    std::vector<std::string> script;
  };
  const Row rows[] = {
      {"BeforeAReply", {"S: +OK ready", "C: USER testuser", "X:"}},
      {"AfterAnUnterminatedReply",
       {"S: +OK ready", "C: USER testuser", "R: +OK send the passw", "X:"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TlsScriptServer server(certificates_.Good(), true, row.script);
    PopRun run("127.0.0.1", server.Port(), TPopSecurity::Tls, kPassword);
    try {
      EXPECT_FALSE(run.LogIn());
    } catch (const std::exception& e) {
      ADD_FAILURE() << "the close was thrown as an error: " << e.what();
    }
    EXPECT_EQ(server.Outcome(), "DONE");
    EXPECT_TRUE(run.pop.ErrorFlag());
    EXPECT_FALSE(run.pop.Connected());
    EXPECT_EQ(run.pop.ReplyText(), "The POP server closed the connection.");
    EXPECT_EQ(run.log, (std::vector<std::string>{
                           "connect", "quit", "error 2001 The POP server closed the connection."}));
  }
}

// A POP3S server that never answers the ClientHello: bounded, and cancellable.
TEST(Pop3TlsStallTest, StalledHandshakeIsBoundedAndCancellable) {
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "Cancelled" : "TimesOut");
    testsupport::StallingServer stalling;
    PopRun run("127.0.0.1", stalling.Port(), TPopSecurity::Tls, kPassword);
    run.pop.TlsTimeoutMs = cancel ? 5000 : 700;
    std::optional<Clock::time_point> cancelled_at;
    const auto start = Clock::now();
    platform::ScopedEventHooks hooks([&] {
      if (cancel && !cancelled_at && Clock::now() - start > std::chrono::milliseconds(300)) {
        run.pop.Cancel = true;
        cancelled_at = Clock::now();
      }
    });
    EXPECT_FALSE(run.LogIn());
    const auto ended = Clock::now();
    EXPECT_TRUE(run.pop.ErrorFlag());
    EXPECT_TRUE(run.log.empty()) << "an event for a connection that never opened";
    if (cancel) {
      ASSERT_TRUE(cancelled_at);
      EXPECT_LT(ended - *cancelled_at, std::chrono::milliseconds(500));
      EXPECT_EQ(run.pop.TlsFailure(), TlsFailure::Cancelled);
      EXPECT_TRUE(run.pop.Cancelled());
    } else {
      EXPECT_GE(ended - start, std::chrono::milliseconds(700));
      EXPECT_LT(ended - start, std::chrono::milliseconds(2000));
      EXPECT_EQ(run.pop.TlsFailure(), TlsFailure::TimedOut);
    }
  }
}

}  // namespace
