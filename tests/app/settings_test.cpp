/*
 * Tests the settings module: the two password scrambles, where the settings and channel files sit
 * beside the program, and how LoadSettings and SaveSettings read and rewrite an INI file that
 * users, editors and earlier releases may have touched. SettingsFileTest gives each test its own
 * folder under /tmp, with helpers that write raw bytes, read them back, load with no messages
 * allowed and save with no error allowed. Most tests write a file, load it, save it and then
 * compare the exact bytes, so line order, line ends, file mode and every foreign line count. Later
 * fixtures put the folder on a mount that fails, and one test forks a child that saves in a loop
 * and kills it, to show that saves never leave half-written files or stray copies.
 */
#include "app/settings.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "platform/exe_path.h"
#include "platform/fixed_text.h"
#include "reservation/channel_file.h"
#include "tests/support/file_reasons.h"
#include "tests/support/scratch_mount.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// The second line of a file message: why, in the user's words.
using testsupport::kAccessDenied;
using testsupport::kIsAFolder;
using testsupport::kNoFolder;
using testsupport::kTooLarge;

// What a save adds after "RDNO" when the submission settings keep their defaults:
// a file of an earlier release gains exactly these lines.
const std::string kDefaultSubmissionKeys =
    "SMTPPORT=25\r\nSMTPSSL=0\r\nSMTPAUTH=0\r\nSMTPUSER=\r\nSMTPPASS=\r\nPOPPORT=110\r\n"
    "POPSSL=0\r\n";

// A fresh folder under /tmp for one test's settings file, removed afterwards.
class SettingsFileTest : public testing::Test {
 protected:
  // mkdtemp fills in the XXXXXX of `pattern` in place and creates the folder with mode 0700, so
  // the array must be writable. The name is copied into dir_ before `pattern` goes out of scope.
  // Every test needs the folder, so failing to make it aborts the run.
  SettingsFileTest() {
    char pattern[] = "/tmp/kestrune-settings-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (made == nullptr)
      std::abort();
    dir_ = made;
    path_ = dir_ + "/kestrune.INI";
  }
  // The error_code overload of remove_all never throws, so a folder that cannot be removed does
  // not throw out of the destructor; whatever is left is ignored.
  ~SettingsFileTest() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // Binary mode writes \r\n, a lone \r and a BOM as given, and it truncates any earlier file. The
  // temporary stream is closed at the end of the statement, so the bytes are on disk before the
  // next load.
  void WriteFile(const std::string& bytes) const {
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  std::string ReadFile() const { return ReadBytes(path_); }
  // Reads the whole file as bytes; a missing file gives an empty string because the stream fails
  // at once.
  static std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The temporary files that saves left in the folder.
  std::vector<std::string> Temporaries() const {
    // Only names that begin with the temporary prefix count, so the settings file, the channel
    // file and folders the test made are never reported.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(".kestrune-", 0) == 0)
        names.push_back(name);
    }
    return names;
  }
  // These checks are EXPECTs, not ASSERTs, so a stray message is reported and the test still goes
  // on with the settings that were loaded.
  TAppSettings LoadCleanly() const {
    TSettingsLoad loaded = LoadSettings(path_);
    EXPECT_THAT(loaded.Messages, IsEmpty());
    EXPECT_EQ(loaded.FatalError, std::nullopt);
    return loaded.Settings;
  }
  // SaveSettings returns nullopt on success and the message the user would see otherwise.
  void Save(const TAppSettings& settings) const {
    EXPECT_EQ(SaveSettings(path_, settings), std::nullopt);
  }

  // path_ does not exist when a test starts; tests that need a folder, a link or a read-only file
  // in its place make it themselves.
  std::string dir_;
  std::string path_;
};

// ---- scrambling -----------------------------------------------------------

struct SchemeTwoCase {
  // plain holds raw bytes, Shift JIS included; stored is the digit text that the file holds.
  const char* name;
  std::string plain;
  std::string stored;
};
// gtest prints a parameter through this on failure, so only the row name is shown, not the raw
// bytes of the password.
void PrintTo(const SchemeTwoCase& c, std::ostream* os) {
  *os << c.name;
}

class SchemeTwoTest : public testing::TestWithParam<SchemeTwoCase> {};

// The digit scheme writes each byte minus its 1-based position, mod 256, as three decimal digits:
// "abc" gives 97-1, 98-2, 99-3, so 096096096. Each row is checked in both directions.
TEST_P(SchemeTwoTest, EncodesAndDecodes) {
  const SchemeTwoCase& c = GetParam();
  EXPECT_EQ(EncodePassword(c.plain), c.stored);
  EXPECT_EQ(DecodePassword(c.stored), c.plain);
}

INSTANTIATE_TEST_SUITE_P(
    Passwords, SchemeTwoTest,
    testing::Values(SchemeTwoCase{"Letters", "abc", "096096096"}, SchemeTwoCase{"Empty", "", ""},
                    // 0x01 at position 2: 1 - 2 wraps to 255.
                    SchemeTwoCase{"ByteBelowItsPositionWraps", "a\x01", "096255"},
                    // 予約 is 0x97 0x5C 0x96 0xF1: 151-1, 92-2, 150-3, 241-4.
                    SchemeTwoCase{"ShiftJisBytes", "\x97\x5c\x96\xf1", "150090147237"},
                    SchemeTwoCase{"ZeroByteAfterShift", "\x01", "000"}),
    [](const auto& info) { return std::string(info.param.name); });

struct DecodeCase {
  const char* name;
  std::string stored;
  // nullopt means the stored text is rejected as a whole.
  std::optional<std::string> plain;
};
void PrintTo(const DecodeCase& c, std::ostream* os) {
  *os << c.name;
}

class DecodeOnlyTest : public testing::TestWithParam<DecodeCase> {};

// Decoding reads three digits at a time and drops up to two digits left over at the end; a
// non-digit inside any full group rejects the whole text, as the rows with a letter or a space
// show.
TEST_P(DecodeOnlyTest, Decodes) {
  EXPECT_EQ(DecodePassword(GetParam().stored), GetParam().plain);
}

