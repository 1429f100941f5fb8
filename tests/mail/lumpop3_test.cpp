/*
 * Tests the POP3 client TLumPOP against a scripted local server that plays a fixed dialogue and
 * records every byte the client writes. PopFixture calls Connect, Login and Quit in the window's
 * order and writes the client's connect, quit and error events into a log. Each test then compares
 * Login's result, the wire transcript, that log, and the flags ErrorFlag, Connected and Cancelled.
 * Table tests take each wait of the exchange (greeting, USER, PASS, QUIT) through refusal,
 * silence, hang-up, garbage and cancel, and check that the client ends closed and can connect
 * again. Further tests cover reply parsing, port text, host handling and credentials that hold
 * line breaks.
 */
#include "mail/LumPOP3.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/event_pump.h"
#include "tests/mail/client_events.h"
#include "tests/support/scripted_server.h"

namespace {

using testsupport::ScriptedServer;
using testsupport::ScriptRow;

// A POP client pointed at a scripted server, with every event written to a log.
class PopFixture {
 public:
  // Port is text because the client's Port field is a string. The password holds a blank, so the
  // transcripts also show it goes out unquoted after PASS. Logging is hooked before any call, so
  // the log catches the first connect event.
  explicit PopFixture(int port) {
    pop.Host = "127.0.0.1";
    pop.Port = std::to_string(port);
    pop.UserId = "taro";
    pop.Passwd = "p@ss word";
    LogConnectionEvents(pop, log);
  }

  // The whole exchange as the window runs it: Connect, Login when that worked,
  // Quit when logged in. What Login gave, if it ran.
  std::optional<bool> RunExchange() {
    // Connect reports failure only through ErrorFlag, so the flag is checked before Login runs. A
    // nullopt result therefore always means the connect or greeting step failed.
    pop.Connect();
    if (pop.ErrorFlag()) {
      return std::nullopt;
    }
    bool logged_in = pop.Login();
    // Quit runs only after a successful Login, as in the window. On a refused Login the client has
    // already closed itself, which the failure tables confirm through their "quit" entry.
    if (logged_in) {
      pop.Quit();
    }
    return logged_in;
  }

