// End to end: the real window mails reservations to a real SMTP server (aiosmtpd on
// 127.0.0.1), and Python's email package reads back what arrived.
#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "tests/app/send_fixture.h"
#include "tests/support/dovecot_server.h"
#include "tests/support/smtp_sink.h"

namespace sendtest {
namespace {

// The command buffer as the decoder prints a body: UTF-8, lines ended by LF.
std::string BodyOf(const std::string& command_sjis) {
  std::string body;
  for (char c : platform::SjisToUtf8(command_sjis)) {
    if (c != '\r') {
      body += c;
    }
  }
  return body;
}

class SendEndToEndTest : public SendWindowTest {
 protected:
  testsupport::TempDir mail_dir_;
};

TEST_F(SendEndToEndTest, ClassicGCodeReservationArrivesAsComposed) {
  testsupport::SmtpSink sink(mail_dir_.Path());
  ClassicGCode("87654321");
  W<QLineEdit>("EditTo")->setText(Ui("録画機<rec@example.jp>"));
  SetSmtpPort(sink.Port());

  const auto start = std::chrono::steady_clock::now();
  Press(W<QPushButton>("ButtonSend"));
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  // The pauses are recorded, not slept, so this is what a send costs beyond them.
  RecordProperty("send_ms_beyond_pauses", static_cast<int>(elapsed.count()));
  std::cout << "[ measure ] send without its pauses: " << elapsed.count() << " ms\n";

  EXPECT_TRUE(dialogs_->Boxes().empty());
  EXPECT_EQ(StatusChanges(),
            (std::vector<std::string>{"お待ち下さい"_sj, "送信ＯＫ"_sj, "送信完了"_sj}));
  const std::vector<std::string> arrived = sink.WaitForMessages(1);
  ASSERT_EQ(arrived.size(), 1u);
  EXPECT_EQ(testsupport::DecodeMail(arrived[0]),
            "From-Name: 山田太郎\n"
            "From-Address: taro@example.jp\n"
            "Subject: 録画予約\n"
            "To: 録画機 <rec@example.jp>\n"
            "Body:\n" +
                BodyOf(form_->commandText()) + "\n\n");
  EXPECT_EQ(form_->commandText(), "open rdpass G87654321 S A");
}

// The POP3 log-in is made to a real POP3 server (dovecot) with the window's user and
// password.
TEST_F(SendEndToEndTest, ExtendedManualReservationAfterPopLogInReachesToAndCc) {
  testsupport::SmtpSink sink(mail_dir_.Path());
  testsupport::DovecotOptions account;
  account.user = "taro";
  account.password = "pop-secret";
  testsupport::DovecotServer pop(account);
  ExtendedManual();
  W<QLineEdit>("EditCC")->setText(Ui("控え<copy@example.jp>"));
  W<QCheckBox>("CheckBox1")->setChecked(true);
  W<QLineEdit>("Edit1")->setText(Ui(pop.Address().c_str()));
  SetPopPort(pop.Port());
  SetSmtpPort(sink.Port());

  Press(W<QPushButton>("ButtonSend2"));

  EXPECT_NE(pop.Log().find("user=<taro>"), std::string::npos) << pop.Log();
  EXPECT_TRUE(dialogs_->Boxes().empty());
  EXPECT_EQ(StatusChanges(),
            (std::vector<std::string>{"お待ち下さい"_sj, "送信ＯＫ"_sj, "送信完了"_sj}));
  // One transaction per recipient list: To first, then CC, each the whole mail.
  const std::vector<std::string> arrived = sink.WaitForMessages(2);
  ASSERT_EQ(arrived.size(), 2u);
  // "～" is 0x81 0x60 in the program and JIS 0x21 0x41 on the wire, which Python's
  // codec reads as WAVE DASH (U+301C): the same character at JIS's own code point.
  const std::string expected =
      "From-Name: 山田太郎\n"
      "From-Address: taro@example.jp\n"
      "Subject: 録画予約\n"
      "To:  <rec@example.jp>\n"
      "CC: 控え <copy@example.jp>\n"
      "Body:\n"
      "open rdpass prog add 20260115 2100 2254 4 VS A1\n"
      "ドラマ \u301C最終回\u301C\n\n";
  EXPECT_EQ(testsupport::DecodeMail(arrived[0]), expected);
  EXPECT_EQ(testsupport::DecodeMail(arrived[1]), expected);
  EXPECT_EQ(testsupport::ReadFile(arrived[1].substr(0, arrived[1].size() - 4) + ".env"),
            "MAIL FROM:<taro@example.jp>\nRCPT TO:<copy@example.jp>\n");
  EXPECT_EQ(form_->commandText(),
            "open rdpass prog add 20260115 2100 2254 4 VS A1\r\n" + "ドラマ ～最終回～"_sj);
}

// Names with a blank reach a modern reader (policy=default) as the names and
// addresses typed, and the envelope carries the bare addresses.
TEST_F(SendEndToEndTest, JapaneseNamesWithBlanksReachTheReaderIntact) {
  testsupport::SmtpSink sink(mail_dir_.Path());
  ClassicGCode("87654321");
  W<QLineEdit>("EditTo")->setText(Ui("録画機 <rec@example.jp>"));
  W<QLineEdit>("EditCC")->setText(Ui("山田 花子 <h@example.jp>, 控え<copy@example.jp>"));
  SetSmtpPort(sink.Port());

  Press(W<QPushButton>("ButtonSend"));

  EXPECT_TRUE(dialogs_->Boxes().empty());
  const std::vector<std::string> arrived = sink.WaitForMessages(2);
  ASSERT_EQ(arrived.size(), 2u);
  const std::string headers = testsupport::RunProgram(
      {"/usr/bin/python3", testsupport::SupportScript("mail_addresses.py"), arrived[0]});
  EXPECT_EQ(headers,
            "To: 録画機 <rec@example.jp>\n"
            "CC: 山田 花子 <h@example.jp>\n"
            "CC: 控え <copy@example.jp>\n");
  EXPECT_EQ(testsupport::ReadFile(arrived[0].substr(0, arrived[0].size() - 4) + ".env"),
            "MAIL FROM:<taro@example.jp>\nRCPT TO:<rec@example.jp>\n");
  EXPECT_EQ(testsupport::ReadFile(arrived[1].substr(0, arrived[1].size() - 4) + ".env"),
            "MAIL FROM:<taro@example.jp>\nRCPT TO:<h@example.jp>\nRCPT TO:<copy@example.jp>\n");
}

}  // namespace
}  // namespace sendtest
