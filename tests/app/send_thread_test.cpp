// The send runs beside the window: what the user does in the window while a send
// runs can neither change the mail that was confirmed nor stall the send.
#include <QAction>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/tcp_client.h"

#include "tests/app/send_fixture.h"
#include "tests/support/scripted_server.h"

namespace sendtest {
namespace {

using testsupport::ScriptedServer;
using testsupport::ScriptRow;
using Script = std::vector<ScriptRow>;

// A server that takes the mail, pausing `pauseMs` before each of its replies.
Script SlowAccepting(int pauseMs) {
  const std::string pause = "P: " + std::to_string(pauseMs);
  return {pause,
          "S: 220 test.example ready",
          "C: HELO " + HostName(),
          pause,
          "S: 250 test.example",
          "C: MAIL FROM:<taro@example.jp>",
          pause,
          "S: 250 ok",
          "C: RCPT TO:<rec@example.jp>",
          pause,
          "S: 250 ok",
          "C: DATA",
          pause,
          "S: 354 go ahead",
          "D:",
          pause,
          "S: 250 message accepted",
          "C: QUIT",
          "S: 221 bye",
          "E:"};
}

// The user confirms "12345678", then, while a slow POP3 server holds the log-in,
// types another G-code and presses the copy button: the mail carries what was
// confirmed, and the window kept its hands off the send meanwhile.
TEST_F(SendWindowTest, TheMailCarriesTheConfirmedCommandWhateverThePageDoesMeanwhile) {
  ClassicGCode("12345678");
  W<QCheckBox>("CheckBox1")->setChecked(true);
  ScriptedServer pop({"S: +OK POP3 ready", "C: USER taro", "P: 400", "S: +OK", "C: PASS pop-secret",
                      "S: +OK logged in", "C: QUIT", "S: +OK bye", "E:"});
  SetPopPort(pop.Port());
  ScriptedServer smtp(SlowAccepting(0));
  SetSmtpPort(smtp.Port());
  bool meddled = false;
  bool copyRested = false;
  bool mailPageRested = false;
  during_send_ = [&] {
    if (!meddled && form_->sendWorkflow().connected(sendcore::Server::Pop)) {
      meddled = true;
      W<QLineEdit>("EdtGCODE")->setText(Ui("87654321"));
      copyRested = !W<QPushButton>("BtnClip1")->isEnabled();
      mailPageRested = !W<QLineEdit>("EditHost")->isEnabled();
      W<QPushButton>("BtnClip1")->click();
      W<QPushButton>("ButtonSend")->click();
    }
  };

  Press(W<QPushButton>("ButtonSend"));

  ASSERT_TRUE(meddled) << "the POP3 log-in was never seen";
  EXPECT_TRUE(pop.WaitDone()) << pop.Failure();
  EXPECT_TRUE(smtp.WaitDone()) << smtp.Failure();
  const std::string sent = smtp.Transcript();
  EXPECT_NE(sent.find("open rdpass G12345678 S A"), std::string::npos) << testsupport::Escape(sent);
  EXPECT_EQ(sent.find("87654321"), std::string::npos) << testsupport::Escape(sent);
  EXPECT_EQ(StatusChanges(),
            (std::vector<std::string>{"お待ち下さい"_sj, "送信ＯＫ"_sj, "送信完了"_sj}));
  EXPECT_EQ(dialogs_->Confirmations(), 1) << "a press during the send started nothing";
  EXPECT_TRUE(copyRested);
  EXPECT_TRUE(mailPageRested);
  // Over: the buttons and the page work again, the edit is the user's to send next.
  EXPECT_TRUE(W<QPushButton>("BtnClip1")->isEnabled());
  EXPECT_TRUE(W<QLineEdit>("EditHost")->isEnabled());
  EXPECT_EQ(W<QLineEdit>("EdtGCODE")->text(), Ui("87654321"));
}

// A box opened in the middle of a send (here the version box, held open for longer
// than the server may take to answer) no longer holds the send up.
TEST_F(SendWindowTest, AVersionBoxOpenedDuringASlowSendDoesNotMakeItFail) {
  ClassicGCode();
  form_->sendWorkflow().smtpBounds().ReplyMs = 1000;
  ScriptedServer smtp(SlowAccepting(300));
  SetSmtpPort(smtp.Port());
  bool opened = false;
  during_send_ = [&] {
    if (!opened && form_->sendWorkflow().connected(sendcore::Server::Smtp)) {
      opened = true;
      W<QAction>("About1")->trigger();
    }
  };
  // The box "waits for the user" for 1.5 s: its own event loop runs meanwhile, as a
  // modal box's does.
  dialogs_->on_show = [this] {
    Observe();
    if (dialogs_->shown.back().kind == ShownBox::Kind::Information) {
      QEventLoop user;
      QTimer::singleShot(1500, &user, &QEventLoop::quit);
      user.exec();
    }
  };

  Press(W<QPushButton>("ButtonSend"));

  ASSERT_TRUE(opened);
  EXPECT_TRUE(smtp.WaitDone()) << smtp.Failure();
  EXPECT_EQ(StatusChanges(),
            (std::vector<std::string>{"お待ち下さい"_sj, "送信ＯＫ"_sj, "送信完了"_sj}));
  const std::vector<ShownBox> boxes = dialogs_->Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].kind, ShownBox::Kind::Information);
}

