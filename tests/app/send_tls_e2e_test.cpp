// End to end through today's mail providers: the real window logs in to a real POP3
// server (dovecot) over STLS, then mails a reservation to a real SMTP server
// (aiosmtpd) that demands TLS and a log-in, on the submission port's STARTTLS or on
// implicit TLS, and Python's email reads back what arrived. The client trusts the
// test CA through the TLS layer's test seam, never by checking less.
#include <QComboBox>
#include <QSpinBox>
#include <string>
#include <vector>

#include "platform/tls.h"
#include "tests/app/send_fixture.h"
#include "tests/support/dovecot_server.h"
#include "tests/support/scripted_server.h"
#include "tests/support/smtp_sink.h"
#include "tests/support/test_certs.h"
#include "tests/support/tls_script_server.h"

namespace sendtest {
namespace {

enum class Shape { StartTls, ImplicitTls };

struct TlsSendCase {
  const char* name;
  Shape shape;
  const char* smtpUser;  // what the user typed as the SMTP log-in
  const char* smtpPassword;
  bool arrives;
  std::vector<std::string> statuses;
  const char* boxStart;  // the start of the box shown (UTF-8), or "" for none
};

void PrintTo(const TlsSendCase& row, std::ostream* out) {
  *out << row.name;
}

class TlsSendTest : public SendWindowTest, public ::testing::WithParamInterface<TlsSendCase> {
 protected:
  testsupport::TempDir certs_dir_;
  testsupport::TempDir mail_dir_;
};

TEST_P(TlsSendTest, LogsInOverStlsThenSendsThroughTheProtectedServer) {
  const TlsSendCase& row = GetParam();
  const testsupport::TestCertificates certs(certs_dir_.Path());
  const platform::ScopedExtraTrustedCa trust(certs.CaFile());

  testsupport::DovecotOptions account;
  account.user = "taro";
  account.password = "pop-secret";
  account.cert_chain_file = certs.Good().chain_file;
  account.key_file = certs.Good().key_file;
  testsupport::DovecotServer pop(account);

  testsupport::SmtpSinkOptions server;
  server.tls = row.shape == Shape::StartTls ? testsupport::SmtpSinkOptions::Tls::StartTls
                                            : testsupport::SmtpSinkOptions::Tls::Implicit;
  server.cert_chain_file = certs.Good().chain_file;
  server.key_file = certs.Good().key_file;
  server.auth_user = "taro@example.jp";
  server.auth_password = "s3cret";
  testsupport::SmtpSink sink(mail_dir_.Path(), server);

  ClassicGCode("87654321");
  // The mail page as a user fills it for such a provider: the protection first
  // (it fills the usual port), then the port the test server really has.
  W<QCheckBox>("CheckBox1")->setChecked(true);
  W<QLineEdit>("Edit1")->setText(Ui(pop.Address().c_str()));
  W<QComboBox>("CmbPopSecurity")->setCurrentIndex(1);  // STLS
  EXPECT_EQ(W<QSpinBox>("SpnPopPort")->value(), 110);
  SetPopPort(pop.Port());
  W<QComboBox>("CmbSmtpSecurity")->setCurrentIndex(row.shape == Shape::StartTls ? 1 : 2);
  EXPECT_EQ(W<QSpinBox>("SpnSmtpPort")->value(), row.shape == Shape::StartTls ? 587 : 465);
  SetSmtpPort(sink.Port());
  W<QCheckBox>("ChkSmtpAuth")->setChecked(true);
  W<QLineEdit>("EdtSmtpUser")->setText(Ui(row.smtpUser));
  W<QLineEdit>("EdtSmtpPass")->setText(Ui(row.smtpPassword));

  Press(W<QPushButton>("ButtonSend"));

  EXPECT_NE(pop.Log().find("user=<taro>"), std::string::npos) << pop.Log();
  EXPECT_EQ(StatusChanges(), row.statuses);
  const std::vector<ShownBox> boxes = dialogs_->Boxes();
  if (row.boxStart[0] == '\0') {
    EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : platform::SjisToUtf8(boxes[0].text));
  } else {
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.rfind(platform::FixedTextToSjis(row.boxStart), 0), 0u)
        << platform::SjisToUtf8(boxes[0].text);
    // The user is told to check the log-in, with the server's words; the password
    // never reaches what the user is shown.
    EXPECT_NE(boxes[0].text.find(" にログインできませんでした。"_sj), std::string::npos)
        << platform::SjisToUtf8(boxes[0].text);
    EXPECT_NE(boxes[0].text.find("535 5.7.8"), std::string::npos);
    EXPECT_FALSE(boxes[0].text.find(row.smtpPassword) != std::string::npos);
  }
  if (row.arrives) {
    const std::vector<std::string> arrived = sink.WaitForMessages(1);
    ASSERT_EQ(arrived.size(), 1u);
    EXPECT_EQ(testsupport::DecodeMail(arrived[0]),
              "From-Name: 山田太郎\n"
              "From-Address: taro@example.jp\n"
              "Subject: 録画予約\n"
              "To:  <rec@example.jp>\n"
              "Body:\n"
              "open rdpass G87654321 S A\n\n");
  } else {
    EXPECT_TRUE(sink.WaitForMessages(0).empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, TlsSendTest,
    ::testing::Values(TlsSendCase{"StartTlsWithLogIn",
                                  Shape::StartTls,
                                  "taro@example.jp",
                                  "s3cret",
                                  true,
                                  {"お待ち下さい"_sj, "送信ＯＫ"_sj, "送信完了"_sj},
                                  ""},
                      TlsSendCase{"ImplicitTlsWithLogIn",
                                  Shape::ImplicitTls,
                                  "taro@example.jp",
                                  "s3cret",
                                  true,
                                  {"お待ち下さい"_sj, "送信ＯＫ"_sj, "送信完了"_sj},
                                  ""},
                      TlsSendCase{"WrongPasswordShowsTheServersWords",
                                  Shape::StartTls,
                                  "taro@example.jp",
                                  "not-it",
                                  false,
                                  {"お待ち下さい"_sj, "送信失敗"_sj},
                                  "SMTPサーバー 127.0.0.1:"}),
    [](const ::testing::TestParamInfo<TlsSendCase>& info) { return info.param.name; });

// A certificate the system does not trust stops the send before a word of the mail
// or the password is sent, and says so in Japanese.
TEST_F(SendWindowTest, UntrustedCertificateStopsTheSendAndSaysWhy) {
  testsupport::TempDir certsDir;
  testsupport::TempDir mailDir;
  const testsupport::TestCertificates certs(certsDir.Path());
  const platform::ScopedExtraTrustedCa trust(certs.CaFile());
  testsupport::SmtpSinkOptions server;
  server.tls = testsupport::SmtpSinkOptions::Tls::Implicit;
  server.cert_chain_file = certs.Untrusted().chain_file;
  server.key_file = certs.Untrusted().key_file;
  server.auth_user = "taro@example.jp";
  server.auth_password = "s3cret";
  testsupport::SmtpSink sink(mailDir.Path(), server);
  ClassicGCode();
  W<QComboBox>("CmbSmtpSecurity")->setCurrentIndex(2);
  SetSmtpPort(sink.Port());
  W<QCheckBox>("ChkSmtpAuth")->setChecked(true);
  W<QLineEdit>("EdtSmtpUser")->setText(Ui("taro@example.jp"));
  W<QLineEdit>("EdtSmtpPass")->setText(Ui("s3cret"));

  Press(W<QPushButton>("ButtonSend"));

  ASSERT_EQ(dialogs_->Boxes().size(), 1u);
  EXPECT_EQ(
      dialogs_->Boxes()[0].text.rfind("SMTPサーバー 127.0.0.1:"_sj + std::to_string(sink.Port()) +
                                          " の証明書を信頼できません"_sj,
                                      0),
      0u)
      << platform::SjisToUtf8(dialogs_->Boxes()[0].text);
  EXPECT_EQ(StatusChanges(), (std::vector<std::string>{"お待ち下さい"_sj, "送信失敗"_sj}));
  EXPECT_TRUE(sink.WaitForMessages(0).empty());
}

// A POP3 server whose certificate is not to be trusted gets no log-in; the user is
// told why, and the send goes on to the SMTP server as after any failed POP log-in.
TEST_F(SendWindowTest, UntrustedPopCertificateIsToldAndTheMailStillGoes) {
  testsupport::TempDir certsDir;
  testsupport::TempDir mailDir;
  const testsupport::TestCertificates certs(certsDir.Path());
  const platform::ScopedExtraTrustedCa trust(certs.CaFile());
  testsupport::DovecotOptions account;
  account.user = "taro";
  account.password = "pop-secret";
  account.cert_chain_file = certs.Untrusted().chain_file;
  account.key_file = certs.Untrusted().key_file;
  testsupport::DovecotServer pop(account);
  testsupport::SmtpSink sink(mailDir.Path());
  ClassicGCode();
  W<QCheckBox>("CheckBox1")->setChecked(true);
  W<QLineEdit>("Edit1")->setText(Ui(pop.Address().c_str()));
  W<QComboBox>("CmbPopSecurity")->setCurrentIndex(1);  // STLS
  SetPopPort(pop.Port());
  SetSmtpPort(sink.Port());

  Press(W<QPushButton>("ButtonSend"));

  const std::vector<ShownBox> boxes = dialogs_->Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].kind, ShownBox::Kind::Error);
  EXPECT_EQ(boxes[0].text.rfind("Connect failed. Maybe the server is down or not responding.\n"
                                "POPサーバー "_sj +
                                    pop.Address() + ":" + std::to_string(pop.Port()) +
                                    " の証明書を信頼できません"_sj,
                                0),
            0u)
      << platform::SjisToUtf8(boxes[0].text);
  EXPECT_EQ(pop.Log().find("user=<taro>"), std::string::npos) << "no log-in over TLS that failed";
  EXPECT_EQ(StatusChanges(),
            (std::vector<std::string>{"お待ち下さい"_sj, "送信ＯＫ"_sj, "送信完了"_sj}));
  EXPECT_EQ(sink.WaitForMessages(1).size(), 1u);
}

