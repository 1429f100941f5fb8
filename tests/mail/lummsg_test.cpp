// The message composer: header order and forms, encoded words, body conversion and
// dot-stuffing, the multipart path and attachment encoding with its events.
//
// Encoded words below were checked with base64 -d and iconv -f ISO-2022-JP; the
// attachment lines are compared with coreutils' base64 -w 76 on the same file.
#include "mail/LumMsg.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <regex>
#include <string>
#include <system_error>
#include <vector>

#include "platform/codepage.h"
#include "platform/event_pump.h"
#include "tests/support/temp_dir.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::TestWithParam;
using ::testing::ValuesIn;

std::string Sjis(const char* utf8) {
  return platform::Utf8ToSjis(utf8).value();
}

const std::string kRoman = "\x1B\x28\x4A";  // ESC ( J
const char kDate[] = "Tue, 8 Dec 2026 09:05:03 +0900";

// A composer with a fixed host name whose event pump the test can watch and use.
class TestComposer : public TLumComposer {
 public:
  int pumps = 0;
  std::function<void(TestComposer&)> on_pump;

 protected:
  void ProcessMessages() override {
    ++pumps;
    if (on_pump) {
      on_pump(*this);
    }
  }
  std::string LocalHostName() override { return "host.example.jp"; }
};

// The application's usual message.
void FillUsual(TLumMsg& msg) {
  msg.CharSet = "ISO-2022-JP";
  msg.JPName = Sjis("予約");
  msg.From = "me@example.jp";
  msg.SendTo = Sjis("山田<yamada@example.jp>,田中<tanaka@example.jp>");
  msg.CC = Sjis("予約<cc@example.jp>");
  msg.Subject = Sjis("予約");
  msg.Text = {"open pass", Sjis("予約"), ""};
  msg.Date = kDate;
}

std::vector<std::string> Headers(const TStringList& lines) {
  std::vector<std::string> headers;
  for (const std::string& line : lines) {
    if (line.empty()) {
      break;
    }
    headers.push_back(line);
  }
  return headers;
}

std::vector<std::string> Body(const TStringList& lines) {
  const auto blank = std::find(lines.begin(), lines.end(), std::string());
  return blank == lines.end() ? std::vector<std::string>{}
                              : std::vector<std::string>(blank + 1, lines.end());
}

// The header lines that start with Prefix.
std::vector<std::string> HeadersStarting(const TStringList& lines, const std::string& prefix) {
  std::vector<std::string> found;
  for (const std::string& line : Headers(lines)) {
    if (line.compare(0, prefix.size(), prefix) == 0) {
      found.push_back(line);
    }
  }
  return found;
}

TEST(Composer, UsualCaseLineByLine) {
  TLumMsg msg;
  FillUsual(msg);
  TestComposer composer;
  const auto lines = composer.BuildMessage(msg);
  ASSERT_TRUE(lines.has_value());
  ASSERT_EQ(lines->size(), 15u);
  const TStringList& l = *lines;
  EXPECT_TRUE(std::regex_match(
      l[0], std::regex(R"(Message-Id: <LUM\.\d{4}\.\d{2}\.\d{2}\.[a-t]{8}@host\.example\.jp>)")))
      << l[0];
  EXPECT_EQ(l[1], "Date: Tue, 8 Dec 2026 09:05:03 +0900");
  EXPECT_EQ(l[2], "X-Priority: 3");
  // 予約
  EXPECT_EQ(l[3], "From: =?ISO-2022-JP?B?GyRCTT1McxsoSg==?=<me@example.jp>");
  EXPECT_EQ(l[4], "X-Mailer: mail_tests");
  // 山田, 田中
  EXPECT_EQ(l[5],
            "To: =?ISO-2022-JP?B?GyRCOzNFRBsoSg==?=<yamada@example.jp>,"
            "=?ISO-2022-JP?B?GyRCRURDZhsoSg==?=<tanaka@example.jp>");
  EXPECT_EQ(l[6], "CC: =?ISO-2022-JP?B?GyRCTT1McxsoSg==?=<cc@example.jp>");
  // 予約, without ESC ( J
  EXPECT_EQ(l[7], "Subject: =?ISO-2022-JP?B?GyRCTT1Mcw==?=");
  EXPECT_EQ(l[8], "MIME-Version: 1.0");
  EXPECT_EQ(l[9], "Content-Type: Text/Plain; charset=ISO-2022-JP");
  EXPECT_EQ(l[10], "Content-Transfer-Encoding: 7bit");
  EXPECT_EQ(l[11], "");
  EXPECT_EQ(l[12], "open pass\x1B(J");
  EXPECT_EQ(l[13], "\x1B$BM=Ls\x1B(J");  // 予約
  EXPECT_EQ(l[14], "\x1B(J");
}

