// Date, zone, identifiers and address helpers of the mail library.
#include "mail/lum_util.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

using ::testing::ElementsAreArray;
using ::testing::TestWithParam;
using ::testing::ValuesIn;

// ---------------------------------------------------------------------------
// Dotted addresses

struct IpCase {
  // Becomes the test's name suffix through the lambda at instantiation, so each entry must be
  // unique and use only letters, digits and underscores.
  const char* name;
  const char* text;
  bool address;
};

// Each row gives a text and whether IsIpAddress should accept it as a dotted four-part address
// with every part from 0 to 255.
const std::vector<IpCase> kIpCases = {
    {"Loopback", "127.0.0.1", true},
    {"AllZero", "0.0.0.0", true},
    {"AllMax", "255.255.255.255", true},
    {"OctetTooLarge", "256.1.1.1", false},
    {"LastOctetTooLarge", "1.1.1.256", false},
    {"FiveNumbers", "1.2.3.4.5", false},
    {"ThreeNumbers", "1.2.3", false},
    {"HostName", "mail.example.jp", false},
    {"Empty", "", false},
    {"EmptyOctet", "1..2.3", false},
    {"TrailingDot", "1.2.3.4.", false},
    {"Negative", "-1.2.3.4", false},
    {"Letters", "a.b.c.d", false},
    {"HugeNumber", "99999999999.1.1.1", false},
    {"NumericHostNameLookalike", "192.168.0.1x", false},
    // Decimal whatever the count of digits, never octal.
    {"LeadingZeros", "0001.2.3.010", true},
};

class IsIpAddressTable : public TestWithParam<IpCase> {};

TEST_P(IsIpAddressTable, Decides) {
  EXPECT_EQ(IsIpAddress(GetParam().text), GetParam().address);
}

INSTANTIATE_TEST_SUITE_P(LumUtil, IsIpAddressTable, ValuesIn(kIpCases),
                         [](const auto& info) { return info.param.name; });

// ZeroPad treats the width as a minimum: 123 with width 2 stays "123", and width 0 leaves 7 as
// "7".
TEST(LumUtil, ZeroPad) {
  EXPECT_EQ(ZeroPad(5, 2), "05");
  EXPECT_EQ(ZeroPad(12, 2), "12");
  EXPECT_EQ(ZeroPad(123, 2), "123");
  EXPECT_EQ(ZeroPad(0, 4), "0000");
  EXPECT_EQ(ZeroPad(7, 0), "7");
}

// ---------------------------------------------------------------------------
// Time zones and the Date text

