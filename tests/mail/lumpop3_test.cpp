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
    pop.Connect();
    if (pop.ErrorFlag()) {
      return std::nullopt;
    }
    bool logged_in = pop.Login();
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
  EXPECT_EQ(server.Transcript(), "USER taro\r\nPASS p@ss word\r\nQUIT\r\n");
  EXPECT_FALSE(f.pop.ErrorFlag());
  EXPECT_FALSE(f.pop.Connected());
  EXPECT_EQ(f.pop.ReplyStatus(), "+OK");
  EXPECT_EQ(f.pop.ReplyText(), "see you");
  EXPECT_EQ(f.log, (std::vector<std::string>{"connect", "quit"}));
}

// Every way the exchange can fail, run as the window runs it.
TEST(LumPopTest, FailureTable) {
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
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedServer server(row.script);
    PopFixture f(server.Port());
    EXPECT_EQ(f.RunExchange(), row.login);
    EXPECT_TRUE(server.WaitDone()) << server.Failure();
    EXPECT_EQ(server.Transcript(), row.transcript);
    EXPECT_EQ(f.log, row.log);
    EXPECT_TRUE(f.pop.ErrorFlag());
    EXPECT_FALSE(f.pop.Connected());
    EXPECT_NO_THROW(f.pop.Quit());  // closed: nothing more happens
    EXPECT_EQ(f.log.size(), row.log.size());
  }
}

TEST(LumPopTest, ConnectionThatCannotBeOpenedOnlySetsErrorFlag) {
  for (const auto& row : testsupport::UnreachableServers("110")) {
    SCOPED_TRACE(row.name);
    PopFixture f(0);
    f.pop.Host = row.host;
    f.pop.Port = row.port;
    EXPECT_EQ(f.RunExchange(), std::nullopt);
    EXPECT_TRUE(f.pop.ErrorFlag());
    EXPECT_FALSE(f.pop.Connected());
    EXPECT_TRUE(f.log.empty());
  }
}

TEST(LumPopTest, OnlyAnExactMinusErrIsAnError) {
  struct Row {
    const char* name;
    std::string reply;  // the answer to USER, sent as it is
    bool error;
    std::string text;  // ReplyText that OnError carries, for an error
  };
  const Row rows[] = {
      {"Ok", "+OK fine\r\n", false, ""},
      {"LowerCaseErr", "-err no\r\n", false, ""},
      {"ErrAfterABlank", " -ERR no\r\n", false, ""},
      {"OtherText", "hello there\r\n", false, ""},
      {"BlankLine", "\r\n", false, ""},
      {"Err", "-ERR unknown user\r\n", true, "unknown user"},
      {"ErrTextTrimmed", "-ERR \t spaced out \r\n", true, "spaced out"},
      {"ErrWithoutText", "-ERR\r\n", true, ""},
      {"ErrWithoutLineEnd", "-ERR no", true, ""},
      {"ErrTextIsTheFirstLineOnly", "-ERR one\r\ntwo\r\n", true, "one"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<ScriptRow> script = {"S: +OK ready", "C: USER taro", ScriptRow::Raw(row.reply)};
    if (!row.error) {
      script.insert(script.end(), {"C: PASS p@ss word", "S: +OK"});
    }
    ScriptedServer server(script);
    PopFixture f(server.Port());
    f.pop.Connect();
    ASSERT_FALSE(f.pop.ErrorFlag());
    EXPECT_EQ(f.pop.Login(), !row.error);
    EXPECT_TRUE(server.WaitDone()) << server.Failure();
    if (row.error) {
      EXPECT_EQ(f.pop.ReplyStatus(), "-ERR");
      EXPECT_EQ(server.Transcript(), "USER taro\r\n");
      EXPECT_EQ(f.log.back(), "error 2001 " + row.text);
    } else {
      EXPECT_EQ(server.Transcript(), "USER taro\r\nPASS p@ss word\r\n");
      EXPECT_EQ(f.log, (std::vector<std::string>{"connect"}));
    }
  }
}

TEST(LumPopTest, ReplyInTwoPartsIsTakenAsTwoReplies) {
  // "+OK" alone answers USER; the rest of the line, arriving later, answers PASS.
  ScriptedServer server({"S: +OK ready", "C: USER taro", "R: +OK", "P: 300", "S:  welcome",
                         "C: PASS p@ss word", "C: QUIT", "S: +OK bye", "E:"});
  PopFixture f(server.Port());
  f.pop.Connect();
  ASSERT_FALSE(f.pop.ErrorFlag());
  EXPECT_TRUE(f.pop.Login());
  EXPECT_EQ(f.pop.ReplyStatus(), "wel");
  f.pop.Quit();
  EXPECT_TRUE(server.WaitDone()) << server.Failure();
  EXPECT_EQ(server.Transcript(), "USER taro\r\nPASS p@ss word\r\nQUIT\r\n");
}

TEST(LumPopTest, SilentServerEndsWithinTheBoundAndKeepsTheWindowAlive) {
  ScriptedServer server({"P: 250", "S: +OK ready", "C: USER taro"});
  PopFixture f(server.Port());
  int pumps = 0;
  platform::ScopedEventHooks hooks([&] { ++pumps; });
  f.pop.ReplyTimeoutMs = 600;
  f.pop.Connect();
  ASSERT_FALSE(f.pop.ErrorFlag());
  EXPECT_GE(pumps, 1) << "no events pumped while waiting for the greeting";
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(f.pop.Login());
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(550));
  EXPECT_LT(waited, std::chrono::milliseconds(3000));
  EXPECT_GE(pumps, 3);
  EXPECT_EQ(f.log.back(), "error 2001 The POP server did not answer within 600 milliseconds.");
  EXPECT_TRUE(server.WaitDone()) << server.Failure();
}

TEST(LumPopTest, LoginWhenNotConnectedThrowsAndSendsNothing) {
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
  const Row rows[] = {{"110", 110}, {"995", 995},  {"+25", 25},   {"", 110},
                      {"pop", 110}, {"11 0", 110}, {"110 ", 110}, {"99999999999", 110}};
  for (const Row& row : rows) {
    EXPECT_EQ(LumPortNumber(row.text, 110), row.port) << '"' << row.text << '"';
  }
}

}  // namespace