// The commonest mistakes in choosing the protection are told with what to choose:
// SSL/TLS against a server that greets in clear text suggests STARTTLS (STLS for
// POP3); a server that stays silent before its greeting suggests SSL/TLS.
struct MismatchCase {
  const char* name;
  bool pop;            // the mistake is made for the POP3 server (the send goes on)
  int security;        // the index chosen in the protection picker
  const char* server;  // the server's first line, or "" for a silent server
  const char* hint;    // the box's last line (UTF-8)
};

void PrintTo(const MismatchCase& row, std::ostream* out) {
  *out << row.name;
}

class ProtectionMismatchTest : public SendWindowTest,
                               public ::testing::WithParamInterface<MismatchCase> {};

TEST_P(ProtectionMismatchTest, TellsWhichProtectionToChoose) {
  const MismatchCase& row = GetParam();
  ClassicGCode();
  form_->sendWorkflow().smtpBounds().ReplyMs = 1000;
  form_->sendWorkflow().popBounds().ReplyMs = 1000;
  std::unique_ptr<testsupport::ScriptedServer> talking;
  std::unique_ptr<WatchedPort> silent;
  int port = 0;
  if (row.server[0] != '\0') {
    talking = std::make_unique<testsupport::ScriptedServer>(
        std::vector<testsupport::ScriptRow>{std::string("S: ") + row.server, "E:"});
    port = talking->Port();
  } else {
    silent = std::make_unique<WatchedPort>();
    port = silent->Port();
  }
  testsupport::TempDir mailDir;
  std::unique_ptr<testsupport::SmtpSink> sink;
  if (row.pop) {
    sink = std::make_unique<testsupport::SmtpSink>(mailDir.Path());
    SetSmtpPort(sink->Port());
    W<QCheckBox>("CheckBox1")->setChecked(true);
    W<QComboBox>("CmbPopSecurity")->setCurrentIndex(row.security);
    SetPopPort(port);
  } else {
    W<QComboBox>("CmbSmtpSecurity")->setCurrentIndex(row.security);
    SetSmtpPort(port);
  }

  Press(W<QPushButton>("ButtonSend"));

  const std::vector<ShownBox> boxes = dialogs_->Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].kind, ShownBox::Kind::Error);
  const std::string hint = platform::FixedTextToSjis(row.hint);
  ASSERT_GE(boxes[0].text.size(), hint.size());
  EXPECT_EQ(boxes[0].text.substr(boxes[0].text.size() - hint.size()), hint)
      << platform::SjisToUtf8(boxes[0].text);
  EXPECT_EQ(StatusChanges().back(), row.pop ? "送信完了"_sj : "送信失敗"_sj);
}