  TLumPOP pop;
  std::vector<std::string> log;
};

TEST(LumPopTest, SuccessfulLoginSendsExactlyUserPassQuit) {
  ScriptedServer server({"S: +OK POP3 server ready", "C: USER taro", "S: +OK send PASS",
                         "C: PASS p@ss word", "S: +OK 2 messages", "C: QUIT", "S: +OK see you",
                         "E:"});
  PopFixture f(server.Port());
  EXPECT_EQ(f.RunExchange(), std::optional<bool>(true));
  EXPECT_TRUE(server.WaitDone()) << server.Failure();
  // The transcript holds only what the client wrote, so greeting and replies are absent. The CRLF
  // ends show that each command is one line.
  EXPECT_EQ(server.Transcript(), "USER taro\r\nPASS p@ss word\r\nQUIT\r\n");
  EXPECT_FALSE(f.pop.ErrorFlag());
  EXPECT_FALSE(f.pop.Connected());
  // After Quit the client is closed even though the last reply was +OK. ReplyStatus and ReplyText
  // keep that last reply, split at its first blank.
  EXPECT_EQ(f.pop.ReplyStatus(), "+OK");
  EXPECT_EQ(f.pop.ReplyText(), "see you");
  EXPECT_EQ(f.log, (std::vector<std::string>{"connect", "quit"}));
}

// Every way the exchange can fail, run as the window runs it.
TEST(LumPopTest, FailureTable) {
  // One scripted failure with the expected Login result, the bytes written and the event log. The
  // number in the error entry names the step: 2000 for the greeting, 2001 for USER or PASS, 2002
  // for QUIT, as PopSteps also lists.
  struct Row {
    const char* name;
    std::vector<ScriptRow> script;
    std::optional<bool> login;  // what Login gave; nullopt when Connect failed
    std::string transcript;
    std::vector<std::string> log;
  };
  const std::vector<Row> rows = {
      {"GreetingIsAnError",
       {"S: -ERR too busy", "E:"},
       std::nullopt,
       "",
       {"connect", "quit", "error 2000 too busy"}},
      {"UserRefusedSendsNoPass",
       {"S: +OK ready", "C: USER taro", "S: -ERR no such user", "E:"},
       false,
       "USER taro\r\n",
       {"connect", "quit", "error 2001 no such user"}},
      {"PassRefused",
       {"S: +OK ready", "C: USER taro", "S: +OK", "C: PASS p@ss word",
        "S: -ERR [AUTH] invalid password", "E:"},
       false,
       "USER taro\r\nPASS p@ss word\r\n",
       {"connect", "quit", "error 2001 [AUTH] invalid password"}},
      {"QuitRefused",
       {"S: +OK ready", "C: USER taro", "S: +OK", "C: PASS p@ss word", "S: +OK", "C: QUIT",
        "S: -ERR cannot update maildrop", "E:"},
       true,
       "USER taro\r\nPASS p@ss word\r\nQUIT\r\n",
       {"connect", "quit", "error 2002 cannot update maildrop"}},
      // A server that hangs up instead of answering has not logged us in.
      {"ServerClosesInsteadOfGreeting",
       {"X:"},
       std::nullopt,
       "",
       {"connect", "quit", "error 2000 The POP server closed the connection."}},
      {"ServerClosesInsteadOfAnsweringUser",
       {"S: +OK ready", "C: USER taro", "X:"},
       false,
       "USER taro\r\n",
       {"connect", "quit", "error 2001 The POP server closed the connection."}},
  };
  // Each row gets its own server and fixture, so no state carries over between rows. SCOPED_TRACE
  // names the row that failed.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedServer server(row.script);
    PopFixture f(server.Port());
    EXPECT_EQ(f.RunExchange(), row.login);
    EXPECT_TRUE(server.WaitDone()) << server.Failure();
    EXPECT_EQ(server.Transcript(), row.transcript);
    EXPECT_EQ(f.log, row.log);
    // Every failure ends with ErrorFlag set, the client closed, and "quit" logged before the
    // error. So the window's error handler always meets a closed client.
    EXPECT_TRUE(f.pop.ErrorFlag());
    EXPECT_FALSE(f.pop.Connected());
    // A second Quit on the closed client must neither throw nor log. The size check below proves
    // no event was added.
    EXPECT_NO_THROW(f.pop.Quit());  // closed: nothing more happens
    EXPECT_EQ(f.log.size(), row.log.size());
  }
}

TEST(LumPopTest, ConnectionThatCannotBeOpenedOnlySetsErrorFlag) {
  // "110" is the port text the unreachable rows build on. Each row gives a host and port for which
  // no connection opens.
  for (const auto& row : testsupport::UnreachableServers("110")) {
    SCOPED_TRACE(row.name);
    // Port 0 only satisfies the constructor; the row's host and port replace it before the
    // exchange.
    PopFixture f(0);
    f.pop.Host = row.host;
    f.pop.Port = row.port;
    EXPECT_EQ(f.RunExchange(), std::nullopt);
    EXPECT_TRUE(f.pop.ErrorFlag());
    EXPECT_FALSE(f.pop.Connected());
    // No connect event fires when the socket never opens, so the window is not told of a
    // connection that never existed.
    EXPECT_TRUE(f.log.empty());
  }
}