// Runs the test body in the zone TZ names and restores the caller's zone after.
class InZone {
 public:
  // TZ is overwritten with the test's zone and tzset is called so that the library's zone settings
  // are reread at once, before UtcBias or DateText runs.
  explicit InZone(const char* tz) {
    // The old value is copied now, because getenv's pointer need not stay valid once setenv
    // changes the environment.
    if (const char* old = std::getenv("TZ")) {
      previous_ = old;
    }
    setenv("TZ", tz, 1);
    tzset();
  }
  // Restores whatever the constructor found, and calls tzset again, so later tests run in the
  // caller's zone.
  ~InZone() {
    if (previous_) {
      setenv("TZ", previous_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  InZone(const InZone&) = delete;
  InZone& operator=(const InZone&) = delete;

 private:
  // Empty when TZ was unset on entry, so the destructor unsets TZ rather than setting it to an
  // empty value, which is not the same as leaving it unset.
  std::optional<std::string> previous_;
};

struct ZoneCase {
  const char* name;
  const char* tz;
  // Minutes to add to local time to reach UTC: "JST-9" is nine hours east of UTC, giving -540, and
  // "NST3:30" gives 210.
  int bias;
  // "GMT" at zero offset, otherwise a sign and four digits of hours and minutes, east positive.
  const char* zone;
};

// The India row traces the half-hour case: "IST-5:30" gives a bias of -330 and the zone text
// "+0530".
const std::vector<ZoneCase> kZoneCases = {
    {"Japan", "JST-9", -540, "+0900"},         {"Utc", "UTC0", 0, "GMT"},
    {"Newfoundland", "NST3:30", 210, "-0330"}, {"India", "IST-5:30", -330, "+0530"},
    {"UsEastern", "EST5", 300, "-0500"},
};

class Zones : public TestWithParam<ZoneCase> {};

TEST_P(Zones, BiasZoneAndDate) {
  InZone zone(GetParam().tz);
  EXPECT_EQ(UtcBias(), GetParam().bias);
  EXPECT_EQ(ZoneText(), GetParam().zone);
  // The day is not padded; hours, minutes and seconds are.
  EXPECT_EQ(DateText({2026, 12, 8, 9, 5, 3, 0}),
            std::string("Tue, 8 Dec 2026 09:05:03 ") + GetParam().zone);
}

INSTANTIATE_TEST_SUITE_P(LumUtil, Zones, ValuesIn(kZoneCases),
                         [](const auto& info) { return info.param.name; });

struct DateCase {
  const char* name;
  // The last field, 999 in the NewYear row, does not appear in the expected text.
  platform::LocalDateTime local;
  const char* text;
};

// Weekdays cross-checked with date(1).
const std::vector<DateCase> kDateCases = {
    {"LeapDay", {2000, 2, 29, 0, 0, 0, 0}, "Tue, 29 Feb 2000 00:00:00 +0900"},
    {"NewYear", {2024, 1, 1, 23, 59, 59, 999}, "Mon, 1 Jan 2024 23:59:59 +0900"},
    {"NewYearsEve", {1999, 12, 31, 12, 0, 0, 0}, "Fri, 31 Dec 1999 12:00:00 +0900"},
    {"MarchFirstSunday", {2026, 3, 1, 7, 8, 9, 0}, "Sun, 1 Mar 2026 07:08:09 +0900"},
    {"CenturyNotLeap", {1900, 3, 1, 10, 20, 30, 0}, "Thu, 1 Mar 1900 10:20:30 +0900"},
    {"Saturday", {2026, 12, 12, 14, 45, 0, 0}, "Sat, 12 Dec 2026 14:45:00 +0900"},
    {"Wednesday", {2026, 6, 17, 1, 2, 3, 0}, "Wed, 17 Jun 2026 01:02:03 +0900"},
};

class Dates : public TestWithParam<DateCase> {};

// All rows run in JST-9, so every expected text ends in "+0900"; the 1900 row is a Thursday
// because 1900 is not a leap year.
TEST_P(Dates, EnglishNamesWhateverTheLocale) {
  InZone zone("JST-9");
  EXPECT_EQ(DateText(GetParam().local), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(LumUtil, Dates, ValuesIn(kDateCases),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Message-Id and boundary

TEST(LumUtil, MessageIdShape) {
  // The identifier is "<LUM.", the given date with dots, eight letters from a to t, then "@" and
  // the host.
  const std::regex shape(R"(<LUM\.2026\.01\.05\.[a-t]{8}@mail\.example\.jp>)");
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string id = NewMessageId("mail.example.jp", {2026, 1, 5});
    EXPECT_TRUE(std::regex_match(id, shape)) << id;
    seen.insert(id);
  }
  // Reseeded from the clock each time: fifty identical identifiers mean no randomness.
  EXPECT_GT(seen.size(), 1u);
}

TEST(LumUtil, MessageIdTakesTodayAndAnEmptyHost) {
  // The date is read both before and after the call, so a run that crosses midnight still matches
  // one of them.
  const platform::LocalDate before = platform::NowLocal().Date();
  // With an empty host nothing follows the "@", as the pattern below requires.
  const std::string id = NewMessageId("");
  const platform::LocalDate after = platform::NowLocal().Date();
  std::smatch m;
  ASSERT_TRUE(std::regex_match(id, m, std::regex(R"(<LUM\.(\d{4})\.(\d{2})\.(\d{2})\.[a-t]{8}@>)")))
      << id;
  const platform::LocalDate date{std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3])};
  EXPECT_TRUE(date == before || date == after);
}

TEST(LumUtil, BoundaryShape) {
  // "--_LUM_bound_" is 13 characters, plus 12 letters from a to y, which gives the 25 checked
  // below.
  const std::regex shape(R"(--_LUM_bound_[a-y]{12})");
  for (int i = 0; i < 50; ++i) {
    const std::string boundary = NewBoundary();
    EXPECT_EQ(boundary.size(), 25u);
    EXPECT_TRUE(std::regex_match(boundary, shape)) << boundary;
  }
}

// ---------------------------------------------------------------------------
// Address cleaning and splitting

struct CleanCase {
  const char* name;
  std::string text;
  // When true the result is wrapped in angle brackets, so even an empty text gives "<>".
  bool bracketed;
  std::string address;
};

// Parenthesised comments, display names and blanks are dropped; an unclosed "(" is kept as it
// stands, and a ")" with no "(" before it stays in the text.
const std::vector<CleanCase> kCleanCases = {
    {"Comment", "taro@example.jp (Taro)", false, "taro@example.jp"},
    {"CommentBracketed", "taro@example.jp (Taro)", true, "<taro@example.jp>"},
    {"NameAndAngles", "Taro Yamada <taro@example.jp>", false, "taro@example.jp"},
    {"AnglesBracketed", "Taro <taro@example.jp>", true, "<taro@example.jp>"},
    {"Blanks", " \t taro@example.jp \r\n", false, "taro@example.jp"},
    {"TwoComments", "(a)taro@example.jp(b)", false, "taro@example.jp"},
    // 山田<y@example.jp>
    {"JapaneseName", "\x8E\x52\x93\x63<y@example.jp>", false, "y@example.jp"},
    // a ")" before the first "(" must not stall the removal
    {"CloseBeforeOpen", "a)b(c)d@example.jp", false, "a)bd@example.jp"},
    {"OnlyClose", "a)b@example.jp", false, "a)b@example.jp"},
    {"UnclosedComment", "a@example.jp (x", false, "a@example.jp (x"},
    {"Empty", "", false, ""},
    {"EmptyBracketed", "", true, "<>"},
    {"AnglesOnly", "<a@example.jp>", false, "a@example.jp"},
};

class CleanAddressTable : public TestWithParam<CleanCase> {};

TEST_P(CleanAddressTable, Cleans) {
  EXPECT_EQ(CleanAddress(GetParam().text, GetParam().bracketed), GetParam().address);
}

INSTANTIATE_TEST_SUITE_P(LumUtil, CleanAddressTable, ValuesIn(kCleanCases),
                         [](const auto& info) { return info.param.name; });

struct SplitCase {
  const char* name;
  std::string text;
  // ElementsAreArray checks both the count and the order of the split addresses.
  std::vector<std::string> addresses;
};

// A comma splits only outside double quotes, so "Yamada, Taro" stays one name, and a trailing
// comma leaves an empty last entry; a semicolon never splits.
const std::vector<SplitCase> kSplitCases = {
    {"Empty", "", {}},
    {"Blank", "  \t ", {}},
    {"One", "a@example.jp", {"a@example.jp"}},
    {"Two", "a@example.jp, b@example.jp", {"a@example.jp", "b@example.jp"}},
    {"TrailingComma", "a@example.jp,", {"a@example.jp", ""}},
    {"QuotedNameWithComma", "\"Yamada, Taro\" <t@example.jp>", {"t@example.jp"}},
    {"SemicolonDoesNotSplit", "a@example.jp; b@example.jp", {"a@example.jp; b@example.jp"}},
    {"NamedMailboxes",
     "Taro <t@example.jp>,Hanako <h@example.jp>",
     {"t@example.jp", "h@example.jp"}},
    // 山田<y@example.jp>,田中<t@example.jp> once encoded: the addresses survive
    {"EncodedWords",
     "=?ISO-2022-JP?B?GyRCOzNFRBsoSg==?=<y@example.jp>,=?ISO-2022-JP?B?GyRCRURDZhsoSg==?="
     "<t@example.jp>",
     {"y@example.jp", "t@example.jp"}},
    {"UnclosedQuote", "\"Taro <t@example.jp>", {"t@example.jp"}},
    {"TwoQuotedNames", "\"A, a\" <a@x.jp>, \"B, b\" <b@x.jp>", {"a@x.jp", "b@x.jp"}},
    {"Comments", "a@x.jp (A), b@x.jp (B)", {"a@x.jp", "b@x.jp"}},
};

class SplitAddressesTable : public TestWithParam<SplitCase> {};

TEST_P(SplitAddressesTable, Splits) {
  EXPECT_THAT(SplitAddresses(GetParam().text), ElementsAreArray(GetParam().addresses));
}

INSTANTIATE_TEST_SUITE_P(LumUtil, SplitAddressesTable, ValuesIn(kSplitCases),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// The X-Mailer title

struct TitleCase {
  const char* name;
  std::string path;
  // The base name after the last "/" or "\", cut at its first dot, with its first byte kept and
  // the rest lower-cased: "KESTRUNE.EXE" gives "Kestrune", while "kestrune" stays as it is.
  std::string title;
};

// The Shift_JIS row checks that a trail byte is not lower-cased as a letter: 0x5A would otherwise
// become "z".
const std::vector<TitleCase> kTitleCases = {
    {"PosixPath", "/usr/local/bin/kestrune", "kestrune"},
    {"WindowsPath", "C:\\Tools\\KESTRUNE.EXE", "Kestrune"},
    {"FirstDotEndsIt", "/opt/My.App.bin", "My"},
    {"MixedCase", "/opt/MailTool", "Mailtool"},
    {"Empty", "", ""},
    // セAB.exe: the second byte of セ (0x83 0x5A) looks like "Z" and must stay
    {"ShiftJisName",
     "/x/\x83\x5A"
     "AB.exe",
     "\x83\x5A"
     "ab"},
};

class Titles : public TestWithParam<TitleCase> {};

TEST_P(Titles, FromProgramPath) {
  EXPECT_EQ(ApplicationTitleOf(GetParam().path), GetParam().title);
}

INSTANTIATE_TEST_SUITE_P(LumUtil, Titles, ValuesIn(kTitleCases),
                         [](const auto& info) { return info.param.name; });

TEST(LumUtil, ApplicationTitleNamesThisProgram) {
  // The title is taken from the running program's own path, so it depends on the test binary being
  // named mail_tests.
  EXPECT_EQ(ApplicationTitle(), "mail_tests");
}

}  // namespace
