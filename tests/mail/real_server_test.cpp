// The SMTP client against a real SMTP server (aiosmtpd on loopback), with what
// arrived read back by an independent decoder (Python's email package).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mail/LumSMTP.h"
#include "platform/fixed_text.h"
#include "tests/support/smtp_sink.h"

namespace {

// A fixed local time handed to SendMail, so every run sends the same moment rather than the
// clock's.
const platform::LocalDateTime kNow{2026, 12, 8, 9, 39, 12, 0};

TEST(RealServerTest, JapaneseMessageArrivesIntactAndDecodes) {
  testsupport::TempDir dir;
  // The sink answers the message with this text, and the check after the send looks for its
  // "accepted" in what OnAfterSend saw.
  testsupport::SmtpSink sink(dir.Path(), "250 2.0.0 OK: message accepted");

  TLumMsg message;
  message.CharSet = "ISO-2022-JP";
  message.JPName = "予約 太郎"_sj;
  message.From = "taro@example.jp";
  // Two named recipients in one field: the envelope must hold one RCPT TO for each, and the
  // decoder shows each as its own To line with a blank between name and address.
  message.SendTo = "録画機１<rd1@example.jp>,録画機２<rd2@example.jp>"_sj;
  // The half-width katakana here comes back full-width from the decoder, as the expected Subject
  // shows.
  message.Subject = "録画予約ﾃｽﾄ"_sj;
  // Half-width katakana travels widened; a line that begins with "." is stuffed on
  // the wire and must arrive with its single dot.
  message.Text = {"open 1234"_sj, "ﾃｽﾄ録画 ｶﾞｯﾂ"_sj, ".hidden line", "prog list"};

  TLumSMTP smtp;
  smtp.Host = "127.0.0.1";
  smtp.Port = std::to_string(sink.Port());
  std::vector<std::string> errors;
  smtp.OnError = [&](TObject&, int error, const std::string& msg) {
    errors.push_back(std::to_string(error) + " " + msg);
  };
  std::string reply_after_send;
  // ReplyText is taken inside OnAfterSend because Quit then replaces it with the answer to QUIT,
  // checked as "221" below.
  smtp.OnAfterSend = [&](TObject&) { reply_after_send = smtp.ReplyText(); };

  smtp.Connect();
  ASSERT_FALSE(smtp.ErrorFlag()) << "could not connect to the test server";
  EXPECT_TRUE(smtp.SendMail(message, kNow));
  smtp.Quit();
  EXPECT_TRUE(errors.empty()) << errors.front();
  EXPECT_FALSE(smtp.ErrorFlag());
  EXPECT_EQ(smtp.ReplyCode(), "221");
  // What the window looks for to say the mail went out.
  EXPECT_NE(reply_after_send.find("accepted"), std::string::npos) << reply_after_send;

  std::vector<std::string> stored = sink.WaitForMessages(1);
  ASSERT_EQ(stored.size(), 1u);
  // The stored name's last four characters give way to ".env", the file where the sink kept the
  // envelope beside the message.
  EXPECT_EQ(testsupport::ReadFile(stored[0].substr(0, stored[0].size() - 4) + ".env"),
            "MAIL FROM:<taro@example.jp>\n"
            "RCPT TO:<rd1@example.jp>\n"
            "RCPT TO:<rd2@example.jp>\n");
  EXPECT_EQ(testsupport::DecodeMail(stored[0]),
            "From-Name: 予約 太郎\n"
            "From-Address: taro@example.jp\n"
            "Subject: 録画予約テスト\n"
            "To: 録画機１ <rd1@example.jp>\n"
            "To: 録画機２ <rd2@example.jp>\n"
            "Body:\n"
            "open 1234\n"
            "テスト録画 ガッツ\n"
            ".hidden line\n"
            "prog list\n"
            "\n");
}

// The CC address gets its own transaction, so the sink stores two messages for one SendMail.
TEST(RealServerTest, CopyRecipientsGetASecondTransaction) {
  testsupport::TempDir dir;
  testsupport::SmtpSink sink(dir.Path());

  TLumMsg message;
  message.CharSet = "ISO-2022-JP";
  message.From = "taro@example.jp";
  message.SendTo = "rd@example.jp";
  message.CC = "copy@example.jp";
  message.Subject = "prog list";
  message.Text = {"open 1234", "prog list"};

  TLumSMTP smtp;
  smtp.Host = "127.0.0.1";
  smtp.Port = std::to_string(sink.Port());
  smtp.Connect();
  ASSERT_FALSE(smtp.ErrorFlag());
  EXPECT_TRUE(smtp.SendMail(message, kNow));
  smtp.Quit();
  EXPECT_FALSE(smtp.ErrorFlag());

  std::vector<std::string> stored = sink.WaitForMessages(2);
  ASSERT_EQ(stored.size(), 2u);
  // The second envelope names only the copy recipient, while both stored files hold the same
  // bytes.
  EXPECT_EQ(testsupport::ReadFile(stored[1].substr(0, stored[1].size() - 4) + ".env"),
            "MAIL FROM:<taro@example.jp>\nRCPT TO:<copy@example.jp>\n");
  EXPECT_EQ(testsupport::ReadFile(stored[0]), testsupport::ReadFile(stored[1]));
}

}  // namespace