TEST(Composer, RewritesTheMessageToItsHeaderForms) {
  TLumMsg msg;
  FillUsual(msg);
  msg.ReplyTo = Sjis("予約<r@example.jp>");
  msg.BCC = "bcc@example.jp";
  TestComposer composer;
  ASSERT_TRUE(composer.BuildMessage(msg).has_value());
  EXPECT_EQ(msg.JPName, "=?ISO-2022-JP?B?GyRCTT1McxsoSg==?=");
  EXPECT_EQ(msg.From, "me@example.jp");
  EXPECT_EQ(msg.ReplyTo, "=?ISO-2022-JP?B?GyRCTT1McxsoSg==?=<r@example.jp>");
  EXPECT_EQ(msg.SendTo,
            "=?ISO-2022-JP?B?GyRCOzNFRBsoSg==?=<yamada@example.jp>,"
            "=?ISO-2022-JP?B?GyRCRURDZhsoSg==?=<tanaka@example.jp>");
  EXPECT_EQ(msg.CC, "=?ISO-2022-JP?B?GyRCTT1McxsoSg==?=<cc@example.jp>");
  EXPECT_EQ(msg.Subject, "=?ISO-2022-JP?B?GyRCTT1Mcw==?=");
  EXPECT_EQ(msg.BCC, "bcc@example.jp");
  EXPECT_THAT(msg.Text, ElementsAre("open pass", Sjis("予約"), ""));
}

// The envelope is taken from the rewritten fields afterwards: no line break may
// survive in them to smuggle a command.
TEST(Composer, LineBreaksLeaveNoFieldOfTheEnvelope) {
  TLumMsg msg;
  FillUsual(msg);
  msg.SendTo = "a@example.jp\r\nRCPT TO:<x@example.jp>";
  msg.BCC = "b@example.jp\n.\r\nQUIT";
  msg.From = "me@example.jp\r";
  TestComposer composer;
  const auto lines = composer.BuildMessage(msg);
  ASSERT_TRUE(lines.has_value());
  EXPECT_EQ(msg.SendTo, "a@example.jp  RCPT TO:<x@example.jp>");
  EXPECT_EQ(msg.BCC, "b@example.jp .  QUIT");
  EXPECT_EQ(msg.From, "me@example.jp ");
  for (const std::string& line : *lines) {
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
  }
}

// A lead byte before a byte below 0x40 is not Shift_JIS, but the JIS arithmetic
// still turns it into a pair: 0x82 0x29 gives 0x23 0x0A, 0x82 0x2C gives a CR and
// 0x82 0x1F a NUL. Such text comes from a hand-edited settings file; the control
// byte must not break or cut a line on the wire.
TEST(Composer, MalformedShiftJisLeavesNoControlByteThatBreaksALine) {
  TLumMsg msg;
  FillUsual(msg);
  msg.SendTo = std::string("\x82\x29");
  msg.CC = std::string("\x82\x2C");
  msg.JPName = std::string("\x82\x1F", 2);
  msg.Text = {std::string("\x82\x29"), std::string("a\x82\x1F", 3)};
  TestComposer composer;
  const auto lines = composer.BuildMessage(msg);
  ASSERT_TRUE(lines.has_value());
  for (const std::string& line : *lines) {
    EXPECT_EQ(line.find_first_of(std::string("\r\n\0", 3)), std::string::npos)
        << testing::PrintToString(line);
  }
  // The body line keeps its place and its shape, the control byte blanked.
  EXPECT_THAT(*lines, testing::Contains("\x1B$B# \x1B(J"));
}

// The two-byte characters a reader's decoder gets from the encoded words of `lines`:
// Base64 undone, escape sequences dropped.
std::string DecodedWithoutEscapes(const std::vector<std::string>& lines) {
  static const std::regex word("=\\?ISO-2022-JP\\?B\\?([A-Za-z0-9+/=]*)\\?=");
  static const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string decoded;
  for (const std::string& line : lines) {
    for (auto it = std::sregex_iterator(line.begin(), line.end(), word);
         it != std::sregex_iterator(); ++it) {
      unsigned bits = 0;
      int count = 0;
      for (const char c : (*it)[1].str()) {
        if (c == '=') {
          break;
        }
        bits = (bits << 6) | static_cast<unsigned>(alphabet.find(c));
        count += 6;
        if (count >= 8) {
          count -= 8;
          decoded += static_cast<char>((bits >> count) & 0xFF);
        }
      }
    }
  }
  std::string text;
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    if (decoded[i] == '\x1B') {
      i += 2;
    } else {
      text += decoded[i];
    }
  }
  return text;
}

// Headers over 998 bytes are folded at encoded-word boundaries into lines of at most
// 76 bytes; each piece is whole ISO-2022-JP, and together they say the same.
TEST(Composer, OverLongHeadersAreFoldedIntoWholeEncodedWords) {
  std::string subject;
  std::string send_to;
  std::string kanji;  // 予約 in JIS, as many times as the subject holds it
  for (int i = 0; i < 500; ++i) {
    subject += Sjis("予約");
    kanji += "\x4D\x3D\x4C\x73";
  }
  for (int i = 0; i < 40; ++i) {
    send_to += (i > 0 ? "," : "") + Sjis("山田") + "<yamada" + std::to_string(i) + "@example.jp>";
  }
  TLumMsg msg;
  FillUsual(msg);
  msg.Subject = subject;
  msg.SendTo = send_to;
  TestComposer composer;
  const std::vector<std::string> headers = Headers(composer.BuildMessage(msg).value());
  std::vector<std::string> subject_lines;
  std::string to_unfolded;
  bool in_subject = false;
  bool in_to = false;
  for (const std::string& line : headers) {
    SCOPED_TRACE(line);
    EXPECT_LE(line.size(), 76u);
    const bool continued = line.starts_with(" ");
    in_subject = line.starts_with("Subject: ") || (in_subject && continued);
    in_to = line.starts_with("To: ") || (in_to && continued);
    if (in_subject) {
      subject_lines.push_back(line);
    }
    if (in_to) {
      to_unfolded += line;
    }
  }
  EXPECT_GT(subject_lines.size(), 20u);
  EXPECT_EQ(DecodedWithoutEscapes(subject_lines), kanji);
  // Every address is still there, directly after its name's encoded word.
  for (int i = 0; i < 40; ++i) {
    EXPECT_THAT(to_unfolded,
                testing::ContainsRegex("\\?= ?<yamada" + std::to_string(i) + "@example\\.jp>"));
  }
  // What is not over-long stays as it was.
  EXPECT_THAT(headers,
              testing::Contains("From: =?ISO-2022-JP?B?GyRCTT1McxsoSg==?=<me@example.jp>"));
}

