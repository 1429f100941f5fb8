/*
 * Checks TReplyReader and ParseReply, which split a server's bytes into lines and take the reply's
 * code and text in the SMTP or the POP3 dialect. Each table case is parsed whole and then fed one
 * byte at a time, and both ways must end in the same state, lines, code and text. A separate test
 * covers bytes left over after a complete reply: NextReply moves on to them, EndOfInput lets an
 * unterminated last line end the reply, and Reset drops everything.
 */
#include "mail/reply_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using State = TReplyReader::TState;

// Builds long inputs from one line, as for the 512-line cases below.
std::string Repeat(const std::string& line, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    text += line;
  }
  return text;
}

struct ReplyCase {
  const char* name;
  TReplyDialect dialect;
  std::string bytes;  // everything the server sent before going quiet
  State state;
  // How many lines the reader kept; zero where no line could be taken.
  std::size_t lines;
  std::string code;
  std::string text;
};

const TReplyDialect kSmtp = TReplyDialect::Smtp;
const TReplyDialect kPop3 = TReplyDialect::Pop3;

std::vector<ReplyCase> Cases() {
  // With "\r\n" this line completes, while one more 'x' makes it LineTooLong, so the cap counts
  // the 4096 bytes before the line end.
  const std::string at_bound = "250 " + std::string(4092, 'x');  // 4096 bytes
  return {
      {"OneLine", kSmtp, "250 ok\r\n", State::Complete, 1, "250", "ok"},
      {"MultiLine", kSmtp, "250-mail\r\n250-SIZE 10\r\n250 HELP\r\n", State::Complete, 3, "250",
       "HELP"},
      // Code and text come from the last line, whatever the lines before said.
      {"MismatchedCodes", kSmtp, "250-fine\r\n550 but no\r\n", State::Complete, 2, "550", "but no"},
      {"BareCodeEndsTheReply", kSmtp, "250-mail\r\n250\r\n", State::Complete, 2, "250", ""},
      {"ShortLinesAreContinued", kSmtp, "25\r\n\r\n250 ok\r\n", State::Complete, 3, "250", "ok"},
      {"NoCrLfOnTheLastLine", kSmtp, "250-a\r\n250 no end", State::Complete, 2, "250", "no end"},
      {"NoCrLfOnAContinuation", kSmtp, "250-a\r\n250-no end", State::Incomplete, 1, "250", "-a"},
      {"BareLf", kSmtp, "250-a\n250 b\n", State::Complete, 2, "250", "b"},
      {"CrAloneIsNoLineEnd", kSmtp, "250-a\r250 b", State::Incomplete, 0, "", ""},
      {"GarbageHasNoCode", kSmtp, "abc what\r\n", State::Complete, 1, "", "what"},
      {"CodeMustBeDigitsAtTheStart", kSmtp, " 250 ok\r\n250 ok\r\n", State::Complete, 2, "250",
       "ok"},
      {"TextIsCutAt64Bytes", kSmtp, "250 " + std::string(80, 'x') + "\r\n", State::Complete, 1,
       "250", std::string(63, 'x')},
      // Server bytes are shown in a box: control bytes become blanks, 8-bit bytes stay.
      {"NulAndEightBit", kSmtp, std::string("250 a\0b\xff\x85\r\n", 11), State::Complete, 1, "250",
       "a b\xff\x85"},
      {"Lines512LastEnds", kSmtp, Repeat("250-x\r\n", 511) + "250 end\r\n", State::Complete, 512,
       "250", "end"},
      {"Lines512NoneEnds", kSmtp, Repeat("250-x\r\n", 513) + "250 end\r\n", State::TooManyLines,
       512, "250", "-x"},
      {"LineAtTheBound", kSmtp, at_bound + "\r\n", State::Complete, 1, "250", std::string(63, 'x')},
      {"LineOverTheBound", kSmtp, at_bound + "x\r\n", State::LineTooLong, 0, "", ""},
      {"EndlessLineOverTheBound", kSmtp, at_bound + "xx", State::LineTooLong, 0, "", ""},
      {"PopOk", kPop3, "+OK ready\r\n", State::Complete, 1, "+OK", "ready"},
      {"PopErrBareLf", kPop3, "-ERR bad password\n", State::Complete, 1, "-ERR", "bad password"},
      {"PopOneLineIsTheReply", kPop3, "-ERR one\r\ntwo\r\n", State::Complete, 1, "-ERR", "one"},
      {"PopStatusWithoutLineEnd", kPop3, "+OK", State::Complete, 1, "+OK", ""},
      {"PopGarbageWithoutLineEndWaits", kPop3, "hello", State::Incomplete, 0, "", ""},
      {"PopGarbageLine", kPop3, "hello there\r\n", State::Complete, 1, "hell", "o there"},
      {"PopLineOverTheBound", kPop3, "+OK " + std::string(4093, 'x') + "\r\n", State::LineTooLong,
       0, "", ""},
  };
}

