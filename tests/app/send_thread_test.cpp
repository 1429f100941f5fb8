// The send runs beside the window: what the user does in the window while a send
// runs can neither change the mail that was confirmed nor stall the send.
#include <QAction>
#include <QEventLoop>
#include <QTimer>
#include <string>
#include <vector>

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

}  // namespace
}  // namespace sendtest