TEST(Composer, ComposingTwiceEncodesTheEncodedNameAgain) {
  TLumMsg msg;
  FillUsual(msg);
  TestComposer composer;
  ASSERT_TRUE(composer.BuildMessage(msg).has_value());
  const auto second = composer.BuildMessage(msg);
  ASSERT_TRUE(second.has_value());
  // the ASCII text "=?ISO-2022-JP?B?GyRCTT1McxsoSg==?=" as an encoded word
  EXPECT_THAT(HeadersStarting(*second, "From: "),
              ElementsAre("From: =?ISO-2022-JP?B?PT9JU08tMjAyMi1KUD9CP0d5UkNUVDFNY3hzb1NnPT0/"
                          "PQ==?=<me@example.jp>"));
  EXPECT_THAT(HeadersStarting(*second, "Subject: "),
              ElementsAre("Subject: =?ISO-2022-JP?B?GyRCTT1Mcw==?="));
}

TEST(Composer, HeaderOrderWithEveryOptionalHeader) {
  TLumMsg msg;
  FillUsual(msg);
  msg.InReplyTo = "<older@example.jp>";
  msg.ReplyTo = "r@example.jp";
  msg.ExtraHeaders = {"X-First: 1", "X-Second: 2"};
  TestComposer composer;
  const auto lines = composer.BuildMessage(msg);
  ASSERT_TRUE(lines.has_value());
  std::vector<std::string> names;
  for (const std::string& line : Headers(*lines)) {
    names.push_back(line.substr(0, line.find(':')));
  }
  EXPECT_THAT(names,
              ElementsAre("Message-Id", "In-Reply-To", "Date", "X-Priority", "From", "Reply-To",
                          "X-Mailer", "To", "CC", "Subject", "MIME-Version", "Content-Type",
                          "Content-Transfer-Encoding", "X-First", "X-Second"));
  EXPECT_THAT(HeadersStarting(*lines, "In-Reply-To: "),
              ElementsAre("In-Reply-To: <older@example.jp>"));
}

TEST(Composer, OptionalHeadersLeftOutWhenEmpty) {
  TLumMsg msg;
  msg.From = "me@example.jp";
  msg.SendTo = "you@example.jp";
  msg.Date = kDate;
  TestComposer composer;
  const auto lines = composer.BuildMessage(msg);
  ASSERT_TRUE(lines.has_value());
  std::vector<std::string> names;
  for (const std::string& line : Headers(*lines)) {
    names.push_back(line.substr(0, line.find(':')));
  }
  EXPECT_THAT(names,
              ElementsAre("Message-Id", "Date", "X-Priority", "From", "X-Mailer", "To", "Subject",
                          "MIME-Version", "Content-Type", "Content-Transfer-Encoding"));
  // The component's own default charset, which selects 8bit.
  EXPECT_THAT(HeadersStarting(*lines, "Content-"),
              ElementsAre("Content-Type: Text/Plain; charset=ISO-8859-1",
                          "Content-Transfer-Encoding: 8bit"));
  EXPECT_THAT(HeadersStarting(*lines, "Subject"), ElementsAre("Subject: "));
  EXPECT_THAT(HeadersStarting(*lines, "From"), ElementsAre("From: me@example.jp"));
}

// ---------------------------------------------------------------------------
// Single headers

struct HeaderCase {
  const char* name;
  std::function<void(TLumMsg&)> fill;
  std::string prefix;
  std::string line;
};

