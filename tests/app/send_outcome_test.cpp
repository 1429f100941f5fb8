// Every way a send can end, in the real window: what the user is told (the box and
// the status panel), that the bars and buttons are back at rest, and that a second
// send then works. The POP3 rows log in to a real POP3 server (dovecot).
#include <QApplication>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/app/send_fixture.h"
#include "tests/support/dovecot_server.h"
#include "tests/support/scripted_server.h"
#include "tests/support/silent_resolver.h"

namespace sendtest {
namespace {

using Clock = std::chrono::steady_clock;
using testsupport::ScriptedServer;
using testsupport::ScriptRow;
using Script = std::vector<ScriptRow>;

// Builds an SMTP script whose opening every row shares: the greeting, the HELO with this machine's
// name, and an accepted MAIL FROM for the sender typed in SetUp. The row's own steps follow.
Script Dialogue(std::initializer_list<const char*> tail) {
  Script rows{"S: 220 test.example ready", "C: HELO " + HostName(), "S: 250 test.example",
              "C: MAIL FROM:<taro@example.jp>", "S: 250 sender ok"};
  rows.insert(rows.end(), tail.begin(), tail.end());
  return rows;
}

Script Accepted(const char* finalReply) {
  return Dialogue({"C: RCPT TO:<rec@example.jp>", "S: 250 ok", "C: DATA", "S: 354 go ahead",
                   "D:", finalReply, "C: QUIT", "S: 221 bye", "E:"});
}

// How the SMTP end behaves in one row. The switch in the test turns each value into a scripted
// server, a refusing port, a silent port or an unresolvable host.
enum class SmtpSide {
  Accepts,
  AcceptsSayingAccepted,
  RefusesRcpt,
  RefusesAfterDot,
  TakesToRefusesCc,
  Down,
  NoSuchHost,
  Silent
};
// Unticked leaves CheckBox1 off, so no POP3 log-in is made. WrongPassword runs dovecot with a
// password other than the "pop-secret" typed in SetUp. Down points the POP3 port at a refusing
// port.
enum class PopSide { Unticked, WrongPassword, Down };

struct OutcomeCase {
  const char* name;
  SmtpSide smtp;
  PopSide pop;
  // When true, BtnCancel is clicked at the first observed moment after the workflow reports the
  // SMTP connection.
  bool cancelWhenConnected;
  // The boxes shown, each as its kind and the start of its text.
  std::vector<std::pair<ShownBox::Kind, std::string>> boxes;
  // The expected StatusChanges(): the texts shown after the press, not counting the one shown
  // before it.
  std::vector<std::string> statuses;
};

// Lets gtest name a failing row by its name instead of dumping its fields.
void PrintTo(const OutcomeCase& row, std::ostream* out) {
  *out << row.name;
}

// Kept in CP932 through _sj because statusText and the boxes give CP932.
const std::string kWait = "お待ち下さい"_sj;
const std::string kDone = "送信完了"_sj;
const std::string kOk = "送信ＯＫ"_sj;
const std::string kFailed = "送信失敗"_sj;
const std::string kCancelled = "送信を中止しました"_sj;

class SendOutcomeTest : public SendWindowTest, public ::testing::WithParamInterface<OutcomeCase> {
 protected:
  // The second send after any outcome: POP unticked, a server that takes the mail.
  void SecondSendWorks() {
    // Undoes every setting a row may have changed: the POP tick, the host of the NoSuchHost row
    // and the CC of the TakesToRefusesCc row.
    W<QCheckBox>("CheckBox1")->setChecked(false);
    W<QLineEdit>("EditHost")->setText(Ui("127.0.0.1"));
    W<QLineEdit>("EditCC")->clear();
    ScriptedServer again(Accepted("S: 250 accepted"));
    SetSmtpPort(again.Port());
    // Boxes from the first send would otherwise be counted. Press resets the status record itself.
    dialogs_->shown.clear();
    Press(W<QPushButton>("ButtonSend"));
    EXPECT_TRUE(again.WaitDone()) << again.Failure();
    // kOk is expected because the final reply contains "accepted", as in the
    // AcceptedSayingAccepted row.
    EXPECT_EQ(StatusChanges(), (std::vector<std::string>{kWait, kOk, kDone}));
    EXPECT_TRUE(dialogs_->Boxes().empty());
  }
};

TEST_P(SendOutcomeTest, TellsTheOutcomeAndLeavesTheWindowReady) {
  const OutcomeCase& row = GetParam();
  ClassicGCode();

  // At most one of these three holds the SMTP end. NoSuchHost uses none of them and relies on the
  // name failing to resolve.
  std::unique_ptr<ScriptedServer> server;
  std::unique_ptr<RefusingPort> down;
  std::unique_ptr<WatchedPort> silent;
  switch (row.smtp) {
    case SmtpSide::Accepts:
      server = std::make_unique<ScriptedServer>(Accepted("S: 250 Ok: queued as 12"));
      break;
    case SmtpSide::AcceptsSayingAccepted:
      server = std::make_unique<ScriptedServer>(Accepted("S: 250 2.0.0 message accepted"));
      break;
    case SmtpSide::RefusesRcpt:
      server = std::make_unique<ScriptedServer>(
          Dialogue({"C: RCPT TO:<rec@example.jp>", "S: 550 no such user", "E:"}));
      break;
    case SmtpSide::RefusesAfterDot:
      server = std::make_unique<ScriptedServer>(
          Dialogue({"C: RCPT TO:<rec@example.jp>", "S: 250 ok", "C: DATA", "S: 354 go ahead",
                    "D:", "S: 554 Transaction failed", "E:"}));
      break;
    case SmtpSide::TakesToRefusesCc:
      W<QLineEdit>("EditCC")->setText(Ui("cc@example.jp"));
      server = std::make_unique<ScriptedServer>(
          Dialogue({"C: RCPT TO:<rec@example.jp>", "S: 250 ok", "C: DATA", "S: 354 go ahead",
                    "D:", "S: 250 message accepted", "C: MAIL FROM:<taro@example.jp>", "S: 250 ok",
                    "C: RCPT TO:<cc@example.jp>", "S: 550 no such user", "E:"}));
      break;
    case SmtpSide::Down:
      down = std::make_unique<RefusingPort>();
      break;
    case SmtpSide::NoSuchHost:
      W<QLineEdit>("EditHost")->setText(Ui("no-such-host.invalid"));
      break;
    case SmtpSide::Silent:
      silent = std::make_unique<WatchedPort>();
      break;
  }
  // With no local server the port stays 25, which is why the UnknownHost box is expected to name
  // "no-such-host.invalid:25".
  const int smtpPort = server ? server->Port() : down ? down->Port() : silent ? silent->Port() : 25;
  SetSmtpPort(smtpPort);

  std::optional<testsupport::DovecotServer> dovecot;
  std::unique_ptr<RefusingPort> popDown;
  if (row.pop != PopSide::Unticked) {
    W<QCheckBox>("CheckBox1")->setChecked(true);
    if (row.pop == PopSide::WrongPassword) {
      testsupport::DovecotOptions options;
      options.user = "taro";
      // Differs from the password the window sends, so the log-in is refused. The row still
      // expects kDone, because the mail goes regardless.
      options.password = "the-right-one";
      dovecot.emplace(options);
      W<QLineEdit>("Edit1")->setText(Ui(dovecot->Address().c_str()));
      SetPopPort(dovecot->Port());
    } else {
      popDown = std::make_unique<RefusingPort>();
      SetPopPort(popDown->Port());
    }
  }

  std::optional<Clock::time_point> cancelledAt;
  if (row.cancelWhenConnected) {
    // Observe runs this at every step, every box and every 10 ms turn of the wait. The cancelledAt
    // check makes sure the button is clicked only once.
    during_send_ = [&] {
      if (!cancelledAt && form_->sendWorkflow().connected(sendcore::Server::Smtp)) {
        cancelledAt = Clock::now();
        W<QPushButton>("BtnCancel")->click();
      }
    };
  }

  Press(W<QPushButton>("ButtonSend"));
  // The lambda captures this function's locals by reference. Clearing it keeps SecondSendWorks'
  // Press from running it later.
  during_send_ = nullptr;

  if (server) {
    // Fails with the server's own account when the script was not followed to its end.
    EXPECT_TRUE(server->WaitDone()) << server->Failure();
  }
  if (row.cancelWhenConnected) {
    ASSERT_TRUE(cancelledAt) << "the send never connected";
    // Measures from the click to the moment Press returns, that is, once sending() has turned
    // false.
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *cancelledAt);
    EXPECT_LT(took.count(), 500) << "a cancel must end the send within half a second";
  }
  const std::vector<ShownBox> boxes = dialogs_->Boxes();
  // Asserted so that the loop below can index both vectors alike.
  ASSERT_EQ(boxes.size(), row.boxes.size());
  for (size_t i = 0; i < boxes.size(); ++i) {
    EXPECT_EQ(boxes[i].kind, row.boxes[i].first) << i;
    EXPECT_EQ(boxes[i].text.substr(0, row.boxes[i].second.size()), row.boxes[i].second)
        << platform::SjisToUtf8(boxes[i].text);
  }
  EXPECT_EQ(StatusChanges(), row.statuses);
  // After any outcome the bars, buttons, cursor and workflow must be back at rest.
  EXPECT_EQ(W<QProgressBar>("ProgressBar2")->value(), 0);
  EXPECT_EQ(W<QProgressBar>("ProgressBar1")->value(), 0);
  EXPECT_TRUE(W<QPushButton>("ButtonSend")->isEnabled());
  EXPECT_FALSE(W<QPushButton>("BtnCancel")->isEnabled());
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_FALSE(form_->sendWorkflow().sending());
  EXPECT_FALSE(form_->sendWorkflow().connected(sendcore::Server::Smtp));
  // Proves that the cancel interrupted a real connection and did not follow a failed one.
  if (silent) {
    EXPECT_TRUE(silent->SawConnection());
  }

