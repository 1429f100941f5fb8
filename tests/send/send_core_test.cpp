// The send core without a window: a job against scripted loopback servers, what the
// observer hears and in which order, the typed outcome and the words it makes, the
// checks made before anything is connected, and a cancel from another thread.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/codepage.h"
#include "platform/fixed_text.h"
#include "send/send_core.h"
#include "send/send_texts.h"
#include "tests/support/loopback_ports.h"
#include "tests/support/scripted_server.h"

namespace {

using Clock = std::chrono::steady_clock;
using sendcore::Notice;
using sendcore::SendResult;
using testsupport::ScriptedServer;
using testsupport::ScriptRow;
using Script = std::vector<ScriptRow>;

// The client says HELO with this machine's name, so the greeting script must expect the same. The
// buffer is one byte larger than the length passed, which keeps a terminating zero even when the
// name is cut short.
std::string HostName() {
  char name[257] = {};
  ::gethostname(name, sizeof name - 1);
  return name;
}

// Passed to SendCore as its clock, so any date the core writes is the same on every run.
platform::LocalDateTime FixedNow() {
  return {2026, 1, 10, 10, 0, 0, 0};
}

// What the observer heard, one word each; the progress only at 0 and 100.
class RecordingObserver : public sendcore::SendObserver {
 public:
  std::vector<std::string> heard;

