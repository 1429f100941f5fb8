/*
 * Checks two things. NormaliseStationName folds the spellings that guides and channel files use
 * into one key. MatchStation picks a channel-list entry in a fixed order: remembered channel, then
 * exact folded name, then a single partial match, else Several or None. RememberStation keeps one
 * channel per folded station within a bound and drops the oldest first.
 */
#include "reservation/station_match.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "tests/support/program_samples.h"

namespace {

using testsupport::Sj;

// Each row gives a spelling and its expected folded key. Full-width letters and digits become
// ASCII lower case, and blanks of both widths and middle dots go. Half-width kana join a following
// voiced or semi-voiced mark into one full-width kana. Kanji and hiragana pass through unchanged.
TEST(StationName, FoldsTheWaysGuidesAndChannelFilesSpellIt) {
  struct Row {
    const char* name;
    std::string given;   // UTF-8
    std::string folded;  // UTF-8
  } const rows[] = {
      {"FullWidthLettersAndDigits", "ＮＨＫ総合１", "nhk総合1"},
      {"CaseOfAsciiLetters", "Tokyo MX", "tokyomx"},
      {"BlanksOfBothWidthsAndMiddleDots", "ＢＳ　朝日・ 東京･", "bs朝日東京"},
      {"HalfWidthKanaWithVoicedMarks", "ﾃﾚﾋﾞ東京", "テレビ東京"},
      {"SemiVoicedMark", "ﾊﾟﾘﾎﾟﾎﾟ", "パリポポ"},
      {"VoicedMarkOnU", "ｳﾞｨｰﾅｽ", "ヴィーナス"},
      {"VoicedMarksOnChiAndTsu", "ﾁﾞﾂﾞ", "ヂヅ"},
      // A mark with nothing to join stays a mark, in its full-width form.
      {"MarkThatJoinsNothing", "ﾞｱﾅﾞ", "゛アナ゛"},
      {"FullWidthMarkAfterFullWidthKana", "カ゛", "ガ"},
      {"HalfWidthPunctuation", "｢ｱ｣､", "「ア」、"},
      {"KanjiAndHiraganaAsTheyAre", "ほっと東京", "ほっと東京"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The folded result goes back through SjisToUtf8, so the expected column can be written in
    // UTF-8 like the input.
    EXPECT_EQ(platform::SjisToUtf8(NormaliseStationName(Sj(row.given))), row.folded);
  }
  // Bytes that are no CP932 come back as they were, not as a replacement character.
  EXPECT_EQ(NormaliseStationName("A\x80"), "A\x80");
}

// The channel list of the window tests, plus entries that make a match ambiguous.
std::vector<std::string> Entries(std::initializer_list<std::string> extra = {}) {
  // Each entry is "channel:name", and MatchStation reports a match by vector index: 4 is TBS, 6 is
  // ﾌｼﾞﾃﾚﾋﾞ, 7 is BS1. Extras start at index 9.
  std::vector<std::string> entries = {
      Sj("1:NHK総合"),
      Sj("3:NHK教育"),
      Sj("4:日本テレビ"),
      Sj("5:テレビ朝日"),
      Sj("6:TBS"),
      Sj("7:テレビ東京"),
      Sj("8:ﾌｼﾞﾃﾚﾋﾞ"),
      "101:BS1",
      "12",  // no name: never found by one
  };
  for (const std::string& e : extra) {
    entries.push_back(Sj(e));
  }
  return entries;
}

// Exact compares folded names, so ＴＢＳ and ﾌｼﾞﾃﾚﾋﾞ still match exactly. A partial match works
// either way: "nhk総合1東京" holds "nhk総合", and "テレビ朝日" holds "朝日". NHK is held by entries 0 and 1, so
// it yields Several with the first. A remembered tbs→101 points at entry 7, and a channel 99 that
// is not listed falls back to exact.
TEST(StationMatch, RememberedThenExactThenOnePartialElseAsk) {
  using K = TStationMatchKind;
  // Stations are tried in row order, so a name that matches wins before the code is looked at. An
  // empty name lets the code decide.
  struct Row {
    const char* name;
    std::vector<std::string> stations;  // UTF-8, in the order tried
    std::vector<std::string> entries;
    std::vector<TStationChannel> remembered;
    K kind;
    // Index into entries, or nullopt when the kind is None.
    std::optional<std::size_t> entry;
  } const rows[] = {
      {"ExactAfterFolding", {"ＴＢＳ"}, Entries(), {}, K::Exact, 4},
      {"ExactHalfWidthKanaInTheFile", {"フジテレビ"}, Entries(), {}, K::Exact, 6},
      {"StationHoldsTheName", {"ＮＨＫ総合１・東京"}, Entries(), {}, K::Partial, 0},
      {"NameHoldsTheStation", {"朝日"}, Entries(), {}, K::Partial, 3},
      {"NameTriedBeforeCode", {"ＢＳ１", "BSDT101"}, Entries(), {}, K::Exact, 7},
      {"CodeWhenTheNameFindsNothing", {"", "BS1"}, Entries(), {}, K::Exact, 7},
      {"ExactBeatsPartial", {"テレビ東京"}, Entries({"9:テレビ東京２"}), {}, K::Exact, 5},
      {"TwoExactAreAsked", {"TBS"}, Entries({"16:ＴＢＳ"}), {}, K::Several, 4},
      {"TwoPartialAreAsked", {"NHK"}, Entries(), {}, K::Several, 0},
      {"OneCharacterInCommonIsNoMatch", {"Ｘ"}, Entries({"20:X2"}), {}, K::None, std::nullopt},
      {"NothingFits", {"放送大学"}, Entries(), {}, K::None, std::nullopt},
      {"NoNameNoMatch", {"12"}, Entries(), {}, K::None, std::nullopt},
      {"RememberedBeatsExact", {"ＴＢＳ"}, Entries(), {{Sj("tbs"), "101"}}, K::Remembered, 7},
      {"RememberedUnderTheCode",
       {"ＢＳ日テレ", "BSDT141"},
       Entries(),
       {{Sj("bsdt141"), "4"}},
       K::Remembered,
       2},
      {"RememberedChannelNoLongerListed", {"ＴＢＳ"}, Entries(), {{Sj("tbs"), "99"}}, K::Exact, 4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> stations;
    for (const std::string& s : row.stations) {
      stations.push_back(Sj(s));
    }
    const TStationMatch match = MatchStation(stations, row.entries, row.remembered);
    // Both sides are cast to int so a failure prints the kind as a number.
    EXPECT_EQ(static_cast<int>(match.Kind), static_cast<int>(row.kind));
    EXPECT_EQ(match.Entry, row.entry);
  }
}

// "T B S" folds to the same key as ＴＢＳ. It replaces that pair rather than adding one, and moves it
// after テレビ東京. The bound loop then adds kMaxRememberedStations new keys, pushing every earlier
// pair out. The s0 and s99 expectations hold for a bound of 100.
TEST(StationMatch, RememberingReplacesAndForgetsTheOldestBeyondTheBound) {
  std::vector<TStationChannel> remembered;
  RememberStation(remembered, Sj("ＴＢＳ"), "6");
  RememberStation(remembered, Sj("ﾃﾚﾋﾞ東京"), "7");
  RememberStation(remembered, Sj("T B S"), "16");  // the same station, folded
  // The stored keys are folded forms: テレビ東京 in full-width kana, and tbs in lower case.
  EXPECT_EQ(remembered, (std::vector<TStationChannel>{{Sj("テレビ東京"), "7"}, {"tbs", "16"}}));

  for (std::size_t i = 0; i < kMaxRememberedStations; ++i) {
    RememberStation(remembered, "S" + std::to_string(i), std::to_string(i));
  }
  ASSERT_EQ(remembered.size(), kMaxRememberedStations);
  EXPECT_EQ(remembered.front(), (TStationChannel{"s0", "0"}));
  EXPECT_EQ(remembered.back(), (TStationChannel{"s99", "99"}));
}

}  // namespace