  // Shows that the outcome left nothing behind that would spoil a later send.
  SecondSendWorks();
}

using K = ShownBox::Kind;

// The last argument turns each row's name into the test's name.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, SendOutcomeTest,
    ::testing::Values(
        OutcomeCase{"Accepted", SmtpSide::Accepts, PopSide::Unticked, false, {}, {kWait, kDone}},
        OutcomeCase{"AcceptedSayingAccepted",
                    SmtpSide::AcceptsSayingAccepted,
                    PopSide::Unticked,
                    false,
                    {},
                    {kWait, kOk, kDone}},
        OutcomeCase{"RefusedAtRcpt",
                    SmtpSide::RefusesRcpt,
                    PopSide::Unticked,
                    false,
                    {{K::Message, "Error: no such user"}},
                    {kWait, kFailed}},
        OutcomeCase{"RefusedAfterTheDot",
                    SmtpSide::RefusesAfterDot,
                    PopSide::Unticked,
                    false,
                    {{K::Message, "Error: Transaction failed"}},
                    {kWait, kFailed}},
        // The recorder has the reservation: never "送信失敗", which would invite a
        // second send and a second booking; the box names the copy that did not go.
        OutcomeCase{"ToTakenCcRefused",
                    SmtpSide::TakesToRefusesCc,
                    PopSide::Unticked,
                    false,
                    {{K::Message,
                      "予約メールは送付先(To)へ送りました。CC へは送れませんでした。\n"
                      "送れなかったあて先: cc@example.jp\nサーバーの応答: 550 no such user"_sj}},
                    {kWait, kDone}},
        OutcomeCase{"ServerDown",
                    SmtpSide::Down,
                    PopSide::Unticked,
                    false,
                    {{K::Error, "SMTPサーバー 127.0.0.1:"_sj}},
                    {kWait, kFailed}},
        OutcomeCase{"UnknownHost",
                    SmtpSide::NoSuchHost,
                    PopSide::Unticked,
                    false,
                    {{K::Error, "SMTPサーバー no-such-host.invalid:25 に接続できません。\n"_sj}},
                    {kWait, kFailed}},
        OutcomeCase{"SilentServerAndCancel",
                    SmtpSide::Silent,
                    PopSide::Unticked,
                    true,
                    {},
                    {kWait, kCancelled}},
        OutcomeCase{"PopWrongPassword",
                    SmtpSide::Accepts,
                    PopSide::WrongPassword,
                    false,
                    {{K::Message, "Unauthorized access...\n"}},
                    {kWait, kDone}},
        OutcomeCase{"PopServerDown",
                    SmtpSide::Accepts,
                    PopSide::Down,
                    false,
                    {{K::Error,
                      "Connect failed. Maybe the server is down or not responding.\n"
                      "POPサーバー 127.0.0.1:"_sj}},
                    {kWait, kDone}}),
    [](const ::testing::TestParamInfo<OutcomeCase>& info) { return info.param.name; });

