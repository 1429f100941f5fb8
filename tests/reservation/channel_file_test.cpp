/*
 * Tests for the channel file. They cover splitting raw bytes into lines and lines into comma
 * fields, applying those fields to a channel table that also yields display entries, writing a
 * table back as text that reads back unchanged, and loading and saving the file on disk. Pure
 * functions are checked with table-driven rows and seeded random inputs, each row named through
 * SCOPED_TRACE. Disk tests run in a fresh temporary folder and check the returned Ok and Message,
 * the file bytes, and the folder's names afterwards. Messages are Shift JIS bytes: a file word,
 * the path, a verb phrase, a newline, then a reason line.
 */
#include "reservation/channel_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "reservation/compose.h"
#include "tests/support/file_reasons.h"
#include "tests/support/temp_dir.h"

// Readable failures: the cells, not the bytes of the object.
void PrintTo(const TChannelRow& row, std::ostream* os) {
  *os << ::testing::PrintToString(row.Channel) << "/" << ::testing::PrintToString(row.Name) << "/"
      << ::testing::PrintToString(row.Code);
}

namespace {

using ::testing::ElementsAre;
using testsupport::TempDir;

// Test text is written in UTF-8 and converted here to the Shift JIS bytes that the file lines,
// entries and messages are compared in.
std::string Sj(const std::string& utf8) {
  return platform::Utf8ToSjis(utf8).value();
}

// The second line of a file message: why, in the user's words.
using testsupport::kAccessDenied;
using testsupport::kIsAFolder;
using testsupport::kNoFolder;
using testsupport::kTooLarge;
// The message pieces below are joined as kFileWord + path + kCannotOpen or kCannotCreate + "\n" +
// reason, the same layout the failure tests build by hand.
const std::string kCannotOpen =
    " \x82\xCD\x8A\x4A\x82\xAF\x82\xDC\x82\xB9\x82\xF1";  // は開けません
const std::string kCannotCreate =                         // を作成できません
    " \x82\xF0\x8D\xEC\x90\xAC\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1";
const std::string kFileWord = "\x83\x74\x83\x40\x83\x43\x83\x8B ";  // "ファイル "

// A default table holds 75 empty rows. The built-in entries are the 64 numbered channels followed
// by eleven named ones, 64 + 11 = 75. The last one keeps a trailing blank, which later shows up
// quoted when the table is saved.
TEST(ChannelTable, StartsWith75EmptyRowsAndTheBuiltInEntries) {
  const TChannelTable table;
  ASSERT_EQ(table.Rows.size(), 75u);
  for (const auto& row : table.Rows) {
    EXPECT_EQ(row, TChannelRow{});
  }
  const auto& entries = BuiltInChannelEntries();
  ASSERT_EQ(entries.size(), 75u);
  EXPECT_EQ(entries[0], "1");
  EXPECT_EQ(entries[63], "64");
  EXPECT_THAT(
      std::vector<std::string>(entries.begin() + 64, entries.end()),
      ElementsAre("BS1", "BS3", "BS5", "BS7", "BS9", "BS11", "BS13", "BS15", "L1", "L2", "L3 "));
}

// A CRLF pair ends one line, while a lone LF or a lone CR each end a line of their own. A final
// line end adds no empty line, so "a\n\rb" gives three lines but "a\r\n" gives one.
TEST(ChannelFileLines, EndAtCrLfLoneLfOrLoneCr) {
  struct Row {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  };
  const Row rows[] = {
      {"empty_file", "", {}},
      {"last_line_without_end", "a\r\nb", {"a", "b"}},
      {"final_line_end_adds_nothing", "a\r\n", {"a"}},
      {"mixed_ends", "a\nb\rc\r\nd", {"a", "b", "c", "d"}},
      {"lone_line_end", "\r\n", {""}},
      {"empty_lines_count", "a\n\n", {"a", ""}},
      {"cr_then_crlf", "a\r\r\n", {"a", ""}},
      {"lf_cr_is_two_ends", "a\n\rb", {"a", "", "b"}},
      // A lead byte split from its trail byte by a line end stays a byte of its line.
      {"split_double_byte", "\x82\r\n\x60", {"\x82", "\x60"}},
  };
  // Each case runs under its own trace name so a failure points at the row and not at the loop.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto lines = SplitChannelFileLines(row.bytes);
    // The result is copied into a vector of strings so it compares directly with the expected
    // list.
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.end()), row.lines);
  }
}

