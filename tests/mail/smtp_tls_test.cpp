// The SMTP client on a provider's submission server: STARTTLS or implicit TLS, and
// AUTH PLAIN or LOGIN. Real parts: aiosmtpd in the shapes such servers take, with
// certificates made at test time and the test CA trusted only through the
// platform's seam; scripted loopback servers where the exact bytes matter.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "mail/LumSMTP.h"
#include "platform/event_pump.h"
#include "platform/fixed_text.h"
#include "platform/tls.h"
#include "tests/mail/client_events.h"
#include "tests/support/scripted_server.h"
#include "tests/support/smtp_sink.h"
#include "tests/support/stalling_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certs.h"
#include "tests/support/tls_script_server.h"

namespace {

using Clock = std::chrono::steady_clock;
using Shape = testsupport::SmtpSinkOptions::Tls;
using platform::TlsFailure;
using testsupport::ScriptedServer;
using testsupport::TlsScriptServer;

const platform::LocalDateTime kNow{2026, 12, 8, 9, 39, 12, 0};
constexpr const char* kUser = "alice";
constexpr const char* kPassword = "s3cret-Pa55";
constexpr const char* kWrongPassword = "Wr0ng-Pa55";

std::string HostName() {
  char name[257] = {};
  ::gethostname(name, 256);
  return name;
}

bool Mentions(const std::string& text, const std::string& secret) {
  return text.find(secret) != std::string::npos;
}

// An SMTP client with the window's order of calls, a Japanese message, and every
// event and text it showed kept for the checks.
struct SmtpRun {
  SmtpRun(const std::string& host, int port, TSmtpSecurity security, bool auth,
          const std::string& password = kPassword) {
    smtp.Host = host;
    smtp.Port = std::to_string(port);
    smtp.Security = security;
    smtp.UseAuth = auth;
    smtp.AuthUser = kUser;
    smtp.AuthPassword = password;
    smtp.ReplyTimeoutMs = 5000;
    smtp.TlsTimeoutMs = 5000;
    LogConnectionEvents(smtp, log);
    message.CharSet = "ISO-2022-JP";
    message.JPName = "予約 太郎"_sj;
    message.From = "taro@example.jp";
    message.SendTo = "rd@example.jp";
    message.Subject = "録画予約"_sj;
    message.Text = {"open 1234", "ﾃｽﾄ録画"_sj};
  }

  // True when the mail went out and the dialogue ended with QUIT answered.
  bool Send() {
    smtp.Connect();
    if (smtp.ErrorFlag()) {
      return false;
    }
    smtp.SendMail(message, kNow);
    smtp.Quit();
    return !smtp.ErrorFlag();
  }

  // Every text the client made available for showing.
  std::vector<std::string> Texts() {
    std::vector<std::string> texts = log;
    texts.push_back(smtp.ReplyText());
    texts.push_back(smtp.Connection().OpenError());
    return texts;
  }

  TLumSMTP smtp;
  TLumMsg message;
  std::vector<std::string> log;
};

class SmtpTlsTest : public testing::Test {
 protected:
  SmtpTlsTest() : certificates_(certs_.Path()), trust_(certificates_.CaFile()) {}

  testsupport::SmtpSinkOptions Options(Shape shape, const testsupport::ServerCertificate& cert,
                                       bool auth) const {
    testsupport::SmtpSinkOptions options;
    options.tls = shape;
    options.cert_chain_file = cert.chain_file;
    options.key_file = cert.key_file;
    if (auth) {
      options.auth_user = kUser;
      options.auth_password = kPassword;
    }
    return options;
  }

