/*
 * Tests the SMTP client TLumSMTP against a scripted local server that plays a fixed dialogue and
 * records every byte the client writes. SmtpFixture builds a plain message and logs connect, quit,
 * error, before-send and after-send events, keeping progress percentages in their own list.
 * RunSend calls Connect, SendMail and Quit in the window's order with a fixed clock, so the Date
 * header stays stable. Tests compare the transcript (after WithFixedMessageId replaces the random
 * Message-Id), the event order and the client's flags. Tables take every wait of the dialogue
 * through refusals, silence, hang-ups, oversized or garbled replies and cancel; other tests cover
 * reply parsing, progress, envelope checks and cancelling a connect or lookup.
 */
#include "mail/LumSMTP.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "mail/lum_util.h"
#include "platform/event_pump.h"
#include "platform/fixed_text.h"
#include "tests/mail/client_events.h"
#include "tests/support/full_listener.h"
#include "tests/support/scripted_server.h"
#include "tests/support/silent_resolver.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::ScriptedServer;
using testsupport::ScriptRow;

// Fixed local time handed to SendMail, so the Date header in the expected transcript does not
// depend on the clock.
const platform::LocalDateTime kNow{2026, 12, 8, 9, 39, 12, 0};

// The buffer is zeroed and gethostname is given one byte less than its size, so the result stays
// NUL-terminated even if the name is cut. HELO and the Message-Id host both use this name.
std::string HostName() {
  char name[257] = {};
  ::gethostname(name, 256);
  return name;
}

// The opening every dialogue of these tests shares.
std::vector<ScriptRow> Opening() {
  // Greeting, HELO with this machine's name, and a 250 reply: the point at which Connect has
  // finished.
  return {"S: 220 mail.example.jp ESMTP", "C: HELO " + HostName(), "S: 250 mail.example.jp"};
}

