#include "reservation/program_file.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/codepage.h"
#include "tests/support/file_reasons.h"
#include "tests/support/program_samples.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::Sj;

std::string Utf8(const std::string& sjis) {
  return platform::SjisToUtf8(sjis);
}

TEST(ProgramFile, EachGoodSampleGivesItsPrograms) {
  for (const auto& sample : testsupport::GoodProgramSamples()) {
    SCOPED_TRACE(sample.Name);
    const TProgramFile file = ParseProgramFile(sample.Bytes);
    ASSERT_TRUE(file.Ok) << Utf8(file.Message);
    EXPECT_EQ(file.Message, "");
    EXPECT_EQ(file.Title, sample.MultiTitle);
    ASSERT_EQ(file.Programs.size(), sample.Programs.size());
    for (std::size_t i = 0; i < file.Programs.size(); ++i) {
      SCOPED_TRACE(i);
      const TProgram& got = file.Programs[i];
      const TProgram& want = sample.Programs[i];
      EXPECT_EQ(got.Version, want.Version);
      EXPECT_EQ(Utf8(got.Station), Utf8(want.Station));
      EXPECT_EQ(Utf8(got.StationName), Utf8(want.StationName));
      EXPECT_EQ(got.Date, want.Date);
      EXPECT_EQ(got.BeginHour * 100 + got.BeginMinute, want.BeginHour * 100 + want.BeginMinute);
      EXPECT_EQ(got.EndDate, want.EndDate);
      EXPECT_EQ(got.EndHour * 100 + got.EndMinute, want.EndHour * 100 + want.EndMinute);
      EXPECT_EQ(got.DurationMinutes, want.DurationMinutes);
      EXPECT_EQ(Utf8(got.Title), Utf8(want.Title));
      EXPECT_EQ(Utf8(got.Subtitle), Utf8(want.Subtitle));
      EXPECT_EQ(got, want);  // and nothing else differs
    }
  }
}

TEST(ProgramFile, EachBadSampleIsRefusedWithItsMessage) {
  for (const auto& sample : testsupport::BadProgramSamples()) {
    SCOPED_TRACE(sample.Name);
    const TProgramFile file = ParseProgramFile(sample.Bytes);
    EXPECT_FALSE(file.Ok);
    EXPECT_EQ(Utf8(file.Message), Utf8(sample.Error));
    EXPECT_TRUE(file.Programs.empty());
  }
}

// The samples' CP932 comes from the same converter the program uses; this file is
// written byte by byte, as a guide writes it, so the two are checked against each other.
TEST(ProgramFile, BytesWrittenByHandReadAsTheSamplesSay) {
  // ＮＨＫ総合 and ﾃﾚﾋﾞ東京 (half-width kana), as iconv -t CP932 gives them.
  const std::string nhk = "\x82\x6d\x82\x67\x82\x6a\x91\x8d\x8d\x87";
  const std::string tv_tokyo = "\xc3\xda\xcb\xde\x93\x8c\x8b\x9e";
  EXPECT_EQ(Sj("ＮＨＫ総合"), nhk);
  EXPECT_EQ(Sj("ﾃﾚﾋﾞ東京"), tv_tokyo);
  // "ソ" ends in 0x5C, the byte of a backslash: still one character of the title.
  const std::string title = "\x83\x5c\x83\x74\x83\x67";  // ソフト
  const std::string bytes =
      "Content-type: application/x-tv-program-digital-info; charset=shift_jis\r\n"
      "version: 2\r\nstation: " +
      nhk + "\r\nstation-name: " + tv_tokyo +
      "\r\nyear: 2026\r\nmonth: 12\r\ndate: 25\r\nstart: 23:59\r\nend: 00:00\r\n"
      "program-title: " +
      title + "\r\n\r\n";
  const TProgramFile file = ParseProgramFile(bytes);
  ASSERT_TRUE(file.Ok) << Utf8(file.Message);
  ASSERT_EQ(file.Programs.size(), 1u);
  EXPECT_EQ(file.Programs[0].Station, nhk);
  EXPECT_EQ(file.Programs[0].StationName, tv_tokyo);
  EXPECT_EQ(file.Programs[0].ShownStation(), tv_tokyo);
  EXPECT_EQ(file.Programs[0].Title, title);
  EXPECT_EQ(file.Programs[0].DurationMinutes, 1);
  EXPECT_EQ(file.Programs[0].EndDate, (platform::LocalDate{2026, 12, 26}));
}

// ---- the file on disk -------------------------------------------------------

class ProgramFileOnDisk : public testing::Test {
 protected:
  testsupport::TempDir dir_;
};