const std::vector<HeaderCase> kHeaderCases = {
    {"FromWithoutName", [](TLumMsg& m) { m.JPName = ""; }, "From: ", "From: me@example.jp"},
    {"AsciiNameStillEncoded", [](TLumMsg& m) { m.JPName = "Taro"; },
     "From: ", "From: =?ISO-2022-JP?B?VGFybw==?=<me@example.jp>"},
    // ｱ alone is not detected (its only 8-bit byte is the last) but still converted
    {"KanaOnlyName", [](TLumMsg& m) { m.JPName = "\xB1"; },
     "From: ", "From: =?ISO-2022-JP?B?GyRCJSIbKEo=?=<me@example.jp>"},
    {"PriorityHighest", [](TLumMsg& m) { m.Priority = prHighest; },
     "X-Priority: ", "X-Priority: 1"},
    {"PriorityHigh", [](TLumMsg& m) { m.Priority = prHigh; }, "X-Priority: ", "X-Priority: 2"},
    {"PriorityNormal", [](TLumMsg& m) { m.Priority = prNormal; }, "X-Priority: ", "X-Priority: 3"},
    {"PriorityLow", [](TLumMsg& m) { m.Priority = prLow; }, "X-Priority: ", "X-Priority: 4"},
    {"PriorityLowest", [](TLumMsg& m) { m.Priority = prLowest; }, "X-Priority: ", "X-Priority: 5"},
    {"ReplyToBare", [](TLumMsg& m) { m.ReplyTo = "r@example.jp"; },
     "Reply-To: ", "Reply-To: r@example.jp"},
    // no detection here: an ASCII name with an address is encoded too ("Taro ")
    {"ReplyToAsciiName", [](TLumMsg& m) { m.ReplyTo = "Taro <r@example.jp>"; },
     "Reply-To: ", "Reply-To: =?ISO-2022-JP?B?VGFybyAbKEo=?=<r@example.jp>"},
    {"ReplyToJapaneseName", [](TLumMsg& m) { m.ReplyTo = Sjis("予約<r@example.jp>"); },
     "Reply-To: ", "Reply-To: =?ISO-2022-JP?B?GyRCTT1McxsoSg==?=<r@example.jp>"},
    // サーバー without an address: the converted ー is 0x21 0x3C, a "<" byte that must not
    // be taken for the start of an address and split the character
    {"ReplyToJapaneseWithoutAddress", [](TLumMsg& m) { m.ReplyTo = Sjis("サーバー"); },
     "Reply-To: ", "Reply-To: \x1B$B%5!<%P!<"},
    {"ToAsciiUnchanged", [](TLumMsg& m) { m.SendTo = "Taro <t@example.jp>, b@example.jp"; },
     "To: ", "To: Taro <t@example.jp>, b@example.jp"},
    {"ToSingleMailbox", [](TLumMsg& m) { m.SendTo = Sjis("予約<a@example.jp>"); },
     "To: ", "To: =?ISO-2022-JP?B?GyRCTT1McxsoSg==?=<a@example.jp>"},
    // the bare item gets an encoded word holding only ESC ( J
    {"ToWithBareAddress", [](TLumMsg& m) { m.SendTo = Sjis("予約<a@example.jp>,b@example.jp"); },
     "To: ",
     "To: =?ISO-2022-JP?B?GyRCTT1McxsoSg==?=<a@example.jp>,=?ISO-2022-JP?B?GyhK?=b@example.jp"},
    // blanks typed after a comma stay with their item
    {"ToBlankAfterComma", [](TLumMsg& m) { m.SendTo = Sjis("予約<a@example.jp>, b@example.jp"); },
     "To: ",
     "To: =?ISO-2022-JP?B?GyRCTT1McxsoSg==?=<a@example.jp>,=?ISO-2022-JP?B?GyhK?= b@example.jp"},
    // a blank and no comma: left as it is, in Shift_JIS
    // A name with a blank, or a field with ";", is encoded like any other: raw
    // Shift_JIS in a header left readers with an empty address.
    // "山田 太郎" = ESC $ B 3 3 E D ESC ( J blank ESC $ B B @ O : ESC ( J
    {"ToNameWithBlank", [](TLumMsg& m) { m.SendTo = Sjis("山田 太郎<y@example.jp>"); },
     "To: ", "To: =?ISO-2022-JP?B?GyRCOzNFRBsoSiAbJEJCQE86GyhK?=<y@example.jp>"},
    {"ToSemicolon", [](TLumMsg& m) { m.SendTo = Sjis("予約<a@example.jp>;b@example.jp"); },
     "To: ", "To: =?ISO-2022-JP?B?GyRCTT1McxsoSg==?=<a@example.jp>;b@example.jp"},
    {"CcAsciiUnchanged", [](TLumMsg& m) { m.CC = "c@example.jp,d@example.jp"; },
     "CC: ", "CC: c@example.jp,d@example.jp"},
    {"SubjectAscii", [](TLumMsg& m) { m.Subject = "test"; }, "Subject: ", "Subject: test"},
    {"SubjectAsciiDot", [](TLumMsg& m) { m.Subject = ".abc"; }, "Subject: ", "Subject: .abc"},
    // "..", ESC $ B, 予約
    {"SubjectJapaneseDot", [](TLumMsg& m) { m.Subject = Sjis(".予約"); },
     "Subject: ", "Subject: =?ISO-2022-JP?B?Li4bJEJNPUxz?="},
    // abcｱ: "abc", ESC $ B, ア
    {"SubjectKanaAsLastByte", [](TLumMsg& m) { m.Subject = "abc\xB1"; },
     "Subject: ", "Subject: =?ISO-2022-JP?B?YWJjGyRCJSI=?="},
    // a line break inside a value must not start a header of its own
    {"SubjectLineBreak", [](TLumMsg& m) { m.Subject = "a\r\nBcc: x@example.jp"; },
     "Subject: ", "Subject: a  Bcc: x@example.jp"},
};

class SingleHeaders : public TestWithParam<HeaderCase> {};

TEST_P(SingleHeaders, Written) {
  TLumMsg msg;
  FillUsual(msg);
  GetParam().fill(msg);
  TestComposer composer;
  const auto lines = composer.BuildMessage(msg);
  ASSERT_TRUE(lines.has_value());
  EXPECT_THAT(HeadersStarting(*lines, GetParam().prefix), ElementsAre(GetParam().line));
  EXPECT_EQ(std::count(lines->begin(), lines->end(), std::string()), 1);
}