// head is taken by value, so the callers' vectors stay unchanged and chained Join calls build new
// scripts.
std::vector<ScriptRow> Join(std::vector<ScriptRow> head, const std::vector<ScriptRow>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// An SMTP client pointed at a scripted server, with a plain message and every
// event but the progress written to a log (progress goes to its own list).
class SmtpFixture {
 public:
  explicit SmtpFixture(int port) {
    smtp.Host = "127.0.0.1";
    smtp.Port = std::to_string(port);
    LogConnectionEvents(smtp, log);
    // Each handler first checks that it was called with this client as sender, so a wrong sender
    // fails the test. Progress goes to its own vector because it fires per line and would swamp
    // the event log.
    smtp.OnBeforeSend = [this](TObject& sender) {
      EXPECT_EQ(&sender, &smtp);
      log.push_back("before");
    };
    smtp.OnAfterSend = [this](TObject& sender) {
      EXPECT_EQ(&sender, &smtp);
      log.push_back("after");
    };
    smtp.OnSendProgress = [this](TObject& sender, std::uint16_t percent) {
      EXPECT_EQ(&sender, &smtp);
      progress.push_back(percent);
    };
    message.From = "taro@example.jp";
    message.SendTo = "rd@example.jp";
    message.Subject = "reserve";
    message.CharSet = "ISO-2022-JP";
    message.Text = {"open 1234", "prog list"};
  }

  // Connect, SendMail when connected, Quit: the window's order. SendMail's result,
  // or nullopt when Connect failed.
  std::optional<bool> RunSend() {
    // As with POP, Connect signals failure only through ErrorFlag.
    smtp.Connect();
    if (smtp.ErrorFlag()) {
      return std::nullopt;
    }
    // Quit runs even after a failed send. So the error path, which has already closed the client,
    // must leave this Quit harmless.
    bool sent = smtp.SendMail(message, kNow);
    smtp.Quit();
    return sent;
  }

  TLumSMTP smtp;
  TLumMsg message;
  std::vector<std::string> log;
  std::vector<int> progress;
};

// The Message-Id is random; check its form and put a fixed value in its place.
std::string WithFixedMessageId(const std::string& transcript) {
  // Fixes the Message-Id shape: four, two and two digits, eight letters from a to t, then the
  // host. Group 1 captures the host, which is checked against HostName.
  static const std::regex id("Message-Id: <LUM\\.\\d{4}\\.\\d{2}\\.\\d{2}\\.[a-t]{8}@([^>]*)>\r\n");
  std::smatch match;
  if (!std::regex_search(transcript, match, id)) {
    ADD_FAILURE() << "no Message-Id in " << testsupport::Escape(transcript);
    return transcript;
  }
  EXPECT_EQ(match[1].str(), HostName());
  // Rebuilds the transcript with a fixed token in place of the random id, so the rest compares
  // byte for byte.
  return match.prefix().str() + "Message-Id: <ID>\r\n" + match.suffix().str();
}

TEST(LumSmtpTest, SuccessfulSendPutsTheseExactBytesOnTheWire) {
  ScriptedServer server(Join(
      Opening(), {"C: MAIL FROM:<taro@example.jp>", "S: 250 2.1.0 Ok", "C: RCPT TO:<rd@example.jp>",
                  "S: 250 2.1.5 Ok", "C: DATA", "S: 354 End data with <CR><LF>.<CR><LF>",
                  "D:", "S: 250 2.0.0 Ok: queued, accepted", "C: QUIT", "S: 221 2.0.0 Bye", "E:"}));
  SmtpFixture f(server.Port());
  f.message.JPName = "予約"_sj;
  f.message.Subject = "予約"_sj;
  // The lone "." line must go out doubled, as ".." in the expected text, so it cannot end DATA
  // early.
  f.message.Text = {"open 1234", ".", "prog list"};
  EXPECT_EQ(f.RunSend(), std::optional<bool>(true));
  ASSERT_TRUE(server.WaitDone()) << server.Failure();
  const std::string expected = "HELO " + HostName() +
                               "\r\n"
                               "MAIL FROM:<taro@example.jp>\r\n"
                               "RCPT TO:<rd@example.jp>\r\n"
                               "DATA\r\n"
                               "Message-Id: <ID>\r\n"
                               "Date: Tue, 8 Dec 2026 09:39:12 " +
                               ZoneText() +
                               "\r\n"
                               "X-Priority: 3\r\n"
                               // 予約 as ISO-2022-JP with ESC ( J after it, in an encoded word.
                               "From: =?ISO-2022-JP?B?GyRCTT1McxsoSg==?=<taro@example.jp>\r\n"
                               "X-Mailer: " +
                               ApplicationTitle() +
                               "\r\n"
                               "To: rd@example.jp\r\n"
                               "Subject: =?ISO-2022-JP?B?GyRCTT1Mcw==?=\r\n"
                               "MIME-Version: 1.0\r\n"
                               "Content-Type: Text/Plain; charset=ISO-2022-JP\r\n"
                               "Content-Transfer-Encoding: 7bit\r\n"
                               "\r\n"
                               "open 1234\r\n"
                               "..\r\n"
                               "prog list\r\n"
                               "\r\n.\r\n"
                               "QUIT\r\n";
  // The whole dialogue and message, headers included, must match exactly once the id is fixed.
  EXPECT_EQ(WithFixedMessageId(server.Transcript()), expected);
  EXPECT_FALSE(f.smtp.ErrorFlag());
  EXPECT_FALSE(f.smtp.Connected());
  // After Quit the last reply is the 221: ReplyCode keeps the three digits and ReplyText the rest
  // of the line.
  EXPECT_EQ(f.smtp.ReplyCode(), "221");
  EXPECT_EQ(f.smtp.ReplyText(), "2.0.0 Bye");
  EXPECT_EQ(f.log, (std::vector<std::string>{"connect", "before", "after", "quit"}));
  // Progress ends at 100 once all lines are out.
  EXPECT_EQ(f.progress.back(), 100);
}

// Every refused step: which events fire, what went on the wire, and that the
// lists after a failed one are not tried.
TEST(LumSmtpTest, FailureTable) {
  // One refused step with SendMail's expected result, the event log, and the tail of what the
  // client wrote before it stopped.
  struct Row {
    const char* name;
    std::vector<ScriptRow> script;
    std::optional<bool> sent;  // SendMail's result; nullopt when Connect failed
    std::vector<std::string> log;
    std::string transcript_end;  // what the client wrote last
  };
  const std::string helo = "HELO " + HostName() + "\r\n";
  // A refusal during Connect gives nullopt. Once the transaction has begun, SendMail still returns
  // true and the failure shows in the log as quit, error, then after. A 251 reply counts as a
  // failure too, and a reply with no numeric code is reported as code 0.
  const std::vector<Row> rows = {
      {"Greeting421",
       {"S: 421 mail.example.jp too busy", "E:"},
       std::nullopt,
       {"connect", "quit", "error 421 mail.example.jp too busy"},
       ""},
      // A server that will not serve says so at once; waiting on for 220 would
      // lose its words and end in a time-out.
      {"Greeting554",
       {"S: 554 5.3.2 no service here", "E:"},
       std::nullopt,
       {"connect", "quit", "error 554 5.3.2 no service here"},
       ""},
      {"HeloRefused",
       {"S: 220 ready", "C: HELO " + HostName(), "S: 501 5.5.4 bad HELO", "E:"},
       std::nullopt,
       {"connect", "quit", "error 501 5.5.4 bad HELO"},
       helo},
      {"HeloAnsweredWithGarbage",
       {"S: 220 ready", "C: HELO " + HostName(), "S: abc what", "E:"},
       std::nullopt,
       {"connect", "quit", "error 0 what"},
       helo},
      {"MailFromRefused",
       Join(Opening(), {"C: MAIL FROM:<taro@example.jp>", "S: 553 sender rejected", "E:"}),
       true,
       {"connect", "before", "quit", "error 553 sender rejected", "after"},
       "MAIL FROM:<taro@example.jp>\r\n"},
      {"RcptRefused",
       Join(Opening(), {"C: MAIL FROM:<taro@example.jp>", "S: 250 ok", "C: RCPT TO:<rd@example.jp>",
                        "S: 550 no such user", "E:"}),
       true,
       {"connect", "before", "quit", "error 550 no such user", "after"},
       "RCPT TO:<rd@example.jp>\r\n"},
      {"Rcpt251IsAFailureToo",
       Join(Opening(), {"C: MAIL FROM:<taro@example.jp>", "S: 250 ok", "C: RCPT TO:<rd@example.jp>",
                        "S: 251 User not local; will forward", "E:"}),
       true,
       {"connect", "before", "quit", "error 251 User not local; will forward", "after"},
       "RCPT TO:<rd@example.jp>\r\n"},
      {"DataRefused",
       Join(Opening(), {"C: MAIL FROM:<taro@example.jp>", "S: 250 ok", "C: RCPT TO:<rd@example.jp>",
                        "S: 250 ok", "C: DATA", "S: 554 no valid recipients", "E:"}),
       true,
       {"connect", "before", "quit", "error 554 no valid recipients", "after"},
       "DATA\r\n"},
      {"EndOfDataRefused",
       Join(Opening(),
            {"C: MAIL FROM:<taro@example.jp>", "S: 250 ok", "C: RCPT TO:<rd@example.jp>",
             "S: 250 ok", "C: DATA", "S: 354 go ahead", "D:", "S: 552 message too big", "E:"}),
       true,
       {"connect", "before", "quit", "error 552 message too big", "after"},
       "prog list\r\n\r\n.\r\n"},
      {"QuitRefused",
       Join(Opening(), {"C: MAIL FROM:<taro@example.jp>", "S: 250 ok", "C: RCPT TO:<rd@example.jp>",
                        "S: 250 ok", "C: DATA", "S: 354 go ahead", "D:", "S: 250 accepted",
                        "C: QUIT", "S: 500 what?", "E:"}),
       true,
       {"connect", "before", "after", "quit", "error 500 what?"},
       "QUIT\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedServer server(row.script);
    SmtpFixture f(server.Port());
    f.message.CC = "cc@example.jp";  // never tried once the first list failed
    // QuitRefused needs a finished send, and a CC would start a second transaction its script does
    // not hold, so its CC is cleared.
    if (std::string(row.name) == "QuitRefused") {
      f.message.CC.clear();
    }
    EXPECT_EQ(f.RunSend(), row.sent);
    EXPECT_TRUE(server.WaitDone()) << server.Failure();
    // The client must close its end after each failure, not just stop writing.
    EXPECT_TRUE(server.WaitClientClosed());
    const std::string transcript = server.Transcript();
    // Only the tail is compared. min guards the empty tail of the greeting rows, so substr never
    // starts past the end.
    EXPECT_EQ(transcript.substr(transcript.size() -
                                std::min(transcript.size(), row.transcript_end.size())),
              row.transcript_end)
        << testsupport::Escape(transcript);
    EXPECT_EQ(f.log, row.log);
    EXPECT_TRUE(f.smtp.ErrorFlag());
    EXPECT_FALSE(f.smtp.Connected());
    // ReplyText must come from the failing reply; in QuitRefused the earlier "250 accepted" must
    // not linger there.
    EXPECT_EQ(f.smtp.ReplyText().find("accepted"), std::string::npos);
  }
}

TEST(LumSmtpTest, ConnectionThatCannotBeOpenedOnlySetsErrorFlag) {
  for (const auto& row : testsupport::UnreachableServers("25")) {
    SCOPED_TRACE(row.name);
    SmtpFixture f(0);
    f.smtp.Host = row.host;
    f.smtp.Port = row.port;
    EXPECT_EQ(f.RunSend(), std::nullopt);
    EXPECT_TRUE(f.smtp.ErrorFlag());
    EXPECT_FALSE(f.smtp.Connected());
    // No connect event, and RunSend stops after Connect, so neither before-send nor quit is
    // logged.
    EXPECT_TRUE(f.log.empty());
  }
}

TEST(LumSmtpTest, SendMailPreconditionsAreCheckedInOrderBeforeAnything) {
  struct Row {
    const char* name;
    bool connect;
    std::string from;
    std::string send_to;
    const char* message;
  };
  // The order is checked: a client that is not connected reports that even with From and SendTo
  // both empty, and From is checked before SendTo.
  const Row rows[] = {
      {"NotConnectedComesFirst", false, "", "", "Not connected."},
      {"FromEmpty", true, "", "", "\"From\" field not specified."},
      {"SendToEmpty", true, "taro@example.jp", "", "\"SendTo\" field not specified."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedServer server(Opening());
    SmtpFixture f(server.Port());
    if (row.connect) {
      f.smtp.Connect();
      ASSERT_FALSE(f.smtp.ErrorFlag());
      // Waiting for the server first ensures HELO has finished before the preconditions are tried.
      ASSERT_TRUE(server.WaitDone()) << server.Failure();
    }
    f.message.From = row.from;
    f.message.SendTo = row.send_to;
    try {
      f.smtp.SendMail(f.message, kNow);
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), row.message);
    }
    // The checks run before composing, so the message's Date is still empty and nothing past HELO
    // went out.
    EXPECT_EQ(f.message.Date, "") << "the message was touched";
    EXPECT_EQ(f.smtp.Connected(), row.connect);
    EXPECT_EQ(server.Transcript(), row.connect ? "HELO " + HostName() + "\r\n" : "");
  }
}

TEST(LumSmtpTest, EachNonEmptyRecipientListIsOneWholeTransaction) {
  // DATA, the message and its 250 close every transaction in this script.
  const std::vector<ScriptRow> transaction_tail = {"C: DATA", "S: 354 go ahead", "D:", "S: 250 ok"};
  std::vector<ScriptRow> script =
      Join(Opening(), {"C: MAIL FROM:<taro@example.jp>", "S: 250 ok", "C: RCPT TO:<rd@example.jp>",
                       "S: 250 ok", "C: RCPT TO:<rd2@example.jp>", "S: 250 ok"});
  script = Join(script, transaction_tail);
  script = Join(script, {"C: MAIL FROM:<taro@example.jp>", "S: 250 ok",
                         "C: RCPT TO:<cc@example.jp>", "S: 250 ok"});
  script = Join(script, transaction_tail);
  script = Join(script, {"C: QUIT", "S: 221 bye", "E:"});
  ScriptedServer server(script);
  SmtpFixture f(server.Port());
  // Two addresses in SendTo, one with a display name: both go into one transaction as bare RCPT
  // addresses. CC gets a second transaction of its own, and the empty BCC adds none.
  f.message.SendTo = "Rd <rd@example.jp>, rd2@example.jp";
  f.message.CC = "cc@example.jp";
  f.message.BCC = "";
  EXPECT_EQ(f.RunSend(), std::optional<bool>(true));
  EXPECT_TRUE(server.WaitDone()) << server.Failure();
  // Both copies carry the complete message, the CC header included.
  const std::string transcript = server.Transcript();
  // The second DATA is searched from just after the first. The first copy runs up to its ending
  // dot line, and the second must begin with the same bytes.
  const std::size_t first = transcript.find("DATA\r\n");
  const std::size_t second = transcript.find("DATA\r\n", first + 1);
  ASSERT_NE(second, std::string::npos);
  const std::size_t end = transcript.find("\r\n.\r\n", first);
  const std::string first_data = transcript.substr(first, end - first);
  EXPECT_EQ(transcript.substr(second, first_data.size()), first_data);
  // The CC header is in the message sent to every list, so both copies are identical.
  EXPECT_NE(first_data.find("\r\nCC: cc@example.jp\r\n"), std::string::npos);
  EXPECT_EQ(f.log, (std::vector<std::string>{"connect", "before", "after", "quit"}));
}

TEST(LumSmtpTest, TrailingCommaGivesAnEmptyLastRecipient) {
  ScriptedServer server(
      Join(Opening(), {"C: MAIL FROM:<taro@example.jp>", "S: 250 ok", "C: RCPT TO:<rd@example.jp>",
                       "S: 250 ok", "C: RCPT TO:<>", "S: 250 ok", "C: DATA", "S: 354 go ahead",
                       "D:", "S: 250 ok", "C: QUIT", "S: 221 bye", "E:"}));
  SmtpFixture f(server.Port());
  // The trailing comma yields an empty address, sent as "RCPT TO:<>". The server accepts it here,
  // so the send completes without error.
  f.message.SendTo = "rd@example.jp,";
  EXPECT_EQ(f.RunSend(), std::optional<bool>(true));
  EXPECT_TRUE(server.WaitDone()) << server.Failure();
  EXPECT_FALSE(f.smtp.ErrorFlag());
}

// The HELO reply, sent in pieces with pauses between them, sets ReplyCode and
// ReplyText from its last line however it was cut.
TEST(LumSmtpTest, MultiLineRepliesInOneChunkOrSplitAcrossReads) {
  struct Row {
    const char* name;
    std::vector<ScriptRow> reply;
    std::string code;
    std::string text;
  };
  // 80 characters, longer than the client keeps; the row using it expects 63 of them.
  const std::string long_text(80, 'x');
  // Each row is a HELO reply cut a different way, and each expected pair is the code and text of
  // its final line. A line shorter than a code counts as a continuation, while a bare code ends
  // the reply.
  const std::vector<Row> rows = {
      {"OneLine", {"S: 250 hello there"}, "250", "hello there"},
      {"ThreeLinesInOneChunk",
       {ScriptRow::Raw("250-mail\r\n250-SIZE 1000\r\n250 HELP\r\n")},
       "250",
       "HELP"},
      {"SplitInsideTheCode",
       {ScriptRow::Raw("250-mail\r\n25"), "P: 250", ScriptRow::Raw("0 HELP\r\n")},
       "250",
       "HELP"},
      {"SplitBetweenCrAndLf",
       {ScriptRow::Raw("250-mail\r"), "P: 250", ScriptRow::Raw("\n250 last words\r\n")},
       "250",
       "last words"},
      {"EachLineItsOwnRead",
       {"S: 250-mail", "P: 250", "S: 250-SIZE", "P: 250", "S: 250 done"},
       "250",
       "done"},
      {"ShortLinesAreContinued", {ScriptRow::Raw("25\r\n\r\n250 ok\r\n")}, "250", "ok"},
      // A code with no text after it is a whole last line, not a continuation.
      {"CodeAloneEndsTheReply", {ScriptRow::Raw("250-mail\r\n250\r\n")}, "250", ""},
      {"TextIsCutAt64Characters", {"S: 250 " + long_text}, "250", std::string(63, 'x')},
      // A pause in the middle of the last line's text must not cut it short.
      {"SplitInsideTheText",
       {ScriptRow::Raw("250-mail\r\n250 la"), "P: 400", ScriptRow::Raw("st words\r\n")},
       "250",
       "last words"},
      // Taken as it is once the server has been quiet for a while.
      {"LastLineWithoutLineEnd", {ScriptRow::Raw("250-a\r\n250 no end")}, "250", "no end"},
      {"LastLineEndedByTheClose", {ScriptRow::Raw("250-a\r\n250 closing"), "X:"}, "250", "closing"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedServer server(Join({"S: 220 ready", "C: HELO " + HostName()}, row.reply));
    SmtpFixture f(server.Port());
    f.smtp.Connect();
    EXPECT_TRUE(server.WaitDone()) << server.Failure();
    EXPECT_FALSE(f.smtp.ErrorFlag());
    // Code and text come from the final line only, however the reply was chunked.
    EXPECT_EQ(f.smtp.ReplyCode(), row.code);
    EXPECT_EQ(f.smtp.ReplyText(), row.text);
  }
}

TEST(LumSmtpTest, ReplyCodeComesFromTheLastLine) {
  ScriptedServer server({"S: 220 ready", "C: HELO " + HostName(),
                         ScriptRow::Raw("250-fine so far\r\n550 but no\r\n"), "E:"});
  SmtpFixture f(server.Port());
  f.smtp.Connect();
  EXPECT_TRUE(server.WaitDone()) << server.Failure();
  EXPECT_TRUE(f.smtp.ErrorFlag());
  EXPECT_EQ(f.log, (std::vector<std::string>{"connect", "quit", "error 550 but no"}));
}

TEST(LumSmtpTest, LinesBeforeTheGreetingAreSkipped) {
  struct Row {
    const char* name;
    std::vector<ScriptRow> greeting;
  };
  // 1xx lines before the 220 are skipped, whether they arrive in separate reads or in one chunk
  // with the greeting.
  const std::vector<Row> rows = {
      {"SeparateReads", {"S: 120 busy, wait", "P: 250", "S: 220 ready now"}},
      {"OneChunk", {ScriptRow::Raw("120 busy, wait\r\n120 still busy\r\n220 ready now\r\n")}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedServer server(
        Join(row.greeting, {"C: HELO " + HostName(), "S: 250 hi", "C: QUIT", "S: 221 bye"}));
    SmtpFixture f(server.Port());
    f.smtp.Connect();
    EXPECT_FALSE(f.smtp.ErrorFlag());
    EXPECT_TRUE(f.smtp.Connected());
    f.smtp.Quit();
    EXPECT_TRUE(server.WaitDone()) << server.Failure();
  }
}

TEST(LumSmtpTest, CancelDuringDataSendsNoDotAndReportsTheDataReply) {
  ScriptedServer server(
      Join(Opening(), {"C: MAIL FROM:<taro@example.jp>", "S: 250 ok", "C: RCPT TO:<rd@example.jp>",
                       "S: 250 ok", "C: DATA", "S: 354 End data with <CR><LF>.<CR><LF>", "E:"}));
  SmtpFixture f(server.Port());
  f.message.CC = "cc@example.jp";
  // Counts pump turns while connected; the hook sets Cancel on the fourth.
  int lines_sent = 0;
  // The window's cancel button, pressed while the fourth line goes out.
  platform::ScopedEventHooks hooks([&] {
    if (f.smtp.Connected() && ++lines_sent == 4) {
      f.smtp.Cancel = true;
    }
  });
  f.smtp.Connect();
  ASSERT_FALSE(f.smtp.ErrorFlag());
  // Connect pumped too, so the count restarts for SendMail alone.
  lines_sent = 0;
  // SendMail still returns true: the transaction had begun, and the cancel ends it through the
  // error path.
  EXPECT_TRUE(f.smtp.SendMail(f.message, kNow));
  EXPECT_TRUE(server.WaitDone()) << server.Failure();
  EXPECT_TRUE(server.WaitClientClosed());
  const std::string transcript = server.Transcript();
  // No ending dot went out, so the server cannot take the half-sent message as complete, and no CC
  // transaction began.
  EXPECT_EQ(transcript.find("\r\n.\r\n"), std::string::npos) << testsupport::Escape(transcript);
  EXPECT_EQ(transcript.find("cc@example.jp>\r\n"), std::string::npos);
  // The reported error carries the 354, the last reply received before the cancel.
  EXPECT_EQ(f.log,
            (std::vector<std::string>{"connect", "before", "quit",
                                      "error 354 End data with <CR><LF>.<CR><LF>", "after"}));
  EXPECT_TRUE(f.smtp.ErrorFlag());
  EXPECT_FALSE(f.smtp.Connected());
  f.smtp.Quit();  // the window's own Quit: nothing more
  // Still five entries and an unchanged transcript: the second Quit added nothing.
  EXPECT_EQ(f.log.size(), 5u);
  EXPECT_EQ(server.Transcript(), transcript);
}

TEST(LumSmtpTest, CancelDuringCompositionSendsNothingAndQuitSendsNoQuit) {
  testsupport::TempDir dir;
  const std::string path = dir.Write("big.bin", std::string(std::size_t{3} * 2280, 'a'));
  ScriptedServer server(Join(Opening(), {"E:"}));
  SmtpFixture f(server.Port());
  f.message.AttachedFiles.AddFile(path);
  f.smtp.Connect();
  ASSERT_FALSE(f.smtp.ErrorFlag());
  // Every pump sets Cancel, so the first turn during composition cancels before any command is
  // sent.
  platform::ScopedEventHooks hooks([&] { f.smtp.Cancel = true; });
  // With composition cancelled, SendMail returns false and the client stays connected, with no
  // before-send event.
  EXPECT_FALSE(f.smtp.SendMail(f.message, kNow));
  EXPECT_TRUE(f.smtp.Connected());
  f.smtp.Quit();
  EXPECT_TRUE(server.WaitDone()) << server.Failure();
  // Quit closes this client without writing QUIT: only HELO went out, and only connect and quit
  // are logged.
  EXPECT_EQ(server.Transcript(), "HELO " + HostName() + "\r\n");
  EXPECT_EQ(f.log, (std::vector<std::string>{"connect", "quit"}));
  EXPECT_FALSE(f.smtp.Connected());
}

TEST(LumSmtpTest, UnreadableAttachmentThrowsBeforeAnyCommand) {
  testsupport::TempDir dir;
  ScriptedServer server(Opening());
  SmtpFixture f(server.Port());
  // The file is never created, so reading it fails during composition.
  f.message.AttachedFiles.AddFile(dir.File("missing.bin"));
  f.smtp.Connect();
  ASSERT_FALSE(f.smtp.ErrorFlag());
  // SendMail throws before MAIL FROM. The client stays connected and no before-send event fires.
  EXPECT_ANY_THROW(f.smtp.SendMail(f.message, kNow));
  EXPECT_TRUE(server.WaitDone()) << server.Failure();
  EXPECT_EQ(server.Transcript(), "HELO " + HostName() + "\r\n");
  EXPECT_TRUE(f.smtp.Connected());
  EXPECT_EQ(f.log, (std::vector<std::string>{"connect"}));
}

TEST(LumSmtpTest, ConnectClearsCancelAfterHelo) {
  ScriptedServer server(Join(Opening(), {"C: QUIT", "S: 221 bye"}));
  SmtpFixture f(server.Port());
  // A Cancel set before Connect does not stop it. Connect clears it after HELO, so an old press
  // cannot abort the next send.
  f.smtp.Cancel = true;
  f.smtp.Connect();
  EXPECT_FALSE(f.smtp.Cancel);
  f.smtp.Quit();
  EXPECT_TRUE(server.WaitDone()) << server.Failure();
}

TEST(LumSmtpTest, QuitTwiceSendsOneQuit) {
  ScriptedServer server(Join(
      Opening(),
      {"C: MAIL FROM:<taro@example.jp>", "S: 250 ok", "C: RCPT TO:<rd@example.jp>", "S: 250 ok",
       "C: DATA", "S: 354 go ahead", "D:", "S: 250 ok", "C: QUIT", "S: 221 bye", "E:"}));
  SmtpFixture f(server.Port());
  // Replaces the fixture's after-send handler with one that also quits.
  f.smtp.OnAfterSend = [&](TObject&) {
    f.log.push_back("after");
    f.smtp.Quit();  // as the window's after-send handler does
  };
  EXPECT_EQ(f.RunSend(), std::optional<bool>(true));  // RunSend quits a second time
  EXPECT_TRUE(server.WaitDone()) << server.Failure();
  const std::string transcript = server.Transcript();
  // First and last QUIT at the same position means exactly one QUIT was written.
  EXPECT_EQ(transcript.find("QUIT"), transcript.rfind("QUIT"));
  EXPECT_EQ(f.log, (std::vector<std::string>{"connect", "before", "after", "quit"}));
  EXPECT_FALSE(f.smtp.ErrorFlag());
}

// Lines sent through the transaction directly, so their count is the test's own.
class TransactionProbe : public TLumSMTP {
 public:
  using TLumSMTP::SendTransaction;
};

TEST(LumSmtpTest, ProgressEventsFollowTheStepAndRoundHalvesToEven) {
  struct Row {
    const char* name;
    int lines;
    std::uint16_t step;
    std::vector<int> events;
  };
  // The per-line percentages for eleven lines are 9, 18, 27, 36, 45, 55, 64, 73, 82, 91, 100.
  // Events fire at 36, 64 and 91, each the first to reach the next multiple of 30. Every row then
  // ends with one more 100.
  const Row rows[] = {
      {"ThreeLinesStepTen", 3, 10, {33, 67, 100, 100}},
      // 12.5 -> 12, 37.5 -> 38, 62.5 -> 62, 87.5 -> 88.
      {"EightLinesStepZeroFiresEveryLine", 8, 0, {12, 25, 38, 50, 62, 75, 88, 100, 100}},
      // The threshold rises one step per event, whatever the percentage reached.
      {"TwoLinesStepTen", 2, 10, {50, 100, 100}},
      {"ElevenLinesStepThirty", 11, 30, {36, 64, 91, 100}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedServer server(
        Join(Opening(), {"C: MAIL FROM:<a@example.jp>", "S: 250 ok", "C: RCPT TO:<b@example.jp>",
                         "S: 250 ok", "C: DATA", "S: 354 go ahead", "D:", "S: 250 ok"}));
    TransactionProbe smtp;
    smtp.Host = "127.0.0.1";
    smtp.Port = std::to_string(server.Port());
    // SendProgressStep sets the threshold rise per event; zero makes every line fire.
    smtp.SendProgressStep = row.step;
    std::vector<int> events;
    smtp.OnSendProgress = [&](TObject&, std::uint16_t percent) { events.push_back(percent); };
    int pumps = 0;
    std::vector<int> sleeps;
    smtp.Connect();
    ASSERT_FALSE(smtp.ErrorFlag());
    {
      // The second hook receives each pause the client takes, in milliseconds.
      platform::ScopedEventHooks hooks([&] { ++pumps; }, [&](int ms) { sleeps.push_back(ms); });
      // Calling SendTransaction directly with row.lines copies of "line" makes the line count
      // exact; 1 is the result expected for a finished transaction.
      EXPECT_EQ(smtp.SendTransaction("a@example.jp", {"b@example.jp"},
                                     TStringList(static_cast<std::size_t>(row.lines), "line")),
                1);
    }
    EXPECT_EQ(events, row.events);
    // SendPercent is left at 100 after the last line.
    EXPECT_EQ(smtp.SendPercent, 100);
    // After every line: the window gets a turn and the client pauses 5 ms.
    EXPECT_GE(pumps, row.lines);
    EXPECT_EQ(sleeps, std::vector<int>(static_cast<std::size_t>(row.lines), 5));
    EXPECT_TRUE(server.WaitDone()) << server.Failure();
  }
}

TEST(LumSmtpTest, EmptyRecipientListIsNoTransaction) {
  ScriptedServer server(Opening());
  TransactionProbe smtp;
  smtp.Host = "127.0.0.1";
  smtp.Port = std::to_string(server.Port());
  smtp.Connect();
  ASSERT_TRUE(server.WaitDone()) << server.Failure();
  // With no recipients nothing past HELO is written, and the result is still 1.
  EXPECT_EQ(smtp.SendTransaction("a@example.jp", {}, {"line"}), 1);
  EXPECT_EQ(server.Transcript(), "HELO " + HostName() + "\r\n");
}

// A server that stops answering, or hangs up in the middle of a reply, ends the
// wait within the bound, through the error path with a text that says so.
TEST(LumSmtpTest, SilentOrClosingServerEndsTheWaitWithinTheBound) {
  struct Row {
    const char* name;
    std::vector<ScriptRow> script;
    std::string message;
  };
  // The silent rows never complete a reply: a pause, only 1xx lines, no answer to HELO, or an
  // unfinished last line. The closing rows hang up before or inside a reply. Each reports code 0
  // with a fixed text.
  const std::vector<Row> rows = {
      {"SilentGreeting", {"P: 10"}, "The server did not answer within 500 milliseconds."},
      {"OnlyLinesBeforeTheGreeting",
       {"S: 120 wait", "P: 200", "S: 120 wait", "P: 200", "S: 120 wait"},
       "The server did not answer within 500 milliseconds."},
      {"SilentAfterHelo",
       {"S: 220 hi", "C: HELO " + HostName()},
       "The server did not answer within 500 milliseconds."},
      {"UnfinishedReplyLine",
       {"S: 220 hi", "C: HELO " + HostName(), ScriptRow::Raw("250-mail\r\n250")},
       "The server did not answer within 500 milliseconds."},
      {"ClosesBeforeTheGreeting", {"X:"}, "The server closed the connection."},
      {"ClosesInTheMiddleOfAReply",
       {"S: 220 hi", "C: HELO " + HostName(), ScriptRow::Raw("250-mail\r\n"), "X:"},
       "The server closed the connection."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedServer server(row.script);
    SmtpFixture f(server.Port());
    // This bound is the number quoted in the expected messages.
    f.smtp.ReplyTimeoutMs = 500;
    int pumps = 0;
    platform::ScopedEventHooks hooks([&] { ++pumps; });
    auto start = std::chrono::steady_clock::now();
    f.smtp.Connect();
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_LT(waited, std::chrono::milliseconds(3000));
    EXPECT_TRUE(f.smtp.ErrorFlag());
    EXPECT_FALSE(f.smtp.Connected());
    EXPECT_EQ(f.log, (std::vector<std::string>{"connect", "quit", "error 0 " + row.message}));
    // No usable reply was read, so ReplyCode stays empty.
    EXPECT_EQ(f.smtp.ReplyCode(), "");
    EXPECT_TRUE(server.WaitDone()) << server.Failure();
  }
}

TEST(LumSmtpTest, SilenceAfterTheMessageEndsTheSendWithinTheBound) {
  ScriptedServer server(
      Join(Opening(), {"C: MAIL FROM:<taro@example.jp>", "S: 250 ok", "C: RCPT TO:<rd@example.jp>",
                       "S: 250 ok", "C: DATA", "S: 354 go ahead", "D:"}));
  SmtpFixture f(server.Port());
  f.smtp.ReplyTimeoutMs = 400;
  // The send had begun, so SendMail returns true, and the time-out on the final reply arrives
  // through OnError between quit and after.
  EXPECT_EQ(f.RunSend(), std::optional<bool>(true));
  EXPECT_TRUE(server.WaitDone()) << server.Failure();
  EXPECT_EQ(f.log, (std::vector<std::string>{
                       "connect", "before", "quit",
                       "error 0 The server did not answer within 400 milliseconds.", "after"}));
}

TEST(LumSmtpTest, BrokenConnectionPropagatesAndLeavesTheClientClosed) {
  ScriptedServer server(Join(Opening(), {"C: MAIL FROM:<taro@example.jp>", "K:"}));
  SmtpFixture f(server.Port());
  f.smtp.Connect();
  ASSERT_FALSE(f.smtp.ErrorFlag());
  // A broken connection mid-transaction is thrown as platform::SocketError, not reported through
  // OnError. The client is closed and quit logged, with no after-send event.
  EXPECT_THROW(f.smtp.SendMail(f.message, kNow), platform::SocketError);
  EXPECT_TRUE(server.WaitDone()) << server.Failure();
  EXPECT_FALSE(f.smtp.Connected());
  EXPECT_EQ(f.log, (std::vector<std::string>{"connect", "before", "quit"}));
  EXPECT_NO_THROW(f.smtp.Quit());
}

TEST(LumSmtpTest, PortAndHostSettings) {
  struct Row {
    const char* name;
    std::string host;
    std::string port;
    int socket_port;
    std::string address;
    std::string host_name;
  };
  // "smtp" is not a number, so the port falls back to 25. A dotted four-number host is an address,
  // while five dotted numbers are treated as a name, like "localhost".
  const Row rows[] = {
      {"NumericPort", "127.0.0.1", "2525", 2525, "127.0.0.1", ""},
      {"TextPortMeans25", "127.0.0.1", "smtp", 25, "127.0.0.1", ""},
      {"NameIsResolved", "localhost", "1", 1, "", "localhost"},
      {"FiveNumbersAreAName", "1.2.3.4.5", "1", 1, "", "1.2.3.4.5"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TLumSMTP smtp;
    smtp.Host = row.host;
    smtp.Port = row.port;
    // Short bounds, since ports 2525, 25 and 1 may not answer; only the socket's settings are
    // checked.
    smtp.ConnectTimeoutMs = 300;  // nothing is expected to answer
    smtp.ReplyTimeoutMs = 300;
    smtp.Connect();
    smtp.Quit();
    EXPECT_EQ(smtp.Connection().Socket.Port(), row.socket_port);
    EXPECT_EQ(smtp.Connection().Socket.Address(), row.address);
    EXPECT_EQ(smtp.Connection().Socket.Host(), row.host_name);
  }
}

// The steps of a send at which a server can fail us: the script up to the point
// where the client waits for the server's answer.
struct SmtpStep {
  const char* name;
  std::vector<ScriptRow> script;
  std::string awaited;  // the last thing the client wrote before that wait
};

// Each step's script extends the previous one up to the client's next write. Greeting is empty,
// and EndOfData awaits the ending dot line.
std::vector<SmtpStep> SmtpSteps() {
  const std::string helo = "HELO " + HostName();
  std::vector<ScriptRow> mail = Join(Opening(), {"C: MAIL FROM:<taro@example.jp>"});
  std::vector<ScriptRow> rcpt = Join(mail, {"S: 250 ok", "C: RCPT TO:<rd@example.jp>"});
  std::vector<ScriptRow> data = Join(rcpt, {"S: 250 ok", "C: DATA"});
  std::vector<ScriptRow> end = Join(data, {"S: 354 go ahead", "D:"});
  std::vector<ScriptRow> quit = Join(end, {"S: 250 ok", "C: QUIT"});
  return {{"Greeting", {}, ""},
          {"Helo", {"S: 220 hi", "C: " + helo}, helo + "\r\n"},
          {"MailFrom", mail, "MAIL FROM:<taro@example.jp>\r\n"},
          {"RcptTo", rcpt, "RCPT TO:<rd@example.jp>\r\n"},
          {"Data", data, "DATA\r\n"},
          {"EndOfData", end, "\r\n.\r\n"},
          {"Quit", quit, "QUIT\r\n"}};
}

// After a failed or cancelled dialogue the client is as new: the next Connect works.
void ExpectSecondConnectWorks(SmtpFixture& f) {
  // A fresh server on a new port with the same fixture: the client must connect again with
  // ErrorFlag and Cancelled cleared.
  ScriptedServer again(Join(Opening(), {"C: QUIT", "S: 221 bye", "E:"}));
  f.smtp.Port = std::to_string(again.Port());
  f.smtp.Connect();
  EXPECT_FALSE(f.smtp.ErrorFlag());
  EXPECT_FALSE(f.smtp.Cancelled());
  f.smtp.Quit();
  EXPECT_TRUE(again.WaitDone()) << again.Failure();
}

// Hostile servers: every row ends within its bound, through the error path with a
// message that says what happened, and leaves the client closed and reusable.
TEST(LumSmtpTest, HostileServerTable) {
  struct Row {
    std::string name;
    std::vector<ScriptRow> script;
    std::string error;                 // the one OnError entry
    bool client_leaves_first = false;  // before the script's end, which then cannot be sent
  };
  const std::string closed = "error 0 The server closed the connection.";
  const std::string silent = "error 0 The server did not answer within 500 milliseconds.";
  std::vector<Row> rows;
  // Three rows per step: a 421 shutdown followed by a hang-up, a plain hang-up, and silence.
  for (const SmtpStep& step : SmtpSteps()) {
    rows.push_back({std::string(step.name) + "421",
                    Join(step.script, {"S: 421 4.3.2 shutting down", "X:"}),
                    "error 421 4.3.2 shutting down"});
    rows.push_back({std::string(step.name) + "Close", Join(step.script, {"X:"}), closed});
    rows.push_back({std::string(step.name) + "Silent", step.script, silent});
  }
  const std::vector<ScriptRow> helo = {"S: 220 hi", "C: HELO " + HostName()};
  // A byte now and then never makes a reply: the bound is on the whole reply, so
  // the client is gone before the last byte.
  rows.push_back({"Trickle",
                  Join(helo, {ScriptRow::Raw("2"), "P: 150", ScriptRow::Raw("5"), "P: 150",
                              ScriptRow::Raw("0"), "P: 150", ScriptRow::Raw("-"), "P: 150",
                              ScriptRow::Raw("x"), "P: 150", ScriptRow::Raw("y")}),
                  silent, true});
  // 10000 bytes with no line end must hit the line-length limit.
  rows.push_back({"HugeLine", Join(helo, {ScriptRow::Raw(std::string(10000, 'x'))}),
                  "error 0 The server sent a reply line that is too long."});
  std::string many;
  // 600 continuation lines, more than the 512 the client takes in one reply.
  for (int i = 0; i < 600; ++i) {
    many += "250-more\r\n";
  }
  rows.push_back({"MoreThan512Lines", Join(helo, {ScriptRow::Raw(many)}),
                  "error 0 The server sent a reply of more than 512 lines."});
  // A reply with no numeric code: the text after the first blank is kept and the code is 0.
  rows.push_back({"Garbage", Join(helo, {ScriptRow::Raw("ok? fine\r\n")}), "error 0 fine"});
  // The length 14 keeps the embedded NUL in the string. The expected error shows it replaced by a
  // blank, while the 0x85 byte is kept.
  rows.push_back({"NulAndEightBit",
                  Join(Opening(), {"C: MAIL FROM:<taro@example.jp>",
                                   ScriptRow::Raw(std::string("550 no\0\x85 way\r\n", 14))}),
                  "error 550 no \x85 way"});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedServer server(row.script);
    SmtpFixture f(server.Port());
    f.smtp.ReplyTimeoutMs = 500;
    const auto start = std::chrono::steady_clock::now();
    f.RunSend();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    // In the Trickle row the client gives up before the script's last byte, so the server reports
    // that it could not send.
    if (row.client_leaves_first) {
      EXPECT_FALSE(server.WaitDone());
      EXPECT_NE(server.Failure().find("could not send"), std::string::npos) << server.Failure();
    } else {
      EXPECT_TRUE(server.WaitDone()) << server.Failure();
    }
    // Only error entries are compared: every row must give exactly one OnError, whatever else was
    // logged.
    std::vector<std::string> errors;
    for (const std::string& entry : f.log) {
      if (entry.starts_with("error ")) {
        errors.push_back(entry);
      }
    }
    EXPECT_EQ(errors, std::vector<std::string>{row.error});
    EXPECT_TRUE(f.smtp.ErrorFlag());
    EXPECT_FALSE(f.smtp.Cancelled());
    EXPECT_FALSE(f.smtp.Connected());
    ExpectSecondConnectWorks(f);
  }
}

// Cancel ends every wait within half a second, sends nothing more, closes the
// connection and is told apart from a failure: no OnError, Cancelled() set.
TEST(LumSmtpTest, CancelEndsEveryWait) {
  for (const SmtpStep& step : SmtpSteps()) {
    SCOPED_TRACE(step.name);
    ScriptedServer server(step.script);
    SmtpFixture f(server.Port());
    f.smtp.ReplyTimeoutMs = 5000;
    std::optional<std::chrono::steady_clock::time_point> cancelled_at;
    platform::ScopedEventHooks hooks([&] {
      // Pressed once the client is connected and has written the step's awaited text. For Greeting
      // the empty text matches at once.
      if (!cancelled_at && f.smtp.Connected() && server.Transcript().ends_with(step.awaited)) {
        f.smtp.Cancel = true;  // the window's cancel button
        cancelled_at = std::chrono::steady_clock::now();
      }
    });
    f.RunSend();
    ASSERT_TRUE(cancelled_at);
    EXPECT_LT(std::chrono::steady_clock::now() - *cancelled_at, std::chrono::milliseconds(500));
    EXPECT_TRUE(server.WaitDone()) << server.Failure();
    EXPECT_TRUE(server.WaitClientClosed());
    EXPECT_TRUE(server.Transcript().ends_with(step.awaited))
        << testsupport::Escape(server.Transcript());
    // A cancel is not a failure: no error entry, yet quit is still logged.
    for (const std::string& entry : f.log) {
      EXPECT_FALSE(entry.starts_with("error ")) << entry;
    }
    EXPECT_NE(std::find(f.log.begin(), f.log.end(), "quit"), f.log.end());
    EXPECT_TRUE(f.smtp.ErrorFlag());
    EXPECT_TRUE(f.smtp.Cancelled());
    EXPECT_TRUE(f.smtp.Cancel) << "a Cancel set while the client waited was cleared";
    EXPECT_FALSE(f.smtp.Connected());
    // ReplyText names the cancel instead of keeping the last server reply.
    EXPECT_EQ(f.smtp.ReplyText(), "Cancelled.");
    ExpectSecondConnectWorks(f);
  }
}

// A server that ends its lines with LF alone is served as fast as any other.
TEST(LumSmtpTest, BareLfRepliesAreWholeLinesAtOnce) {
  // Every reply ends with LF alone; the 1500 ms check shows that no read waits for a CR or for
  // silence.
  ScriptedServer server(
      {ScriptRow::Raw("220 hi\n"), "C: HELO " + HostName(), ScriptRow::Raw("250-hello\n250 ok\n"),
       "C: MAIL FROM:<taro@example.jp>", ScriptRow::Raw("250 ok\n"), "C: RCPT TO:<rd@example.jp>",
       ScriptRow::Raw("250 ok\n"), "C: DATA", ScriptRow::Raw("354 go\n"),
       "D:", ScriptRow::Raw("250 accepted\n"), "C: QUIT", ScriptRow::Raw("221 bye\n"), "E:"});
  SmtpFixture f(server.Port());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(f.RunSend(), std::optional<bool>(true));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  EXPECT_TRUE(server.WaitDone()) << server.Failure();
  EXPECT_FALSE(f.smtp.ErrorFlag());
  EXPECT_EQ(f.log, (std::vector<std::string>{"connect", "before", "after", "quit"}));
}

// The envelope comes from the fields as typed, never from their converted header
// forms, and a field that cannot give a safe address stops the send before MAIL FROM.
TEST(LumSmtpTest, EnvelopeIsTheTypedAddressesOrNothingIsSent) {
  struct Row {
    const char* name;
    std::string from, send_to, cc, bcc;
    std::string refusal;   // the exception's message; empty when the send goes out
    std::string commands;  // the envelope commands, when it goes out
  };
  const std::string long_address = std::string(250, 'a') + "@x.jp";  // 255 bytes
  // Accepted rows keep only the bare address, dropping names and parenthesised comments. Refused
  // rows name the field. The message shows NUL and line-feed bytes as '?' and cuts an overlong
  // address to 64 bytes plus "...".
  const std::vector<Row> rows = {
      // A comment in Japanese once put an encoded word into RCPT TO.
      {"JapaneseComment", "taro@example.jp",
       "rd@example.jp("
       "\x98\x5E\x89\xE6\x8B\x40"  // 録画機
       ")",
       "", "", "", "MAIL FROM:<taro@example.jp>\r\nRCPT TO:<rd@example.jp>\r\n"},
      {"JapaneseName", "taro@example.jp", "\x97\x5C\x96\xF1<rd@example.jp>", "", "", "",
       "MAIL FROM:<taro@example.jp>\r\nRCPT TO:<rd@example.jp>\r\n"},
      // A lead byte before a byte below 0x40 converts to a line feed.
      {"MalformedShiftJisInFrom", "ta\x81\x0Aro@example.jp", "rd@example.jp", "", "",
       "\"From\" holds an invalid address: ta\x81?ro@example.jp", ""},
      {"JapaneseInTheAddress", "taro@example.jp", "\x97\x5C@example.jp", "", "",
       "\"To\" holds an invalid address: \x97\x5C@example.jp", ""},
      {"BlankInside", "taro@example.jp", "rd@example.jp", "c c@example.jp", "",
       "\"CC\" holds an invalid address: c c@example.jp", ""},
      {"NulInBcc", "taro@example.jp", "rd@example.jp", "", std::string("b\0b@example.jp", 14),
       "\"BCC\" holds an invalid address: b?b@example.jp", ""},
      {"AngleBracketInside", "taro@example.jp", "rd@example.jp<", "", "",
       "\"To\" holds an invalid address: rd@example.jp<", ""},
      // Comment removal would glue an address that was never typed.
      {"GluedAroundAComment", "taro@example.jp", "rd(x)@example.jp", "", "",
       "\"To\" holds an invalid address: rd@example.jp", ""},
      {"ToHoldsOnlyAComment", "taro@example.jp", "(nobody)", "", "",
       "\"To\" holds no valid address: (nobody)", ""},
      {"FromHoldsOnlyAName", "<>", "rd@example.jp", "", "", "\"From\" holds no valid address: <>",
       ""},
      {"AddressOverThePathLimit", "taro@example.jp", "rd@example.jp", long_address, "",
       "\"CC\" holds an address longer than 254 bytes: " + std::string(64, 'a') + "...", ""},
      {"AddressAtThePathLimit", "taro@example.jp", long_address.substr(1), "", "", "",
       "MAIL FROM:<taro@example.jp>\r\nRCPT TO:<" + long_address.substr(1) + ">\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TLumMsg message;
    message.From = row.from;
    message.SendTo = row.send_to;
    message.CC = row.cc;
    message.BCC = row.bcc;
    // Refused rows are checked twice: first EnvelopeOf alone, then SendMail on a connected client.
    if (!row.refusal.empty()) {
      try {
        EnvelopeOf(message);
        ADD_FAILURE() << "no exception";
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), row.refusal);
      }
      // Through the client: refused before MAIL FROM, the message untouched.
      ScriptedServer server(Opening());
      SmtpFixture f(server.Port());
      f.message.From = row.from;
      f.message.SendTo = row.send_to;
      f.message.CC = row.cc;
      f.message.BCC = row.bcc;
      f.smtp.Connect();
      ASSERT_FALSE(f.smtp.ErrorFlag());
      // SendMail throws the same runtime_error after HELO and before MAIL FROM.
      EXPECT_THROW(f.smtp.SendMail(f.message, kNow), std::runtime_error);
      EXPECT_TRUE(server.WaitDone()) << server.Failure();
      EXPECT_EQ(server.Transcript(), "HELO " + HostName() + "\r\n");
      // A refused send leaves the typed field as it was.
      EXPECT_EQ(f.message.SendTo, row.send_to);
      EXPECT_EQ(f.log, (std::vector<std::string>{"connect"}));
      continue;
    }
    // Accepted rows: commands built from the sender and the first recipient list of the envelope.
    const TLumEnvelope envelope = EnvelopeOf(message);
    std::string commands = MailFromCommand(envelope.Sender);
    for (const std::string& recipient : envelope.Recipients[0]) {
      commands += RcptToCommand(recipient);
    }
    EXPECT_EQ(commands, row.commands);
    // And on the wire, after composing has rewritten the fields.
    ScriptedServer server(Join(
        Opening(), {"C: MAIL FROM:<taro@example.jp>", "S: 250 ok",
                    "C: RCPT TO:<" + envelope.Recipients[0].at(0) + ">", "S: 250 ok", "C: DATA",
                    "S: 354 go", "D:", "S: 250 ok", "C: QUIT", "S: 221 bye", "E:"}));
    SmtpFixture f(server.Port());
    f.message.From = row.from;
    f.message.SendTo = row.send_to;
    EXPECT_EQ(f.RunSend(), std::optional<bool>(true));
    EXPECT_TRUE(server.WaitDone()) << server.Failure();
    EXPECT_FALSE(f.smtp.ErrorFlag());
  }
}

// Cancel reaches the connect itself, through the connection's cancel check: both
// clients give up a server that does not answer within half a second of the press.
TEST(LumSmtpTest, CancelEndsTheConnectWaitOfBothClients) {
  testsupport::FullListener listener;
  // The listener's port is where the connect waits; zero means it could not be set up.
  ASSERT_NE(listener.Port(), 0);
  struct Row {
    const char* name;
    std::function<void()> connect;
    std::function<void()> cancel;
    std::function<bool()> error_flag;
    std::function<bool()> cancelled;
  };
  // Both clients aim at the same listener, and each row connects one of them.
  SmtpFixture smtp(listener.Port());
  TLumPOP pop;
  pop.Host = "127.0.0.1";
  pop.Port = std::to_string(listener.Port());
  std::vector<std::string> pop_log;
  LogConnectionEvents(pop, pop_log);
  const Row rows[] = {
      {"Smtp", [&] { smtp.smtp.Connect(); }, [&] { smtp.smtp.Cancel = true; },
       [&] { return smtp.smtp.ErrorFlag(); }, [&] { return smtp.smtp.Cancelled(); }},
      {"Pop", [&] { pop.Connect(); }, [&] { pop.Cancel = true; }, [&] { return pop.ErrorFlag(); },
       [&] { return pop.Cancelled(); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::optional<std::chrono::steady_clock::time_point> cancelled_at;
    const auto start = std::chrono::steady_clock::now();
    platform::ScopedEventHooks hooks([&] {
      if (!cancelled_at &&
          std::chrono::steady_clock::now() - start > std::chrono::milliseconds(300)) {
        row.cancel();
        cancelled_at = std::chrono::steady_clock::now();
      }
    });
    row.connect();
    // The connect must still be waiting when the press comes, or the row proves nothing.
    ASSERT_TRUE(cancelled_at) << "the connect ended before the press";
    EXPECT_LT(std::chrono::steady_clock::now() - *cancelled_at, std::chrono::milliseconds(500));
    EXPECT_TRUE(row.error_flag());
    EXPECT_TRUE(row.cancelled());
  }
  // Neither client logged connect or error: a cancelled connect stays silent.
  EXPECT_TRUE(smtp.log.empty());
  EXPECT_TRUE(pop_log.empty());
}

// A name server that never answers: a cancel pressed from another thread at 150 ms
// (as the window presses it while the send runs on a worker) ends the lookup of
// either client within 100 ms, through the cancel path: no OnError, no connection.
TEST(LumSmtpTest, CancelEndsALookupThatNeverAnswersInBothClients) {
  constexpr const char* kSilentName = "silent.example.test";
  testsupport::SilentResolver resolver(kSilentName);
  // Port 25 is never reached, since the lookup never ends.
  SmtpFixture smtp(25);
  smtp.smtp.Host = kSilentName;
  // A 3000 ms bound far outlasts the 100 ms allowed after the press, so only the cancel can end
  // the lookup in time.
  smtp.smtp.ConnectTimeoutMs = 3000;
  TLumPOP pop;
  pop.Host = kSilentName;
  pop.ConnectTimeoutMs = 3000;
  std::vector<std::string> pop_log;
  LogConnectionEvents(pop, pop_log);
  struct Row {
    const char* name;
    std::function<void()> connect;
    std::atomic<bool>& cancel;
    std::function<bool()> error_flag;
    std::function<bool()> cancelled;
  };
  const Row rows[] = {
      {"Smtp", [&] { smtp.smtp.Connect(); }, smtp.smtp.Cancel,
       [&] { return smtp.smtp.ErrorFlag(); }, [&] { return smtp.smtp.Cancelled(); }},
      {"Pop", [&] { pop.Connect(); }, pop.Cancel, [&] { return pop.ErrorFlag(); },
       [&] { return pop.Cancelled(); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The count before this row, so the check below sees exactly one new query.
    const int asked = resolver.Asked();
    std::optional<std::chrono::steady_clock::time_point> pressed_at;
    {
      // PressLater sets the atomic Cancel from another thread after 150 ms; PressedAt gives the
      // press time, checked below to be present.
      testsupport::PressLater press(row.cancel, std::chrono::milliseconds(150));
      row.connect();
      pressed_at = press.PressedAt();
    }
    const auto ended = std::chrono::steady_clock::now();
    ASSERT_TRUE(pressed_at) << "the connect ended before the press";
    const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(ended - *pressed_at);
    // Prints the measured time for the test log; the limit is enforced just below.
    std::printf("[ figures  ] %s: lookup cancelled %lld ms after the press\n", row.name,
                static_cast<long long>(after.count()));
    EXPECT_LT(after.count(), 100);
    // One new query shows the lookup really started before it was cancelled.
    EXPECT_EQ(resolver.Asked(), asked + 1) << "the lookup never started";
    EXPECT_TRUE(row.error_flag());
    EXPECT_TRUE(row.cancelled());
  }
  EXPECT_TRUE(smtp.log.empty());
  EXPECT_TRUE(pop_log.empty());
}

}  // namespace
