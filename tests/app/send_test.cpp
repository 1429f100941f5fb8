// The send workflow in the real window against scripted servers on 127.0.0.1: the
// status texts, the progress bars, the cancel button, the "Error: " boxes, the
// POP3 log-in before the send, and the presses that must not start a send.
#include <unistd.h>

#include <QTabWidget>
#include <algorithm>
#include <string>
#include <vector>

#include "tests/app/send_fixture.h"
#include "tests/support/scripted_server.h"

namespace sendtest {
namespace {

using testsupport::ScriptedServer;
using testsupport::ScriptRow;
using Script = std::vector<ScriptRow>;

// Concatenates the script fragments in the given order, so a test can build a whole dialogue from
// reusable steps and splice in its own failing reply; for example, Join({Greeting(), kMailFrom})
// yields 3 + 2 = 5 rows.
Script Join(std::initializer_list<Script> parts) {
  Script all;
  for (const Script& part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

// The HELO row embeds HostName(), so the rows are built on the first call and kept in a
// function-local static. Every later call returns that same vector.
const Script& Greeting() {
  static const Script rows{"S: 220 test.example ready", "C: HELO " + HostName(),
                           "S: 250 test.example"};
  return rows;
}
// Each fragment pairs a client command with the server's reply. The failure cases reuse only the
// command row, by index [0], and follow it with a reply of their own.
const Script kMailFrom{"C: MAIL FROM:<taro@example.jp>", "S: 250 sender ok"};
const Script kRcptTo{"C: RCPT TO:<rec@example.jp>", "S: 250 recipient ok"};
const Script kData{"C: DATA", "S: 354 go ahead"};
const Script kQuit{"C: QUIT", "S: 221 bye", "E:"};

// The whole dialogue of one accepted mail.
Script Accepted() {
  // The reply to the end of the data carries "accepted" in lower case. The reply cases show that
  // this word, not the 250 code, is what yields the OK status; "250 Ok: queued as 12" gives done
  // without OK.
  return Join(
      {Greeting(), kMailFrom, kRcptTo, kData, {"D:", "S: 250 2.0.0 Ok: message accepted"}, kQuit});
}

// ---------------------------------------------------------------------------
// A mail that goes out

TEST_F(SendWindowTest, ClassicSendShowsWaitThenOkThenDoneAndDrivesItsProgressBar) {
  ClassicGCode();
  // Every test starts its scripted server first and then points the window's SMTP port at it, so
  // the press connects to this dialogue and nothing else.
  ScriptedServer smtp(Accepted());
  SetSmtpPort(smtp.Port());
  // Collects BtnCancel's enabled state at each callback once the bar has moved. The set ends as
  // {true} only if every sample saw the button enabled; a single disabled sample would add false.
  std::set<bool> cancel_enabled_while_sending;
  during_send_ = [&] {
    // Sampling waits for a value above 0 so that samples taken before the send has visibly started
    // are ignored.
    if (W<QProgressBar>("ProgressBar2")->value() > 0) {
      cancel_enabled_while_sending.insert(W<QPushButton>("BtnCancel")->isEnabled());
    }
  };

  Press(W<QPushButton>("ButtonSend"));

  EXPECT_TRUE(smtp.WaitDone()) << smtp.Failure();
  EXPECT_EQ(StatusChanges(),
            (std::vector<std::string>{"お待ち下さい"_sj, "送信ＯＫ"_sj, "送信完了"_sj}));
  // Boxes() leaves out the confirmation, which is counted separately by Confirmations(). An empty
  // list therefore means no error or plain box appeared.
  EXPECT_TRUE(dialogs_->Boxes().empty());

  // The confirmation asks with the summary, then LF CR and the question.
  const std::optional<std::string> summary =
      form_->composeCommand(*W<app::ReservationPage>("Tbs1"));
  ASSERT_TRUE(summary);
  ASSERT_EQ(dialogs_->Confirmations(), 1);
  // shown.front() is the confirmation. Its text is the summary, then "\n\r" in that order (LF
  // before CR), then the question.
  EXPECT_EQ(dialogs_->shown.front().text, *summary + "\n\r" + "上記予約メールを送信しますか？"_sj);

  // Tbs1's bar climbs in steps to 100 and returns to 0; the other bar stays still.
  const std::vector<int> bar = Progress("ProgressBar2");
  // At least three values are needed: a first step, the 100, and the closing 0.
  ASSERT_GE(bar.size(), 3u);
  // The first recorded step is already 10 or more.
  EXPECT_GE(bar.front(), 10);
  // Sorted with no equal neighbours means strictly rising. For example, {10, 40, 100, 0} passes,
  // while {10, 10, 100, 0} fails on adjacent_find. The last value is excluded because it drops
  // back to 0.
  EXPECT_TRUE(std::is_sorted(bar.begin(), bar.end() - 1) &&
              std::adjacent_find(bar.begin(), bar.end() - 1) == bar.end() - 1)
      << "values must rise strictly before the final 0";
  EXPECT_EQ(bar[bar.size() - 2], 100);
  EXPECT_EQ(bar.back(), 0);
  // ButtonSend drives ProgressBar2 only. The extended send below mirrors this on ProgressBar1.
  EXPECT_TRUE(Progress("ProgressBar1").empty());

  // The cancel button lives only while the send runs.
  EXPECT_EQ(cancel_enabled_while_sending, std::set<bool>{true});
  // After the send this page's cancel is off again, while BtnCancel2, which belongs to the page
  // that was not sending, keeps its state.
  EXPECT_FALSE(W<QPushButton>("BtnCancel")->isEnabled());
  EXPECT_TRUE(W<QPushButton>("BtnCancel2")->isEnabled());

  // The hourglass was up during the send and is gone; with no dial-up line to settle,
  // the closed connection cost no pause.
  EXPECT_EQ(cursors_, std::set<Qt::CursorShape>{Qt::WaitCursor});
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  // Pauses of 500 or 1000 ms would be the settling pauses after a closed connection. None may be
  // recorded here.
  EXPECT_TRUE(Pauses({500, 1000}).empty());
  // The workflow no longer counts itself as sending, so a later press may start again.
  EXPECT_FALSE(form_->sendWorkflow().sending());
}

TEST_F(SendWindowTest, ExtendedSendMailsTheLinesOfTheCommandBuffer) {
  // Sets up the extended page, whose command buffer supplies the mail body instead of the Tbs1
  // summary.
  ExtendedManual();
  ScriptedServer smtp(Accepted());
  SetSmtpPort(smtp.Port());

  Press(W<QPushButton>("ButtonSend2"));

  EXPECT_TRUE(smtp.WaitDone()) << smtp.Failure();
  EXPECT_EQ(StatusChanges(),
            (std::vector<std::string>{"お待ち下さい"_sj, "送信ＯＫ"_sj, "送信完了"_sj}));
  // The body starts with the first command line, which is ASCII.
  const std::vector<std::string> lines = form_->commandLines();
  // The setup yields exactly two command lines.
  ASSERT_EQ(lines.size(), 2u);
  const std::string sent = smtp.Transcript();
  // The blank line "\r\n\r\n" ends the headers, so finding lines[0] right after it shows that the
  // body begins with the first command line.
  EXPECT_NE(sent.find("\r\n\r\n" + lines[0]), std::string::npos) << testsupport::Escape(sent);
  // The window's fixed message settings: normal priority, ISO-2022-JP plain text.
  EXPECT_NE(sent.find("\r\nX-Priority: 3\r\n"), std::string::npos) << testsupport::Escape(sent);
  EXPECT_NE(sent.find("\r\nContent-Type: Text/Plain; charset=ISO-2022-JP\r\n"), std::string::npos)
      << testsupport::Escape(sent);
  // The extended send moves ProgressBar1 and leaves ProgressBar2 untouched. Afterwards its own
  // cancel, BtnCancel2, is off while BtnCancel stays enabled.
  EXPECT_FALSE(Progress("ProgressBar1").empty());
  EXPECT_TRUE(Progress("ProgressBar2").empty());
  EXPECT_FALSE(W<QPushButton>("BtnCancel2")->isEnabled());
  EXPECT_TRUE(W<QPushButton>("BtnCancel")->isEnabled());
}

// ---------------------------------------------------------------------------
// Replies that refuse a step, and replies that lack "accepted"

struct ReplyCase {
  // Used as the test-name suffix and by PrintTo.
  const char* name;
  Script script;
  // Expected boxes, other than the confirmation. Text may hold "{port}", which is replaced by the
  // server's port before comparing.
  std::vector<ShownBox> boxes;
  std::vector<std::string> statuses;
  // Whether BtnCancel is enabled after the send. It is false in every row.
  bool cancel_enabled_after;
};

// Gives gtest the row's name when it prints the parameter, instead of a dump of the struct's
// bytes.
void PrintTo(const ReplyCase& row, std::ostream* out) {
  *out << row.name;
}

class SendReplyTest : public SendWindowTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(SendReplyTest, ShowsTheServersTextAndEndsAsExpected) {
  const ReplyCase& row = GetParam();
  ClassicGCode();
  ScriptedServer smtp(row.script);
  SetSmtpPort(smtp.Port());

  Press(W<QPushButton>("ButtonSend"));

  EXPECT_TRUE(smtp.WaitDone()) << smtp.Failure();
  // "{port}" in an expected box stands for the server's port.
  std::vector<ShownBox> expected = row.boxes;
  for (ShownBox& box : expected) {
    if (const size_t at = box.text.find("{port}"); at != std::string::npos) {
      box.text.replace(at, 6, std::to_string(smtp.Port()));
    }
  }
  EXPECT_EQ(dialogs_->Boxes(), expected);
  EXPECT_EQ(StatusChanges(), row.statuses);
  EXPECT_EQ(W<QPushButton>("BtnCancel")->isEnabled(), row.cancel_enabled_after);
  // The override cursor is restored on every outcome, refusals and dropped connections included.
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  // No dial-up line to settle: no closed connection pauses.
  EXPECT_TRUE(Pauses({500, 1000}).empty());
  // The bar returns to 0 whatever the outcome.
  EXPECT_EQ(W<QProgressBar>("ProgressBar2")->value(), 0);
}

// A refusal at any step gives this sequence and an "Error: " box holding the reply text without
// its code; for example, "550 sender rejected" shows "Error: sender rejected". A 251 reply to RCPT
// TO counts as a refusal too, and so does a 554 whose text contains "accepted".
const std::vector<std::string> kFailed{"お待ち下さい"_sj, "送信失敗"_sj};
// A final 250 whose text lacks "accepted" in lower case, such as "Ok: queued as 12" or "Message
// Accepted", ends as done with no OK and no box.
const std::vector<std::string> kDoneWithoutOk{"お待ち下さい"_sj, "送信完了"_sj};
// Once the mail is accepted, the OK status stands even if QUIT is then refused; the refusal still
// shows its "Error: " box.
const std::vector<std::string> kDoneWithOk{"お待ち下さい"_sj, "送信ＯＫ"_sj, "送信完了"_sj};

INSTANTIATE_TEST_SUITE_P(
    Replies, SendReplyTest,
    ::testing::Values(
        ReplyCase{"GreetingRefused",
                  {"S: 421 busy, try later", "E:"},
                  {PlainBox("Error: busy, try later")},
                  kFailed,
                  false},
        ReplyCase{"HeloRefused",
                  {"S: 220 ready", "C: HELO " + HostName(), "S: 501 bad hello", "E:"},
                  {PlainBox("Error: bad hello")},
                  kFailed,
                  false},
        ReplyCase{"MailFromRefused",
                  Join({Greeting(), {kMailFrom[0], "S: 550 sender rejected", "E:"}}),
                  {PlainBox("Error: sender rejected")},
                  kFailed,
                  false},
        ReplyCase{"RcptToAnswered251",
                  Join({Greeting(), kMailFrom, {kRcptTo[0], "S: 251 will forward", "E:"}}),
                  {PlainBox("Error: will forward")},
                  kFailed,
                  false},
        ReplyCase{"DataRefused",
                  Join({Greeting(), kMailFrom, kRcptTo, {"C: DATA", "S: 554 no data", "E:"}}),
                  {PlainBox("Error: no data")},
                  kFailed,
                  false},
        ReplyCase{
            "EndOfDataRefused",
            Join({Greeting(), kMailFrom, kRcptTo, kData, {"D:", "S: 552 message too big", "E:"}}),
            {PlainBox("Error: message too big")},
            kFailed,
            false},
        // A refusal is no success because its text contains the word.
        ReplyCase{"RefusalSayingNotAccepted",
                  Join({Greeting(),
                        kMailFrom,
                        kRcptTo,
                        kData,
                        {"D:", "S: 554 5.7.1 Message not accepted for policy reasons", "E:"}}),
                  {PlainBox("Error: 5.7.1 Message not accepted for policy reasons")},
                  kFailed,
                  false},
        ReplyCase{"ServerClosesInsteadOfAnswering",
                  Join({Greeting(), {kMailFrom[0], "X:"}}),
                  // The client's own reason, in the user's words; the server said nothing.
                  {ErrorBox("SMTPサーバー 127.0.0.1:{port} が接続を切りました。"
                            "予約メールは送っていません。"_sj)},
                  kFailed,
                  false},
        ReplyCase{
            "FinalReplyWithoutAccepted",
            Join({Greeting(), kMailFrom, kRcptTo, kData, {"D:", "S: 250 Ok: queued as 12"}, kQuit}),
            {},
            kDoneWithoutOk,
            false},
        ReplyCase{
            "AcceptedInOtherLetterCase",
            Join({Greeting(), kMailFrom, kRcptTo, kData, {"D:", "S: 250 Message Accepted"}, kQuit}),
            {},
            kDoneWithoutOk,
            false},
        ReplyCase{"QuitRefusedAfterAcceptedMail",
                  Join({Greeting(),
                        kMailFrom,
                        kRcptTo,
                        kData,
                        {"D:", "S: 250 accepted", "C: QUIT", "S: 500 what quit", "E:"}}),
                  {PlainBox("Error: what quit")},
                  kDoneWithOk,
                  false}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Cancel, tab switch and a second press, made from inside the running send

TEST_F(SendWindowTest, CancelDuringTheDataSendsNoDotAndShowsTheDataReply) {
  ClassicGCode();
  // The dialogue stops right after the 354 reply, with no data row, so the server expects neither
  // the message nor the dot.
  ScriptedServer smtp(Join({Greeting(), kMailFrom, kRcptTo, kData, {"E:"}}));
  SetSmtpPort(smtp.Port());
  // The worker waits at the pause after the first message line until the cancel is
  // pressed: the press lands while the lines go out.
  WorkerGate firstLine;
  // Only the first 5 ms pause reaches the gate; later pauses pass straight through.
  at_worker_pause_ = [&](int ms) {
    if (ms == 5 && !firstLine.Reached()) {
      firstLine.Reach();
    }
  };
  bool pressed = false;
  // The cancel is pressed once, from the window side, while the worker is held at the gate.
  during_send_ = [&] {
    if (!pressed && firstLine.Reached()) {
      pressed = true;
      // The click comes before Open, so the cancel is registered before the worker resumes and
      // sends the next line.
      W<QPushButton>("BtnCancel")->click();
      firstLine.Open();
    }
  };

  Press(W<QPushButton>("ButtonSend"));

  // Shows that the callback really ran; otherwise the checks below would test an uncancelled send.
  EXPECT_TRUE(pressed);
  EXPECT_TRUE(smtp.WaitDone()) << smtp.Failure();
  const std::string sent = smtp.Transcript();
  // No end-of-data dot and no QUIT are sent once cancelled.
  EXPECT_EQ(sent.find("\r\n.\r\n"), std::string::npos) << testsupport::Escape(sent);
  EXPECT_EQ(sent.find("QUIT"), std::string::npos) << testsupport::Escape(sent);
  // The box shows the last reply received, the 354 to DATA, and the status sequence ends with the
  // cancel status instead of the failed one.
  EXPECT_EQ(dialogs_->Boxes(), std::vector<ShownBox>{PlainBox("Error: go ahead")});
  EXPECT_EQ(StatusChanges(),
            (std::vector<std::string>{"お待ち下さい"_sj, "送信を中止しました"_sj}));
  EXPECT_FALSE(W<QPushButton>("BtnCancel")->isEnabled());
  EXPECT_EQ(W<QProgressBar>("ProgressBar2")->value(), 0);
}

TEST_F(SendWindowTest, CancelBeforeConnectingHasNoLastingEffect) {
  ClassicGCode();
  // A cancel pressed before any send must not carry over: the next send below still ends with OK
  // and done.
  W<QPushButton>("BtnCancel")->click();  // enabled while the window is fresh
  ScriptedServer smtp(Accepted());
  SetSmtpPort(smtp.Port());

  Press(W<QPushButton>("ButtonSend"));

  EXPECT_TRUE(smtp.WaitDone()) << smtp.Failure();
  EXPECT_EQ(StatusChanges(), kDoneWithOk);
}

TEST_F(SendWindowTest, TurningToAnotherTabMovesTheProgressToProgressBar1) {
  ClassicGCode();
  ScriptedServer smtp(Accepted());
  SetSmtpPort(smtp.Port());
  // -1 marks that no switch has happened yet, so the tab is turned exactly once.
  int value_at_switch = -1;
  during_send_ = [&] {
    // The switch waits until the bar has moved, so the value it records lies strictly between 0
    // and 100.
    if (value_at_switch < 0 && W<QProgressBar>("ProgressBar2")->value() > 0) {
      value_at_switch = W<QProgressBar>("ProgressBar2")->value();
      W<QTabWidget>("PageControl1")->setCurrentWidget(W<QWidget>("TbsMail"));
    }
  };

  Press(W<QPushButton>("ButtonSend"));

  EXPECT_TRUE(smtp.WaitDone()) << smtp.Failure();
  ASSERT_GT(value_at_switch, 0);
  ASSERT_LT(value_at_switch, 100);
  // ProgressBar2 is left at the value it had at the switch; it is neither reset nor advanced.
  EXPECT_EQ(Progress("ProgressBar2").back(), value_at_switch);
  const std::vector<int> moved = Progress("ProgressBar1");
  ASSERT_GE(moved.size(), 2u);
  // ProgressBar1 takes over above that value and finishes with 100 and then 0.
  EXPECT_GT(moved.front(), value_at_switch);
  EXPECT_EQ(moved[moved.size() - 2], 100);
  EXPECT_EQ(moved.back(), 0);
  EXPECT_EQ(StatusChanges(), kDoneWithOk);
}

TEST_F(SendWindowTest, APressDuringASendStartsNoSecondSend) {
  ClassicGCode();
  ScriptedServer smtp(Accepted());
  SetSmtpPort(smtp.Port());
  int presses = 0;
  during_send_ = [&] {
    // The first press repeats ButtonSend and the second tries ButtonSend2, each only once the bar
    // has moved.
    if (presses < 2 && W<QProgressBar>("ProgressBar2")->value() > 0) {
      ++presses;
      (presses == 1 ? W<QPushButton>("ButtonSend") : W<QPushButton>("ButtonSend2"))->click();
    }
  };

  Press(W<QPushButton>("ButtonSend"));

  EXPECT_EQ(presses, 2);
  EXPECT_TRUE(smtp.WaitDone()) << smtp.Failure();
  // Neither extra press even reached a confirmation, and neither showed a box.
  EXPECT_EQ(dialogs_->Confirmations(), 1);
  EXPECT_TRUE(dialogs_->Boxes().empty());
  EXPECT_EQ(StatusChanges(), kDoneWithOk);

  // Once the send is over the button works again.
  ScriptedServer again(Accepted());
  SetSmtpPort(again.Port());
  Press(W<QPushButton>("ButtonSend"));
  EXPECT_TRUE(again.WaitDone()) << again.Failure();
  EXPECT_EQ(dialogs_->Confirmations(), 2);
}

// ---------------------------------------------------------------------------
// Sends that never reach the server

TEST_F(SendWindowTest, UnreachableServerIsToldAndRestoresTheCursor) {
  ClassicGCode();
  // A port that refuses connections, so the send fails at connect time with no SMTP dialogue at
  // all.
  RefusingPort refusing;
  const std::string port = std::to_string(refusing.Port());
  SetSmtpPort(refusing.Port());

  Press(W<QPushButton>("ButtonSend"));

  EXPECT_EQ(StatusChanges(), kFailed);
  // The box names host and port in the user's words, followed by the refusal's cause. Only the
  // failed status follows the wait status.
  EXPECT_EQ(
      dialogs_->Boxes(),
      std::vector<ShownBox>{ErrorBox(
          "SMTPサーバー 127.0.0.1:"_sj + port +
          " に接続できません。\n接続を拒否されました(サーバーが動いていないか、ポート番号が違います)"_sj)});
  // The system's words stay behind the box's details.
  EXPECT_EQ(dialogs_->details, std::vector<std::string>{"Could not connect to 127.0.0.1:" + port +
                                                        ": Connection refused."});
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(Pauses({500, 1000}).empty()) << "no connection was opened, so none closed";
  EXPECT_FALSE(W<QPushButton>("BtnCancel")->isEnabled());
}

struct NoSendCase {
  const char* name;
  const char* gcode;
  // The scripted answer to the confirmation; Closed stands for Escape or the close button.
  TDialogs::TAnswer answer;
  // Compared whole only when the answer is Yes, which here is the failed composition.
  std::vector<ShownBox> shown;
};

void PrintTo(const NoSendCase& row, std::ostream* out) {
  *out << row.name;
}

class NoSendTest : public SendWindowTest, public ::testing::WithParamInterface<NoSendCase> {};

TEST_P(NoSendTest, MakesNoConnectionAndLeavesTheStatus) {
  const NoSendCase& row = GetParam();
  // An empty G code makes the composition fail.
  ClassicGCode(row.gcode);
  dialogs_->answer = row.answer;
  WatchedPort smtp;
  SetSmtpPort(smtp.Port());
  // POP is ticked and pointed at a watched port so that even a POP log-in attempt would be seen.
  W<QCheckBox>("CheckBox1")->setChecked(true);
  WatchedPort pop;
  SetPopPort(pop.Port());
  // A known status text that must survive untouched.
  form_->setStatusText(0, "保存完了"_sj);

  Press(W<QPushButton>("ButtonSend"));

  std::vector<ShownBox> shown = dialogs_->shown;
  // For No or Closed the one box is the confirmation. For the failed composition the whole list
  // holds only the error box, so that failure is reported before any confirmation.
  if (row.answer != TDialogs::TAnswer::Yes) {
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, ShownBox::Kind::Confirm);
  } else {
    EXPECT_EQ(shown, row.shown);
  }
  EXPECT_FALSE(smtp.SawConnection());
  EXPECT_FALSE(pop.SawConnection());
  EXPECT_TRUE(StatusChanges().empty());
  EXPECT_EQ(form_->statusText(0), "保存完了"_sj);
  // No wait cursor was set, so the send never began.
  EXPECT_TRUE(cursors_.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Refused, NoSendTest,
    ::testing::Values(NoSendCase{"FailedComposition",
                                 "",
                                 TDialogs::TAnswer::Yes,
                                 {ErrorBox("Ｇコードを入力してください。"_sj)}},
                      NoSendCase{"AnswerNo", "12345678", TDialogs::TAnswer::No, {}},
                      // Escape or the close button: a question about sending never
                      // sends unless answered Yes.
                      NoSendCase{
                          "ClosedWithoutAnAnswer", "12345678", TDialogs::TAnswer::Closed, {}}),
    [](const ::testing::TestParamInfo<NoSendCase>& info) { return info.param.name; });

// A send without a server, a sender or a recipient could not start: the window says
// which is missing before the confirmation, shows its box on the mail page, and
// connects to nothing. Once it is filled in, the send is offered again.
struct MissingCase {
  const char* name;
  const char* box;
  // Converted by Ui before being typed into the box.
  const char* typed;  // UTF-8
  // Expected error text, in the window's encoding.
  std::string message;
};

void PrintTo(const MissingCase& row, std::ostream* out) {
  *out << row.name;
}

class MissingSettingTest : public SendWindowTest,
                           public ::testing::WithParamInterface<MissingCase> {};

TEST_P(MissingSettingTest, IsToldBeforeTheConfirmationAndNothingConnects) {
  const MissingCase& row = GetParam();
  ClassicGCode();
  WatchedPort smtp;
  SetSmtpPort(smtp.Port());
  W<QCheckBox>("CheckBox1")->setChecked(true);
  WatchedPort pop;
  SetPopPort(pop.Port());
  auto* box = W<QLineEdit>(row.box);
  // Saves the filled-in value so it can be restored for the second press.
  const QString filled = box->text();
  // Blanks count as missing: " \t" and full-width spaces are rejected like an empty box.
  box->setText(Ui(row.typed));
  form_->setStatusText(0, "保存完了"_sj);

  Press(W<QPushButton>("ButtonSend"));

  EXPECT_EQ(dialogs_->shown, std::vector<ShownBox>{ErrorBox(row.message)});
  EXPECT_FALSE(smtp.SawConnection());
  EXPECT_FALSE(pop.SawConnection());
  EXPECT_TRUE(StatusChanges().empty());
  EXPECT_TRUE(cursors_.empty());
  // The window turns to the mail page and focuses the box that needs filling.
  EXPECT_EQ(W<QTabWidget>("PageControl1")->currentWidget(), W<QWidget>("TbsMail"));
  EXPECT_EQ(form_->focusWidget(), box);

  // With the value restored and Tbs1 shown again, No stops the second press at the confirmation.
  // Clearing shown first makes Confirmations() count only this press.
  box->setText(filled);
  W<QTabWidget>("PageControl1")->setCurrentWidget(W<QWidget>("Tbs1"));
  dialogs_->answer = TDialogs::TAnswer::No;
  dialogs_->shown.clear();
  Press(W<QPushButton>("ButtonSend"));
  EXPECT_EQ(dialogs_->Confirmations(), 1);
  EXPECT_TRUE(dialogs_->Boxes().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, MissingSettingTest,
    ::testing::Values(
        MissingCase{
            "NoSmtpServer", "EditHost", "",
            "SMTPサーバーが入力されていないため送信できません。「メール設定」で入力してください。"_sj},
        MissingCase{
            "SmtpServerOfBlanks", "EditHost", " \t",
            "SMTPサーバーが入力されていないため送信できません。「メール設定」で入力してください。"_sj},
        MissingCase{
            "NoSender", "EditFrom", "",
            "差出人のメールアドレスが入力されていないため送信できません。「メール設定」で入力してください。"_sj},
        MissingCase{
            "SenderOfFullWidthBlanks", "EditFrom", "　　",
            "差出人のメールアドレスが入力されていないため送信できません。「メール設定」で入力してください。"_sj},
        MissingCase{
            "NoReservationAddress", "EditTo", "",
            "予約メールアドレス(送付先)が入力されていないため送信できません。「メール設定」で入力してください。"_sj}),
    [](const ::testing::TestParamInfo<MissingCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// POP before SMTP

struct PopCase {
  const char* name;
  // Whether CheckBox1, the POP log-in before the send, is ticked.
  bool ticked;
  // Used only when pop is empty: true picks a watched port, false a refusing one.
  bool pop_listens;
  Script pop;
  std::vector<ShownBox> boxes;
  // The client lines the POP server received, in order.
  std::string pop_transcript;
  // Typed into Edit1; the empty-box row sets it to "".
  const char* pop_host = "127.0.0.1";
  std::vector<std::string> details = {};
};

void PrintTo(const PopCase& row, std::ostream* out) {
  *out << row.name;
}

class PopBeforeSmtpTest : public SendWindowTest, public ::testing::WithParamInterface<PopCase> {};

TEST_P(PopBeforeSmtpTest, LogsInAsTickedAndSendsTheMailWhateverItsOutcome) {
  const PopCase& row = GetParam();
  ClassicGCode();
  W<QCheckBox>("CheckBox1")->setChecked(row.ticked);
  W<QLineEdit>("Edit1")->setText(Ui(row.pop_host));
  std::unique_ptr<ScriptedServer> pop;
  std::unique_ptr<WatchedPort> watched;
  std::unique_ptr<RefusingPort> refusing;
  if (!row.pop.empty()) {
    pop = std::make_unique<ScriptedServer>(row.pop);
    SetPopPort(pop->Port());
  } else if (row.pop_listens) {
    watched = std::make_unique<WatchedPort>();
    SetPopPort(watched->Port());
  } else {
    refusing = std::make_unique<RefusingPort>();
    SetPopPort(refusing->Port());
  }
  ScriptedServer smtp(Accepted());
  SetSmtpPort(smtp.Port());
  // The log-in comes before "お待ち下さい": the worker waits at the pause before the
  // POP3 QUIT while the window's status is read.
  WorkerGate popPause;
  // The 400 ms pause is reached only by a log-in that got as far as QUIT. Rows that fail earlier
  // never reach it.
  at_worker_pause_ = [&](int ms) {
    if (ms == 400) {
      popPause.Reach();
    }
  };
  std::vector<std::string> status_at_pop_pause;
  // Reads the status once while the worker is held, then lets the worker go on.
  during_send_ = [&] {
    if (popPause.Reached() && status_at_pop_pause.empty()) {
      status_at_pop_pause.push_back(form_->statusText(0));
      popPause.Open();
    }
  };

  Press(W<QPushButton>("ButtonSend"));

  if (pop) {
    EXPECT_TRUE(pop->WaitDone()) << pop->Failure();
    EXPECT_EQ(pop->Transcript(), row.pop_transcript);
  }
  if (watched) {
    EXPECT_FALSE(watched->SawConnection());
  }
  // The fixed first line, then what was and was not sent; "{port}" stands for the POP
  // server's port. The server's or the system's words are behind the details.
  const int popPort = pop ? pop->Port() : refusing ? refusing->Port() : watched->Port();
  std::vector<ShownBox> expected = row.boxes;
  for (ShownBox& box : expected) {
    if (const size_t at = box.text.find("{port}"); at != std::string::npos) {
      box.text.replace(at, 6, std::to_string(popPort));
    }
  }
  EXPECT_EQ(dialogs_->Boxes(), expected);
  std::vector<std::string> details = row.details;
  for (std::string& detail : details) {
    if (const size_t at = detail.find("{port}"); at != std::string::npos) {
      detail.replace(at, 6, std::to_string(popPort));
    }
  }
  // The details get the same "{port}" replacement as the boxes.
  EXPECT_EQ(dialogs_->details, details);
  EXPECT_TRUE(smtp.WaitDone()) << smtp.Failure();
  // No POP outcome stops the mail: refusal, no server and an empty box all end with the full OK
  // sequence.
  EXPECT_EQ(StatusChanges(), kDoneWithOk);
  // Only rows whose transcript reached QUIT passed the 400 ms pause, so the status read there
  // exists only for them.
  if (row.pop_transcript.find("QUIT") != std::string::npos) {
    EXPECT_EQ(status_at_pop_pause, std::vector<std::string>{statuses_.front()});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PopBeforeSmtpTest,
    ::testing::Values(
        PopCase{"UntickedMakesNoPopConnection", false, true, {}, {}, ""},
        PopCase{"LogsInThenSends",
                true,
                true,
                {"S: +OK POP3 ready", "C: USER taro", "S: +OK", "C: PASS pop-secret",
                 "S: +OK logged in", "C: QUIT", "S: +OK bye", "E:"},
                {},
                "USER taro\r\nPASS pop-secret\r\nQUIT\r\n"},
        PopCase{"RefusedGreeting",
                true,
                true,
                {"S: -ERR too busy", "E:"},
                {ErrorBox("Connect failed. Maybe the server is down or not responding.\n"
                          "POPサーバー 127.0.0.1:{port} が接続を受け付けませんでした。"
                          "ログインはせず、予約メールの送信は続けます。"_sj)},
                "",
                "127.0.0.1",
                {"too busy"}},
        PopCase{"NoPopServer",
                true,
                false,
                {},
                {ErrorBox("Connect failed. Maybe the server is down or not responding.\n"
                          "POPサーバー 127.0.0.1:{port} に接続できません: 接続を拒否されました"
                          "(サーバーが動いていないか、ポート番号が違います)。"
                          "予約メールの送信は続けます。"_sj)},
                "",
                "127.0.0.1",
                {"Could not connect to 127.0.0.1:{port}: Connection refused."}},
        PopCase{"EmptyPopServerBox",
                true,
                true,
                {},
                {ErrorBox("Connect failed. Maybe the server is down or not responding.\n"
                          "POPサーバーが入力されていないため、ログインはしません。"
                          "予約メールの送信は続けます。"_sj)},
                "",
                "",
                {"No server name or address was given."}},
        PopCase{"RefusedUser",
                true,
                true,
                {"S: +OK POP3 ready", "C: USER taro", "S: -ERR who", "E:"},
                {PlainBox("Unauthorized access...\nPOPサーバー 127.0.0.1:{port} がユーザーIDか"
                          "パスワードを受け付けませんでした。予約メールの送信は続けます。"_sj)},
                "USER taro\r\n",
                "127.0.0.1",
                {"who"}},
        PopCase{"RefusedPass",
                true,
                true,
                {"S: +OK POP3 ready", "C: USER taro", "S: +OK", "C: PASS pop-secret",
                 "S: -ERR wrong", "E:"},
                {PlainBox("Unauthorized access...\nPOPサーバー 127.0.0.1:{port} がユーザーIDか"
                          "パスワードを受け付けませんでした。予約メールの送信は続けます。"_sj)},
                "USER taro\r\nPASS pop-secret\r\n",
                "127.0.0.1",
                {"wrong"}}),
    [](const ::testing::TestParamInfo<PopCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Errors that no step handles

// The envelope is checked before anything is connected, the POP3 server included.
TEST_F(SendWindowTest, RefusedEnvelopeIsShownBeforeAnyConnectionAndTheWindowGoesOn) {
  ClassicGCode();
  // The space makes the sender address invalid.
  W<QLineEdit>("EditFrom")->setText(Ui("taro @example.jp"));
  WatchedPort smtp;
  SetSmtpPort(smtp.Port());
  W<QCheckBox>("CheckBox1")->setChecked(true);
  WatchedPort pop;
  SetPopPort(pop.Port());

  Press(W<QPushButton>("ButtonSend"));

  // Not even the ticked POP log-in happens before the envelope check.
  EXPECT_FALSE(pop.SawConnection());
  EXPECT_FALSE(smtp.SawConnection());
  EXPECT_EQ(
      dialogs_->Boxes(),
      std::vector<ShownBox>{ErrorBox(
          "「メールアドレス(差出人)」のアドレスが正しくありません: taro @example.jp\n"
          "空白や < > を含まない半角のメールアドレスを入力して下さい。\n何も送っていません。"_sj)});
  // The failed status comes without the wait status, since the send never started.
  EXPECT_EQ(StatusChanges(), std::vector<std::string>{"送信失敗"_sj});
  EXPECT_FALSE(W<QPushButton>("BtnCancel")->isEnabled());
  EXPECT_FALSE(form_->sendWorkflow().connected(sendcore::Server::Smtp));
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_FALSE(form_->sendWorkflow().sending());

  // With the sender corrected and POP unticked, the same window sends normally, so the refusal
  // left no state behind.
  W<QLineEdit>("EditFrom")->setText(Ui("taro@example.jp"));
  W<QCheckBox>("CheckBox1")->setChecked(false);
  ScriptedServer again(Accepted());
  SetSmtpPort(again.Port());
  Press(W<QPushButton>("ButtonSend"));
  EXPECT_TRUE(again.WaitDone()) << again.Failure();
  EXPECT_EQ(StatusChanges(),
            (std::vector<std::string>{"お待ち下さい"_sj, "送信ＯＫ"_sj, "送信完了"_sj}));
}

TEST_F(SendWindowTest, BrokenPopConnectionAbandonsTheSendAtOnce) {
  ClassicGCode();
  W<QCheckBox>("CheckBox1")->setChecked(true);
  // The dialogue breaks right after USER, before any reply to it.
  ScriptedServer pop({"S: +OK POP3 ready", "C: USER taro", "K:"});
  SetPopPort(pop.Port());
  WatchedPort smtp;
  SetSmtpPort(smtp.Port());

  Press(W<QPushButton>("ButtonSend"));

  EXPECT_TRUE(pop.WaitDone()) << pop.Failure();
  const std::vector<ShownBox> boxes = dialogs_->Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].kind, ShownBox::Kind::Error);
  // The box names the POP server and says the mail was not sent; the error is converted from SJIS
  // to UTF-8 only for the failure message.
  EXPECT_EQ(boxes[0].text, "POPサーバー 127.0.0.1:"_sj + std::to_string(pop.Port()) +
                               " との接続が切れました(サーバーが接続を切りました)。"
                               "送信をやめました。予約メールは送っていません。"_sj)
      << platform::SjisToUtf8(boxes[0].text);
  ASSERT_EQ(dialogs_->details.size(), 1u);
  // The system's reason behind the box mentions a reset.
  EXPECT_NE(dialogs_->details[0].find("reset"), std::string::npos) << dialogs_->details[0];
  // Unlike the POP refusals, a broken POP connection ends everything: SMTP is never contacted, and
  // only the failed status appears.
  EXPECT_FALSE(smtp.SawConnection());
  EXPECT_EQ(StatusChanges(), std::vector<std::string>{"送信失敗"_sj});
  EXPECT_FALSE(W<QPushButton>("BtnCancel")->isEnabled());
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_FALSE(form_->sendWorkflow().sending());
}

}  // namespace
}  // namespace sendtest