// Each case from Cases() runs as its own test, named by its name field.
class ReplyTable : public testing::TestWithParam<ReplyCase> {};

// EndOfInput after the byte-by-byte feed is what lets cases such as NoCrLfOnTheLastLine complete
// as ParseReply does on the whole input.
TEST_P(ReplyTable, WholeAndByteByByte) {
  const ReplyCase& c = GetParam();
  const TParsedReply whole = ParseReply(c.bytes, c.dialect);
  EXPECT_EQ(whole.State, c.state);
  EXPECT_EQ(whole.Lines.size(), c.lines);
  EXPECT_EQ(whole.Code, c.code);
  EXPECT_EQ(whole.Text, c.text);
  // The network may cut the bytes anywhere: fed one at a time, the reply is the same.
  TReplyReader reader(c.dialect);
  for (const char byte : c.bytes) {
    reader.Feed(std::string_view(&byte, 1));
  }
  reader.EndOfInput();
  EXPECT_EQ(reader.State(), whole.State);
  EXPECT_EQ(reader.Lines(), whole.Lines);
  EXPECT_EQ(reader.Code(), whole.Code);
  EXPECT_EQ(reader.Text(), whole.Text);
}

// The generator returns each case's name as the test name, so every name must be unique and a
// valid test name.
INSTANTIATE_TEST_SUITE_P(Replies, ReplyTable, testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

// Feed stops at the first whole reply, "120 wait", and keeps the rest pending for NextReply.
TEST(ReplyReader, LinesAfterAWholeReplyWaitForTheNext) {
  TReplyReader reader(TReplyDialect::Smtp);
  EXPECT_EQ(reader.Feed("120 wait\r\n220 ready\r\n250-par"), State::Complete);
  EXPECT_EQ(reader.Text(), "wait");
  EXPECT_EQ(reader.NextReply(), State::Complete);
  EXPECT_EQ(reader.Text(), "ready");
  // "250-par" is only part of a continuation line, so at a close it could not stand as the last
  // line.
  EXPECT_EQ(reader.NextReply(), State::Incomplete);
  EXPECT_FALSE(reader.CanEndUnterminated());
  // Once "250 whole" arrives unterminated, a final line is waiting, and EndOfInput turns it into a
  // complete two-line reply.
  EXPECT_EQ(reader.Feed("t\r\n250 whole"), State::Incomplete);
  EXPECT_TRUE(reader.CanEndUnterminated());
  EXPECT_EQ(reader.EndOfInput(), State::Complete);
  EXPECT_EQ(reader.Lines(), (std::vector<std::string>{"250-part", "250 whole"}));
  // Reset drops the pending bytes as well as the lines taken so far.
  reader.Reset();
  EXPECT_EQ(reader.PendingBytes(), 0u);
  EXPECT_TRUE(reader.Lines().empty());
}

}  // namespace