  void PopFinished(const sendcore::PopOutcome& outcome) override {
    // Indexed by the PopResult value, so the order of these words must follow that enumeration.
    // "pop cancelled" is what the cancel test expects.
    static const char* const kResults[] = {"not asked",        "logged in",  "could not connect",
                                           "greeting refused", "tls failed", "log-in refused",
                                           "cancelled",        "broken"};
    heard.push_back(std::string("pop ") + kResults[static_cast<int>(outcome.Result)]);
  }
  void SmtpStarted() override { heard.emplace_back("smtp-started"); }
  void ConnectionChanged(sendcore::Server server, bool open) override {
    heard.push_back(std::string(server == sendcore::Server::Smtp ? "smtp" : "pop") +
                    (open ? " open" : " closed"));
  }
  void Progress(int percent) override {
    // Only the ends are kept, so the record does not depend on how many steps lie between them.
    if (percent == 0 || percent == 100) {
      heard.push_back("progress " + std::to_string(percent));
    }
  }
  void MailAccepted(bool saidAccepted) override {
    heard.push_back(saidAccepted ? "accepted saying so" : "accepted");
  }
};

// Builds a job that passes every check: one reservation line, loopback hosts and 5 s bounds. POP
// stays as the job's default unless a test enables it. Pop.Bounds is copied only after the SMTP
// bounds are set.
sendcore::SendJob Job(int smtpPort) {
  sendcore::SendJob job;
  job.Lines = {"open rdpass G12345678 S A"};
  job.Mail.UserName = "taro";
  job.Mail.From = "taro@example.jp";
  job.Mail.SendTo = "rec@example.jp";
  job.Mail.Subject = "yoyaku";
  job.Smtp.Host = "127.0.0.1";
  job.Smtp.Port = smtpPort;
  job.Smtp.Bounds.ConnectMs = 5000;
  job.Smtp.Bounds.ReplyMs = 5000;
  job.Pop.Host = "127.0.0.1";
  job.Pop.User = "taro";
  job.Pop.Password = "pop-secret";
  job.Pop.Bounds = job.Smtp.Bounds;
  return job;
}

Script Greeting() {
  // The HELO line is built with HostName(), so the script matches whatever machine runs the test.
  return {"S: 220 test.example ready", "C: HELO " + HostName(), "S: 250 test.example"};
}

Script Join(std::initializer_list<Script> parts) {
  Script all;
  for (const Script& part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

// Covers one mail transaction for one recipient. finalReply is the server's answer after the
// message body, and it decides the outcome cases below.
Script Transaction(const char* recipient, const char* finalReply) {
  return {"C: MAIL FROM:<taro@example.jp>",
          "S: 250 ok",
          std::string("C: RCPT TO:<") + recipient + ">",
          "S: 250 ok",
          "C: DATA",
          "S: 354 go ahead",
          "D:",
          finalReply};
}

const Script kQuit{"C: QUIT", "S: 221 bye", "E:"};

// ---------------------------------------------------------------------------
// How a send ends, and what the front end is told

struct OutcomeCase {
  const char* name;
  const char* cc;
  // Concatenated server and client rows, checked in order by ScriptedServer.
  Script script;
  SendResult result;
  // The observer's words in the order RecordingObserver wrote them.
  std::vector<std::string> heard;
  std::vector<Notice> notices;
  std::string status;
};

// gtest prints a parameter with this, so failures show the case name instead of the struct's
// bytes.
void PrintTo(const OutcomeCase& row, std::ostream* out) {
  *out << row.name;
}

class SendCoreOutcomeTest : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(SendCoreOutcomeTest, EndsAsTheServerSaysAndTellsTheObserverInOrder) {
  const OutcomeCase& row = GetParam();
  ScriptedServer smtp(row.script);
  sendcore::SendJob job = Job(smtp.Port());
  job.Mail.CC = row.cc;
  sendcore::SendCore core(FixedNow);
  RecordingObserver observer;

  const sendcore::SendOutcome outcome = core.Run(job, observer);

  // Checked first: Failure() tells where the core left the script, which explains any mismatch
  // below.
  EXPECT_TRUE(smtp.WaitDone()) << smtp.Failure();
  EXPECT_EQ(outcome.Result, row.result);
  EXPECT_EQ(observer.heard, row.heard);
  EXPECT_EQ(sendcore::SendNotices(outcome), row.notices);
  EXPECT_EQ(sendcore::FinalStatus(outcome), row.status);
}

// The bar reaches 100 with the last line and again with the server's reply.
const std::vector<std::string> kAcceptedSayingSo{"smtp-started",       "smtp open",    "progress 0",
                                                 "progress 100",       "progress 100", "progress 0",
                                                 "accepted saying so", "smtp closed"};

// Refusals yield a notice of "Error: " plus the reply text without its code: "550 no such user"
// becomes "Error: no such user". In the CC cases the To copy goes in its own transaction first, so
// a refused CC still ends SentToOnly with 送信完了. A refused RCPT for To ends Refused before any CC
// is tried. A refused QUIT after a taken mail stays Sent but adds the notice.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, SendCoreOutcomeTest,
    ::testing::Values(
        OutcomeCase{
            "AcceptedSayingSo",
            "",
            Join({Greeting(), Transaction("rec@example.jp", "S: 250 message accepted"), kQuit}),
            SendResult::Sent,
            kAcceptedSayingSo,
            {},
            "送信完了"_sj},
        OutcomeCase{"AcceptedWithoutSayingSo",
                    "",
                    Join({Greeting(), Transaction("rec@example.jp", "S: 250 queued"), kQuit}),
                    SendResult::Sent,
                    {"smtp-started", "smtp open", "progress 0", "progress 100", "progress 100",
                     "progress 0", "accepted", "smtp closed"},
                    {},
                    "送信完了"_sj},
        // The recorder has its mail: the send is no failure, and the box says which
        // copy did not go and what the server said.
        OutcomeCase{"ToTakenCcRefused",
                    "cc@example.jp",
                    Join({Greeting(),
                          Transaction("rec@example.jp", "S: 250 message accepted"),
                          {"C: MAIL FROM:<taro@example.jp>", "S: 250 ok",
                           "C: RCPT TO:<cc@example.jp>", "S: 550 no such user", "E:"}}),
                    SendResult::SentToOnly,
                    {"smtp-started", "smtp open", "progress 0", "progress 100", "progress 100",
                     "smtp closed", "progress 0"},
                    {{Notice::Kind::Message,
                      "予約メールは送付先(To)へ送りました。CC へは送れませんでした。\n"
                      "送れなかったあて先: cc@example.jp\nサーバーの応答: 550 no such user"_sj,
                      ""}},
                    "送信完了"_sj},
        OutcomeCase{
            "ToTakenCcRefusedAfterTheDot",
            "cc1@example.jp, cc2@example.jp",
            Join({Greeting(),
                  Transaction("rec@example.jp", "S: 250 ok"),
                  {"C: MAIL FROM:<taro@example.jp>", "S: 250 ok", "C: RCPT TO:<cc1@example.jp>",
                   "S: 250 ok", "C: RCPT TO:<cc2@example.jp>", "S: 250 ok", "C: DATA", "S: 354 go",
                   "D:", "S: 554 too many copies", "E:"}}),
            SendResult::SentToOnly,
            {"smtp-started", "smtp open", "progress 0", "progress 100", "progress 100",
             "progress 100", "smtp closed", "progress 0"},
            {{Notice::Kind::Message,
              "予約メールは送付先(To)へ送りました。CC へは送れませんでした。\n"
              "送れなかったあて先: cc1@example.jp, cc2@example.jp\n"
              "サーバーの応答: 554 too many copies"_sj,
              ""}},
            "送信完了"_sj},
        OutcomeCase{"ToRefused",
                    "cc@example.jp",
                    Join({Greeting(),
                          {"C: MAIL FROM:<taro@example.jp>", "S: 250 ok",
                           "C: RCPT TO:<rec@example.jp>", "S: 550 no such user", "E:"}}),
                    SendResult::Refused,
                    {"smtp-started", "smtp open", "progress 0", "smtp closed", "progress 100",
                     "progress 0"},
                    {{Notice::Kind::Message, "Error: no such user", ""}},
                    "送信失敗"_sj},
        OutcomeCase{"GreetingRefused",
                    "",
                    {"S: 421 busy", "E:"},
                    SendResult::Refused,
                    {"smtp-started", "smtp open", "smtp closed"},
                    {{Notice::Kind::Message, "Error: busy", ""}},
                    "送信失敗"_sj},
        OutcomeCase{"QuitRefusedAfterTheMailWasTaken",
                    "",
                    Join({Greeting(),
                          Transaction("rec@example.jp", "S: 250 accepted"),
                          {"C: QUIT", "S: 500 what", "E:"}}),
                    SendResult::Sent,
                    kAcceptedSayingSo,
                    {{Notice::Kind::Message, "Error: what", ""}},
                    "送信完了"_sj}),
    [](const ::testing::TestParamInfo<OutcomeCase>& info) { return info.param.name; });

// RefusingPort turns the connection away, so the observer hears smtp-started and never "smtp
// open". The notice pairs the user's text, naming host:port, with the system's English reason as
// its detail.
TEST(SendCore, ServerThatCannotBeReachedIsToldWithTheReason) {
  const testsupport::RefusingPort refusing;
  sendcore::SendCore core(FixedNow);
  RecordingObserver observer;

  const sendcore::SendOutcome outcome = core.Run(Job(refusing.Port()), observer);

  const std::string where = "127.0.0.1:" + std::to_string(refusing.Port());
  EXPECT_EQ(outcome.Result, SendResult::CouldNotConnect);
  // The user's words in Japanese; the system's English ones behind the details.
  EXPECT_EQ(
      sendcore::SendNotices(outcome),
      (std::vector<Notice>{
          {Notice::Kind::Error,
           "SMTPサーバー "_sj + where +
               " に接続できません。\n接続を拒否されました(サーバーが動いていないか、ポート番号が違います)"_sj,
           "Could not connect to " + where + ": Connection refused."}}));
  EXPECT_EQ(observer.heard, std::vector<std::string>{"smtp-started"});
}

// ---------------------------------------------------------------------------
// Checks made before anything is connected, the POP3 server included

struct CheckCase {
  const char* name;
  // Spoils the valid job from Job() in one way; each case checks that one problem.
  void (*spoil)(sendcore::SendJob& job);
  sendcore::JobProblem problem;
  // Expected start of Reason. The empty prefix for LogInWithoutTls accepts any reason.
  const char* reasonStart;
};

void PrintTo(const CheckCase& row, std::ostream* out) {
  *out << row.name;
}

class SendCoreCheckTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(SendCoreCheckTest, RefusesTheJobBeforeConnectingAnywhere) {
  const CheckCase& row = GetParam();
  const testsupport::WatchedPort smtp;
  const testsupport::WatchedPort pop;
  sendcore::SendJob job = Job(smtp.Port());
  // POP is enabled on a watched port, so the check on the POP password runs and any connection,
  // SMTP or POP, would be seen.
  job.Pop.Enabled = true;
  job.Pop.Port = pop.Port();
  row.spoil(job);
  sendcore::SendCore core(FixedNow);
  RecordingObserver observer;

  const sendcore::SendOutcome outcome = core.Run(job, observer);

  EXPECT_EQ(outcome.Result, SendResult::NotSendable);
  EXPECT_EQ(outcome.Problem, row.problem);
  // rfind with position 0 only looks at the start, so this is a prefix test.
  EXPECT_EQ(outcome.Reason.rfind(row.reasonStart, 0), 0u) << outcome.Reason;
  EXPECT_EQ(sendcore::FinalStatus(outcome), "送信失敗"_sj);
  ASSERT_EQ(sendcore::SendNotices(outcome).size(), 1u);
  EXPECT_EQ(sendcore::SendNotices(outcome)[0].kind, Notice::Kind::Error);
  // Nothing is heard at all, not even smtp-started: the checks come before the SMTP part begins.
  EXPECT_TRUE(observer.heard.empty());
  EXPECT_FALSE(pop.SawConnection());
  EXPECT_FALSE(smtp.SawConnection());
}

INSTANTIATE_TEST_SUITE_P(
    Problems, SendCoreCheckTest,
    ::testing::Values(
        CheckCase{"NoSender", [](sendcore::SendJob& job) { job.Mail.From.clear(); },
                  sendcore::JobProblem::NoSender, "\"From\" field not specified."},
        CheckCase{"NoRecipient", [](sendcore::SendJob& job) { job.Mail.SendTo.clear(); },
                  sendcore::JobProblem::NoRecipient, "\"SendTo\" field not specified."},
        CheckCase{"RecipientWithABlank",
                  [](sendcore::SendJob& job) { job.Mail.SendTo = "rec@example.jp, bad address"; },
                  sendcore::JobProblem::BadAddress, "\"To\" holds an invalid address"},
        CheckCase{"CopyWithABracket",
                  [](sendcore::SendJob& job) { job.Mail.CC = "cc>x@example.jp"; },
                  sendcore::JobProblem::BadAddress, "\"CC\" holds"},
        CheckCase{"LogInWithoutTls",
                  [](sendcore::SendJob& job) {
                    // Security is left as Job() had it, unlike the next case, which sets StartTls
                    // so that the line-break check is the one reached.
                    job.Smtp.UseAuth = true;
                    job.Smtp.User = "taro";
                    job.Smtp.Password = "s3cret";
                  },
                  sendcore::JobProblem::LogInWithoutTls, ""},
        CheckCase{"SmtpPasswordWithALineBreak",
                  [](sendcore::SendJob& job) {
                    job.Smtp.Security = TSmtpSecurity::StartTls;
                    job.Smtp.UseAuth = true;
                    job.Smtp.User = "taro";
                    // A CR LF inside the password would end the command line there and start
                    // another command, here RSET.
                    job.Smtp.Password = "s3cret\r\nRSET";
                  },
                  sendcore::JobProblem::SmtpLogInBreaks, "The SMTP user name and password"},
        CheckCase{"PopPasswordWithALineBreak",
                  [](sendcore::SendJob& job) { job.Pop.Password = "x\r\nDELE 1"; },
                  sendcore::JobProblem::PopLogInBreaks, "The POP password"}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// A cancel from another thread

struct CancelCase {
  const char* name;
  // With POP enabled, POP is talked to before SMTP, as the expected "pop open" shows.
  bool popSilent;  // the POP3 server holds the send; otherwise the SMTP server does
};

void PrintTo(const CancelCase& row, std::ostream* out) {
  *out << row.name;
}

class SendCoreCancelTest : public ::testing::TestWithParam<CancelCase> {};

TEST_P(SendCoreCancelTest, EndsTheWaitOfASilentServerWithinHalfASecond) {
  // Both cases point at this port. Which server it plays depends on popSilent.
  const testsupport::WatchedPort silent;  // connects, and never says a word
  sendcore::SendJob job = Job(silent.Port());
  if (GetParam().popSilent) {
    job.Pop.Enabled = true;
    job.Pop.Port = silent.Port();
    // The POP wait is cancelled before SMTP would start, so this port is never used.
    job.Smtp.Port = 1;  // never reached
  }
  sendcore::SendCore core(FixedNow);
  RecordingObserver observer;
  auto running = std::async(std::launch::async, [&] { return core.Run(job, observer); });
  // Run must still be waiting after 300 ms, so the cancel lands inside the greeting wait and not
  // after an early end.
  ASSERT_EQ(running.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);

  const auto cancelledAt = Clock::now();
  core.Cancel();
  // The 5 s bound turns a hung Run into a failure instead of a blocked test.
  ASSERT_EQ(running.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  const auto took =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - cancelledAt);
  const sendcore::SendOutcome outcome = running.get();

  // Counted from the Cancel call, not from the start of Run.
  EXPECT_LT(took.count(), 500);
  EXPECT_EQ(outcome.Result, SendResult::Cancelled);
  EXPECT_TRUE(sendcore::SendNotices(outcome).empty());
  EXPECT_EQ(sendcore::FinalStatus(outcome), "送信を中止しました"_sj);
  if (GetParam().popSilent) {
    EXPECT_EQ(outcome.Pop.Result, sendcore::PopResult::Cancelled);
    // A cancelled POP part ends the run; the SMTP part never starts.
    EXPECT_EQ(observer.heard, (std::vector<std::string>{"pop open", "pop closed", "pop cancelled"}))
        << "no SMTP part after a cancel";
  }
}

INSTANTIATE_TEST_SUITE_P(Waits, SendCoreCancelTest,
                         ::testing::Values(CancelCase{"SmtpGreeting", false},
                                           CancelCase{"PopGreeting", true}),
                         [](const ::testing::TestParamInfo<CancelCase>& info) {
                           return info.param.name;
                         });

// Port 465 speaks TLS first: waited on in clear text, its silence is told within
// seconds, not after the whole reply bound, with the protection to choose.
TEST(SendCore, ASilentPort465IsToldSoonAsWantingSslTls) {
  // Listens without ever accepting: the kernel completes the connection from the backlog, so the
  // client connects and then hears nothing.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(465);
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // Ports below 1024 usually need privileges, so a failed bind or listen skips the test instead of
  // failing it.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 4) != 0) {
    ::close(fd);
    GTEST_SKIP() << "127.0.0.1:465 cannot be listened on here (not root, or taken)";
  }
  sendcore::SendJob job = Job(465);
  // A reply bound far above the 10 s limit checked below shows that the core did not wait it out.
  job.Smtp.Bounds.ReplyMs = 30000;
  // StartTls is chosen, so the notice has to point to SSL/TLS as the protection this port needs.
  job.Smtp.Security = TSmtpSecurity::StartTls;
  sendcore::SendCore core(FixedNow);
  RecordingObserver observer;
  const auto start = Clock::now();

  const sendcore::SendOutcome outcome = core.Run(job, observer);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  ::close(fd);

  EXPECT_LT(took.count(), 10000) << "the whole 30 s reply bound was waited";
  EXPECT_EQ(outcome.Result, SendResult::Refused);
  ASSERT_EQ(sendcore::SendNotices(outcome).size(), 1u);
  const std::string text = sendcore::SendNotices(outcome)[0].text;
  EXPECT_NE(text.find("465 番ポートは、最初から暗号化(SSL/TLS)で話すポートです。"_sj),
            std::string::npos)
      << platform::SjisToUtf8(text);
}

// A cancel made before Run is kept and honoured. Run ends Cancelled without connecting or telling
// the observer anything.
TEST(SendCore, CancelBeforeTheRunEndsItWithoutAConnection) {
  const testsupport::WatchedPort smtp;
  sendcore::SendCore core(FixedNow);
  core.Cancel();
  RecordingObserver observer;

  EXPECT_EQ(core.Run(Job(smtp.Port()), observer).Result, SendResult::Cancelled);
  EXPECT_FALSE(smtp.SawConnection());
  EXPECT_TRUE(observer.heard.empty());
}

}  // namespace