INSTANTIATE_TEST_SUITE_P(Composer, SingleHeaders, ValuesIn(kHeaderCases),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Encoded words

struct WordCase {
  const char* name;
  std::function<std::string(const std::string&)> encode;
  std::string text;  // UTF-8, converted to Shift_JIS
  std::string header;
};

const auto kMailbox = [](const std::string& t) { return TLumComposer::EncodeMailbox(t); };
const auto kMailboxList = [](const std::string& t) { return TLumComposer::EncodeMailboxList(t); };
const auto kAddressList = [](const std::string& t) { return TLumComposer::EncodeAddressList(t); };

const std::vector<WordCase> kWordCases = {
    {"Mailbox", kMailbox, "予約<a@example.jp>", "=?ISO-2022-JP?B?GyRCTT1McxsoSg==?=<a@example.jp>"},
    {"MailboxWithoutName", kMailbox, "a@example.jp", "=?ISO-2022-JP?B?GyhK?=a@example.jp"},
    // " 予約 " with its blanks inside the encoded text
    {"MailboxBlanksStayInside", kMailbox, " 予約 <a@example.jp>",
     "=?ISO-2022-JP?B?IBskQk09THMbKEogGyhK?=<a@example.jp>"},
    {"MailboxList", kMailboxList, "山田<y@example.jp>,田中<t@example.jp>",
     "=?ISO-2022-JP?B?GyRCOzNFRBsoSg==?=<y@example.jp>,=?ISO-2022-JP?B?GyRCRURDZhsoSg==?=<t@"
     "example.jp>"},
    {"MailboxListTrailingComma", kMailboxList, "予約<a@example.jp>,",
     "=?ISO-2022-JP?B?GyRCTT1McxsoSg==?=<a@example.jp>,=?ISO-2022-JP?B?GyhK?="},
    {"AddressListSingle", kAddressList, "予約<a@example.jp>",
     "=?ISO-2022-JP?B?GyRCTT1McxsoSg==?=<a@example.jp>"},
    {"AddressListBlankNoComma", kAddressList, "山田 太郎<y@example.jp>",
     "=?ISO-2022-JP?B?GyRCOzNFRBsoSiAbJEJCQE86GyhK?=<y@example.jp>"},
    // ガイド alone: the converted ガ is 0x25 0x2C, a comma byte that must not split the text
    {"AddressListCommaByteInConversion", kAddressList, "ガイド",
     "=?ISO-2022-JP?B?GyhK?=\x1B$B%,%$%I"},
    // "予約" = ESC $ B M = L s ESC ( J; only a comma parts a list.
    {"AddressListSemicolon", kAddressList, "予約<a@example.jp>;b@example.jp",
     "=?ISO-2022-JP?B?GyRCTT1McxsoSg==?=<a@example.jp>;b@example.jp"},
    {"AddressListBlankAndComma", kAddressList, "予約 <a@example.jp>, b@example.jp",
     "=?ISO-2022-JP?B?GyRCTT1McxsoSiAbKEo=?=<a@example.jp>,=?ISO-2022-JP?B?GyhK?= b@example.jp"},
};

class EncodedWords : public TestWithParam<WordCase> {};

TEST_P(EncodedWords, Encode) {
  EXPECT_EQ(GetParam().encode(Sjis(GetParam().text.c_str())), GetParam().header);
}

INSTANTIATE_TEST_SUITE_P(Composer, EncodedWords, ValuesIn(kWordCases),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Body

struct BodyCase {
  const char* name;
  std::string charset;
  TStringList text;
  TStringList body;
  std::string transfer;
};

const std::vector<BodyCase> kBodyCases = {
    {"AsciiUntouchedAndStuffed",
     "ISO-2022-JP",
     {"open pass", ".", "..", "a.b", ".x"},
     {"open pass", "..", "...", "a.b", "..x"},
     "Content-Transfer-Encoding: 7bit"},
    {"EightBitCharset", "ISO-8859-1", {"hello"}, {"hello"}, "Content-Transfer-Encoding: 8bit"},
    // 予約 and a lone dot: converted first, then stuffed
    {"JapaneseConvertedAndStuffed",
     "ISO-2022-JP",
     {"open pass", "\x97\x5C\x96\xF1", "", "."},
     {"open pass\x1B(J", "\x1B$BM=Ls\x1B(J", "\x1B(J", "..\x1B(J"},
     "Content-Transfer-Encoding: 7bit"},
    // the transfer encoding follows the charset alone
    {"JapaneseWithLatinCharset",
     "ISO-8859-1",
     {"\x97\x5C\x96\xF1"},
     {"\x1B$BM=Ls\x1B(J"},
     "Content-Transfer-Encoding: 8bit"},
    // ｱ as the body's last byte: not detected, but raw 8-bit bytes may not go out
    {"KanaAsLastByte",
     "ISO-2022-JP",
     {"open", "\xB1"},
     {"open\x1B(J", "\x1B$B%\"\x1B(J"},
     "Content-Transfer-Encoding: 7bit"},
    // a line holding its own line breaks is split, so the lone dot is stuffed
    {"EmbeddedLineBreaks",
     "ISO-2022-JP",
     {"a\r\n.\r\nb", "c\nd"},
     {"a", "..", "b", "c", "d"},
     "Content-Transfer-Encoding: 7bit"},
    {"Empty", "ISO-2022-JP", {}, {}, "Content-Transfer-Encoding: 7bit"},
    // a control byte makes the text "not text", and 7-bit text stays as it is
    {"SevenBitNonText",
     "ISO-2022-JP",
     {"a\x01b", "c"},
     {"a\x01b", "c"},
     "Content-Transfer-Encoding: 7bit"},
};

class Bodies : public TestWithParam<BodyCase> {};

TEST_P(Bodies, Prepared) {
  TLumMsg msg;
  FillUsual(msg);
  msg.CharSet = GetParam().charset;
  msg.Text = GetParam().text;
  TestComposer composer;
  const auto lines = composer.BuildMessage(msg);
  ASSERT_TRUE(lines.has_value());
  EXPECT_THAT(Body(*lines), ElementsAreArray(GetParam().body));
  EXPECT_THAT(HeadersStarting(*lines, "Content-Transfer-Encoding: "),
              ElementsAre(GetParam().transfer));
  EXPECT_EQ(msg.Text, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Composer, Bodies, ValuesIn(kBodyCases),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Attachments

using testsupport::TempDir;

// A file of `size` bytes with varied values, so every Base64 character can occur; its path.
std::string WriteVaried(const TempDir& dir, const std::string& name, std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
  }
  return dir.Write(name, bytes);
}

// What coreutils' base64 makes of the file, one line each.
std::vector<std::string> Base64Tool(const std::string& path) {
  std::vector<std::string> lines;
  FILE* pipe = popen(("base64 -w 76 '" + path + "'").c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot run base64";
    return lines;
  }
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
    std::string line(buffer);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
      line.pop_back();
    }
    lines.push_back(line);
  }
  EXPECT_EQ(pclose(pipe), 0);
  return lines;
}

// Records the encoding events as text, checking that the sender is the composer.
void RecordEvents(TLumComposer& composer, std::vector<std::string>& events) {
  composer.OnEncodeStart = [&composer, &events](TObject& sender, const std::string& name,
                                                std::int64_t bytes) {
    EXPECT_EQ(&sender, &composer);
    events.push_back("start " + name + " " + std::to_string(bytes));
  };
  composer.OnEncodeProgress = [&composer, &events](TObject& sender, std::uint16_t percent) {
    EXPECT_EQ(&sender, &composer);
    events.push_back(std::to_string(percent));
  };
  composer.OnEncodeEnd = [&composer, &events](TObject& sender) {
    EXPECT_EQ(&sender, &composer);
    events.push_back("end");
  };
}

TEST(Attachments, MultipartLayout) {
  TempDir dir;
  const std::string path = WriteVaried(dir, "data.bin", 2280);
  TLumMsg msg;
  FillUsual(msg);
  msg.AttachedFiles.Add("data.bin", path, "application/octet-stream");
  TestComposer composer;
  const auto lines = composer.BuildMessage(msg);
  ASSERT_TRUE(lines.has_value());

  const auto type = HeadersStarting(*lines, "Content-");
  ASSERT_EQ(type.size(), 1u);  // no transfer encoding for the whole message
  std::smatch m;
  ASSERT_TRUE(std::regex_match(
      type[0], m,
      std::regex(R"re(Content-Type: multipart/mixed; boundary="(--_LUM_bound_[a-y]{12})")re")))
      << type[0];
  const std::string delimiter = "--" + m[1].str();

  std::vector<std::string> expected = {delimiter,
                                       "Content-Type: Text/Plain; charset=ISO-2022-JP",
                                       "Content-Transfer-Encoding: 7bit",
                                       "",
                                       "open pass\x1B(J",
                                       "\x1B$BM=Ls\x1B(J",
                                       "\x1B(J",
                                       delimiter,
                                       "Content-Type: application/octet-stream; name=\"data.bin\"",
                                       "Content-Transfer-Encoding: base64",
                                       "Content-Disposition: inline; FileName=\"data.bin\"",
                                       ""};
  const auto encoded = Base64Tool(path);
  ASSERT_EQ(encoded.size(), 40u);
  expected.insert(expected.end(), encoded.begin(), encoded.end());
  expected.insert(expected.end(), {"", delimiter + "--", ""});
  EXPECT_THAT(Body(*lines), ElementsAreArray(expected));
  EXPECT_EQ(msg.AttachedFiles[0].EncodedLines, encoded);
}

TEST(Attachments, TwoAttachmentsInCollectionOrder) {
  TempDir dir;
  TLumMsg msg;
  FillUsual(msg);
  msg.AttachedFiles.AddFile(WriteVaried(dir, "first.txt", 10), "text/plain");
  msg.AttachedFiles.AddFile(WriteVaried(dir, "second.bin", 5));
  TestComposer composer;
  const auto lines = composer.BuildMessage(msg);
  ASSERT_TRUE(lines.has_value());
  std::vector<std::string> parts;
  for (const std::string& line : *lines) {
    if (line.rfind("Content-Type: ", 0) == 0) {
      parts.push_back(line);
    }
  }
  EXPECT_THAT(parts, ElementsAre(HasSubstr("multipart/mixed"), HasSubstr("Text/Plain"),
                                 "Content-Type: text/plain; name=\"first.txt\"",
                                 "Content-Type: application/octet-stream; name=\"second.bin\""));
}

struct SizeCase {
  const char* name;
  std::size_t size;
};

const std::vector<SizeCase> kSizes = {
    {"Empty", 0},          {"OneByte", 1},        {"TwoBytes", 2},
    {"OneGroup", 3},       {"OneLine", 57},       {"OneBlock", 2280},
    {"BlockAndOne", 2281}, {"BlockAndTwo", 2282}, {"TwoBlocksAndRemainder", 4660},
};

class AttachmentSizes : public TestWithParam<SizeCase> {};

TEST_P(AttachmentSizes, LinesMatchTheBase64Tool) {
  TempDir dir;
  TAttachedFile item;
  item.FileName = "f";
  item.FilePath = WriteVaried(dir, "f", GetParam().size);
  TestComposer composer;
  composer.EncodeAttachment(item);
  EXPECT_EQ(item.EncodedLines, Base64Tool(item.FilePath));
  for (const std::string& line : item.EncodedLines) {
    EXPECT_LE(line.size(), 76u);
  }
}

INSTANTIATE_TEST_SUITE_P(Attachments, AttachmentSizes, ValuesIn(kSizes),
                         [](const auto& info) { return info.param.name; });

TEST(Attachments, BlockGivesFortyFullLinesAndOneByteOneShortLine) {
  TempDir dir;
  TAttachedFile block;
  block.FilePath = WriteVaried(dir, "block", 2280);
  TAttachedFile one;
  one.FilePath = WriteVaried(dir, "one", 1);
  TestComposer composer;
  composer.EncodeAttachment(block);
  composer.EncodeAttachment(one);
  ASSERT_EQ(block.EncodedLines.size(), 40u);
  for (const std::string& line : block.EncodedLines) {
    EXPECT_EQ(line.size(), 76u);
  }
  EXPECT_THAT(one.EncodedLines, ElementsAre("AA=="));
}

struct ProgressCase {
  const char* name;
  std::size_t size;
  std::uint16_t step;
  std::vector<std::string> events;
};

const std::vector<ProgressCase> kProgressCases = {
    {"BlockStepTen",
     2280,
     10,
     {"start f 2280", "10", "20", "30", "40", "50", "60", "70", "80", "90", "100", "end"}},
    // step 0: after every line; 2.5 rounds to 2 and 7.5 to 8 (halves to even)
    {"BlockStepZero", 2280, 0, {"start f 2280", "2",  "5",  "8",  "10",  "12", "15", "18", "20",
                                "22",           "25", "28", "30", "32",  "35", "38", "40", "42",
                                "45",           "48", "50", "52", "55",  "58", "60", "62", "65",
                                "68",           "70", "72", "75", "78",  "80", "82", "85", "88",
                                "90",           "92", "95", "98", "100", "end"}},
    // one event per threshold however far the percentage jumped; the remainder
    // computes none, so the end is reported as 100
    {"TwoBlocksAndRemainder",
     4660,
     10,
     {"start f 4660", "10", "20", "31", "40", "50", "60", "70", "80", "91", "100", "end"}},
    {"StepFifty", 2280, 50, {"start f 2280", "50", "100", "end"}},
    {"OneByte", 1, 10, {"start f 1", "100", "end"}},
    {"EmptyFile", 0, 10, {"start f 0", "100", "end"}},
};

class Progress : public TestWithParam<ProgressCase> {};

TEST_P(Progress, Events) {
  TempDir dir;
  TAttachedFile item;
  item.FileName = "f";
  item.FilePath = WriteVaried(dir, "f", GetParam().size);
  TestComposer composer;
  composer.EncodeProgressStep = GetParam().step;
  std::vector<std::string> events;
  RecordEvents(composer, events);
  composer.EncodeAttachment(item);
  EXPECT_THAT(events, ElementsAreArray(GetParam().events));
}

INSTANTIATE_TEST_SUITE_P(Attachments, Progress, ValuesIn(kProgressCases),
                         [](const auto& info) { return info.param.name; });

TEST(Attachments, PercentIsKeptBetweenAttachments) {
  TempDir dir;
  TLumMsg msg;
  FillUsual(msg);
  msg.AttachedFiles.Add("a", WriteVaried(dir, "a", 2280), "application/octet-stream");
  msg.AttachedFiles.Add("b", WriteVaried(dir, "b", 1), "application/octet-stream");
  TestComposer composer;
  composer.EncodeProgressStep = 50;
  std::vector<std::string> events;
  RecordEvents(composer, events);
  ASSERT_TRUE(composer.BuildMessage(msg).has_value());
  // the second file computes no percentage and the first left 100 behind
  EXPECT_THAT(events, ElementsAre("start a 2280", "50", "100", "end", "start b 1", "end"));
  EXPECT_EQ(composer.EncodePercent, 100);
}

struct CancelCase {
  const char* name;
  int cancel_at_pump;  // 2310 bytes: pump 1 before the block, 2-41 after its lines,
                       // 42-51 before the remainder's groups, 52 at the end, 53 after it
  int pumps;           // a block once begun is finished; then one more pump follows
  bool end_fired;
  bool lines_replaced;
};

const std::vector<CancelCase> kCancelCases = {
    {"BeforeFirstBlock", 1, 2, false, false},  {"InsideBlock", 20, 43, false, false},
    {"InsideRemainder", 45, 46, false, false}, {"AfterLastByte", 52, 53, false, false},
    {"AfterAttachment", 53, 53, true, true},
};

class Cancelling : public TestWithParam<CancelCase> {};

TEST_P(Cancelling, ReturnsNoMessage) {
  TempDir dir;
  TLumMsg msg;
  FillUsual(msg);
  TAttachedFile& item =
      msg.AttachedFiles.Add("f", WriteVaried(dir, "f", 2310), "application/octet-stream");
  item.EncodedLines = {"earlier"};
  TestComposer composer;
  composer.on_pump = [](TestComposer& c) {
    if (c.pumps == GetParam().cancel_at_pump) {
      c.Cancel = true;
    }
  };
  std::vector<std::string> events;
  RecordEvents(composer, events);
  EXPECT_FALSE(composer.BuildMessage(msg).has_value());
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(), "start f 2310");
  EXPECT_EQ(events.back() == "end", GetParam().end_fired);
  if (GetParam().lines_replaced) {
    EXPECT_EQ(item.EncodedLines, Base64Tool(item.FilePath));
  } else {
    EXPECT_THAT(item.EncodedLines, ElementsAre("earlier"));
  }
  EXPECT_EQ(composer.pumps, GetParam().pumps);
}

