#include "mail/ehlo_capabilities.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mail/reply_reader.h"

namespace {

struct EhloCase {
  const char* name;
  std::string reply;  // as the server sends it
  std::vector<std::string> keywords;
  std::vector<std::string> mechanisms;
  bool starttls;
};

class EhloCapabilitiesTest : public testing::TestWithParam<EhloCase> {};

// The reply goes through the same reader as the client's, so the rows are the
// bytes a server sends, not pre-cut lines.
TEST_P(EhloCapabilitiesTest, Parses) {
  const EhloCase& row = GetParam();
  const TParsedReply reply = ParseReply(row.reply, TReplyDialect::Smtp);
  ASSERT_EQ(reply.State, TReplyReader::TState::Complete);
  const TEhloCapabilities capabilities = ParseEhloReply(reply.Lines);
  EXPECT_EQ(capabilities.Keywords, row.keywords);
  EXPECT_EQ(capabilities.AuthMechanisms, row.mechanisms);
  EXPECT_EQ(capabilities.StartTls(), row.starttls);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, EhloCapabilitiesTest,
    testing::Values(
        // What the test server says before STARTTLS: no AUTH yet.
        EhloCase{"BeforeStartTls",
                 "250-sink.test\r\n250-SIZE 33554432\r\n250-8BITMIME\r\n250-SMTPUTF8\r\n"
                 "250-STARTTLS\r\n250 HELP\r\n",
                 {"SIZE", "8BITMIME", "SMTPUTF8", "STARTTLS", "HELP"},
                 {},
                 true},
        EhloCase{"AfterStartTls",
                 "250-sink.test\r\n250-SIZE 33554432\r\n250-8BITMIME\r\n"
                 "250-AUTH LOGIN PLAIN\r\n250 HELP\r\n",
                 {"SIZE", "8BITMIME", "AUTH", "HELP"},
                 {"LOGIN", "PLAIN"},
                 false},
        // The greeting line names the server; a server called STARTTLS offers nothing.
        EhloCase{"GreetingLineIsNoKeyword", "250 STARTTLS\r\n", {}, {}, false},
        EhloCase{"LowerCaseIsUpperCased",
                 "250-mx\r\n250-starttls\r\n250 auth plain Login cram-md5\r\n",
                 {"STARTTLS", "AUTH"},
                 {"PLAIN", "LOGIN", "CRAM-MD5"},
                 true},
        // The form servers sent before the AUTH extension was final, beside the
        // final one: each mechanism once.
        EhloCase{"OldAuthEqualsForm",
                 "250-mx\r\n250-AUTH=LOGIN PLAIN\r\n250-AUTH PLAIN LOGIN XOAUTH2\r\n250 OK\r\n",
                 {"AUTH", "OK"},
                 {"LOGIN", "PLAIN", "XOAUTH2"},
                 false},
        EhloCase{"RepeatedKeywordListedOnce",
                 "250-mx\r\n250-STARTTLS\r\n250 STARTTLS\r\n",
                 {"STARTTLS"},
                 {},
                 true},
        EhloCase{"ExtraBlanksAndTabs",
                 "250-mx\r\n250-AUTH \t PLAIN  LOGIN \r\n250 SIZE\r\n",
                 {"AUTH", "SIZE"},
                 {"PLAIN", "LOGIN"},
                 false},
        // Not "250" with a separator, a keyword that is not one, a mechanism with
        // bytes no mechanism name holds: none of it is learned.
        EhloCase{"MalformedLinesTeachNothing",
                 "250-mx\r\n251-STARTTLS\r\n250-\r\n250-\x01STARTTLS\r\n250--X\r\n"
                 "250-AUTH PL\xA0IN LOGIN=\r\n250 AUTHX PLAIN\r\n",
                 {"AUTH", "AUTHX"},
                 {},
                 false},
        // A code the reader keeps on every line, however the server spelled it.
        EhloCase{"BareLfLines", "250-mx\n250 STARTTLS\n", {"STARTTLS"}, {}, true},
        EhloCase{"MechanismLongerThanTwentyIgnored",
                 "250-mx\r\n250 AUTH ABCDEFGHIJKLMNOPQRSTU PLAIN\r\n",
                 {"AUTH"},
                 {"PLAIN"},
                 false}),
    [](const testing::TestParamInfo<EhloCase>& info) { return std::string(info.param.name); });

TEST(EhloCapabilities, HasIsCaseInsensitive) {
  const TEhloCapabilities capabilities =
      ParseEhloReply({"250-mx", "250-8BITMIME", "250 AUTH PLAIN"});
  EXPECT_TRUE(capabilities.Has("8bitmime"));
  EXPECT_TRUE(capabilities.HasAuth("plain"));
  EXPECT_FALSE(capabilities.HasAuth("LOGIN"));
  EXPECT_FALSE(capabilities.Has("STARTTLS"));
}

}  // namespace