INSTANTIATE_TEST_SUITE_P(
    Choices, ProtectionMismatchTest,
    ::testing::Values(
        MismatchCase{
            "SslTlsAgainstAClearSmtpServer", false, 2, "220 ready",
            "このサーバーには暗号化で「STARTTLS」を選んで下さい(ポートは多くの場合 587 番)。"},
        MismatchCase{"SslTlsAgainstAClearPopServer", true, 2, "+OK ready",
                     "このサーバーには暗号化で「STLS」を選んで下さい(ポートは多くの場合 110 番)。"},
        MismatchCase{"ClearTextToASilentSmtpServer", false, 0, "",
                     "サーバーが暗号化(SSL/TLS)での接続を待っているのかもしれません。"
                     "メール設定の暗号化で「SSL/TLS」を選んで下さい。"},
        MismatchCase{"StlsToASilentPopServer", true, 1, "",
                     "サーバーが暗号化(SSL/TLS)での接続を待っているのかもしれません。"
                     "メール設定の暗号化で「SSL/TLS」を選んで下さい。"}),
    [](const ::testing::TestParamInfo<MismatchCase>& info) { return info.param.name; });

// A TLS server that drops the connection without close_notify is told as any server
// that closes, never in the TLS library's words: cut off in the middle of the EHLO
// reply, the send fails; cut off after a last reply it never ended, which accepted
// the mail, the send is done (a second one would book the recorder twice) and only
// the unanswered QUIT is told.
TEST_F(SendWindowTest, ADroppedTlsConnectionIsToldAsAClose) {
  testsupport::TempDir certsDir;
  const testsupport::TestCertificates certs(certsDir.Path());
  const platform::ScopedExtraTrustedCa trust(certs.CaFile());
  const std::string ehlo = "C: EHLO " + HostName();
  struct Row {
    const char* name;
    std::vector<std::string> script;
    std::vector<std::string> statuses;
    ShownBox box;  // "{port}" stands for the server's port
  };
  const Row rows[] = {
      {"MidReply",
       {"S: 220 mx", ehlo, R"(R: 250-mx\r\n250-SIZE 10)", "X:"},
       {"お待ち下さい"_sj, "送信失敗"_sj},
       ErrorBox(
           "SMTPサーバー 127.0.0.1:{port} が接続を切りました。予約メールは送っていません。"_sj)},
      {"AfterAnUnterminatedLastReply",
       {"S: 220 mx", ehlo, "S: 250 mx", "C: MAIL FROM:<taro@example.jp>", "S: 250 ok",
        "C: RCPT TO:<rec@example.jp>", "S: 250 ok", "C: DATA", "S: 354 go ahead",
        "D:", "R: 250 ok: queued", "X:"},
       {"お待ち下さい"_sj, "送信完了"_sj},
       PlainBox("予約メールは送りました。SMTPサーバー 127.0.0.1:{port} は終わりのあいさつ(QUIT)に"
                "答えずに接続を切りました。"_sj)},
  };
  ClassicGCode();
  W<QComboBox>("CmbSmtpSecurity")->setCurrentIndex(2);  // SSL/TLS
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testsupport::TlsScriptServer server(certs.Good(), true, row.script);
    SetSmtpPort(server.Port());
    dialogs_->shown.clear();
    dialogs_->details.clear();

    Press(W<QPushButton>("ButtonSend"));

    EXPECT_EQ(server.Outcome(), "DONE");
    ShownBox expected = row.box;
    expected.text.replace(expected.text.find("{port}"), 6, std::to_string(server.Port()));
    EXPECT_EQ(dialogs_->Boxes(), std::vector<ShownBox>{expected});
    // The client's words, never the TLS library's, behind the details.
    ASSERT_FALSE(dialogs_->details.empty());
    EXPECT_EQ(dialogs_->details.back(), "The server closed the connection.");
    EXPECT_EQ(StatusChanges(), row.statuses);
  }
}

// A log-in without a protected connection is refused before connecting: the
// password would cross the network as typed.
TEST_F(SendWindowTest, LogInWithoutTlsIsRefusedBeforeConnecting) {
  ClassicGCode();
  WatchedPort smtp;
  SetSmtpPort(smtp.Port());
  W<QCheckBox>("ChkSmtpAuth")->setChecked(true);
  W<QLineEdit>("EdtSmtpUser")->setText(Ui("taro"));
  W<QLineEdit>("EdtSmtpPass")->setText(Ui("s3cret"));

  Press(W<QPushButton>("ButtonSend"));

  EXPECT_FALSE(smtp.SawConnection());
  ASSERT_EQ(dialogs_->Boxes().size(), 1u);
  EXPECT_EQ(dialogs_->Boxes()[0].kind, ShownBox::Kind::Error);
  EXPECT_NE(dialogs_->Boxes()[0].text.find("STARTTLS"), std::string::npos);
  EXPECT_EQ(StatusChanges(), std::vector<std::string>{"送信失敗"_sj});
}

}  // namespace
}  // namespace sendtest