// Only a whole "+OK" line logs in. "-ERR" is refused with the server's words; any
// other answer, however it arrives, is refused too and says so.
TEST(LumPopTest, OnlyPlusOkLogsIn) {
  // The raw bytes that answer USER, whether Login accepts them, and the error text expected when
  // it does not.
  struct Row {
    const char* name;
    std::vector<ScriptRow> reply;  // the answer to USER
    bool accepted;
    std::string error;  // the OnError text when refused
  };
  // Shared text for every reply that is neither a whole "+OK" line nor a "-ERR" line.
  const std::string unexpected = "The POP server sent an unexpected reply.";
  const std::vector<Row> rows = {
      {"Ok", {ScriptRow::Raw("+OK fine\r\n")}, true, ""},
      {"OkWithBareLf", {ScriptRow::Raw("+OK fine\n")}, true, ""},
      {"OkSplitAcrossReads",
       {ScriptRow::Raw("+O"), "P: 250", ScriptRow::Raw("K fine\r\n")},
       true,
       ""},
      {"Err", {ScriptRow::Raw("-ERR unknown user\r\n")}, false, "unknown user"},
      {"ErrTextTrimmed", {ScriptRow::Raw("-ERR \t spaced out \r\n")}, false, "spaced out"},
      {"ErrWithoutText", {ScriptRow::Raw("-ERR\r\n")}, false, ""},
      {"ErrWithoutLineEnd", {ScriptRow::Raw("-ERR no")}, false, "no"},
      {"ErrTextIsTheFirstLineOnly", {ScriptRow::Raw("-ERR one\r\ntwo\r\n")}, false, "one"},
      // A trickled refusal is one reply, not a "-" that passes and the rest after.
      {"ErrTrickled",
       {ScriptRow::Raw("-"), "P: 150", ScriptRow::Raw("ERR bad pass"), "P: 150",
        ScriptRow::Raw("word\r\n")},
       false,
       "bad password"},
      {"LowerCaseErr", {ScriptRow::Raw("-err no\r\n")}, false, unexpected},
      {"ErrAfterABlank", {ScriptRow::Raw(" -ERR no\r\n")}, false, unexpected},
      {"OtherText", {ScriptRow::Raw("hello there\r\n")}, false, unexpected},
      {"BlankLine", {ScriptRow::Raw("\r\n")}, false, unexpected},
      {"OkGlued", {ScriptRow::Raw("+OKAY\r\n")}, false, unexpected},
      {"NulAndEightBit", {ScriptRow::Raw(std::string("+\0K \xff\r\n", 7))}, false, unexpected},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Every row starts from the same greeting and USER and then appends its own reply. Only
    // accepted rows expect PASS and its +OK afterwards, so a refused row that still sent PASS
    // breaks the script.
    std::vector<ScriptRow> script = {"S: +OK ready", "C: USER taro"};
    script.insert(script.end(), row.reply.begin(), row.reply.end());
    const bool accepted = row.accepted;
    if (accepted) {
      script.insert(script.end(), {"C: PASS p@ss word", "S: +OK"});
    }
    ScriptedServer server(script);
    PopFixture f(server.Port());
    f.pop.Connect();
    // ASSERT rather than EXPECT, because Login on a client that never connected throws.
    ASSERT_FALSE(f.pop.ErrorFlag());
    // The clock starts after Connect, so only Login's own waiting is timed.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(f.pop.Login(), accepted);
    EXPECT_TRUE(server.WaitDone()) << server.Failure();
    if (accepted) {
      // A line ended by LF alone is whole at once: no waiting out the grace.
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
      EXPECT_EQ(server.Transcript(), "USER taro\r\nPASS p@ss word\r\n");
      EXPECT_EQ(f.log, (std::vector<std::string>{"connect"}));
    } else {
      EXPECT_EQ(server.Transcript(), "USER taro\r\n");
      // A refusal closes the client and logs quit before error 2001. The error carries the
      // server's words, or the fixed unexpected-reply text when the reply is not a proper -ERR
      // line.
      EXPECT_EQ(f.log, (std::vector<std::string>{"connect", "quit", "error 2001 " + row.error}));
      EXPECT_TRUE(f.pop.ErrorFlag());
      EXPECT_FALSE(f.pop.Connected());
    }
  }
}

TEST(LumPopTest, ReplyInTwoPartsIsOneReply) {
  // "+OK" and the rest of its line, arriving later, are one answer to USER; PASS
  // waits for its own.
  ScriptedServer server({"S: +OK ready", "C: USER taro", "R: +OK", "P: 300", "S:  welcome",
                         "C: PASS p@ss word", "S: +OK in", "C: QUIT", "S: +OK bye", "E:"});
  PopFixture f(server.Port());
  f.pop.Connect();
  ASSERT_FALSE(f.pop.ErrorFlag());
  // Reply status and text below come from the PASS reply ("+OK in"). This shows the late "
  // welcome" part was taken as part of USER's answer and not as the answer to PASS.
  EXPECT_TRUE(f.pop.Login());
  EXPECT_EQ(f.pop.ReplyStatus(), "+OK");
  EXPECT_EQ(f.pop.ReplyText(), "in");
  f.pop.Quit();
  EXPECT_TRUE(server.WaitDone()) << server.Failure();
  EXPECT_EQ(server.Transcript(), "USER taro\r\nPASS p@ss word\r\nQUIT\r\n");
}