// A name server that never answers holds the lookup of the SMTP or the POP3 server
// (the box names a host it cannot resolve): キャンセル pressed 150 ms into the send
// ends it at once, with nothing connected and no box.
TEST_F(SendWindowTest, CancelDuringALookupThatNeverAnswersEndsTheSendAtOnce) {
  // The SilentResolver holds every lookup of this name without answering.
  constexpr const char* kSilentName = "silent.example.test";
  struct Row {
    const char* name;
    const char* hostBox;
    bool pop;  // ticked, and so looked up first: the SMTP server is never reached
  };
  // The POP row ticks CheckBox1, so its lookup comes first. The SMTP row never ticks it.
  const Row rows[] = {{"Smtp", "EditHost", false}, {"Pop", "Edit1", true}};
  ClassicGCode();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Fresh resolver and watched ports for each row. They are destroyed at the end of each
    // iteration.
    testsupport::SilentResolver resolver(kSilentName);
    WatchedPort smtp;
    SetSmtpPort(smtp.Port());
    WatchedPort pop;
    SetPopPort(pop.Port());
    // Both hosts are reset, since the previous row put the silent name into one of them.
    W<QLineEdit>("EditHost")->setText(Ui("127.0.0.1"));
    W<QLineEdit>("Edit1")->setText(Ui("127.0.0.1"));
    W<QLineEdit>(row.hostBox)->setText(Ui(kSilentName));
    W<QCheckBox>("CheckBox1")->setChecked(row.pop);
    dialogs_->shown.clear();

    const Clock::time_point pressed = Clock::now();
    std::optional<Clock::time_point> cancelledAt;
    during_send_ = [&] {
      // Clicks at the first Observe at least 150 ms after the press. With 10 ms turns, this lands
      // shortly after that mark.
      if (!cancelledAt && Clock::now() - pressed >= std::chrono::milliseconds(150)) {
        cancelledAt = Clock::now();
        W<QPushButton>("BtnCancel")->click();
      }
    };
    Press(W<QPushButton>("ButtonSend"));
    const Clock::time_point ended = Clock::now();
    during_send_ = nullptr;

    ASSERT_TRUE(cancelledAt) << "the send ended before the press";
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(ended - *cancelledAt);
    std::printf("[ figures  ] %s: the send ended %lld ms after the press\n", row.name,
                static_cast<long long>(took.count()));
    // 100 ms is the aim (measured well inside it); the bound leaves room for a
    // loaded machine under the sanitizers.
    EXPECT_LT(took.count(), 400);
    // A single lookup shows that the send was really held in it when cancelled.
    EXPECT_EQ(resolver.Asked(), 1) << "the lookup never started";
    EXPECT_EQ(form_->statusText(0), kCancelled);
    const std::vector<std::string> changes = StatusChanges();
    // Expects kWait once in the SMTP row and never in the POP row.
    EXPECT_EQ(std::count(changes.begin(), changes.end(), kWait), row.pop ? 0 : 1);
    EXPECT_TRUE(dialogs_->Boxes().empty());
    // Neither port is reached, because the cancel came while the name was still being looked up.
    EXPECT_FALSE(smtp.SawConnection());
    EXPECT_FALSE(pop.SawConnection());
    EXPECT_FALSE(form_->sendWorkflow().sending());
  }
}