  testsupport::TempDir certs_;
  testsupport::TestCertificates certificates_;
  platform::ScopedExtraTrustedCa trust_;
};

TEST(SmtpAuthPlain, ResponseIsBase64OfNulUserNulPassword) {
  // base64 -d: "\0alice\0s3cret"; "\0\0"; "\0ユーザ\0pw" in Shift_JIS.
  EXPECT_EQ(AuthPlainResponse("alice", "s3cret"), "AGFsaWNlAHMzY3JldA==");
  EXPECT_EQ(AuthPlainResponse("", ""), "AAA=");
  EXPECT_EQ(AuthPlainResponse("\x83\x86\x81\x5B\x83\x55", "pw"), "AIOGgVuDVQBwdw==");
}

struct DeliverRow {
  const char* name;
  Shape shape;
  bool server_auth;
  const char* excluded;  // a mechanism the server does not offer
  TSmtpSecurity security;
  bool auth;
  const char* host;
  const char* mechanism;  // the one the client must have used; empty without AUTH
};

// Each shape a user meets delivers the mail intact, and the mail decodes.
TEST_F(SmtpTlsTest, EachServerShapeTakesTheMail) {
  const DeliverRow rows[] = {
      {"StartTlsWithAuthPlain", Shape::StartTls, true, "", TSmtpSecurity::StartTls, true,
       "127.0.0.1", "PLAIN"},
      {"StartTlsWithAuthLogin", Shape::StartTls, true, "PLAIN", TSmtpSecurity::StartTls, true,
       "127.0.0.1", "LOGIN"},
      {"ImplicitTlsWithAuthPlain", Shape::Implicit, true, "", TSmtpSecurity::Tls, true, "127.0.0.1",
       "PLAIN"},
      {"ImplicitTlsWithAuthLoginByHostName", Shape::Implicit, true, "PLAIN", TSmtpSecurity::Tls,
       true, "localhost", "LOGIN"},
      {"ImplicitTlsWithoutAuth", Shape::Implicit, false, "", TSmtpSecurity::Tls, false, "127.0.0.1",
       ""},
      {"StartTlsWithoutAuth", Shape::StartTls, false, "", TSmtpSecurity::StartTls, false,
       "127.0.0.1", ""},
      {"PlainAsToday", Shape::None, false, "", TSmtpSecurity::None, false, "127.0.0.1", ""},
  };
  for (const DeliverRow& row : rows) {
    SCOPED_TRACE(row.name);
    testsupport::TempDir mail;
    testsupport::SmtpSinkOptions options =
        Options(row.shape, certificates_.Good(), row.server_auth);
    options.auth_exclude = row.excluded;
    testsupport::SmtpSink sink(mail.Path(), options);

    SmtpRun run(row.host, sink.Port(), row.security, row.auth);
    EXPECT_TRUE(run.Send()) << run.smtp.ReplyCode() << " " << run.smtp.ReplyText();
    EXPECT_EQ(run.log, (std::vector<std::string>{"connect", "quit"}));
    EXPECT_FALSE(run.smtp.TlsFailure().has_value());
    EXPECT_EQ(run.smtp.Connection().Socket.TlsActive(), false);  // closed after QUIT
    if (row.security == TSmtpSecurity::None) {
      EXPECT_TRUE(run.smtp.Capabilities().Keywords.empty()) << "EHLO said without need";
    } else {
      // The second EHLO's answer, over TLS: the STARTTLS server offers AUTH only then.
      EXPECT_FALSE(run.smtp.Capabilities().StartTls());
      if (*row.mechanism) {
        EXPECT_TRUE(run.smtp.Capabilities().HasAuth(row.mechanism));
      }
      if (*row.excluded) {
        EXPECT_FALSE(run.smtp.Capabilities().HasAuth(row.excluded)) << "LOGIN was not needed";
      }
    }

    const std::vector<std::string> stored = sink.WaitForMessages(1);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(testsupport::DecodeMail(stored[0]),
              "From-Name: 予約 太郎\n"
              "From-Address: taro@example.jp\n"
              "Subject: 録画予約\n"
              "To:  <rd@example.jp>\n"
              "Body:\n"
              "open 1234\n"
              "テスト録画\n"
              "\n");
  }
}

struct RefusalRow {
  const char* name;
  Shape shape;
  bool server_auth;
  const char* excluded;
  const testsupport::ServerCertificate* cert;
  TSmtpSecurity security;
  bool auth;
  const char* host;
  const char* password;
  std::optional<TlsFailure> failure;
  bool on_error;           // reported through OnError (else only ErrorFlag: opening failed)
  const char* reply_code;  // of the last reply; empty for a reason of our own
  const char* says;        // ReplyText holds this
};

// Every refusal stops the send before a word of the mail (no message stored), and
// no text the client makes holds the password.
TEST_F(SmtpTlsTest, RefusalsStopBeforeTheMailAndNeverShowThePassword) {
  const auto& good = certificates_.Good();
  const RefusalRow rows[] = {
      {"WrongPasswordWithPlain", Shape::StartTls, true, "", &good, TSmtpSecurity::StartTls, true,
       "127.0.0.1", kWrongPassword, std::nullopt, true, "535", "5.7.8"},
      {"WrongPasswordWithLogin", Shape::Implicit, true, "PLAIN", &good, TSmtpSecurity::Tls, true,
       "127.0.0.1", kWrongPassword, std::nullopt, true, "535", "5.7.8"},
      {"UntrustedCaAfterStartTls", Shape::StartTls, true, "", &certificates_.Untrusted(),
       TSmtpSecurity::StartTls, true, "127.0.0.1", kPassword, TlsFailure::UntrustedChain, true, "",
       "certificate"},
      {"UntrustedCaOnImplicitTls", Shape::Implicit, true, "", &certificates_.Untrusted(),
       TSmtpSecurity::Tls, true, "127.0.0.1", kPassword, TlsFailure::UntrustedChain, false, "",
       "certificate"},
      {"WrongAddressOnImplicitTls", Shape::Implicit, true, "", &certificates_.WrongName(),
       TSmtpSecurity::Tls, true, "127.0.0.1", kPassword, TlsFailure::WrongName, false, "",
       "127.0.0.1"},
      {"WrongHostNameAfterStartTls", Shape::StartTls, true, "", &certificates_.WrongName(),
       TSmtpSecurity::StartTls, true, "localhost", kPassword, TlsFailure::WrongName, true, "",
       "localhost"},
      {"ExpiredCertificate", Shape::Implicit, true, "", &certificates_.Expired(),
       TSmtpSecurity::Tls, true, "127.0.0.1", kPassword, TlsFailure::Expired, false, "", "expired"},
      // The plain shape offers no STARTTLS: nothing may go on in clear text.
      {"StartTlsNotOffered", Shape::None, false, "", &good, TSmtpSecurity::StartTls, true,
       "127.0.0.1", kPassword, std::nullopt, true, "", "does not offer STARTTLS"},
      {"StartTlsNotOfferedWithoutAuth", Shape::None, false, "", &good, TSmtpSecurity::StartTls,
       false, "127.0.0.1", kPassword, std::nullopt, true, "", "does not offer STARTTLS"},
      {"ImplicitTlsAgainstAPlainServer", Shape::None, false, "", &good, TSmtpSecurity::Tls, true,
       "127.0.0.1", kPassword, TlsFailure::NotTls, false, "", "TLS"},
      // A server that asks for no log-in offers none to use.
      {"NoAuthOffered", Shape::Implicit, false, "", &good, TSmtpSecurity::Tls, true, "127.0.0.1",
       kPassword, std::nullopt, true, "", "does not offer a log-in"},
  };
  for (const RefusalRow& row : rows) {
    SCOPED_TRACE(row.name);
    testsupport::TempDir mail;
    testsupport::SmtpSinkOptions options = Options(row.shape, *row.cert, row.server_auth);
    options.auth_exclude = row.excluded;
    testsupport::SmtpSink sink(mail.Path(), options);

    SmtpRun run(row.host, sink.Port(), row.security, row.auth, row.password);
    const auto start = Clock::now();
    EXPECT_FALSE(run.Send());
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
    EXPECT_TRUE(run.smtp.ErrorFlag());
    EXPECT_FALSE(run.smtp.Connected());
    EXPECT_FALSE(run.smtp.Cancelled());
    EXPECT_EQ(run.smtp.TlsFailure(), row.failure);
    EXPECT_EQ(run.smtp.ReplyCode(), row.reply_code);
    EXPECT_TRUE(Mentions(run.smtp.ReplyText(), row.says)) << run.smtp.ReplyText();
    std::vector<std::string> expected_log;
    if (row.on_error) {
      expected_log = {"connect", "quit",
                      "error " + std::string(*row.reply_code ? row.reply_code : "0") + " " +
                          run.smtp.ReplyText()};
    }
    EXPECT_EQ(run.log, expected_log);
    for (const std::string& text : run.Texts()) {
      EXPECT_FALSE(Mentions(text, row.password));
    }
    EXPECT_TRUE(sink.WaitForMessages(1, 200).empty()) << "a mail went out";
  }
}

// The exact bytes where the client must stop: nothing after the step that failed.
TEST(SmtpTlsScriptTest, StopsRightAfterTheStepThatFailed) {
  const std::string ehlo = "C: EHLO " + HostName();
  struct Row {
    const char* name;
    TSmtpSecurity security;
    bool auth;
    std::vector<testsupport::ScriptRow> script;
    std::string transcript;
    std::string error;
  };
  const Row rows[] = {
      {"StartTlsNotOffered",
       TSmtpSecurity::StartTls,
       true,
       {"S: 220 mx", ehlo, "S: 250-mx", "S: 250-AUTH PLAIN", "S: 250 SIZE 1000", "E:"},
       "EHLO " + HostName() + "\r\n",
       "error 0 The server does not offer STARTTLS; nothing was sent, as it would have crossed "
       "the network in clear text."},
      {"StartTlsRefused",
       TSmtpSecurity::StartTls,
       false,
       {"S: 220 mx", ehlo, "S: 250-mx", "S: 250 STARTTLS", "C: STARTTLS",
        "S: 454 4.7.0 TLS not available due to temporary reason", "E:"},
       "EHLO " + HostName() + "\r\nSTARTTLS\r\n",
       "error 454 4.7.0 TLS not available due to temporary reason"},
      // EHLO refused: no HELO when STARTTLS is needed.
      {"EhloRefused",
       TSmtpSecurity::StartTls,
       false,
       {"S: 220 mx", ehlo, "S: 502 5.5.2 Error: command not recognized", "E:"},
       "EHLO " + HostName() + "\r\n",
       "error 502 5.5.2 Error: command not recognized"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedServer server(row.script);
    SmtpRun run("127.0.0.1", server.Port(), row.security, row.auth);
    EXPECT_FALSE(run.Send());
    EXPECT_TRUE(server.WaitDone()) << server.Failure();
    EXPECT_TRUE(server.WaitClientClosed());
    EXPECT_EQ(server.Transcript(), row.transcript) << testsupport::Escape(server.Transcript());
    EXPECT_EQ(run.log, (std::vector<std::string>{"connect", "quit", row.error}));
    EXPECT_FALSE(run.smtp.TlsFailure().has_value());
  }
}

// Credentials never cross in clear text: asked for with no TLS, the client refuses
// before it connects, and says why.
TEST(SmtpTlsScriptTest, AuthWithoutTlsOrWithLineBreaksIsRefusedBeforeConnecting) {
  struct Row {
    const char* name;
    TSmtpSecurity security;
    std::string user;
    std::string password;
    const char* says;
  };
  const Row rows[] = {
      {"AuthWithoutTls", TSmtpSecurity::None, kUser, kPassword, "clear text"},
      {"LineBreakInUser", TSmtpSecurity::StartTls, "alice\r\nMAIL FROM:<x@y>", kPassword,
       "line break"},
      {"NulInPassword", TSmtpSecurity::Tls, kUser, std::string("a\0b", 3), "NUL"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedServer server({"S: 220 mx", "E:"});
    SmtpRun run("127.0.0.1", server.Port(), row.security, true, row.password);
    run.smtp.AuthUser = row.user;
    std::string error;
    try {
      run.smtp.Connect();
    } catch (const std::runtime_error& e) {
      error = e.what();
    }
    EXPECT_TRUE(Mentions(error, row.says)) << error;
    EXPECT_FALSE(Mentions(error, row.password));
    EXPECT_TRUE(run.log.empty()) << "connected";
    EXPECT_FALSE(run.smtp.Connected());
  }
}

// A TLS server that never answers the ClientHello: the handshake ends at its own
// bound, or within half a second of Cancel, and the window stays served.
TEST(SmtpTlsScriptTest, StalledHandshakeIsBoundedAndCancellable) {
  struct Row {
    const char* name;
    bool implicit;
    bool cancel;
  };
  const Row rows[] = {
      {"ImplicitTlsTimesOut", true, false},
      {"ImplicitTlsCancelled", true, true},
      {"StartTlsTimesOut", false, false},
      {"StartTlsCancelled", false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // After STARTTLS is accepted the scripted server sits out the handshake.
    std::optional<testsupport::StallingServer> stalling;
    std::optional<ScriptedServer> starttls;
    if (row.implicit) {
      stalling.emplace();
    } else {
      starttls.emplace(std::vector<testsupport::ScriptRow>{
          "S: 220 mx", "C: EHLO " + HostName(), "S: 250-mx", "S: 250 STARTTLS", "C: STARTTLS",
          "S: 220 go ahead", "P: 1500"});
    }
    SmtpRun run("127.0.0.1", row.implicit ? stalling->Port() : starttls->Port(),
                row.implicit ? TSmtpSecurity::Tls : TSmtpSecurity::StartTls, false);
    run.smtp.TlsTimeoutMs = row.cancel ? 5000 : 700;
    int pumps = 0;
    std::optional<Clock::time_point> cancelled_at;
    const auto start = Clock::now();
    platform::ScopedEventHooks hooks([&] {
      ++pumps;
      if (row.cancel && !cancelled_at && Clock::now() - start > std::chrono::milliseconds(300)) {
        run.smtp.Cancel = true;
        cancelled_at = Clock::now();
      }
    });
    run.smtp.Connect();
    const auto ended = Clock::now();
    EXPECT_TRUE(run.smtp.ErrorFlag());
    EXPECT_FALSE(run.smtp.Connected());
    EXPECT_GT(pumps, 0) << "the window was not served during the handshake";
    if (row.cancel) {
      ASSERT_TRUE(cancelled_at);
      EXPECT_LT(ended - *cancelled_at, std::chrono::milliseconds(500));
      EXPECT_EQ(run.smtp.TlsFailure(), TlsFailure::Cancelled);
      EXPECT_TRUE(run.smtp.Cancelled());
      for (const std::string& entry : run.log) {
        EXPECT_FALSE(entry.starts_with("error ")) << entry;
      }
    } else {
      EXPECT_GE(ended - start, std::chrono::milliseconds(700));
      EXPECT_LT(ended - start, std::chrono::milliseconds(2000));
      EXPECT_EQ(run.smtp.TlsFailure(), TlsFailure::TimedOut);
      EXPECT_FALSE(run.smtp.Cancelled());
      // After STARTTLS the connection was open: its end is reported like a refused step.
      if (!row.implicit) {
        ASSERT_FALSE(run.log.empty());
        EXPECT_EQ(run.log.back(), "error 0 " + run.smtp.ReplyText());
      }
    }
  }
}

// Lines slipped in after the "220" to STARTTLS came in clear text and would be
// read as the first answer over TLS (here offering PLAIN): anyone on the way may
// have put them there. The client ends the connection before a byte of TLS or of
// the log-in, and says why.
TEST_F(SmtpTlsTest, ClearTextAfterTheYesToStartTlsEndsTheConnection) {
  const std::string ehlo = "EHLO " + HostName();
  TlsScriptServer server(certificates_.Good(), false,
                         {"S: 220 mx", "C: " + ehlo, "S: 250-mx", "S: 250 STARTTLS", "C: STARTTLS",
                          R"(R: 220 go ahead\r\n250 injected\r\n)", "E:"});
  SmtpRun run("127.0.0.1", server.Port(), TSmtpSecurity::StartTls, true);
  EXPECT_FALSE(run.Send());
  EXPECT_EQ(server.Outcome(), "DONE") << "the client sent more than EHLO and STARTTLS";
  EXPECT_EQ(server.Received(), (std::vector<std::string>{ehlo, "STARTTLS"}));
  EXPECT_TRUE(run.smtp.ErrorFlag());
  EXPECT_FALSE(run.smtp.Connected());
  EXPECT_EQ(run.smtp.TlsFailure(), TlsFailure::HandshakeFailed);
  const std::string why = "The server 127.0.0.1:" + std::to_string(server.Port()) +
                          " sent data after agreeing to start TLS; the connection was closed, as "
                          "that data could have been put there by anyone on the way.";
  EXPECT_EQ(run.smtp.ReplyText(), why);
  EXPECT_EQ(run.smtp.Connection().OpenError(), why);
  EXPECT_EQ(run.log, (std::vector<std::string>{"connect", "quit", "error 0 " + why}));
}

// A TLS server that drops the connection without close_notify, in the middle of a
// reply or after a last line it never ended, is a server that closed: the
// dialogue ends with our words, as on a plain connection, never with OpenSSL's, and
// nothing is thrown. A last line taken at the close counts, so a mail the server
// accepted that way is accepted.
TEST_F(SmtpTlsTest, ADroppedTlsConnectionIsAnOrdinaryClose) {
  const std::string ehlo = "C: EHLO " + HostName();
  struct Row {
    const char* name;
    std::vector<std::string> script;
    bool accepted;
  };
  const Row rows[] = {
      {"MidReply", {"S: 220 mx", ehlo, R"(R: 250-mx\r\n250-SIZE 10)", "X:"}, false},
      {"AfterAnUnterminatedGreeting", {"R: 220 mx", "X:"}, false},
      {"AfterAnUnterminatedLastReply",
       {"S: 220 mx", ehlo, "S: 250 mx", "C: MAIL FROM:<taro@example.jp>", "S: 250 ok",
        "C: RCPT TO:<rd@example.jp>", "S: 250 ok", "C: DATA", "S: 354 go ahead",
        "D:", "R: 250 ok: queued", "X:"},
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TlsScriptServer server(certificates_.Good(), true, row.script);
    SmtpRun run("127.0.0.1", server.Port(), TSmtpSecurity::Tls, false);
    try {
      EXPECT_FALSE(run.Send());
    } catch (const std::exception& e) {
      ADD_FAILURE() << "the close was thrown as an error: " << e.what();
    }
    EXPECT_EQ(server.Outcome(), "DONE");
    EXPECT_TRUE(run.smtp.ErrorFlag());
    EXPECT_FALSE(run.smtp.Connected());
    EXPECT_EQ(run.smtp.ReplyText(), "The server closed the connection.");
    EXPECT_EQ(run.log, (std::vector<std::string>{"connect", "quit",
                                                 "error 0 The server closed the connection."}));
    EXPECT_EQ(run.smtp.ListOutcomes()[0] == TListOutcome::Accepted, row.accepted);
  }
}

// The bytes around TLS and AUTH, against a scripted server that speaks TLS: what
// the client says, in which order, and where it stops.
TEST_F(SmtpTlsTest, DialogueAroundTlsAndAuthIsExact) {
  const std::string ehlo = "C: EHLO " + HostName();
  const std::vector<std::string> send = {"C: MAIL FROM:<taro@example.jp>",
                                         "S: 250 ok",
                                         "C: RCPT TO:<rd@example.jp>",
                                         "S: 250 ok",
                                         "C: DATA",
                                         "S: 354 go ahead",
                                         "D:",
                                         "S: 250 ok: accepted",
                                         "C: QUIT",
                                         "S: 221 bye",
                                         "E:"};
  // base64 -d: "\0alice\0s3cret-Pa55", "alice", "s3cret-Pa55".
  const std::string plain = "C: AUTH PLAIN AGFsaWNlAHMzY3JldC1QYTU1";
  const std::string user = "C: YWxpY2U=";
  const std::string password = "C: czNjcmV0LVBhNTU=";
  struct Row {
    const char* name;
    bool implicit;
    TSmtpSecurity security;
    bool auth;
    std::vector<std::string> script;
    bool sent;
  };
  const auto join = [](std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  const Row rows[] = {
      // Offered both, the client takes PLAIN: one round trip.
      {"PlainFirst", true, TSmtpSecurity::Tls, true,
       join({"S: 220 mx", ehlo, "S: 250-mx", "S: 250 AUTH LOGIN PLAIN", plain, "S: 235 2.7.0 ok"},
            send),
       true},
      // What EHLO announced before TLS is forgotten: PLAIN then, LOGIN only after.
      {"OnlyTheAnnouncementAfterStartTlsCounts", false, TSmtpSecurity::StartTls, true,
       join({"S: 220 mx", ehlo, "S: 250-mx", "S: 250-AUTH PLAIN", "S: 250 STARTTLS", "C: STARTTLS",
             "S: 220 go ahead", "T:", ehlo, "S: 250-mx", "S: 250 AUTH LOGIN", "C: AUTH LOGIN",
             "S: 334 VXNlcm5hbWU6", user, "S: 334 UGFzc3dvcmQ6", password, "S: 235 2.7.0 ok"},
            send),
       true},
      // EHLO refused where nothing it announces is needed: HELO, and the mail goes.
      {"EhloRefusedOnImplicitTlsWithoutAuth", true, TSmtpSecurity::Tls, false,
       join({"S: 220 mx", ehlo, "S: 502 5.5.2 Error: command not recognized",
             "C: HELO " + HostName(), "S: 250 mx"},
            send),
       true},
      {"EhloRefusedWithAuthStops",
       true,
       TSmtpSecurity::Tls,
       true,
       {"S: 220 mx", ehlo, "S: 502 5.5.2 Error: command not recognized", "E:"},
       false},
      // Refused at the user name: the password is never sent.
      {"LoginRefusedAtTheUserName",
       true,
       TSmtpSecurity::Tls,
       true,
       {"S: 220 mx", ehlo, "S: 250-mx", "S: 250 AUTH LOGIN", "C: AUTH LOGIN", "S: 334 VXNlcm5hbWU6",
        user, "S: 535 5.7.8 Authentication credentials invalid", "E:"},
       false},
      {"AuthMechanismUnknown",
       true,
       TSmtpSecurity::Tls,
       true,
       {"S: 220 mx", ehlo, "S: 250-mx", "S: 250 AUTH CRAM-MD5 XOAUTH2", "E:"},
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TlsScriptServer server(certificates_.Good(), row.implicit, row.script);
    SmtpRun run("127.0.0.1", server.Port(), row.security, row.auth);
    EXPECT_EQ(run.Send(), row.sent) << run.smtp.ReplyText();
    const std::string outcome = server.Outcome();
    // The script itself holds the password's Base64: its failures are shown by
    // row, never by the line that differed.
    EXPECT_TRUE(outcome == "DONE")
        << "the script failed at client line " << server.Received().size();
    EXPECT_FALSE(run.smtp.Connected());
    for (const std::string& text : run.Texts()) {
      EXPECT_FALSE(Mentions(text, kPassword));
      EXPECT_FALSE(Mentions(text, "czNjcmV0LVBhNTU"));
    }
  }
}

}  // namespace
