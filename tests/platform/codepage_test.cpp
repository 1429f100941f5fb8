/*
 * Checks the conversions between UTF-8 and Shift_JIS. Each table row must convert both ways to the
 * listed bytes. Further tests cover a second wave dash that folds to the same pair, characters
 * that cannot be encoded, damaged input decoded with U+FFFD, and the _sj literal.
 */
#include "platform/codepage.h"

#include <gtest/gtest.h>

#include "platform/fixed_text.h"

namespace {

struct CodepageRow {
  const char* name;
  std::string utf8;
  std::string sjis;
};

TEST(Codepage, RoundTripsTheCharactersTheFilesHold) {
  const CodepageRow rows[] = {
      {"ascii", "open 1234", "open 1234"},
      {"kanji", "予約", "\x97\x5C\x96\xF1"},
      {"wave dash U+FF5E", "\xEF\xBD\x9E", "\x81\x60"},
      {"half-width kana", "ｶﾞ", "\xB6\xDE"},
      {"NEC circled one", "①", "\x87\x40"},
      {"full-width OK", "送信ＯＫ", "\x91\x97\x90\x4D\x82\x6E\x82\x6A"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto sjis = platform::Utf8ToSjis(row.utf8);
    // ASSERT returns from the whole test, so an unencodable row ends the rows after it too.
    ASSERT_TRUE(sjis.has_value());
    EXPECT_EQ(*sjis, row.sjis);
    EXPECT_EQ(platform::SjisToUtf8(row.sjis), row.utf8);
  }
}

TEST(Codepage, WaveDashU301CAlsoBecomes8160) {
  // No round trip is checked here: the table shows this same pair decoding to U+FF5E. value_or
  // avoids dereferencing an empty result.
  EXPECT_EQ(platform::Utf8ToSjis("\xE3\x80\x9C").value_or("?"), "\x81\x60");
}

TEST(Codepage, RefusesWhatCp932CannotHold) {
  EXPECT_FALSE(platform::Utf8ToSjis("a\xF0\x9F\x98\x80z").has_value());  // emoji
  EXPECT_FALSE(platform::Utf8ToSjis("한").has_value());                   // hangul
  EXPECT_EQ(platform::FirstUnencodable("予約한x"), "한");
  EXPECT_EQ(platform::FirstUnencodable("予約"), "");
}

TEST(Codepage, DamagedShiftJisShowsReplacementNotFailure) {
  // A lone lead byte at the end and an undefined pair in the middle.
  EXPECT_EQ(platform::SjisToUtf8("a\x81"), "a\xEF\xBF\xBD");
  EXPECT_EQ(platform::SjisToUtf8(std::string("x\x85\x40y", 4)), "x\xEF\xBF\xBDy");
}

TEST(FixedText, ConvertsOnceToShiftJis) {
  EXPECT_EQ("エラー"_sj, "\x83\x47\x83\x89\x81\x5B");
  // Equal addresses show that every use of the same literal yields one stored object.
  EXPECT_EQ(&"エラー"_sj, &"エラー"_sj);
}

}  // namespace