TEST(LumPopTest, SilentServerEndsWithinTheBoundAndKeepsTheWindowAlive) {
  // The pause before the greeting makes Connect wait, so the hook can count the event pumps during
  // that wait.
  ScriptedServer server({"P: 250", "S: +OK ready", "C: USER taro"});
  PopFixture f(server.Port());
  int pumps = 0;
  // The hook runs each time the client pumps window events while it waits; the counter shows the
  // window keeps getting turns.
  platform::ScopedEventHooks hooks([&] { ++pumps; });
  // A short bound keeps the test quick; the expected error text below quotes this same number.
  f.pop.ReplyTimeoutMs = 600;
  f.pop.Connect();
  ASSERT_FALSE(f.pop.ErrorFlag());
  EXPECT_GE(pumps, 1) << "no events pumped while waiting for the greeting";
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(f.pop.Login());
  auto waited = std::chrono::steady_clock::now() - start;
  // The 550 ms floor against a 600 ms bound allows for clock granularity, and the 3000 ms ceiling
  // shows the wait does not run on.
  EXPECT_GE(waited, std::chrono::milliseconds(550));
  EXPECT_LT(waited, std::chrono::milliseconds(3000));
  // At least three pumps during Login show that events keep flowing through the whole bounded
  // wait, not just once.
  EXPECT_GE(pumps, 3);
  EXPECT_EQ(f.log.back(), "error 2001 The POP server did not answer within 600 milliseconds.");
  EXPECT_TRUE(server.WaitDone()) << server.Failure();
}

TEST(LumPopTest, LoginWhenNotConnectedThrowsAndSendsNothing) {
  // A fresh client that never connected: Login must throw instead of writing to a socket.
  TLumPOP pop;
  try {
    pop.Login();
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Invalid Op. Not connected.");
  }
  EXPECT_NO_THROW(pop.Quit());
}

TEST(LumPopTest, BrokenConnectionPropagatesAndLeavesTheClientClosed) {
  ScriptedServer server({"S: +OK ready", "C: USER taro", "K:"});
  PopFixture f(server.Port());
  f.pop.Connect();
  ASSERT_FALSE(f.pop.ErrorFlag());
  // A broken connection during Login surfaces as platform::SocketError instead of an error event.
  // The client is still closed and "quit" logged, with no error entry.
  EXPECT_THROW(f.pop.Login(), platform::SocketError);
  EXPECT_FALSE(f.pop.Connected());
  EXPECT_TRUE(server.WaitDone()) << server.Failure();
  EXPECT_EQ(f.log, (std::vector<std::string>{"connect", "quit"}));
}

TEST(LumPopTest, HostIsANumericAddressOnlyWhenDotted) {
  ScriptedServer server({"S: +OK ready", "C: QUIT", "S: +OK", "E:"});
  struct Row {
    const char* host;
    std::string address;
    std::string name;
  };
  // A dotted numeric host goes into the socket's address with no host name. Any other text is kept
  // as a name to resolve, and the address stays empty.
  const Row rows[] = {{"127.0.0.1", "127.0.0.1", ""}, {"localhost", "", "localhost"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.host);
    TLumPOP pop;
    pop.Host = row.host;
    pop.Port = "1";  // nothing listens there; only the settings are looked at
    pop.Connect();
    EXPECT_EQ(pop.Connection().Socket.Address(), row.address);
    EXPECT_EQ(pop.Connection().Socket.Host(), row.name);
  }
  // After the settings check, a real connect by name shows that "localhost" is resolved and
  // reaches the server.
  PopFixture f(server.Port());
  f.pop.Host = "localhost";
  f.pop.Connect();
  EXPECT_FALSE(f.pop.ErrorFlag());
  f.pop.Quit();
  EXPECT_TRUE(server.WaitDone()) << server.Failure();
}

TEST(LumPopTest, PortText) {
  struct Row {
    const char* text;
    int port;
  };
  // The second argument is the fallback. Empty or non-numeric text, blanks inside or after the
  // digits, and an out-of-range number all give 110. A leading plus sign is accepted, so "+25"
  // gives 25.
  const Row rows[] = {{"110", 110}, {"995", 995},  {"+25", 25},   {"", 110},
                      {"pop", 110}, {"11 0", 110}, {"110 ", 110}, {"99999999999", 110}};
  for (const Row& row : rows) {
    EXPECT_EQ(LumPortNumber(row.text, 110), row.port) << '"' << row.text << '"';
  }
}