// Closing the window while a silent server holds the send: the send is cancelled,
// the settings are saved, and the event loop (the process) ends within a second.
TEST_F(SendWindowTest, ClosingDuringASendEndsTheProgramWithinASecond) {
  ClassicGCode();
  // The send connects here, and the close below is made once the connection is reported.
  WatchedPort silent;
  SetSmtpPort(silent.Port());
  // The window must be shown, so that closing it closes the last visible window and ends the loop
  // below.
  form_->show();
  std::optional<Clock::time_point> closedAt;
  // Closes the window once the SMTP connection is up, recording when.
  during_send_ = [&] {
    if (!closedAt && form_->sendWorkflow().connected(sendcore::Server::Smtp)) {
      closedAt = Clock::now();
      form_->close();
    }
  };
  // The program's own loop: it ends when its last window has closed. A guard ends it
  // after 10 s should that never happen.
  QTimer::singleShot(0, form_.get(), [this] { Press(W<QPushButton>("ButtonSend")); });
  // The guard exits with 3, so a loop ended by it is told apart from the 0 of a normal end.
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(3); });
  guard.start(10000);
  // Press runs inside this loop, scheduled by the singleShot above, and its own wait spins nested
  // loops until the send ends.
  const int exitCode = QApplication::exec();
  const Clock::time_point ended = Clock::now();
  during_send_ = nullptr;

  ASSERT_TRUE(closedAt) << "the send never connected";
  EXPECT_EQ(exitCode, 0) << "the event loop did not end by itself";
  // The loop must end within a second of the close.
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(ended - *closedAt).count(), 1000);
  EXPECT_FALSE(form_->isVisible());
  EXPECT_FALSE(form_->sendWorkflow().sending());
  EXPECT_FALSE(form_->sendWorkflow().connected(sendcore::Server::Smtp));
  EXPECT_TRUE(dialogs_->Boxes().empty()) << "no box after the window has gone";
  // The settings file exists only if the close saved it, since SetUp started from a blank folder.
  EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(dir_.Path() + "/kestrune.INI")))
      << "the settings are saved as at any close";
}

}  // namespace
}  // namespace sendtest