TEST_F(ProgramFileOnDisk, ReadsTheFileAndNamesItWhenItCannot) {
  const std::string good = testsupport::NewsAt("21:00", "22:00");
  // Padded with description text to exactly the bound, and one byte past it.
  const std::string atBound = good + std::string(kMaxProgramFileBytes - good.size(), 'x');
  struct Row {
    const char* name;
    std::string file;  // written when not empty
    bool ok;
    std::string reason;  // the message's second line
  } const rows[] = {
      {"AFileAtTheBound", atBound, true, ""},
      {"OneBytePastTheBound", atBound + "x", false, Sj("ファイルが大きすぎます（上限 64 KiB）。")},
      {"NoFileThere", "", false, Sj("ファイルが見つかりません")},
      {"BytesOfAnotherKind", "GIF89a", false, Sj("番組情報ファイルではありません。")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = dir_.File(std::string(row.name) + ".tvpi");
    if (!row.file.empty()) {
      dir_.Write(std::string(row.name) + ".tvpi", row.file);
    }
    const TProgramFile file = LoadProgramFile(path);
    EXPECT_EQ(file.Ok, row.ok) << Utf8(file.Message);
    if (row.ok) {
      EXPECT_EQ(file.Programs.size(), 1u);
      continue;
    }
    EXPECT_EQ(Utf8(file.Message),
              Utf8(Sj("番組情報ファイル ") + path + Sj(" を読み込めません。") + "\n" + row.reason));
  }
}

TEST_F(ProgramFileOnDisk, AFolderIsNoProgramFile) {
  const TProgramFile file = LoadProgramFile(dir_.Path());
  EXPECT_FALSE(file.Ok);
  EXPECT_EQ(Utf8(file.Message), Utf8(Sj("番組情報ファイル ") + dir_.Path() +
                                     Sj(" を読み込めません。") + "\n" + testsupport::kIsAFolder));
}

// ---- whether it can still be reserved ------------------------------------------

TEST(ProgramFile, AProgramThatHasStartedOrWhoseDayIsOverIsRefused) {
  constexpr platform::LocalDateTime now = testsupport::kSampleNow;  // 2026-12-24 09:05
  struct Row {
    const char* name;
    std::string bytes;
    std::string refusal;  // empty: it can be reserved
  } const rows[] = {
      {"Yesterday", testsupport::NewsAt("21:00", "22:00", "23"),
       Sj("放送日（2026/12/23）は過ぎています。")},
      {"TodayAnHourAgo", testsupport::NewsAt("08:05", "10:00", "24"),
       Sj("開始時刻（2026/12/24 08:05）を過ぎています。")},
      {"TodayAMinuteAgo", testsupport::NewsAt("09:04", "10:00", "24"),
       Sj("開始時刻（2026/12/24 09:04）を過ぎています。")},
      {"TodayThisMinute", testsupport::NewsAt("09:05", "10:00", "24"), ""},
      {"TodayLater", testsupport::NewsAt("21:00", "22:00", "24"), ""},
      // Written for the 23rd, but 25:30 is 01:30 on the 24th: already over.
      {"LateNightOfYesterday", testsupport::NewsAt("25:30", "26:00", "23"),
       Sj("開始時刻（2026/12/24 01:30）を過ぎています。")},
      // Written for the 23rd, 33:30 is 09:30 on the 24th: still to come.
      {"LateHourOfYesterdayStillToCome", testsupport::NewsAt("33:30", "34:00", "23"), ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const TProgramFile file = ParseProgramFile(row.bytes);
    ASSERT_TRUE(file.Ok) << Utf8(file.Message);
    const auto refusal = CheckProgramNotPast(file.Programs[0], now);
    EXPECT_EQ(Utf8(refusal.value_or("")), Utf8(row.refusal));
  }
}

TEST(ProgramFile, ListLineShowsDayTimesStationAndTitle) {
  const auto multi = testsupport::GoodProgramSample("MultiProgramFile");
  const TProgramFile file = ParseProgramFile(multi.Bytes);
  ASSERT_EQ(file.Programs.size(), 3u);
  EXPECT_EQ(Utf8(ProgramListText(file.Programs[0])), "12/25(金) 18:00～18:25  ＮＨＫ教育  人形劇");
  // The station's name, not its code; the day it starts on.
  EXPECT_EQ(Utf8(ProgramListText(file.Programs[1])),
            "12/27(日) 00:10～01:00  ＢＳ１  世界のニュース");
  TProgram untitled = file.Programs[2];
  untitled.Title.clear();
  EXPECT_EQ(Utf8(ProgramListText(untitled)), "12/27(日) 12:00～13:00  日本テレビ");
}

}  // namespace