// Outside quotes, commas separate fields, and blanks or control bytes end an unquoted field and
// are skipped. Quotes group text, and a doubled quote inside them is one literal quote. A trailing
// comma adds an empty field, but "a, " gives only {"a"} because the blank after the comma is
// skipped with no field started.
TEST(ChannelFileFields, SplitByTheLineRules) {
  using namespace std::string_literals;
  struct Row {
    const char* name;
    std::string line;
    std::vector<std::string> fields;
  };
  // Rows holding NUL use the s suffix, since a plain literal would stop at the first NUL byte.
  const Row rows[] = {
      {"three_fields", Sj("101,ＢＳ１,0401"), {"101", Sj("ＢＳ１"), "0401"}},
      {"one_field", "5", {"5"}},
      {"empty_line", "", {}},
      {"blanks_only", " \t ", {}},
      {"leading_controls_skipped",
       " \t\x01"
       "1,a",
       {"1", "a"}},
      {"blank_ends_unquoted_field", "L3 ,\"\"", {"L3", ""}},
      {"blank_inside_splits_name", "1,NHK G,0401", {"1", "NHK", "G", "0401"}},
      {"empty_quoted_name", "4,\"\",0400", {"4", "", "0400"}},
      {"quoted_comma_and_blank", "\"a, b\",c", {"a, b", "c"}},
      {"doubled_quotes", "\"say \"\"hi\"\"\",x", {"say \"hi\"", "x"}},
      {"lone_quote_runs_to_line_end", "1,\"ab,c", {"1", "ab,c"}},
      {"text_after_closing_quote_starts_field", "\"ab\"cd,e", {"ab", "cd", "e"}},
      {"trailing_comma_adds_empty_field", "a,", {"a", ""}},
      {"comma_then_blank_adds_nothing", "a, ", {"a"}},
      {"empty_middle_field", "a,,b", {"a", "", "b"}},
      {"blanks_around_comma", "a ,  b", {"a", "b"}},
      {"empty_channel", ",name", {"", "name"}},
      {"lone_comma", ",", {"", ""}},
      {"four_fields", "a,b,c,d", {"a", "b", "c", "d"}},
      // NUL counts with the other control bytes: it separates, it never hangs the reader.
      {"nul_separates", "a\0b,c"s, {"a", "b", "c"}},
      {"nul_inside_quotes_kept", "\"a\0b\""s, {"a\0b"s}},
      {"nul_only", "\0\0"s, {}},
      // 0x5C is a trail byte of 表 and means nothing here.
      {"trail_byte_5c", Sj("表,示"), {Sj("表"), Sj("示")}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(SplitChannelLineFields(row.line), row.fields);
  }
}

// Builds a table of exactly `rows` rows with channels old1, old2, …, so a test can tell which rows
// a file line left alone. The default 75 rows are cleared first.
TChannelTable Numbered(int rows) {
  TChannelTable table;
  table.Rows.clear();
  for (int i = 1; i <= rows; ++i) {
    table.Rows.push_back({"old" + std::to_string(i), "name", "code"});
  }
  return table;
}

// Line n of the file fills row n. One to three fields replace channel, name and code, with missing
// fields emptied. Zero or four fields leave the row as it was and give no entry. An entry is
// channel:name, or the bare channel when the line has only one field.
TEST(ChannelFileReading, LinesFillRowsOfTheSameNumberAndGiveEntries) {
  const std::string file =
      Sj("101,ＢＳ１,0401\r\n"  // three fields
         "5\r\n"                // one field: name and code emptied
         "\r\n"                 // no field: row unchanged, no entry
         "a,b,c,d\r\n"          // four fields: row unchanged, no entry
         "L3 ,\"\"\r\n"         // the blank ends the channel
         "4,\"\",0400\r\n"
         ",name\n");
  // The file has seven lines against five rows, so rows 6 and 7 are appended. Rows 3 and 4 keep
  // their old cells, and only five entries come out.
  const auto content = ApplyChannelFileText(file, Numbered(5));
  EXPECT_THAT(content.Entries, ElementsAre(Sj("101:ＢＳ１"), "5", "L3:", "4:", ":name"));
  EXPECT_THAT(content.Table.Rows,
              ElementsAre(TChannelRow{"101", Sj("ＢＳ１"), "0401"}, TChannelRow{"5", "", ""},
                          TChannelRow{"old3", "name", "code"}, TChannelRow{"old4", "name", "code"},
                          TChannelRow{"L3", "", ""}, TChannelRow{"4", "", "0400"},
                          TChannelRow{"", "name", ""}));
}

// The row count always becomes the file's line count, growing or shrinking the table. Lines that
// give no entry still take a row, and an empty file leaves zero rows.
TEST(ChannelFileReading, RowCountFollowsTheFile) {
  struct Row {
    const char* name;
    std::string file;
    std::size_t rows;
  };
  std::string hundred;
  for (int i = 0; i < 100; ++i) {
    hundred += std::to_string(i) + "\r\n";
  }
  const Row rows[] = {
      {"hundred_lines_grow", hundred, 100},
      {"three_lines_shrink", "1\r\n2\r\n3", 3},
      {"unusable_lines_count", "\r\n\r\na,b,c,d\r\n", 3},
      {"empty_file_leaves_no_row", "", 0},
      {"carriage_returns_only", std::string(1000, '\r'), 1000},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto content = ApplyChannelFileText(row.file, TChannelTable());
    EXPECT_EQ(content.Table.Rows.size(), row.rows);
  }
}

// Lines of 200000-byte fields, a lone quote, NULs around a comma, and a lone Shift JIS lead byte
// each become one row and one entry.
TEST(ChannelFileReading, HostileLinesAreReadWithoutHarm) {
  using namespace std::string_literals;
  const std::string huge(200000, 'x');
  // The s suffix keeps the NULs in the third line; its row comes out all empty, because NUL is
  // skipped like the other control bytes.
  const std::string file = huge + "," + huge + "\r\n\"\r\n\0,\0\r\n\x82"s;
  const auto content = ApplyChannelFileText(file, TChannelTable());
  ASSERT_EQ(content.Table.Rows.size(), 4u);
  EXPECT_EQ(content.Table.Rows[0], (TChannelRow{huge, huge, ""}));
  EXPECT_EQ(content.Table.Rows[1], (TChannelRow{"", "", ""}));  // a lone quote: one empty field
  EXPECT_EQ(content.Table.Rows[2], (TChannelRow{"", "", ""}));
  EXPECT_EQ(content.Table.Rows[3], (TChannelRow{"\x82", "", ""}));  // a lone lead byte
  EXPECT_EQ(content.Entries.size(), 4u);
}

// Fuzzing with a fixed seed, so a failing file repeats on every run. Files of up to 39 bytes are
// drawn from the bytes the readers treat specially. The table always gets one row per line, and
// writing the table and reading it back gives the same table.
TEST(ChannelFileReading, ArbitraryBytesGiveOneRowPerLine) {
  std::mt19937 random(1225);
  const std::string alphabet = std::string("a ,\"\r\n\t\x82\xFF") + '\0';
  for (int round = 0; round < 500; ++round) {
    // Length is 0 to 39, so the empty file is among the cases.
    std::string file(random() % 40, ' ');
    for (char& c : file) {
      c = alphabet[random() % alphabet.size()];
    }
    const auto content = ApplyChannelFileText(file, TChannelTable());
    const auto lines = SplitChannelFileLines(file);
    ASSERT_EQ(content.Table.Rows.size(), lines.size()) << ::testing::PrintToString(file);
    ASSERT_LE(content.Entries.size(), lines.size());
    // What was read writes a file that reads back the same.
    ASSERT_EQ(ApplyChannelFileText(ChannelFileText(content.Table), TChannelTable()).Table,
              content.Table);
  }
}

// Writing picks the shortest form that reads back. An empty code is dropped, and an empty name is
// written as "" so the line keeps two fields. An empty channel leaves the line starting with a
// comma. A cell with a blank, comma or quote is quoted, with its quotes doubled.
TEST(ChannelFileWriting, GivesTheFourShapes) {
  struct Row {
    const char* name;
    TChannelRow row;
    std::string line;
  };
  const Row rows[] = {
      {"channel_name_code", {"1", Sj("総合"), "0401"}, "1,\x91\x8D\x8D\x87,0401"},  // 1,総合,0401
      {"channel_name", {"1", Sj("総合"), ""}, "1,\x91\x8D\x8D\x87"},
      {"channel_code", {"1", "", "0401"}, "1,\"\",0401"},
      {"channel_only", {"1", "", ""}, "1,\"\""},
      {"empty_channel_begins_with_comma", {"", "name", ""}, ",name"},
      {"all_empty", {"", "", ""}, ",\"\""},
      // Cells the plain shapes cannot carry are quoted, quotes doubled.
      {"blank_comma_quote_quoted", {"L3 ", "a,b", "x\"y"}, "\"L3 \",\"a,b\",\"x\"\"y\""},
      {"line_ends_become_blanks", {"a\r\nb", "c\nd", ""}, "\"a  b\",\"c d\""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ChannelFileLine(row.row), row.line);
  }
  // Every line, the last included, ends in CRLF, and a table with no rows writes no bytes.
  EXPECT_EQ(ChannelFileText(TChannelTable({{"1", "", ""}, {"BS1", "b", "c"}})),
            "1,\"\"\r\nBS1,b,c\r\n");
  EXPECT_EQ(ChannelFileText(TChannelTable(std::vector<TChannelRow>{})), "");
}

// Round trip in both directions: the text reads back to an equal table, and writing that table
// again gives the same bytes.
TEST(ChannelFileWriting, ReadsBackExactlyAndWritesTheSameBytesAgain) {
  using namespace std::string_literals;
  const TChannelTable plain({
      {"1", Sj("ＮＨＫ総合"), "0401"},
      {"2", "", "0402"},
      {"BS1", Sj("ＢＳ１"), ""},
      {"L1", "", ""},
      {"", Sj("外部"), ""},
      {"", "", "9"},
  });
  const TChannelTable awkward({
      {"L3 ", " lead and trail ", "a,b"},
      {"\"", "\"\"", ",\"\t"},
      {"a\0b"s, "\x01", "x y"},
      {"", " ", ""},
  });
  for (const auto* table : {&plain, &awkward}) {
    const std::string text = ChannelFileText(*table);
    const auto content = ApplyChannelFileText(text, TChannelTable());
    EXPECT_EQ(content.Table, *table);
    EXPECT_EQ(ChannelFileText(content.Table), text);
  }
}

// Any cell a user can type (everything but a line end) survives a save and a load.
TEST(ChannelFileWriting, RandomCellsReadBackExactly) {
  // Cells are 0 to 5 bytes from an alphabet with blanks, commas, quotes, controls, NUL and Shift
  // JIS lead and trail bytes, but no CR or LF. Tables have 0 to 4 rows, and every row must give
  // back one entry.
  std::mt19937 random(20251225);
  const std::string alphabet = std::string("ab ,\"\t\x01\x7F\x82\xA0\x5C:") + '\0';
  const auto cell = [&] {
    std::string text(random() % 6, ' ');
    for (char& c : text) {
      c = alphabet[random() % alphabet.size()];
    }
    return text;
  };
  for (int round = 0; round < 300; ++round) {
    TChannelTable table(std::vector<TChannelRow>(random() % 5));
    for (auto& row : table.Rows) {
      row = {cell(), cell(), cell()};
    }
    const std::string text = ChannelFileText(table);
    const auto content = ApplyChannelFileText(text, TChannelTable());
    ASSERT_EQ(content.Table, table) << "round " << round;
    ASSERT_EQ(content.Entries.size(), table.Rows.size());
  }
}

// The extension is replaced, or appended when the name has none. A dot in a folder name is not
// taken as an extension.
TEST(ChannelFilePath, ReplacesTheExtension) {
  EXPECT_EQ(ChannelFilePathFor("/opt/k/kestrune.INI"), "/opt/k/kestrune.ch");
  EXPECT_EQ(ChannelFilePathFor("/opt/k.d/kestrune"), "/opt/k.d/kestrune.ch");
}

// Each test gets its own temporary folder. dir_ is declared before path_ so it is constructed
// first and can supply the path.
class ChannelFileOnDisk : public ::testing::Test {
 protected:
  TempDir dir_;
  std::string path_ = dir_.File("kestrune.ch");
};

// With no file, the load is still Ok and reports FileFound false. It returns the built-in entries,
// and each row holds only the entry as its channel.
TEST_F(ChannelFileOnDisk, FirstStartWritesTheBuiltInChannelsAndReadsThemBack) {
  const auto& built_in = BuiltInChannelEntries();
  const auto first = LoadChannelFile(path_);
  ASSERT_TRUE(first.Ok);
  EXPECT_FALSE(first.FileFound);
  EXPECT_EQ(first.Entries, built_in);
  ASSERT_EQ(first.Table.Rows.size(), 75u);
  EXPECT_EQ(first.Table.Rows[0], (TChannelRow{"1", "", ""}));
  EXPECT_EQ(first.Table.Rows[74], (TChannelRow{"L3 ", "", ""}));

  // Saving that table gives the exact bytes built below, and the folder then holds only the
  // channel file, with no leftover temporary file.
  ASSERT_TRUE(SaveChannelFile(path_, first.Table).Ok);
  const std::string bytes = dir_.Read("kestrune.ch");
  // 75 lines, each a channel with empty name and code; "L3 " is quoted to keep its blank.
  std::string expected;
  for (int ch = 1; ch <= 64; ++ch) {
    expected += std::to_string(ch) + ",\"\"\r\n";
  }
  expected +=
      "BS1,\"\"\r\nBS3,\"\"\r\nBS5,\"\"\r\nBS7,\"\"\r\nBS9,\"\"\r\n"
      "BS11,\"\"\r\nBS13,\"\"\r\nBS15,\"\"\r\nL1,\"\"\r\nL2,\"\"\r\n\"L3 \",\"\"\r\n";
  EXPECT_EQ(bytes, expected);
  EXPECT_THAT(dir_.Names(), ElementsAre("kestrune.ch"));

  // The previous table and entries are passed as the fallback, but the file now exists and its
  // lines win. Each written line has two fields, so each entry gains a colon.
  const auto again = LoadChannelFile(path_, first.Table, first.Entries);
  ASSERT_TRUE(again.Ok);
  EXPECT_TRUE(again.FileFound);
  EXPECT_EQ(again.Table, first.Table);
  ASSERT_EQ(again.Entries.size(), 75u);
  EXPECT_EQ(again.Entries[0], "1:");  // a row without a name gains the colon
  EXPECT_EQ(again.Entries[74], "L3 :");
}

// With no file, each entry replaces only the channel of the row at its index: "1:a" sets channel 1
// and keeps name "keep" and code 0401. Rows past the entries stay as they were, and the entries
// come back unchanged.
TEST_F(ChannelFileOnDisk, WithoutAFileChannelsComeFromTheEntries) {
  TChannelTable table({{"x", "keep", "0401"}, {"y", "", ""}, {"z", "n", "c"}});
  const std::vector<std::string> entries = {"1:a", "2"};
  const auto result = LoadChannelFile(path_, table, entries);
  ASSERT_TRUE(result.Ok);
  EXPECT_FALSE(result.FileFound);
  EXPECT_EQ(result.Entries, entries);
  EXPECT_THAT(result.Table.Rows, ElementsAre(TChannelRow{"1", "keep", "0401"},
                                             TChannelRow{"2", "", ""}, TChannelRow{"z", "n", "c"}));
  // More entries than rows: the row count stays.
  const auto fewer = LoadChannelFile(path_, TChannelTable({{"x", "", ""}}), entries);
  EXPECT_THAT(fewer.Table.Rows, ElementsAre(TChannelRow{"1", "", ""}));
}

// Entries read from a file pick the table row whose code goes into the composed command. A row
// read without a code makes the compose step return a message instead.
TEST_F(ChannelFileOnDisk, AFileTheOnTvLookupThenUses) {
  dir_.Write("kestrune.ch", Sj("101,ＢＳ１,0401\r\n5\r\n"));
  const auto loaded = LoadChannelFile(path_, TChannelTable(), BuiltInChannelEntries());
  ASSERT_TRUE(loaded.Ok);
  ASSERT_THAT(loaded.Entries, ElementsAre(Sj("101:ＢＳ１"), "5"));

  TReservationRequest r;
  r.Mode = rmOnTv;
  r.ReservationDate = {2025, 12, 25};
  r.BeginHour = "21";
  r.BeginMinute = "00";
  r.EndHour = "22";
  r.EndMinute = "00";
  const platform::LocalDateTime now{2025, 12, 1, 0, 0, 0, 0};
  r.ChannelItem = loaded.Entries[0];
  EXPECT_EQ(ComposeClassicCommand(r, "pw", loaded.Table, now).Command,
            "open pw tv SC0401 2100 2200 1225\r\n");
  r.ChannelItem = loaded.Entries[1];
  EXPECT_EQ(ComposeClassicCommand(r, "pw", loaded.Table, now).Message,
            Sj("チャンネルコードが設定されていないチャンネルです。"));
}

// A folder at the path, or a 2 MiB file, makes the load fail with the cannot-open message and the
// matching reason.
TEST_F(ChannelFileOnDisk, UnreadableFileChangesNothing) {
  struct Row {
    const char* name;
    std::function<void()> make;
    std::string reason;
  };
  const Row rows[] = {
      {"a_folder", [&] { std::filesystem::create_directory(path_); }, kIsAFolder},
      {"far_too_large",
       [&] { dir_.Write("kestrune.ch", std::string(std::size_t{2} * 1024 * 1024, '1')); },
       kTooLarge},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Clears whatever the previous row made at the path so each case starts from nothing.
    std::filesystem::remove_all(path_);
    row.make();
    const auto result = LoadChannelFile(path_, TChannelTable(), BuiltInChannelEntries());
    EXPECT_FALSE(result.Ok);
    // ファイル <path> は開けません
    EXPECT_EQ(result.Message,
              "\x83t\x83@\x83"
              "C\x83\x8B " +
                  path_ +
                  " \x82\xCD\x8A"
                  "J\x82\xAF\x82\xDC\x82\xB9\x82\xF1\n" +
                  row.reason);
  }
}

// A shorter table replaces all 5000 old bytes, leaving no tail of the old file and no second file.
TEST_F(ChannelFileOnDisk, SaveReplacesTheWholeFile) {
  dir_.Write("kestrune.ch", std::string(5000, 'x'));
  ASSERT_TRUE(SaveChannelFile(path_, TChannelTable({{"1", "", ""}})).Ok);
  EXPECT_EQ(dir_.Read("kestrune.ch"), "1,\"\"\r\n");
  EXPECT_THAT(dir_.Names(), ElementsAre("kestrune.ch"));
}

// Save failures name the path and give the cannot-create phrase with a reason, and they leave
// existing files and folders as they were.
TEST_F(ChannelFileOnDisk, FailedSaveNamesTheFileAndKeepsWhatWasThere) {
  // を作成できません
  const std::string tail = " \x82\xF0\x8D\xEC\x90\xAC\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1";
  const std::string head =
      "\x83t\x83@\x83"
      "C\x83\x8B ";  // ファイル
  {
    SCOPED_TRACE("folder_missing");
    const std::string path = dir_.File("no-such-folder/kestrune.ch");
    const auto result = SaveChannelFile(path, TChannelTable());
    EXPECT_FALSE(result.Ok);
    EXPECT_EQ(result.Message, head + path + tail + "\n" + kNoFolder);
  }
  {
    SCOPED_TRACE("folder_is_a_file");
    dir_.Write("plain", "p");
    const auto result = SaveChannelFile(dir_.File("plain/kestrune.ch"), TChannelTable());
    EXPECT_FALSE(result.Ok);
    EXPECT_EQ(dir_.Read("plain"), "p");
  }
  {
    SCOPED_TRACE("target_is_a_folder");
    std::filesystem::create_directory(path_);
    dir_.Write("kestrune.ch/inside", "kept");
    const auto result = SaveChannelFile(path_, TChannelTable());
    EXPECT_FALSE(result.Ok);
    EXPECT_EQ(result.Message, head + path_ + tail + "\n" + kIsAFolder);
    EXPECT_EQ(dir_.Read("kestrune.ch/inside"), "kept");
    // Only the entries this test made are present, so no failed save left a temporary file behind.
    EXPECT_THAT(dir_.Names(), ElementsAre("kestrune.ch", "plain"));
  }
}

// A disk that fills up mid-write, made real with the file-size limit (the tests run as
// root, so permissions cannot refuse the write).
TEST_F(ChannelFileOnDisk, SaveThatRunsOutOfSpaceLeavesTheOldFileIntact) {
  // The old file is 12 bytes, under the limit that is lowered to 64 bytes. SIGXFSZ is ignored so
  // crossing the limit makes the write fail rather than end the test process. Limit and handler
  // are restored before any check, so a failed check cannot leave them set for later tests.
  const std::string old_bytes = "1,\"\"\r\n2,\"\"\r\n";
  dir_.Write("kestrune.ch", old_bytes);
  const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit previous{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
  rlimit small = previous;
  small.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto result = SaveChannelFile(path_, TChannelTable());  // 75 lines, over 64 bytes
  setrlimit(RLIMIT_FSIZE, &previous);
  std::signal(SIGXFSZ, previous_handler);

  EXPECT_FALSE(result.Ok);
  // Only the failure, the old bytes and a single file name are checked, not the message text.
  EXPECT_EQ(dir_.Read("kestrune.ch"), old_bytes);
  EXPECT_THAT(dir_.Names(), ElementsAre("kestrune.ch"));
}

// A save keeps the file's permission bits as they were. A read-only file is refused with the
// access-denied reason, and its bytes and mode stay as they were.
TEST_F(ChannelFileOnDisk, SaveKeepsTheFilesModeAndRefusesAReadOnlyFile) {
  const std::string old_bytes = "1,\"\"\r\n";
  const std::string refused = kFileWord + path_ + kCannotCreate + "\n" + kAccessDenied;
  struct Row {
    const char* name;
    mode_t mode;
    bool ok;
  };
  const Row rows[] = {
      {"private_file_stays_private", 0600, true},
      {"group_readable_file_stays_so", 0640, true},
      {"read_only_file_is_refused", 0444, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove(path_);
    dir_.Write("kestrune.ch", old_bytes);
    ASSERT_EQ(::chmod(path_.c_str(), row.mode), 0);
    const auto result = SaveChannelFile(path_, TChannelTable({{"2", "", ""}}));
    EXPECT_EQ(result.Ok, row.ok);
    EXPECT_EQ(dir_.Read("kestrune.ch"), row.ok ? "2,\"\"\r\n" : old_bytes);
    struct stat st {};
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
    // file-type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 07777, row.mode);
    EXPECT_EQ(result.Message, row.ok ? "" : refused);
    EXPECT_THAT(dir_.Names(), ElementsAre("kestrune.ch"));
  }
}

// A link whose target does not exist yet counts as no file. Saving writes the target inside real/,
// the link stays a link, and the next load finds the file.
TEST_F(ChannelFileOnDisk, ADanglingLinkGetsItsTargetWritten) {
  std::filesystem::create_directory(dir_.File("real"));
  std::filesystem::create_symlink("real/kestrune.ch", path_);
  ASSERT_FALSE(LoadChannelFile(path_).FileFound);  // nothing there yet: the first close saves
  ASSERT_TRUE(SaveChannelFile(path_, TChannelTable({{"1", "", ""}})).Ok);
  EXPECT_TRUE(std::filesystem::is_symlink(path_));
  EXPECT_EQ(dir_.Read("real/kestrune.ch"), "1,\"\"\r\n");
  EXPECT_TRUE(LoadChannelFile(path_).FileFound);
}

// A real table has a few hundred rows; a file of a million line ends once became a
// million grid rows (seconds of start-up, most of a gigabyte).
TEST_F(ChannelFileOnDisk, AFileWithMoreLinesThanTheBoundIsRefusedAndKept) {
  struct Row {
    const char* name;
    std::string bytes;
    bool ok;
  };
  // Each case below sits just under or just over kMaxChannelFileLines, counted in lines as
  // SplitChannelFileLines counts them.
  const std::size_t bound = kMaxChannelFileLines;
  // ファイル <path> は開けません / 行数が多すぎます（上限 5000 行）
  const std::string refused = kFileWord + path_ + kCannotOpen +
                              "\n\x8d\x73\x90\x94\x82\xaa\x91\xbd\x82\xb7\x82\xac\x82\xdc\x82"
                              "\xb7\x81\x69\x8f\xe3\x8c\xc0 5000 \x8d\x73\x81\x6a";
  std::string rows_at_bound;
  for (std::size_t i = 0; i < bound; ++i) {
    // i % 100 keeps each line short, so only the line count is tested, not the byte size.
    rows_at_bound += std::to_string(i % 100) + ",\"\"\r\n";
  }
  std::string crlf_pairs;
  for (std::size_t i = 0; i < bound; ++i) {
    crlf_pairs += "\r\n";
  }
  const Row rows[] = {
      {"lines_up_to_the_bound", rows_at_bound, true},
      {"one_line_more_without_a_line_end", rows_at_bound + "x", false},
      {"a_megabyte_of_lone_line_ends", std::string(std::size_t{1024} * 1024 - 1, '\n'), false},
      {"bare_cr_line_ends_count_alike", std::string(bound + 1, '\r'), false},
      {"crlf_pairs_count_once", crlf_pairs, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    dir_.Write("kestrune.ch", row.bytes);
    const auto start = std::chrono::steady_clock::now();
    const auto result = LoadChannelFile(path_, TChannelTable(), BuiltInChannelEntries());
    // A refused or maximal file must still load within two seconds, so the count check has to come
    // before rows are built for every line.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(result.Ok, row.ok);
    if (row.ok) {
      // Accepted files get one row per line, never more than the bound.
      EXPECT_EQ(result.Table.Rows.size(), SplitChannelFileLines(row.bytes).size());
      EXPECT_LE(result.Table.Rows.size(), bound);
    } else {
      EXPECT_EQ(result.Message, refused);
    }
    // Loading never rewrites the file, whether it was accepted or refused.
    EXPECT_EQ(dir_.Read("kestrune.ch"), row.bytes);  // the file is kept
  }
}

}  // namespace
