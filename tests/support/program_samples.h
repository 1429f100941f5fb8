// Program files written for the tests, each with what reading it must give: the
// reader's tests check the programs, the window's tests the controls they fill, and
// the fuzzer starts from the same bytes. Texts are written in UTF-8 here and turned
// into CP932 by Sj(); tests/reservation/program_file_test.cpp checks a few of them
// against bytes written out by hand.
#pragma once

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/codepage.h"
#include "reservation/program_file.h"

namespace testsupport {

// Every expected text and every sample's bytes go through this one conversion, so both sides of a
// comparison are in the same encoding; there is no fallback here, and the result is whatever
// value() of the conversion gives.
inline std::string Sj(const std::string& utf8) {
  return platform::Utf8ToSjis(utf8).value();
}

// Lines in UTF-8, joined by `eol` and turned into CP932.
inline std::string SampleFile(std::initializer_list<std::string> lines,
                              const std::string& eol = "\r\n") {
  // The eol is appended after every line, the last one included, so {"a", "b"} gives "a\r\nb\r\n".
  // A list that ends in "" therefore closes its header block with a blank line.
  std::string text;
  for (const std::string& line : lines) {
    text += line + eol;
  }
  // The joined text is converted in one call, so the line endings pass through Sj together with
  // the text.
  return Sj(text);
}

// The moment the samples are read at: Christmas Eve 2026, 09:05.
inline constexpr platform::LocalDateTime kSampleNow{2026, 12, 24, 9, 5, 0, 0};

// The channel file the window tests load beside the samples (CP932, CR LF).
inline std::string SampleChannelFile() {
  // Each line is number,name,code. The good samples' ChannelEntry is built from these as
  // number:name: the TBS sample expects "6:TBS", and the full-width フジテレビ sample expects the
  // half-width entry "8:ﾌｼﾞﾃﾚﾋﾞ".
  return SampleFile({"1,NHK総合,0101", "3,NHK教育,0301", "4,日本テレビ,0401", "5,テレビ朝日,0501",
                     "6,TBS,0601", "7,テレビ東京,0701", "8,ﾌｼﾞﾃﾚﾋﾞ,0801", "101,BS1,1001"});
}

// A sample is either good or bad. Good samples have an empty Error and list the programs the
// reader must return; bad samples carry a message and no programs, as the two lists below build
// them.
struct TProgramSample {
  // GoodProgramSample compares this field against the requested name for an exact match. It is a
  // const char* so the list entries can be plain string literals.
  const char* Name;
  // The file exactly as a reader receives it. It is CP932 for good samples; some bad samples are
  // deliberately not CP932, such as NotShiftJis, which is raw UTF-8.
  std::string Bytes;
  std::string Error;  // CP932; non-empty: the file is refused with exactly this message
  // Programs appear in file order; for a multi-program file there is one per part between
  // boundaries.
  std::vector<TProgram> Programs;
  // Only the samples with a multi-program-title line set this; it is empty for all others.
  std::string MultiTitle;  // CP932
  // With SampleChannelFile() loaded: the channel list entry the first program's
  // station finds by itself (CP932); empty when the user has to be asked.
  std::string ChannelEntry;
};

// A program as the samples expect it; texts in UTF-8.
inline TProgram Expected(int version, const std::string& station, const std::string& stationName,
                         platform::LocalDate date, int beginHour, int beginMinute,
                         platform::LocalDate endDate, int endHour, int endMinute, int minutes,
                         const std::string& title, const std::string& subtitle = "") {
  // Only the fields listed here are set; every other TProgram member keeps its default.
  TProgram p;
  p.Version = version;
  p.Station = Sj(station);
  p.StationName = Sj(stationName);
  // Date is the day the program actually starts, not the file's date line. An hour of 25 or more
  // moves it forward a day: in HoursOf25AndMoreAreTheNextDay, start 25:30 on day 25 becomes day 26
  // at 1:30.
  p.Date = date;
  p.BeginHour = beginHour;
  p.BeginMinute = beginMinute;
  // EndDate differs from Date when the end wraps past midnight. For example, 23:30 to 00:45 ends
  // on the next day, and an end of 24:30 becomes the next day at 0:30.
  p.EndDate = endDate;
  p.EndHour = endHour;
  p.EndMinute = endMinute;
  // The duration is passed in rather than derived from the times, so a reader that miscounts is
  // caught: 21:00 to 22:54 gives 114 minutes, and 23:30 to 00:45 gives 75.
  p.DurationMinutes = minutes;
  p.Title = Sj(title);
  // When the subtitle is omitted, the expectation is an empty converted string.
  p.Subtitle = Sj(subtitle);
  return p;
}

// These header lines choose the kind of file. They are pure ASCII, so bad samples such as NulByte
// and TooLarge can concatenate them directly with bytes that were never passed through Sj.
inline const std::string kSingle = "Content-type: application/x-tv-program-info; charset=shift_jis";
inline const std::string kDigital =
    "Content-type: application/x-tv-program-digital-info; charset=shift_jis";
inline const std::string kMulti =
    "Content-type: application/x-multi-tv-program-info; charset=shift_jis";

// A version 1 file for 25 December 2026 on "ＮＨＫ総合", with these times.
inline std::string NewsAt(const std::string& start, const std::string& end,
                          const std::string& date = "25") {
  // Only the times and the day vary, so each bad sample can isolate one wrong field;
  // NewsAt("21:99", "22:00") should fail on start alone. The final "" ends the header with a blank
  // line.
  return SampleFile({kSingle, "version: 1", "station: ＮＨＫ総合", "year: 2026", "month: 12",
                     "date: " + date, "start: " + start, "end: " + end, "program-title: ニュース",
                     ""});
}

// The list is built fresh on every call and returned by value, so a test may modify or move from
// its copy without affecting other tests.
inline std::vector<TProgramSample> GoodProgramSamples() {
  constexpr platform::LocalDate d25{2026, 12, 25};
  constexpr platform::LocalDate d26{2026, 12, 26};
  // Boundary lines in the file are this string exactly. The multi-program sample also checks that
  // the preamble before the first boundary, and the epilogue after the closing boundary followed
  // by "--", are ignored.
  const std::string boundary = "----kestrune-sample-7a1f";
  // In the multi-program sample, the second part starts at 24:10 on day 26, so it is expected on
  // day 27 from 0:10 to 1:00, which is 50 minutes. The third part has no Content-type line and
  // still reads as version 1.
  return {
      {"Version1WithCrLf",
       SampleFile({kSingle, "version: 1", "station: ＮＨＫ総合", "year: 2026", "month: 12",
                   "date: 25", "start: 21:00", "end: 22:54", "program-title: ニュース７",
                   "program-subtitle: 特集「年の瀬」", "genre: 1", "performer: 山田太郎", "",
                   "今日のニュースをお伝えします。", "二行目"}),
       "",
       {Expected(1, "ＮＨＫ総合", "", d25, 21, 0, d25, 22, 54, 114, "ニュース７",
                 "特集「年の瀬」")},
       "",
       Sj("1:NHK総合")},
      {"Version1WithLfOnlyAndFullWidthLetters",
       SampleFile({kSingle, "version: 1", "station: ＴＢＳ", "year: 2026", "month: 12", "date: 25",
                   "start: 9:30", "end: 10:00", "program-title: 朝のドラマ", "", "あらすじ"},
                  "\n"),
       "",
       {Expected(1, "ＴＢＳ", "", d25, 9, 30, d25, 10, 0, 30, "朝のドラマ")},
       "",
       Sj("6:TBS")},
      {"Version2CodeAndStationName",
       SampleFile({kDigital, "version: 2", "station: DFS00400", "station-name: ＮＨＫ総合１・東京",
                   "year: 2026", "month: 12", "date: 31", "start: 19:20", "end: 23:45",
                   "program-title: 第７７回紅白歌合戦", "program-id: 12345", ""}),
       "",
       {Expected(2, "DFS00400", "ＮＨＫ総合１・東京", {2026, 12, 31}, 19, 20, {2026, 12, 31}, 23,
                 45, 265, "第７７回紅白歌合戦")},
       "",
       Sj("1:NHK総合")},
      {"EndPastMidnightAndHalfWidthKana",
       SampleFile({kSingle, "version: 1", "station: ﾃﾚﾋﾞ東京", "year: 2026", "month: 12",
                   "date: 25", "start: 23:30", "end: 00:45", "program-title: 深夜映画", ""}),
       "",
       {Expected(1, "ﾃﾚﾋﾞ東京", "", d25, 23, 30, d26, 0, 45, 75, "深夜映画")},
       "",
       Sj("7:テレビ東京")},
      {"HoursOf25AndMoreAreTheNextDay",
       SampleFile({kSingle, "version: 1", "station: フジテレビ", "year: 2026", "month: 12",
                   "date: 25", "start: 25:30", "end: 26:00", "program-title: 深夜アニメ", ""}),
       "",
       {Expected(1, "フジテレビ", "", d26, 1, 30, d26, 2, 0, 30, "深夜アニメ")},
       "",
       Sj("8:ﾌｼﾞﾃﾚﾋﾞ")},
      {"EndAt24MeansMidnight",
       NewsAt("23:00", "24:30"),
       "",
       {Expected(1, "ＮＨＫ総合", "", d25, 23, 0, d26, 0, 30, 90, "ニュース")},
       "",
       Sj("1:NHK総合")},
      {"KeysInAnyCaseAndBlanksAroundValues",
       SampleFile({"CONTENT-TYPE:application/x-tv-program-info", "Version:1",
                   "Station :   テレビ朝日  ", "YEAR: 2027", "Month: 01", "Date: 05",
                   "Start:  07:05 ", "End: 7:50", "Program-Title:  朝のニュース ", ""}),
       "",
       {Expected(1, "テレビ朝日", "", {2027, 1, 5}, 7, 5, {2027, 1, 5}, 7, 50, 45, "朝のニュース")},
       "",
       Sj("5:テレビ朝日")},
      {"UnknownStationIsAsked",
       SampleFile({kSingle, "version: 1", "station: 放送大学", "year: 2026", "month: 12",
                   "date: 26", "start: 10:00", "end: 10:45", "program-title: 講義", ""}),
       "",
       {Expected(1, "放送大学", "", d26, 10, 0, d26, 10, 45, 45, "講義")},
       "",
       ""},
      {"MultiProgramFile",
       SampleFile({kMulti,
                   "version: 1",
                   "boundary: " + boundary,
                   "multi-program-title: 年末特集",
                   "",
                   "preamble nobody reads",
                   boundary,
                   kSingle,
                   "version: 1",
                   "station: ＮＨＫ教育",
                   "year: 2026",
                   "month: 12",
                   "date: 25",
                   "start: 18:00",
                   "end: 18:25",
                   "program-title: 人形劇",
                   "",
                   "説明",
                   boundary,
                   kDigital,
                   "version: 2",
                   "station: BSDT101",
                   "station-name: ＢＳ１",
                   "year: 2026",
                   "month: 12",
                   "date: 26",
                   "start: 24:10",
                   "end: 25:00",
                   "program-title: 世界のニュース",
                   "",
                   boundary,
                   "version: 1",
                   "station: 日本テレビ",
                   "year: 2026",
                   "month: 12",
                   "date: 27",
                   "start: 12:00",
                   "end: 13:00",
                   "program-title: 昼の番組",
                   "",
                   boundary + "--",
                   "epilogue"}),
       "",
       {Expected(1, "ＮＨＫ教育", "", d25, 18, 0, d25, 18, 25, 25, "人形劇"),
        Expected(2, "BSDT101", "ＢＳ１", {2026, 12, 27}, 0, 10, {2026, 12, 27}, 1, 0, 50,
                 "世界のニュース"),
        Expected(1, "日本テレビ", "", {2026, 12, 27}, 12, 0, {2026, 12, 27}, 13, 0, 60,
                 "昼の番組")},
       Sj("年末特集"),
       Sj("3:NHK教育")},
      {"MultiProgramFileWithMailStyleBoundaryAndLf",
       SampleFile({kMulti, "version: 1", "boundary: b1", "", "--b1", "", kSingle,
                   "station: ＮＨＫ総合", "year: 2026", "month: 12", "date: 25", "start: 12:00",
                   "end: 12:20", "program-title: 正午のニュース", "", "--b1--"},
                  "\n"),
       "",
       {Expected(1, "ＮＨＫ総合", "", d25, 12, 0, d25, 12, 20, 20, "正午のニュース")},
       "",
       Sj("1:NHK総合")},
  };
}

// The good sample of that name.
inline TProgramSample GoodProgramSample(std::string_view name) {
  // The whole list is rebuilt on every lookup and searched linearly; the match is moved out of
  // that temporary vector.
  for (TProgramSample& sample : GoodProgramSamples()) {
    if (sample.Name == name) {
      // Moving out is fine because the vector is a temporary that is destroyed when the loop ends.
      return std::move(sample);
    }
  }
  // An unknown name throws instead of returning an empty sample, so a misspelt name makes the test
  // fail loudly.
  throw std::invalid_argument("no sample named " + std::string(name));
}

// Each Error is the exact CP932 message expected. Errors inside a multi-program file are prefixed
// with the 1-based number of the failing part, for example "2 番目の番組:". TooLarge appends
// kMaxProgramFileBytes bytes of 'x' to a valid file, so it goes over the limit whatever the
// header's length.
inline std::vector<TProgramSample> BadProgramSamples() {
  // Shared year line. NoDate leaves it out so that the year is the only missing part of the date,
  // while the other samples keep it so the date is not what they test.
  const std::string dated = "year: 2026";
  return {
      {"PlainText",
       Sj("こんにちは\r\nhello: world\r\n"),
       Sj("番組情報ファイルではありません。"),
       {},
       "",
       ""},
      {"AnotherContentType",
       SampleFile({"Content-type: text/html; charset=utf-8", "", "<html></html>"}),
       Sj("番組情報ファイルではありません（Content-type: text/html; charset=utf-8）。"),
       {},
       "",
       ""},
      {"NulByte",
       kSingle + "\r\n" + std::string(1, '\0') + "\r\n",
       Sj("番組情報ファイルではありません。"),
       {},
       "",
       ""},
      {"NotShiftJis",
       // The same file saved as UTF-8: "テレビ東京" is no CP932 text.
       kSingle + "\r\nversion: 1\r\nstation: テレビ東京\r\nyear: 2026\r\n",
       Sj("Shift_JIS（CP932）の文字でないバイトが含まれています。文字コードを確かめてください。"),
       {},
       "",
       ""},
      {"TooLarge",
       NewsAt("21:00", "22:00") + std::string(kMaxProgramFileBytes, 'x'),
       Sj("ファイルが大きすぎます（上限 64 KiB）。"),
       {},
       "",
       ""},
      {"Version3",
       SampleFile({kSingle, "version: 3", "station: ＮＨＫ総合", dated, "month: 12", "date: 25",
                   "start: 21:00", "end: 22:00", ""}),
       Sj("対応していない版の番組情報ファイルです（version: 3）。"),
       {},
       "",
       ""},
      {"NoStation",
       SampleFile({kSingle, "version: 1", dated, "month: 12", "date: 25", "start: 21:00",
                   "end: 22:00", ""}),
       Sj("放送局（station）が書かれていません。"),
       {},
       "",
       ""},
      {"NoDate",
       SampleFile({kSingle, "version: 1", "station: ＮＨＫ総合", "month: 12", "date: 25",
                   "start: 21:00", "end: 22:00", ""}),
       Sj("放送日（year, month, date）が書かれていません。"),
       {},
       "",
       ""},
      {"February30",
       SampleFile({kSingle, "station: ＮＨＫ総合", dated, "month: 2", "date: 30", "start: 21:00",
                   "end: 22:00", ""}),
       Sj("放送日が正しくありません（2026/2/30）。"),
       {},
       "",
       ""},
      {"DayNotANumber",
       NewsAt("21:00", "22:00", "2５"),
       Sj("放送日が正しくありません（2026/12/2５）。"),
       {},
       "",
       ""},
      {"MinuteOf99",
       NewsAt("21:99", "22:00"),
       Sj("開始時刻が正しくありません（start: 21:99）。"),
       {},
       "",
       ""},
      {"HourOf48",
       NewsAt("21:00", "48:00"),
       Sj("終了時刻が正しくありません（end: 48:00）。"),
       {},
       "",
       ""},
      {"TimeWithoutColon",
       NewsAt("2100", "22:00"),
       Sj("開始時刻が正しくありません（start: 2100）。"),
       {},
       "",
       ""},
      {"NoEnd",
       SampleFile(
           {kSingle, "station: ＮＨＫ総合", dated, "month: 12", "date: 25", "start: 21:00", ""}),
       Sj("終了時刻（end）が書かれていません。"),
       {},
       "",
       ""},
      {"LongerThanADay",
       NewsAt("00:00", "24:30"),
       Sj("放送時間が 24 時間を超えています（start: 00:00, end: 24:30）。"),
       {},
       "",
       ""},
      {"SameStartAndEnd",
       NewsAt("21:00", "21:00"),
       Sj("開始時刻と終了時刻が同じです（start: 21:00, end: 21:00）。"),
       {},
       "",
       ""},
      {"MultiWithoutBoundary",
       SampleFile({kMulti, "version: 1", "", "b", kSingle}),
       Sj("番組の区切り（boundary）が書かれていません。"),
       {},
       "",
       ""},
      {"MultiWithoutPrograms",
       SampleFile({kMulti, "boundary: b", "", "b", "", "b--"}),
       Sj("番組がひとつも含まれていません。"),
       {},
       "",
       ""},
      {"MultiWithABadSecondProgram",
       SampleFile({kMulti,
                   "boundary: b",
                   "",
                   "b",
                   "station: ＮＨＫ総合",
                   dated,
                   "month: 12",
                   "date: 25",
                   "start: 21:00",
                   "end: 22:00",
                   "",
                   "b",
                   "station: ＮＨＫ総合",
                   dated,
                   "month: 13",
                   "date: 1",
                   "start: 21:00",
                   "end: 22:00",
                   "",
                   "b--"}),
       Sj("2 番目の番組: 放送日が正しくありません（2026/13/1）。"),
       {},
       "",
       ""},
      {"MultiWithAPartOfAnotherKind",
       SampleFile({kMulti, "boundary: b", "", "b", "Content-type: text/plain", "", "b--"}),
       Sj("1 番目の番組: 番組情報ファイルではありません（Content-type: text/plain）。"),
       {},
       "",
       ""},
  };
}

}  // namespace testsupport