// The waits of an exchange: the script up to the point where the client waits, the
// OnError code a failure there gives, and what the client wrote last.
struct PopStep {
  const char* name;
  std::vector<ScriptRow> script;
  int code;
  std::string awaited;
};

// Each step's script extends the previous one, so the Pass script is the User script plus "+OK"
// and PASS. The Greeting script is empty, which leaves the client waiting for the first line.
std::vector<PopStep> PopSteps() {
  const std::vector<ScriptRow> user = {"S: +OK ready", "C: USER taro"};
  std::vector<ScriptRow> pass = user;
  pass.insert(pass.end(), {"S: +OK", "C: PASS p@ss word"});
  std::vector<ScriptRow> quit = pass;
  quit.insert(quit.end(), {"S: +OK", "C: QUIT"});
  return {{"Greeting", {}, 2000, ""},
          {"User", user, 2001, "USER taro\r\n"},
          {"Pass", pass, 2001, "PASS p@ss word\r\n"},
          {"Quit", quit, 2002, "QUIT\r\n"}};
}

// Reuses the same fixture against a new server to show that a failed or cancelled client connects
// again with ErrorFlag and Cancelled cleared.
void ExpectSecondConnectWorks(PopFixture& f) {
  ScriptedServer again({"S: +OK ready", "C: QUIT", "S: +OK bye", "E:"});
  f.pop.Port = std::to_string(again.Port());
  f.pop.Connect();
  EXPECT_FALSE(f.pop.ErrorFlag());
  EXPECT_FALSE(f.pop.Cancelled());
  f.pop.Quit();
  EXPECT_TRUE(again.WaitDone()) << again.Failure();
}

// Hostile servers at every wait: each row ends within its bound with a reason the
// window can show beside "Unauthorized access...", and leaves the client reusable.
TEST(LumPopTest, HostileServerTable) {
  struct Row {
    std::string name;
    std::vector<ScriptRow> script;
    std::string error;
  };
  std::vector<Row> rows;
  for (const PopStep& step : PopSteps()) {
    // With these four-digit codes the prefix "error NNNN " is 11 characters, which is why
    // ReplyText is compared with the entry from index 11 on.
    const std::string code = "error " + std::to_string(step.code) + " ";
    std::vector<ScriptRow> closing = step.script;
    closing.push_back("X:");
    rows.push_back({std::string(step.name) + "Close", closing,
                    code + "The POP server closed the connection."});
    rows.push_back({std::string(step.name) + "Silent", step.script,
                    code + "The POP server did not answer within 500 milliseconds."});
    std::vector<ScriptRow> garbage = step.script;
    // The length 10 is given so the leading NUL stays in the string instead of ending it.
    garbage.push_back(ScriptRow::Raw(std::string("\0\x85\xff junk\r\n", 10)));
    rows.push_back({std::string(step.name) + "NulAndEightBit", garbage,
                    code + "The POP server sent an unexpected reply."});
  }
  // Index 1 is the User step, so the two extra rows answer USER.
  const std::vector<ScriptRow> user = PopSteps()[1].script;
  auto at_user = [&](std::vector<ScriptRow> tail) {
    std::vector<ScriptRow> script = user;
    script.insert(script.end(), tail.begin(), tail.end());
    return script;
  };
  // Each byte arrives within the bound, but the line never ends. Only a bound on the whole reply
  // can stop this, so the expected error is the time-out.
  rows.push_back(
      {"Trickle",
       at_user({ScriptRow::Raw("+"), "P: 150", ScriptRow::Raw("O"), "P: 150", ScriptRow::Raw("K"),
                "P: 150", ScriptRow::Raw(" "), "P: 150", ScriptRow::Raw("x")}),
       "error 2001 The POP server did not answer within 500 milliseconds."});
  // 10000 bytes with no line end: the client stops with a too-long error instead of buffering on.
  rows.push_back({"HugeLine", at_user({ScriptRow::Raw("+OK " + std::string(10000, 'x'))}),
                  "error 2001 The POP server sent a reply line that is too long."});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedServer server(row.script);
    PopFixture f(server.Port());
    // Even the closing and silent rows must finish within 1500 ms under a 500 ms bound.
    f.pop.ReplyTimeoutMs = 500;
    const auto start = std::chrono::steady_clock::now();
    f.RunExchange();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    EXPECT_TRUE(server.WaitDone()) << server.Failure();
    EXPECT_EQ(f.log.back(), row.error);
    EXPECT_EQ(f.pop.ReplyText(), row.error.substr(11));
    EXPECT_TRUE(f.pop.ErrorFlag());
    EXPECT_FALSE(f.pop.Cancelled());
    EXPECT_FALSE(f.pop.Connected());
    ExpectSecondConnectWorks(f);
  }
}