INSTANTIATE_TEST_SUITE_P(Attachments, Cancelling, ValuesIn(kCancelCases),
                         [](const auto& info) { return info.param.name; });

TEST(Attachments, CancelReachesThePlainComposerThroughTheEventPump) {
  TempDir dir;
  TLumMsg msg;
  FillUsual(msg);
  msg.AttachedFiles.Add("f", WriteVaried(dir, "f", 5000), "application/octet-stream");
  TLumComposer composer;
  int pumps = 0;
  platform::ScopedEventHooks hooks([&] {
    if (++pumps == 3) {
      composer.Cancel = true;
    }
  });
  EXPECT_FALSE(composer.BuildMessage(msg).has_value());
  EXPECT_TRUE(msg.AttachedFiles[0].EncodedLines.empty());
}

struct UnreadableCase {
  const char* name;
  std::function<std::string(const TempDir&)> path;
};

const std::vector<UnreadableCase> kUnreadable = {
    {"Missing", [](const TempDir& d) { return WriteVaried(d, "gone", 1) + ".missing"; }},
    {"Folder", [](const TempDir& d) { return d.Path(); }},
};

class UnreadableFiles : public TestWithParam<UnreadableCase> {};

TEST_P(UnreadableFiles, RaiseNamingTheFileBeforeAnyEvent) {
  TempDir dir;
  TLumMsg msg;
  FillUsual(msg);
  const std::string path = GetParam().path(dir);
  msg.AttachedFiles.Add("f", path, "application/octet-stream");
  TestComposer composer;
  std::vector<std::string> events;
  RecordEvents(composer, events);
  try {
    composer.BuildMessage(msg);
    ADD_FAILURE() << "no error for " << path;
  } catch (const std::system_error& e) {
    EXPECT_THAT(e.what(), HasSubstr("\"" + path + "\""));
  }
  EXPECT_TRUE(events.empty());
}