// Decoding adds the position back to the low byte of the group: 352 mod 256 is 96, plus position 1
// gives 97, 'a'.
INSTANTIATE_TEST_SUITE_P(
    Passwords, DecodeOnlyTest,
    testing::Values(DecodeCase{"TrailingPartialGroupIgnored", "09609", "a"},
                    DecodeCase{"OneTrailingCharacterIgnored", "0960960960", "abc"},
                    DecodeCase{"TooShortForAGroup", "09", ""},
                    DecodeCase{"LetterInFirstGroup", "0a6", std::nullopt},
                    DecodeCase{"LetterInLaterGroup", "0960x6", std::nullopt},
                    DecodeCase{"SpaceInGroup", "096 96", std::nullopt},
                    // Only the low eight bits of a group count: 352 = 256 + 96.
                    DecodeCase{"GroupAbove255KeepsLowByte", "352", "a"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each row goes through the same call in both directions, so the call must undo itself for every
// row, the empty one included.
TEST(LegacyScheme, SameCallScramblesAndDescrambles) {
  struct Row {
    std::string plain;
    std::string scrambled;
  };
  const std::vector<Row> rows = {
      {"abc", "R\x16["},
      {"RD12", "a01@"},  // '1' ^ '8' is 9, a control byte: '1' stays
      {")", ")"},        // ')' ^ '3' is 26: stays
      // The key has 19 characters: the 20th byte meets the first key character again.
      {std::string(19, 'A') + ")", "r5y3s6uu0r5y3sr5y3s)"},
      {"", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.plain);
    EXPECT_EQ(LegacyDescramble(row.plain), row.scrambled);
    EXPECT_EQ(LegacyDescramble(row.scrambled), row.plain);
  }
}

// ---- paths ------------------------------------------------------------------

TEST(SettingsPaths, ExtensionReplacedOrAppended) {
  struct Row {
    const char* executable;
    const char* settings;
    const char* channels;
  };
  // Only a dot in the last path component starts an extension, and a leading dot does not:
  // x.d/kestrune and .kestrune gain the suffix, b.tar.gz loses only .gz. ChannelFilePath applies
  // the same rule to the .INI name.
  const Row rows[] = {
      {"kestrune", "kestrune.INI", "kestrune.ch"},
      {"/opt/x/resv.exe", "/opt/x/resv.INI", "/opt/x/resv.ch"},
      {"/opt/x.d/kestrune", "/opt/x.d/kestrune.INI", "/opt/x.d/kestrune.ch"},
      {"/home/u/.kestrune", "/home/u/.kestrune.INI", "/home/u/.kestrune.ch"},
      {"/a/b.tar.gz", "/a/b.tar.INI", "/a/b.tar.ch"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.executable);
    const std::string settings = SettingsPathFor(row.executable);
    EXPECT_EQ(settings, row.settings);
    EXPECT_EQ(ChannelFilePath(settings), row.channels);
  }
}

// The test binary has no extension, so its settings path is its own path with ".INI" appended.
TEST(SettingsPaths, BesideTheRunningProgram) {
  EXPECT_EQ(SettingsPath(), platform::ExecutablePath() + ".INI");
  EXPECT_THAT(SettingsPath(), testing::EndsWith("/settings_tests.INI"));
}

// ---- load and save ------------------------------------------------------------

TEST_F(SettingsFileTest, MissingFileGivesDefaultsAndFirstCloseWritesEveryKey) {
  // With no file, loading gives the defaults with no message: recorder 1, numbered menu names, no
  // passwords and ModelFamily -1 for each of the nine profiles.
  const TAppSettings loaded = LoadCleanly();
  EXPECT_EQ(loaded, TAppSettings{});
  EXPECT_EQ(loaded.SmtpHost, "");
  EXPECT_FALSE(loaded.PopBeforeSmtp);
  EXPECT_EQ(loaded.RecorderNo, 1);
  EXPECT_EQ(loaded.Profiles[0].MenuName, "1\x91\xe4\x96\xda");  // 1台目
  EXPECT_EQ(loaded.Profiles[8].MenuName, "9\x91\xe4\x96\xda");  // 9台目
  for (const TRecorderProfile& p : loaded.Profiles) {
    EXPECT_EQ(p.Password, "");
    EXPECT_EQ(p.ModelFamily, -1);
  }

  // A first save writes every key in a fixed order: the mail keys, ANGOUVER=2, nine RDPASSn, nine
  // MENUNAMEn, nine RDKISYUn, RDNO, then the submission keys. A new file has no line style to
  // follow, so each line ends in \r\n.
  Save(loaded);
  std::string expected =
      "[MAIL]\r\nSMTP=\r\nPOP=\r\nID=\r\nPASS=\r\nNAME=\r\nMAIL=\r\nBEFORE=0\r\nRDMAIL=\r\n"
      "RDCC=\r\nRDPASS=\r\nRDTITL=\r\nANGOUVER=2\r\n";
  for (char n = '1'; n <= '9'; ++n)
    expected += std::string("RDPASS") + n + "=\r\n";
  for (char n = '1'; n <= '9'; ++n) {
    expected += std::string("MENUNAME") + n + "=" + n + "\x91\xe4\x96\xda\r\n";  // n台目
  }
  for (char n = '1'; n <= '9'; ++n)
    expected += std::string("RDKISYU") + n + "=-1\r\n";
  expected += "RDNO=1\r\n" + kDefaultSubmissionKeys;
  EXPECT_EQ(ReadFile(), expected);

  // A file created by a save is 0600 even though each password here is empty; the mode test
  // further down shows that an existing file without a password keeps its own mode.
  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // it holds passwords

  // Read back: the empty digit-scheme password decodes without a message.
  EXPECT_EQ(LoadCleanly(), loaded);
}

TEST_F(SettingsFileTest, EverySettingSurvivesSaveAndLoad) {
  // The values hold Shift JIS bytes, spaces, '=' and a comma, so a save must neither split a value
  // at its '=' nor trim it.
  TAppSettings s;
  s.SmtpHost = "smtp.example.jp";
  s.PopHost = "pop.example.jp";
  s.UserId = "taro";
  s.PopPassword = "p@ss \x97\x5c=";                   // "p@ss 予="
  s.SenderName = "\x8e\x52\x93\x63\x91\xbe\x98\x59";  // 山田太郎
  s.SenderAddress = "taro@example.jp";
  s.PopBeforeSmtp = true;
  s.ReservationAddress = "\x8e\x52\x93\x63 <rec@example.jp>, b@example.jp";
  s.CcAddress = "cc@example.jp";
  s.Subject = "\x97\x5c\x96\xf1";                                   // 予約
  s.Profiles[0] = {"\x83\x8a\x83\x72\x83\x93\x83\x4f", "1234", 0};  // リビング
  s.Profiles[4] = {"five", "pw=5", 4};
  s.Profiles[8] = {"nine", "", 2};
  s.RecorderNo = 9;

  Save(s);
  EXPECT_EQ(LoadCleanly(), s);
  // The digit scheme on "p@ss 予=": p 112-1=111, @ 64-2=62, s 115-3=112, s 115-4=111, space
  // 32-5=27, 0x97 151-6=145, 0x5C 92-7=85, '=' 61-8=53.
  EXPECT_THAT(ReadFile(), HasSubstr("\r\nPASS=111062112111027145085053\r\n"));
}

TEST_F(SettingsFileTest, LegacyFileIsConvertedOnTheFirstClose) {
  // "cw9" and "a01@" are "Pw9" and "RD12" under the legacy scheme; no ANGOUVER,
  // no RDPASS1.
  WriteFile(
      "; written by hand\r\n[MAIL]\r\nSMTP=mail.example.jp\r\nPASS=cw9\r\nRDPASS=a01@\r\n"
      "\r\n[OTHER]\r\nX=1\r\n");
  // Without ANGOUVER the file counts as the legacy scheme, and RDPASS stands for the first
  // recorder's password.
  const TAppSettings loaded = LoadCleanly();
  EXPECT_EQ(loaded.PopPassword, "Pw9");
  EXPECT_EQ(loaded.Profiles[0].Password, "RD12");
  EXPECT_EQ(loaded.Profiles[1].Password, "");
  EXPECT_EQ(loaded.SmtpHost, "mail.example.jp");

  // The first save converts the file: PASS is rewritten in digits (P 80-1=79, w 119-2=117, 9
  // 57-3=54), RDPASS is emptied and its value moves to RDPASS1 as plain text, and the keys the
  // file lacked go after its last [MAIL] line, before the blank line that closes the section. The
  // comment line and [OTHER] stay as they were.
  Save(loaded);
  const std::string file = ReadFile();
  EXPECT_THAT(file, testing::StartsWith("; written by hand\r\n[MAIL]\r\nSMTP=mail.example.jp\r\n"
                                        "PASS=079117054\r\nRDPASS=\r\nPOP=\r\n"));
  EXPECT_THAT(file, HasSubstr("\r\nANGOUVER=2\r\nRDPASS1=RD12\r\nRDPASS2=\r\n"));
  EXPECT_THAT(file, testing::EndsWith("\r\nRDNO=1\r\n" + kDefaultSubmissionKeys +
                                      "\r\n[OTHER]\r\nX=1\r\n"));

  // And the converted file reads back the same, now by the digit scheme.
  EXPECT_EQ(LoadCleanly(), loaded);
}

TEST_F(SettingsFileTest, HandEditedWindowsFileLoadsAndKeepsEveryLineItDoesNotOwn) {
  const std::string longNote = "NOTE=" + std::string(5000, 'n');
  const std::vector<std::string> foreign = {
      "STRAY=before any section",
      "; \x90\xdd\x92\xe8 (settings), edited by hand",  // 設定
      "",
      "[Other]",
      "SMTP=not ours",
      "",
  };
  const std::vector<std::string> ours = {
      "[mail]",
      "  smtp = mail.example.jp  ",
      ";SMTP=commented.example.jp",
      "X-UNKNOWN=kept",
      longNote,
      "NAME=\x8e\x52\x93\x63",  // 山田
      "RDKISYU2 = 3",
  };
  const std::vector<std::string> after = {
      "",
      "[MAIL]",
      "SMTP=second section",
      "RDNO=9",
  };
  std::string file;
  for (const auto* block : {&foreign, &ours, &after}) {
    for (const std::string& line : *block)
      file += line + "\r\n";
  }
  file += "; last line without a line end";
  WriteFile(file);

  // Keys are found ignoring case and surrounding spaces, and only the first [MAIL] section is
  // read, so its RDNO=9 counts for nothing and the recorder stays 1.
  const TAppSettings loaded = LoadCleanly();
  EXPECT_EQ(loaded.SmtpHost, "mail.example.jp");
  EXPECT_EQ(loaded.SenderName, "\x8e\x52\x93\x63");
  EXPECT_EQ(loaded.Profiles[1].ModelFamily, 3);
  EXPECT_EQ(loaded.RecorderNo, 1);  // only the first [MAIL] counts

  // The save keeps the section header as spelled, rewrites the keys it owns as KEY=value, and
  // leaves comments, the unknown key and the 5000-character line where they were; the second
  // [MAIL] section and the last line without its line end are copied as they were.
  Save(loaded);
  const std::string saved = ReadFile();
  std::string head;
  for (const std::string& line : foreign)
    head += line + "\r\n";
  EXPECT_THAT(saved, testing::StartsWith(head +
                                         "[mail]\r\nSMTP=mail.example.jp\r\n;SMTP=commented"
                                         ".example.jp\r\nX-UNKNOWN=kept\r\n" +
                                         longNote + "\r\n"));
  EXPECT_THAT(saved, testing::EndsWith("\r\nRDNO=1\r\n" + kDefaultSubmissionKeys +
                                       "\r\n[MAIL]\r\nSMTP=second section\r\n"
                                       "RDNO=9\r\n; last line without a line end"));
  EXPECT_EQ(LoadCleanly(), loaded);
}

// In a legacy file RDPASS fills the first recorder only when RDPASS1 is absent, and RDPASS1 is
// read as plain text.
TEST_F(SettingsFileTest, LegacyPasswordDoesNotOverrideRecorderOne) {
  WriteFile("[MAIL]\r\nRDPASS=a01@\r\nRDPASS1=mine\r\n");
  EXPECT_EQ(LoadCleanly().Profiles[0].Password, "mine");
}

// Once ANGOUVER=2 is set, RDPASS is not read at all, so its legacy value cannot reach the first
// recorder.
TEST_F(SettingsFileTest, CurrentSchemeIgnoresAStaleRdpass) {
  WriteFile("[MAIL]\r\nANGOUVER=2\r\nPASS=096096096\r\nRDPASS=a01@\r\n");
  const TAppSettings loaded = LoadCleanly();
  EXPECT_EQ(loaded.PopPassword, "abc");
  EXPECT_EQ(loaded.Profiles[0].Password, "");
}

// ANGOUVER is read as an integer: hex is accepted, spaces are trimmed, and text or a missing key
// counts as 1. Only 1 selects the legacy scramble, so the same PASS digits load as "abc" or as
// their legacy descramble.
TEST_F(SettingsFileTest, SchemeVersionReadAsAnInteger) {
  struct Row {
    const char* name;
    const char* angouver;
    const char* popPassword;
  };
  const Row rows[] = {
      {"HexTwo", "ANGOUVER=0x2\r\n", "abc"},
      {"Three", "ANGOUVER=3\r\n", "abc"},  // anything but 1 is the digit scheme
      {"TextIsTheDefaultOne", "ANGOUVER=abc\r\n", "0M6B9A09G"},
      {"MissingIsOne", "", "0M6B9A09G"},
      {"ExplicitOne", "ANGOUVER= 1 \r\n", "0M6B9A09G"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WriteFile(std::string("[MAIL]\r\n") + row.angouver + "PASS=096096096\r\n");
    EXPECT_EQ(LoadCleanly().PopPassword, row.popPassword);
  }
}

// A password that fails to decode gives one message and stays empty, and the keys after it still
// load.
TEST_F(SettingsFileTest, MalformedPasswordIsReportedAndLoadingGoesOn) {
  WriteFile("[MAIL]\r\nANGOUVER=2\r\nPASS=0a6\r\nSMTP=s\r\nRDNO=3\r\nRDPASS1=r1\r\n");
  const TSettingsLoad loaded = LoadSettings(path_);
  // 暗号復号エラーです。
  EXPECT_THAT(loaded.Messages, ElementsAre("\x88\xc3\x8d\x86\x95\x9c\x8d\x86\x83\x47\x83\x89"
                                           "\x81\x5b\x82\xc5\x82\xb7\x81\x42"));
  EXPECT_EQ(loaded.FatalError, std::nullopt);
  EXPECT_EQ(loaded.Settings.PopPassword, "");
  EXPECT_EQ(loaded.Settings.SmtpHost, "s");
  EXPECT_EQ(loaded.Settings.RecorderNo, 3);
  EXPECT_EQ(loaded.Settings.Profiles[0].Password, "r1");
}

// Out-of-range values are replaced while loading: any nonzero BEFORE is on and saves as 1, RDKISYU
// 7 and -2 become -1 while 4 stays, and RDNO 12 becomes 1. The save writes the replaced values,
// not what the user typed.
TEST_F(SettingsFileTest, OutOfRangeValuesAreNormalisedAndWrittenBack) {
  WriteFile("[MAIL]\r\nBEFORE=5\r\nRDKISYU3=7\r\nRDKISYU4=4\r\nRDKISYU5=-2\r\nRDNO=12\r\n");
  const TAppSettings loaded = LoadCleanly();
  EXPECT_TRUE(loaded.PopBeforeSmtp);
  EXPECT_EQ(loaded.Profiles[2].ModelFamily, -1);
  EXPECT_EQ(loaded.Profiles[3].ModelFamily, 4);
  EXPECT_EQ(loaded.Profiles[4].ModelFamily, -1);
  EXPECT_EQ(loaded.RecorderNo, 1);

  Save(loaded);
  const std::string file = ReadFile();
  EXPECT_THAT(file, HasSubstr("\r\nBEFORE=1\r\n"));
  EXPECT_THAT(file, HasSubstr("\r\nRDKISYU3=-1\r\nRDKISYU4=4\r\nRDKISYU5=-1\r\n"));
  EXPECT_THAT(file, HasSubstr("\r\nRDNO=1\r\n"));
}

TEST_F(SettingsFileTest, RecorderNumberOutsideOneToNineBecomesOne) {
  struct Row {
    const char* rdno;
    int expected;
  };
  // RDNO is read like ANGOUVER: "0x5" is 5, while 0, 10, -3 and text all fall back to 1.
  const Row rows[] = {{"0", 1}, {"10", 1}, {"-3", 1}, {"x", 1}, {"1", 1}, {"9", 9}, {"0x5", 5}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.rdno);
    WriteFile(std::string("[MAIL]\r\nRDNO=") + row.rdno + "\r\n");
    EXPECT_EQ(LoadCleanly().RecorderNo, row.expected);
  }
}

// The section name and the keys are matched whatever their case, and the value is trimmed.
TEST_F(SettingsFileTest, KeysAreFoundWhateverTheirCase) {
  WriteFile("[Mail]\r\nsmtp = s.example.jp \r\nMenuName2=\x83\x41\r\nrdkisyu2=3\r\n");
  const TAppSettings loaded = LoadCleanly();
  EXPECT_EQ(loaded.SmtpHost, "s.example.jp");
  EXPECT_EQ(loaded.Profiles[1].MenuName, "\x83\x41");  // ア
  EXPECT_EQ(loaded.Profiles[1].ModelFamily, 3);
}

TEST_F(SettingsFileTest, UnreadableFileIsFatal) {
  // A folder in the file's place makes loading fail outright; the message is the path, the
  // cannot-read text and, on a second line, the reason.
  ASSERT_EQ(::mkdir(path_.c_str(), 0700), 0);  // a folder where the file should be
  const TSettingsLoad loaded = LoadSettings(path_);
  ASSERT_TRUE(loaded.FatalError.has_value());
  EXPECT_EQ(*loaded.FatalError, path_ +
                                    " \x82\xf0\x93\xc7\x82\xdd\x8d\x9e\x82\xdf\x82\xdc\x82\xb9"
                                    "\x82\xf1\n" +  // " を読み込めません"
                                    kIsAFolder);
}

// " に書き込めません"
const std::string kCannotWrite =
    " \x82\xc9\x8f\x91\x82\xab\x8d\x9e\x82\xdf\x82\xdc\x82\xb9\x82\xf1";
TEST_F(SettingsFileTest, SaveToAnUnwritablePathNamesTheFile) {
  // The message names the path exactly as it was given, then the reason on its own line.
  const std::string noFolder = dir_ + "/missing/kestrune.INI";
  EXPECT_EQ(SaveSettings(noFolder, TAppSettings{}), noFolder + kCannotWrite + "\n" + kNoFolder);

  ASSERT_EQ(::mkdir(path_.c_str(), 0700), 0);
  // The save reports the folder as the reason and leaves it in place instead of replacing it with
  // a file.
  EXPECT_EQ(SaveSettings(path_, TAppSettings{}), path_ + kCannotWrite + "\n" + kIsAFolder);
  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(SettingsFileTest, FailedSaveLeavesTheOldFileIntact) {
  const std::string old = "[MAIL]\r\nSMTP=old.example.jp\r\n";
  WriteFile(old);

  // A file-size limit makes the write fail for real, even for root. The signal
  // it raises is ignored so the write reports EFBIG instead.
  struct rlimit saved {};
  // The current limits are kept so they can be put back after the save.
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Passing the size limit raises SIGXFSZ, which would end the test process; with the signal
  // ignored the write fails with EFBIG instead.
  const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit tight = saved;
  // A full save writes every key, far more than 64 bytes, so writing the new file must fail.
  tight.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);

  TAppSettings s;
  s.SmtpHost = "new.example.jp";
  const auto error = SaveSettings(path_, s);

  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, oldHandler);

  // EFBIG reaches the user as the too-large reason under the cannot-write line.
  EXPECT_EQ(error, path_ + kCannotWrite + "\n" + kTooLarge);
  EXPECT_EQ(ReadFile(), old);
  // Listing every entry, not just the temporaries, shows that the failed save left nothing but the
  // old file.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_THAT(names, ElementsAre("kestrune.INI"));  // no temporary left behind
}

TEST_F(SettingsFileTest, NonAsciiPathShownInShiftJis) {
  // The folder is never created, so the save fails with the no-folder reason; the path in the
  // message is converted from UTF-8 to CP932 bytes.
  const std::string folder = dir_ + "/\xe8\xa8\xad\xe5\xae\x9a";  // 設定 in UTF-8, not created
  const std::string path = folder + "/k.INI";
  const auto error = SaveSettings(path, TAppSettings{});
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(*error,
            dir_ + "/\x90\xdd\x92\xe8/k.INI" + kCannotWrite + "\n" + kNoFolder);  // 設定 in CP932
}

// ---- files that editors and users made -----------------------------------------

TEST_F(SettingsFileTest, ByteOrderMarkAndCrOnlyFilesReadAndKeepTheirForm) {
  struct Row {
    const char* name;
    std::string head;     // what comes before the first line
    std::string newline;  // the file's line end
  };
  // A BOM with \r\n, lone \r and lone \n: a save keeps each file's own form.
  const Row rows[] = {
      {"utf8_byte_order_mark", "\xef\xbb\xbf", "\r\n"},
      {"cr_only_line_ends", "", "\r"},
      {"lf_only_line_ends", "", "\n"},
  };
  // The lines, each followed by the line end, after `head`.
  const auto document = [](std::string text, const std::string& nl,
                           std::initializer_list<const char*> lines) {
    for (const char* line : lines) {
      text += line;
      text += nl;
    }
    return text;
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string& nl = row.newline;
    WriteFile(document(row.head, nl, {"[MAIL]", "SMTP=smtp.example.jp", "RDNO=3"}));
    TAppSettings loaded = LoadCleanly();
    EXPECT_EQ(loaded.SmtpHost, "smtp.example.jp");
    EXPECT_EQ(loaded.RecorderNo, 3);

    loaded.PopHost = "pop.example.jp";
    // The save keeps the BOM and the three lines, and the key the file lacked, POP, follows RDNO
    // in the same line end.
    Save(loaded);
    const std::string file = ReadFile();
    EXPECT_THAT(file, testing::StartsWith(document(
                          row.head, nl,
                          {"[MAIL]", "SMTP=smtp.example.jp", "RDNO=3", "POP=pop.example.jp"})));
    // One section, every line in the file's own style.
    std::size_t sections = 0;
    // Exactly one [MAIL] means the save extended the existing section instead of appending a
    // second.
    for (auto at = file.find("[MAIL]"); at != std::string::npos; at = file.find("[MAIL]", at + 1))
      ++sections;
    EXPECT_EQ(sections, 1u);
    // Erasing every line end of the file's own style must leave no \r or \n; `at` is not moved on,
    // since the erase pulls the next bytes into its place.
    std::string other_ends = file;
    for (auto at = other_ends.find(nl); at != std::string::npos; at = other_ends.find(nl, at))
      other_ends.erase(at, nl.size());
    EXPECT_EQ(other_ends.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(LoadCleanly(), loaded);
  }
}

TEST_F(SettingsFileTest, AReadOnlyFileIsRefusedAndKept) {
  const std::string old = "[MAIL]\r\nSMTP=old.example.jp\r\n";
  WriteFile(old);
  // The folder stays writable, so the refusal comes from the file's own 0444 mode; its content and
  // mode both stay as they were.
  ASSERT_EQ(::chmod(path_.c_str(), 0444), 0);
  EXPECT_EQ(SaveSettings(path_, TAppSettings{}), path_ + kCannotWrite + "\n" + kAccessDenied);
  EXPECT_EQ(ReadFile(), old);
  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
}

// A settings file that holds any password is its owner's alone, whatever mode it had
// before; one without keeps the mode its owner gave it.
TEST_F(SettingsFileTest, AFileHoldingAPasswordIsMadePrivate) {
  // password points at a TAppSettings member to fill; recorder picks a profile instead; before and
  // after are the modes around the save.
  const struct {
    const char* name;
    std::string TAppSettings::*password;  // nullptr: none
    int recorder;                         // >= 0: that recorder's password instead
    mode_t before;
    mode_t after;
  } rows[] = {
      {"POP password", &TAppSettings::PopPassword, -1, 0644, 0600},
      {"SMTP password", &TAppSettings::SmtpPassword, -1, 0644, 0600},
      {"first recorder's password", nullptr, 0, 0644, 0600},
      {"ninth recorder's password", nullptr, 8, 0640, 0600},
      {"no password", nullptr, -1, 0644, 0644},
      {"no password, group may read", nullptr, -1, 0640, 0640},
  };
  // Each row rewrites a file without a password and sets its mode, so rows do not inherit the mode
  // of the row before.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    WriteFile("[MAIL]\r\nSMTP=smtp.example.jp\r\n");
    ASSERT_EQ(::chmod(path_.c_str(), row.before), 0);
    TAppSettings s;
    if (row.password != nullptr) {
      s.*row.password = "secret";
    } else if (row.recorder >= 0) {
      s.Profiles[static_cast<std::size_t>(row.recorder)].Password = "1234";
    }
    Save(s);
    struct stat st {};
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    // The 07777 mask also covers the setuid, setgid and sticky bits, so none of them may be left
    // on either.
    EXPECT_EQ(st.st_mode & 07777, row.after) << std::oct << (st.st_mode & 07777);
    EXPECT_EQ(LoadCleanly(), s);
  }
}

TEST_F(SettingsFileTest, ADanglingLinkGetsItsTargetWritten) {
  ASSERT_EQ(::mkdir((dir_ + "/real").c_str(), 0700), 0);
  // The link's target is relative to the link's folder; real/ exists but the file in it does not.
  std::filesystem::create_symlink("real/kestrune.INI", path_);
  TAppSettings s;
  s.SmtpHost = "smtp.example.jp";
  Save(s);
  // The save writes through the link, and the link remains a link rather than becoming a regular
  // file.
  EXPECT_TRUE(std::filesystem::is_symlink(path_));
  EXPECT_EQ(LoadCleanly(), s);
  struct stat st {};
  ASSERT_EQ(::stat((dir_ + "/real/kestrune.INI").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // a new settings file is private, wherever it lands
}

// ---- a disk that fails ----------------------------------------------------------

// The settings folder on a file system that fails for real. Mounting needs root; the
// test skips otherwise.
class SettingsOnAFailingDiskTest : public SettingsFileTest {
 protected:
  void SetUp() override {
    // A non-empty reason means mounting is not possible here, and the test is skipped with that
    // reason.
    if (const std::string why = testsupport::WhyMountingIsUnavailable(); !why.empty()) {
      GTEST_SKIP() << why;
    }
  }
  // TearDown runs before the fixture's destructor, so the mount is gone before remove_all clears
  // the folder.
  void TearDown() override { mount_.reset(); }

  std::optional<testsupport::ScratchMount> mount_;
};

// A close that cannot save tells the user why in their words, and the file they had
// stays as it was.
TEST_F(SettingsOnAFailingDiskTest, TheOldFileStaysAndTheMessageSaysWhy) {
  const std::string old = "[MAIL]\r\nSMTP=old.example.jp\r\n";
  const struct {
    const char* name;
    bool readOnly;  // else a full disk
    std::string reason;
  } rows[] = {
      {"full disk", false, testsupport::kDiskFull},
      {"read-only file system", true, testsupport::kReadOnlyFileSystem},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts by unmounting the previous row's mount.
    mount_.reset();
    if (row.readOnly) {
      WriteFile(old);
      // The file is written first, then the folder is bind-mounted read-only over itself, so the
      // save meets a file it can read but not replace.
      mount_.emplace(testsupport::ScratchMount::ReadOnlyBind(dir_));
      ASSERT_EQ(mount_->Error(), "");
    } else {
      // The 64 KiB tmpfs is mounted first so that the old file lands on it rather than being
      // hidden under it; a 1 MiB filler, more than the mount holds, then takes the rest of the
      // space.
      mount_.emplace(testsupport::ScratchMount::SmallTmpfs(dir_, std::size_t{64} * 1024));
      ASSERT_EQ(mount_->Error(), "");
      WriteFile(old);
      ASSERT_TRUE(testsupport::FillUp(dir_ + "/filler", std::size_t{1024} * 1024));
    }
    TAppSettings s;
    s.SmtpHost = "new.example.jp";
    // A password makes the save want a private file as well.
    s.PopPassword = "secret";
    EXPECT_EQ(SaveSettings(path_, s), path_ + kCannotWrite + "\n" + row.reason);
    EXPECT_EQ(ReadFile(), old);
    // A save that fails leaves no temporary copy behind.
    EXPECT_THAT(Temporaries(), IsEmpty());
  }
}

// ---- crashes ------------------------------------------------------------------------

// A program killed in the middle of a save (a crash, kill -9, a power cut) must leave
// each file as it was before that save or as the save meant it, never a mix, and the
// next start must remove the temporary file the save was writing: a copy of the
// settings, passwords included. A child process saves both files in a loop and is
// killed at a random moment, again and again.
TEST_F(SettingsFileTest, SavesKilledAtRandomMomentsLeaveWholeFilesAndNoCopies) {
  constexpr int kKills = 300;
  const std::string channelPath = ChannelFilePath(path_);
  TAppSettings first;
  first.SmtpHost = "first.example.jp";
  first.PopPassword = "secret-1";
  TAppSettings second = first;
  second.SmtpHost = "second.example.jp";
  second.Profiles[3].Password = "recorder-4";
  const TChannelTable firstTable;                                                  // 75 empty rows
  const TChannelTable secondTable({{"101", "\x82\x61\x82\x72\x82\x50", "0401"}});  // ＢＳ１

  // The two forms of each file, as whole saves write them; the first form stays.
  Save(second);
  const std::string secondSettings = ReadFile();
  // The timer spans one save of each file, as one turn of the child's loop makes.
  const auto pairStart = std::chrono::steady_clock::now();
  Save(first);
  const std::string firstSettings = ReadFile();
  ASSERT_TRUE(SaveChannelFile(channelPath, secondTable).Ok);
  const std::string secondChannels = ReadBytes(channelPath);
  // How long a save of both files takes here: with the flushes to the disk it varies
  // with the machine and its load, and the kills must land after a first save too.
  const auto pairUs = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::steady_clock::now() - pairStart)
                          .count();
  // Both files now hold their first form. The child's first turn writes the second, so any kill
  // after that turn shows a change.
  ASSERT_TRUE(SaveChannelFile(channelPath, firstTable).Ok);
  const std::string firstChannels = ReadBytes(channelPath);

  // The seed goes into the trace so that a failing run's delays can be repeated.
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  // The delay bound is at least 4000 µs: a pair measured at 1500 µs gives delays from 0 to 6000
  // µs, one at 500 µs gives 0 to 4000 µs.
  std::mt19937 random(seed);
  // Long enough to reach the middle of a few saves, short enough to land in the first.
  std::uniform_int_distribution<int> delayUs(
      0, static_cast<int>(std::max<long long>(4000, 4 * pairUs)));
  // copiesLeft counts the temporaries found after kills; killsAfterAChange counts kills after
  // which either file held its second form.
  int copiesLeft = 0;
  int killsAfterAChange = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child saves the second form on even turns and the first on odd ones, and leaves with
    // _exit so that no test framework or static teardown runs in the forked copy.
    if (child == 0) {
      for (int n = 0; n < 100000; ++n) {
        const bool odd = n % 2 != 0;
        (void)SaveSettings(path_, odd ? first : second);
        (void)SaveChannelFile(channelPath, odd ? firstTable : secondTable);
      }
      ::_exit(0);
    }
    ::usleep(static_cast<useconds_t>(delayUs(random)));
    // SIGKILL cannot be caught, so the save stops wherever it happens to be.
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    // Reaping the child means nothing writes the files while they are read.
    ASSERT_EQ(::waitpid(child, &status, 0), child);

    const std::string settings = ReadFile();
    const std::string channels = ReadBytes(channelPath);
    ASSERT_TRUE(settings == firstSettings || settings == secondSettings) << "kill " << kill;
    ASSERT_TRUE(channels == firstChannels || channels == secondChannels) << "kill " << kill;
    killsAfterAChange += (settings == secondSettings || channels == secondChannels) ? 1 : 0;
    for (const auto& copy : Temporaries()) {
      ++copiesLeft;
      // Private while it may hold passwords; only a complete copy of the channel file
      // has already taken that file's permissions.
      struct stat st {};
      // lstat examines the directory entry itself, not anything it might link to.
      ASSERT_EQ(::lstat((dir_ + "/" + copy).c_str(), &st), 0);
      if ((st.st_mode & 0777) != 0600u) {
        const std::string bytes = ReadBytes(dir_ + "/" + copy);
        EXPECT_TRUE(bytes == firstChannels || bytes == secondChannels) << copy;
      }
    }

    // The next start.
    const TSettingsLoad loaded = LoadSettings(path_);
    // The next start is a plain load: it must succeed, give one of the two saved forms and remove
    // each temporary the kill left.
    ASSERT_EQ(loaded.FatalError, std::nullopt);
    ASSERT_TRUE(loaded.Settings == first || loaded.Settings == second);
    ASSERT_THAT(Temporaries(), IsEmpty()) << "kill " << kill;
  }
  std::printf(
      "[ figures  ] %d saves killed: %d temporary copies left behind, %d kills after a change; "
      "all whole, no copy after the next start\n",
      kKills, copiesLeft, killsAfterAChange);
  // Without these the kills missed the saves and the test proved nothing.
  EXPECT_GT(copiesLeft, 0);
  EXPECT_GT(killsAfterAChange, 0);
}

// ---- a provider's submission server ---------------------------------------------

// A file exactly as the release before the submission settings wrote it, with a
// section of someone else's after it: it reads with the classic send's settings,
// and a save changes it only by adding the new keys after "RDNO".
TEST_F(SettingsFileTest, FileOfTheEarlierReleaseGainsOnlyTheNewKeys) {
  // The head is built exactly as the earlier release wrote it, ending at RDNO with no submission
  // keys.
  std::string head =
      "[MAIL]\r\nSMTP=smtp.example.jp\r\nPOP=pop.example.jp\r\nID=taro\r\n"
      "PASS=111062112111027145085053\r\nNAME=\x8e\x52\x93\x63\r\nMAIL=taro@example.jp\r\n"
      "BEFORE=1\r\nRDMAIL=rec@example.jp\r\nRDCC=\r\nRDPASS=\r\nRDTITL=\r\nANGOUVER=2\r\n";
  for (char n = '1'; n <= '9'; ++n)
    head += std::string("RDPASS") + n + "=" + (n == '1' ? "1234" : "") + "\r\n";
  for (char n = '1'; n <= '9'; ++n)
    head += std::string("MENUNAME") + n + "=" + n + "\x91\xe4\x96\xda\r\n";  // n台目
  for (char n = '1'; n <= '9'; ++n)
    head += std::string("RDKISYU") + n + "=" + (n == '1' ? "2" : "-1") + "\r\n";
  head += "RDNO=1\r\n";
  // SMTPPORT in [OTHER] must not be read as ours; the port of 25 expected below shows it was not.
  const std::string tail = "\r\n[OTHER]\r\nSMTPPORT=9\r\n";
  WriteFile(head + tail);

  const TAppSettings loaded = LoadCleanly();
  EXPECT_EQ(loaded.SmtpHost, "smtp.example.jp");
  EXPECT_EQ(loaded.PopPassword, "p@ss \x97\x5c=");  // "p@ss 予="
  EXPECT_TRUE(loaded.PopBeforeSmtp);
  // RDPASS1 and RDKISYU1 land in the first profile, with its numbered menu name.
  EXPECT_EQ(loaded.Profiles[0], (TRecorderProfile{"1\x91\xe4\x96\xda", "1234", 2}));
  // The classic send: port 25 and 110, clear text, no log-in.
  TAppSettings classic = loaded;
  classic.SmtpPort = 25;
  classic.SmtpSecurity = TMailSecurity::None;
  classic.SmtpAuth = false;
  classic.SmtpUser.clear();
  classic.SmtpPassword.clear();
  classic.PopPort = 110;
  classic.PopSecurity = TMailSecurity::None;
  EXPECT_EQ(loaded, classic);

  Save(loaded);
  // The save inserts exactly the default submission keys between the head and the tail, and
  // nothing else changes.
  EXPECT_EQ(ReadFile(), head + kDefaultSubmissionKeys + tail);
  EXPECT_EQ(LoadCleanly(), loaded);
}

TEST_F(SettingsFileTest, SubmissionSettingsSurviveAndTheirPasswordIsScrambled) {
  TAppSettings s;
  s.SmtpHost = "smtp.example.jp";
  s.SmtpPort = 587;
  s.SmtpSecurity = TMailSecurity::StartTls;
  s.SmtpAuth = true;
  s.SmtpUser = "taro@example.jp";
  s.SmtpPassword = "p@ss \x97\x5c=";  // "p@ss 予="
  s.PopPort = 995;
  s.PopSecurity = TMailSecurity::Tls;

  Save(s);
  const std::string file = ReadFile();
  // The protections are stored as numbers, StartTls 1 and Tls 2, and SMTPPASS uses the same digit
  // scheme as PASS.
  EXPECT_THAT(file, HasSubstr("\r\nRDNO=1\r\nSMTPPORT=587\r\nSMTPSSL=1\r\nSMTPAUTH=1\r\n"
                              "SMTPUSER=taro@example.jp\r\nSMTPPASS=111062112111027145085053\r\n"
                              "POPPORT=995\r\nPOPSSL=2\r\n"));
  EXPECT_FALSE(file.find("p@ss") != std::string::npos) << "the password stands in clear text";
  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  // The SMTP password by itself makes the file private.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(LoadCleanly(), s);

  // The second round changes both protections and uses port 2465, which is no usual port, so the
  // saved port must come back as typed.
  s.SmtpSecurity = TMailSecurity::Tls;
  s.SmtpPort = 2465;
  s.PopSecurity = TMailSecurity::StartTls;
  s.PopPort = 110;
  Save(s);
  EXPECT_EQ(LoadCleanly(), s);
}

// The stations the user matched to channels: a file without them gains nothing, the
// pairs follow the submission keys while there are some, and when they are forgotten
// the file is again what it was before.
TEST_F(SettingsFileTest, RememberedStationsAreWrittenOnlyWhileThereAreSome) {
  // A default file, saved and loaded again, has no stations, and saving it changes no byte.
  Save(TAppSettings{});
  const std::string without = ReadFile();
  TAppSettings s = LoadCleanly();
  EXPECT_THAT(s.StationChannels, IsEmpty());
  Save(s);
  EXPECT_EQ(ReadFile(), without);

  const std::string nhk = "nhk\x91\x8d\x8d\x87";  // nhk総合
  // The pairs are numbered from 1 after the submission keys; the channel with a trailing space is
  // written in quotes so that loading, which trims, gets it back, and the station "a=b" loads back
  // whole.
  s.StationChannels = {{nhk, "1"}, {"tbs", "L3 "}, {"a=b", "101"}};
  Save(s);
  EXPECT_EQ(ReadFile(), without + "STATION1=" + nhk +
                            "\r\nSTATIONCH1=1\r\nSTATION2=tbs\r\nSTATIONCH2=\"L3 \"\r\n"
                            "STATION3=a=b\r\nSTATIONCH3=101\r\n");
  EXPECT_EQ(LoadCleanly(), s);

  // Shrinking the list drops the later pairs' keys from the file.
  s.StationChannels.resize(1);
  Save(s);
  EXPECT_EQ(ReadFile(), without + "STATION1=" + nhk + "\r\nSTATIONCH1=1\r\n");
  s.StationChannels.clear();
  Save(s);
  EXPECT_EQ(ReadFile(), without);
}

TEST_F(SettingsFileTest, HandEditedStationPairsReadOnlyWhenWhole) {
  WriteFile(
      "[MAIL]\r\nSTATION1=tbs\r\nSTATIONCH1=6\r\nSTATION2=\r\nSTATIONCH2=9\r\n"
      "STATION4=nhk\r\nstationch4 = 1\r\nSTATION5=tbs\r\nSTATIONCH5=16\r\nSTATION6=alone\r\n"
      "STATION101=beyond\r\nSTATIONCH101=7\r\n");
  // Pairs are read whatever their case, and the gap at 3 does not stop reading at 4. The empty
  // name, the name without a channel, the fifth pair naming tbs again and the pair numbered 101
  // are not read.
  EXPECT_EQ(LoadCleanly().StationChannels,
            (std::vector<TStationChannel>{{"tbs", "6"}, {"nhk", "1"}}));
}

struct SubmissionKeyCase {
  // lines follows the header and ANGOUVER=2; expect edits the defaults to what those lines should
  // give; decodeError expects one decode message.
  const char* name;
  std::string lines;  // after "[MAIL]" and "ANGOUVER=2"
  void (*expect)(TAppSettings&);
  bool decodeError;
};

class SubmissionKeyTest : public SettingsFileTest,
                          public testing::WithParamInterface<SubmissionKeyCase> {};

// Hand-edited values: what is read, and that a save writes it back normalised.
TEST_P(SubmissionKeyTest, ReadsAsExpected) {
  const SubmissionKeyCase& row = GetParam();
  WriteFile("[MAIL]\r\nANGOUVER=2\r\n" + row.lines);
  const TSettingsLoad loaded = LoadSettings(path_);
  TAppSettings expected;
  // expected starts from the defaults, and each row changes only what its lines set.
  row.expect(expected);
  EXPECT_EQ(loaded.Settings, expected);
  EXPECT_EQ(loaded.Messages, row.decodeError ? std::vector<std::string>{DecodeErrorMessage()}
                                             : std::vector<std::string>{});
  // The second load proves the values written back read the same.
  Save(loaded.Settings);
  EXPECT_EQ(LoadCleanly(), expected);
}

// Ports outside 1 to 65535, or not a number, give the default; "0x24B" is 587; SMTPSSL 3 and
// POPSSL -1 give None, and any nonzero SMTPAUTH turns log-in on.
INSTANTIATE_TEST_SUITE_P(
    Rows, SubmissionKeyTest,
    testing::Values(SubmissionKeyCase{"PortZeroIsTheDefault", "SMTPPORT=0\r\n",
                                      [](TAppSettings&) {}, false},
                    SubmissionKeyCase{"PortAboveTheRangeIsTheDefault", "POPPORT=65536\r\n",
                                      [](TAppSettings&) {}, false},
                    SubmissionKeyCase{"PortNotANumberIsTheDefault", "SMTPPORT=five\r\n",
                                      [](TAppSettings&) {}, false},
                    SubmissionKeyCase{"PortInHex", "SMTPPORT=0x24B\r\nPOPPORT=65535\r\n",
                                      [](TAppSettings& s) {
                                        s.SmtpPort = 587;
                                        s.PopPort = 65535;
                                      },
                                      false},
                    SubmissionKeyCase{"UnknownSecurityIsNone", "SMTPSSL=3\r\nPOPSSL=-1\r\n",
                                      [](TAppSettings&) {}, false},
                    SubmissionKeyCase{"EverySecurityNumber", "SMTPSSL=2\r\nPOPSSL=1\r\n",
                                      [](TAppSettings& s) {
                                        s.SmtpSecurity = TMailSecurity::Tls;
                                        s.PopSecurity = TMailSecurity::StartTls;
                                      },
                                      false},
                    SubmissionKeyCase{"AnyNonZeroAuthIsOn", "SMTPAUTH=5\r\n",
                                      [](TAppSettings& s) { s.SmtpAuth = true; }, false},
                    SubmissionKeyCase{"MalformedSmtpPasswordIsReportedAndEmpty",
                                      "SMTPUSER=u\r\nSMTPPASS=0a6\r\n",
                                      [](TAppSettings& s) { s.SmtpUser = "u"; }, true},
                    // One box for the user, however many passwords failed.
                    SubmissionKeyCase{"BothPasswordsMalformedOneMessage",
                                      "PASS=x\r\nSMTPPASS=0a6\r\n", [](TAppSettings&) {}, true},
                    // Read by the digit scheme even in a file of the legacy one.
                    SubmissionKeyCase{"SmtpPasswordAlwaysTheDigitScheme", "SMTPPASS=096096096\r\n",
                                      [](TAppSettings& s) { s.SmtpPassword = "abc"; }, false}),
    [](const testing::TestParamInfo<SubmissionKeyCase>& info) {
      return std::string(info.param.name);
    });

struct UsualPortCase {
  const char* name;
  TMailSecurity security;
  // current is the port in the field; smtp and pop are what each function should return for it.
  int current;
  int smtp;
  int pop;
};

class UsualPortTest : public testing::TestWithParam<UsualPortCase> {};

// SMTP's usual ports are 25 for None, 587 for StartTls and 465 for Tls; POP's are 110 for None and
// StartTls and 995 for Tls. A port changes only when it is one of its own protocol's usual ports,
// so SMTP keeps 110 and POP keeps 25.
TEST_P(UsualPortTest, FollowsTheSecurityWhileThePortIsAUsualOne) {
  const UsualPortCase& row = GetParam();
  EXPECT_EQ(UsualSmtpPort(row.security, row.current), row.smtp);
  EXPECT_EQ(UsualPopPort(row.security, row.current), row.pop);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, UsualPortTest,
    testing::Values(UsualPortCase{"StartTlsFrom25", TMailSecurity::StartTls, 25, 587, 25},
                    UsualPortCase{"TlsFrom25", TMailSecurity::Tls, 25, 465, 25},
                    UsualPortCase{"TlsFrom587", TMailSecurity::Tls, 587, 465, 587},
                    UsualPortCase{"NoneFrom465", TMailSecurity::None, 465, 25, 465},
                    UsualPortCase{"StartTlsFrom465", TMailSecurity::StartTls, 465, 587, 465},
                    UsualPortCase{"TlsFrom110", TMailSecurity::Tls, 110, 110, 995},
                    UsualPortCase{"StlsFrom995", TMailSecurity::StartTls, 995, 995, 110},
                    UsualPortCase{"NoneFrom995", TMailSecurity::None, 995, 995, 110},
                    // A port the user typed is the user's.
                    UsualPortCase{"TypedPortKept", TMailSecurity::Tls, 2525, 2525, 2525},
                    UsualPortCase{"TypedPortKeptForNone", TMailSecurity::None, 10025, 10025,
                                  10025}),
    [](const testing::TestParamInfo<UsualPortCase>& info) { return std::string(info.param.name); });

}  // namespace