TEST(LumPopTest, CancelEndsEveryWait) {
  // Cancel is pressed only once the client is connected and has written the step's awaited
  // command. So it lands in the wait for that step's reply.
  for (const PopStep& step : PopSteps()) {
    SCOPED_TRACE(step.name);
    ScriptedServer server(step.script);
    PopFixture f(server.Port());
    // A long bound, so only the cancel, not a time-out, can end the wait within the 500 ms checked
    // below.
    f.pop.ReplyTimeoutMs = 5000;
    std::optional<std::chrono::steady_clock::time_point> cancelled_at;
    platform::ScopedEventHooks hooks([&] {
      // ends_with("") is true for the Greeting step, so there the first pump after connecting
      // cancels.
      if (!cancelled_at && f.pop.Connected() && server.Transcript().ends_with(step.awaited)) {
        f.pop.Cancel = true;
        cancelled_at = std::chrono::steady_clock::now();
      }
    });
    const std::optional<bool> login = f.RunExchange();
    ASSERT_TRUE(cancelled_at);
    EXPECT_LT(std::chrono::steady_clock::now() - *cancelled_at, std::chrono::milliseconds(500));
    // A cancel at the greeting makes Connect fail (nullopt). At USER or PASS Login returns false.
    // At QUIT, Login had already returned true.
    EXPECT_EQ(login, step.code == 2000 ? std::nullopt : std::optional<bool>(step.code == 2002));
    EXPECT_TRUE(server.WaitDone()) << server.Failure();
    EXPECT_TRUE(server.WaitClientClosed());
    EXPECT_TRUE(server.Transcript().ends_with(step.awaited));
    EXPECT_EQ(f.log, (std::vector<std::string>{"connect", "quit"}));  // no OnError
    EXPECT_TRUE(f.pop.ErrorFlag());
    EXPECT_TRUE(f.pop.Cancelled());
    // Cancel stays set after the client stops. Cancelled() is what records that the stop came from
    // it.
    EXPECT_TRUE(f.pop.Cancel);
    EXPECT_FALSE(f.pop.Connected());
    ExpectSecondConnectWorks(f);
  }
}

// A line break in the user ID or the password would add commands of its own
// ("PASS x" CR LF "DELE 1"): refused before connecting, nothing sent.
TEST(LumPopTest, LineBreaksInUserOrPasswordAreRefusedBeforeConnecting) {
  // The credentials to try and the exact exception text, which names the field that holds the bad
  // byte.
  struct Row {
    const char* name;
    std::string user;
    std::string password;
    const char* message;
  };
  const Row rows[] = {
      {"CrLfInPassword", "taro", "secret\r\nDELE 1",
       "The POP password may not hold a line break or a NUL byte."},
      {"LfInUser", "taro\nDELE 1", "secret",
       "The POP user ID may not hold a line break or a NUL byte."},
      {"CrInUser", "taro\r", "secret", "The POP user ID may not hold a line break or a NUL byte."},
      {"NulInPassword", "taro", std::string("sec\0ret", 7),
       "The POP password may not hold a line break or a NUL byte."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedServer server({"S: +OK ready"});
    PopFixture f(server.Port());
    f.pop.UserId = row.user;
    f.pop.Passwd = row.password;
    try {
      // Connect must throw before opening the socket. So no connect event is logged and the
      // greeting is never read.
      f.pop.Connect();
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), row.message);
    }
    EXPECT_FALSE(f.pop.Connected());
    EXPECT_TRUE(f.log.empty()) << "connected anyway";
  }
}

}  // namespace