INSTANTIATE_TEST_SUITE_P(Attachments, UnreadableFiles, ValuesIn(kUnreadable),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// The message and its collections

TEST(Message, Defaults) {
  TLumMsg msg;
  EXPECT_EQ(msg.CharSet, "ISO-8859-1");
  EXPECT_EQ(msg.Priority, prNormal);
  EXPECT_TRUE(msg.AttachedFiles.Empty());
  EXPECT_EQ(&msg.AttachedFiles.Owner(), &msg);
  for (const std::string* field : {&msg.UserName, &msg.JPName, &msg.From, &msg.ReplyTo, &msg.SendTo,
                                   &msg.CC, &msg.BCC, &msg.Subject, &msg.InReplyTo, &msg.Date}) {
    EXPECT_TRUE(field->empty());
  }
}

TEST(Message, AttachmentsKeepTheirPlaceAsTheCollectionGrows) {
  TLumMsg msg;
  TAttachedFile& first = msg.AttachedFiles.AddFile("/tmp/some dir/report.txt", "text/plain");
  for (int i = 0; i < 100; ++i) {
    msg.AttachedFiles.Add();
  }
  EXPECT_EQ(&first, &msg.AttachedFiles[0]);
  EXPECT_EQ(first.FileName, "report.txt");
  EXPECT_EQ(first.FilePath, "/tmp/some dir/report.txt");
  EXPECT_EQ(first.ContentType, "text/plain");
  EXPECT_EQ(msg.AttachedFiles.AddFile("C:\\x\\data.bin").ContentType, "application/octet-stream");
  msg.AttachedFiles.Delete(0);
  EXPECT_EQ(msg.AttachedFiles.Count(), 101u);
  EXPECT_THROW(msg.AttachedFiles[101], std::out_of_range);
}

TEST(Message, ListOwnsItsMessages) {
  TLumMsgList list;
  TLumMsg& a = list.Add();
  a.Subject = "a";
  list.Add().Subject = "b";
  EXPECT_EQ(list.Count(), 2u);
  list.Delete(0);
  EXPECT_EQ(list[0].Subject, "b");
}

}  // namespace