// A server that stops reading in the middle of the message: the write stalls, and
// the cancel button ends it at once. Nothing more goes out (no end-of-data mark), and
// the user is told it was cancelled, with no error box.
TEST_F(SendWindowTest, ACancelEndsAWriteTheServerStoppedReading) {
  using Clock = std::chrono::steady_clock;
  ClassicGCode();
  // Small buffers at both ends, as on a slow link, and a message far bigger than they
  // hold: a subject and a sender name of 20000 characters each.
  const int previousBuffer = platform::SetSendBufferBytesForTests(4096);
  W<QLineEdit>("EditSubject")->setText(QString(20000, QChar(0x4E88)));  // 予
  W<QLineEdit>("JPName")->setText(QString(20000, QChar(0x4E88)));
  ScriptedServer smtp({"S: 220 test.example ready", "C: HELO " + HostName(), "S: 250 ok",
                       "C: MAIL FROM:<taro@example.jp>", "S: 250 ok", "C: RCPT TO:<rec@example.jp>",
                       "S: 250 ok", "C: DATA", "S: 354 go ahead", "P: 1500", "E:"},
                      4096);
  SetSmtpPort(smtp.Port());
  // The lines go out without their 5 ms pauses (the fixture records them instead) until
  // the buffers are full; then the worker sits in a write and the count of pauses stops
  // growing. Once it has stood still for 300 ms, the user presses キャンセル.
  std::atomic<int> linesOut{0};
  at_worker_pause_ = [&](int ms) {
    if (ms == 5) {
      ++linesOut;
    }
  };
  int seen = 0;
  Clock::time_point seenSince = Clock::now();
  std::optional<Clock::time_point> cancelledAt;
  during_send_ = [&] {
    if (cancelledAt) {
      return;
    }
    if (linesOut != seen) {
      seen = linesOut;
      seenSince = Clock::now();
    } else if (seen > 0 && Clock::now() - seenSince > std::chrono::milliseconds(300)) {
      cancelledAt = Clock::now();
      W<QPushButton>("BtnCancel")->click();
    }
  };

  Press(W<QPushButton>("ButtonSend"));
  const auto ended = Clock::now();
  platform::SetSendBufferBytesForTests(previousBuffer);

  ASSERT_TRUE(cancelledAt) << "the send ended before the cancel";
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(ended - *cancelledAt).count(),
            500);
  EXPECT_TRUE(smtp.WaitDone()) << smtp.Failure();
  const std::string sent = smtp.Transcript();
  EXPECT_EQ(sent.find("\r\n.\r\n"), std::string::npos) << "the message was not stalled";
  EXPECT_EQ(sent.find("QUIT"), std::string::npos);
  EXPECT_TRUE(dialogs_->Boxes().empty());
  EXPECT_EQ(StatusChanges(),
            (std::vector<std::string>{"お待ち下さい"_sj, "送信を中止しました"_sj}));
  EXPECT_FALSE(W<QPushButton>("BtnCancel")->isEnabled());
}

}  // namespace
}  // namespace sendtest
