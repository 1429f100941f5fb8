/*
 * Tests ProfileFile, an in-memory INI document: looking up a key in a section, integer and boolean
 * reads, edits that change only the lines they touch, and loading and saving on disk. Read,
 * integer and write cases are parameterised tables; PrintTo and each instantiation's name lambda
 * turn a case's name field into its test name. Write tests compare Bytes() with exact expected
 * text, so line ends, byte-order marks, comments and unrelated sections must come through
 * unchanged. Disk tests check that Save puts in new content under a new inode, keeps the old
 * permissions, leaves no temporary and throws std::system_error on failure. A last test checks
 * ExecutablePath against /proc/self/exe.
 */
#include "platform/profile_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/exe_path.h"
#include "tests/support/temp_dir.h"

namespace {

using platform::ProfileFile;
using testsupport::TempDir;

void WriteRaw(const std::string& path, const std::string& bytes) {
  // The temporary stream is flushed and closed at the end of the statement, so the file is
  // complete before the next line runs.
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadRaw(const std::string& path) {
  // Binary mode keeps every CR byte, which the line-end checks compare.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct GetCase {
  const char* name;
  std::string document;
  std::string section;
  std::string key;
  // nullopt means the key must not be found, which is different from a key that is present with an
  // empty value.
  std::optional<std::string> expected;
};
// Prints only the case name in failure messages instead of a byte dump of the whole struct.
void PrintTo(const GetCase& c, std::ostream* os) {
  *os << c.name;
}

class ProfileGetTest : public testing::TestWithParam<GetCase> {};

TEST_P(ProfileGetTest, FindsTheValue) {
  const GetCase& c = GetParam();
  // Comparing the optionals directly tells an empty value apart from a missing key.
  EXPECT_EQ(ProfileFile(c.document).Get(c.section, c.key), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Reading, ProfileGetTest,
    testing::Values(
        GetCase{"Plain", "[MAIL]\r\nSMTP=mail.example.jp\r\n", "MAIL", "SMTP", "mail.example.jp"},
        GetCase{"SectionAndKeyIgnoreCase", "[mail]\r\nsmtp=x\r\n", "MAIL", "SmTp", "x"},
        GetCase{"ValueTrimmedOfSpacesAndTabs", "[MAIL]\r\n  SMTP \t=  a b \t\r\n", "MAIL", "SMTP",
                "a b"},
        GetCase{"SectionLineTrimmed", "  [ MAIL ]  \nSMTP=x\n", "MAIL", "SMTP", "x"},
        GetCase{"LfLineEnds", "[MAIL]\nA=1\nB=2", "MAIL", "B", "2"},
        // Files from other editors: old Macintosh line ends, a UTF-8 byte-order mark.
        GetCase{"CrOnlyLineEnds", "[MAIL]\rA=1\rB=2\r", "MAIL", "B", "2"},
        GetCase{"ByteOrderMarkBeforeTheSection", "\xEF\xBB\xBF[MAIL]\r\nA=1\r\n", "MAIL", "A", "1"},
        GetCase{"ByteOrderMarkLaterIsText", "[X]\r\n\xEF\xBB\xBF[MAIL]\r\nA=1\r\n", "MAIL", "A",
                std::nullopt},
        GetCase{"EqualsInsideValue", "[MAIL]\r\nRDMAIL=a=b=c\r\n", "MAIL", "RDMAIL", "a=b=c"},
        GetCase{"EmptyValueIsPresent", "[MAIL]\r\nPASS=\r\n", "MAIL", "PASS", ""},
        GetCase{"MissingKey", "[MAIL]\r\nSMTP=x\r\n", "MAIL", "POP", std::nullopt},
        GetCase{"KeyOfAnotherSection", "[OTHER]\r\nSMTP=x\r\n[MAIL]\r\n", "MAIL", "SMTP",
                std::nullopt},
        GetCase{"KeyBeforeAnySection", "SMTP=x\r\n[MAIL]\r\n", "MAIL", "SMTP", std::nullopt},
        GetCase{"FirstOfTwoKeys", "[MAIL]\r\nA=1\r\nA=2\r\n", "MAIL", "A", "1"},
        GetCase{"OnlyTheFirstSectionOfAName", "[MAIL]\r\nA=1\r\n[MAIL]\r\nB=2\r\n", "MAIL", "B",
                std::nullopt},
        GetCase{"LineWithoutEqualsIsNoKey", "[MAIL]\r\nSMTP\r\n", "MAIL", "SMTP", std::nullopt},
        // 予約 is 0x97 0x5C 0x96 0xF1: the 0x5C trail byte is no path separator or escape.
        GetCase{"DoubleByteValueKept", "[MAIL]\r\nNAME=\x97\x5c\x96\xf1\r\n", "MAIL", "NAME",
                "\x97\x5c\x96\xf1"},
        // ア (0x83 0x41) and ヂ (0x83 0x61) differ only in an ASCII-case trail byte.
        GetCase{"TrailByteNotCaseFolded", "[\x83\x41]\r\nK=1\r\n", "\x83\x61", "K", std::nullopt},
        GetCase{"DoubleByteNameMatches", "[\x83\x41]\r\nK=1\r\n", "\x83\x41", "k", "1"},
        // A file that went through two CR LF conversions ends its lines CR CR LF; old
        // editors left a ^Z (0x1A) end-of-file mark after the last value.
        GetCase{"DoubledCarriageReturnIsNoPartOfTheValue", "[MAIL]\r\r\nRDNO=3\r\r\nX=1\r\r\n",
                "MAIL", "RDNO", "3"},
        GetCase{"EndOfFileMarkIsNoPartOfTheValue", "[MAIL]\r\nRDNO=3\x1a", "MAIL", "RDNO", "3"},
        // A NUL cannot be part of a text: what follows it would reach the window but
        // not the C-string interfaces behind it.
        GetCase{"NulEndsTheValue", std::string("[MAIL]\r\nSMTP=a") + '\0' + "b.example.jp\r\n",
                "MAIL", "SMTP", "a"},
        // Matching quotes around a whole value are not part of it, as the platform's
        // reader has always had it; anything else keeps its quotes.
        GetCase{"DoubleQuotesRemoved", "[MAIL]\r\nRDTITL = \" a=b \" \r\n", "MAIL", "RDTITL",
                " a=b "},
        GetCase{"SingleQuotesRemoved", "[MAIL]\r\nRDTITL='x'\r\n", "MAIL", "RDTITL", "x"},
        GetCase{"TwoQuotesAreEmpty", "[MAIL]\r\nRDTITL=\"\"\r\n", "MAIL", "RDTITL", ""},
        GetCase{"LoneQuoteKept", "[MAIL]\r\nRDTITL=\"\r\n", "MAIL", "RDTITL", "\""},
        GetCase{"MismatchedQuotesKept", "[MAIL]\r\nRDTITL='x\"\r\n", "MAIL", "RDTITL", "'x\""},
        GetCase{"QuotedNameFollowedByAddressKept", "[MAIL]\r\nRDMAIL=\"A\" <a@example.jp>\r\n",
                "MAIL", "RDMAIL", "\"A\" <a@example.jp>"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProfileValueLimit, LongValuesAreCutWithoutSplittingACharacter) {
  // 3000 bytes is more than kMaxValueBytes, so the value comes back cut to exactly that many
  // bytes.
  const std::string longAscii(3000, 'a');
  EXPECT_EQ(ProfileFile("[S]\r\nK=" + longAscii + "\r\n").Get("S", "K"),
            std::string(ProfileFile::kMaxValueBytes, 'a'));

  // 2046 bytes, then あ (0x82 0xA0) across the limit: the half character is dropped.
  const std::string straddling = std::string(2046, 'a') + "\x82\xa0" + "b";
  // These expectations fit a 2047-byte limit: the lead byte at index 2046 would fit but its trail
  // byte would not, so both are dropped and 2046 bytes remain.
  EXPECT_EQ(ProfileFile("[S]\r\nK=" + straddling + "\r\n").Get("S", "K"), std::string(2046, 'a'));

  const std::string exact = std::string(2045, 'a') + "\x82\xa0";
  // 2045 bytes plus the 2-byte character end exactly at the limit, so nothing is dropped.
  EXPECT_EQ(ProfileFile("[S]\r\nK=" + exact + "\r\n").Get("S", "K"), exact);
}

struct IntegerCase {
  const char* name;
  std::string text;
  // nullopt marks text that must be rejected.
  std::optional<int> expected;
};
void PrintTo(const IntegerCase& c, std::ostream* os) {
  *os << c.name;
}

class ProfileIntegerTest : public testing::TestWithParam<IntegerCase> {};

TEST_P(ProfileIntegerTest, ParsesByTheProfileRule) {
  const IntegerCase& c = GetParam();
  EXPECT_EQ(platform::ParseProfileInteger(c.text), c.expected);
  // Through the document: a value that does not parse gives the caller's default.
  const ProfileFile file("[S]\r\nK= " + c.text + " \r\n");
  // An unparsable value must give the caller's default: "5abc" gives 77, while "0x1f" gives 31.
  EXPECT_EQ(file.ReadInteger("S", "K", 77), c.expected.value_or(77));
}

// The table requires decimal values to fit an int, so 2147483648 is rejected, while a hex value
// may use all 32 bits and 0xFFFFFFFF reads as -1; a sign is allowed only before decimal digits.
INSTANTIATE_TEST_SUITE_P(
    Integers, ProfileIntegerTest,
    testing::Values(IntegerCase{"Decimal", "5", 5}, IntegerCase{"Negative", "-1", -1},
                    IntegerCase{"PlusSign", "+7", 7}, IntegerCase{"LeadingZeros", "007", 7},
                    IntegerCase{"HexLower", "0x1f", 31}, IntegerCase{"HexUpperPrefix", "0X2", 2},
                    IntegerCase{"HexAllBitsIsMinusOne", "0xFFFFFFFF", -1},
                    IntegerCase{"HexTooWide", "0x100000000", std::nullopt},
                    IntegerCase{"BarePrefixIsNotHex", "0x", std::nullopt},
                    IntegerCase{"HexWithBadDigit", "0x1g", std::nullopt},
                    IntegerCase{"HexWithSign", "0x-5", std::nullopt},
                    IntegerCase{"TrailingLetters", "5abc", std::nullopt},
                    IntegerCase{"Letters", "abc", std::nullopt},
                    IntegerCase{"Empty", "", std::nullopt},
                    IntegerCase{"SignAlone", "-", std::nullopt},
                    IntegerCase{"TwoSigns", "+-1", std::nullopt},
                    IntegerCase{"InnerSpace", "1 2", std::nullopt},
                    IntegerCase{"LargestInt", "2147483647", 2147483647},
                    IntegerCase{"Overflow", "2147483648", std::nullopt},
                    IntegerCase{"HugeOverflow", "99999999999999999999999", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProfileBool, AnyNonZeroIntegerIsTrue) {
  // ReadBool follows the integer rule: any non-zero value, -1 included, is true, 0 is false, and
  // text that does not parse or a missing key gives the default.
  const ProfileFile file("[S]\r\nFIVE=5\r\nZERO=0\r\nTEXT=yes\r\nNEG=-1\r\n");
  EXPECT_TRUE(file.ReadBool("S", "FIVE", false));
  EXPECT_FALSE(file.ReadBool("S", "ZERO", true));
  EXPECT_TRUE(file.ReadBool("S", "NEG", false));
  EXPECT_TRUE(file.ReadBool("S", "TEXT", true));  // unparsable: the default
  EXPECT_FALSE(file.ReadBool("S", "TEXT", false));
  EXPECT_TRUE(file.ReadBool("S", "MISSING", true));
}

struct WriteCase {
  const char* name;
  std::string before;
  std::string key;
  std::string value;
  std::string after;
};
void PrintTo(const WriteCase& c, std::ostream* os) {
  *os << c.name;
}

class ProfileWriteTest : public testing::TestWithParam<WriteCase> {};

TEST_P(ProfileWriteTest, ChangesOnlyTheKeyLine) {
  const WriteCase& c = GetParam();
  ProfileFile file(c.before);
  file.WriteString("MAIL", c.key, c.value);
  // The whole document is compared after the write, so unrelated lines, comments and line ends are
  // checked as well as the key line.
  EXPECT_EQ(file.Bytes(), c.after);
}

// The expectations show the rules: an existing key line is rewritten as KEY=value with the
// caller's spelling of the key, a new key goes after the section's last non-blank line, and a new
// section is appended using the file's line end, CR LF when there is none to copy.
INSTANTIATE_TEST_SUITE_P(
    Writing, ProfileWriteTest,
    testing::Values(
        WriteCase{"ReplacesTheLineKeepsTheRest",
                  "; comment\r\n[Other]\r\nSMTP=keep\r\n[MAIL]\n  smtp = old \nX-UNKNOWN=1\n",
                  "SMTP", "new",
                  "; comment\r\n[Other]\r\nSMTP=keep\r\n[MAIL]\nSMTP=new\nX-UNKNOWN=1\n"},
        WriteCase{"AddsAtEndOfSectionBeforeBlankLines",
                  "[mail]\r\nA=1\r\n; note\r\n\r\n[NEXT]\r\nB=2\r\n", "POP", "p",
                  "[mail]\r\nA=1\r\n; note\r\nPOP=p\r\n\r\n[NEXT]\r\nB=2\r\n"},
        WriteCase{"AddsSectionAtEnd", "[NEXT]\r\nB=2", "SMTP", "s",
                  "[NEXT]\r\nB=2\r\n[MAIL]\r\nSMTP=s\r\n"},
        WriteCase{"CreatesFromNothing", "", "SMTP", "", "[MAIL]\r\nSMTP=\r\n"},
        WriteCase{"SectionHeaderIsLastLine", "[MAIL]", "A", "1", "[MAIL]\r\nA=1\r\n"},
        WriteCase{"OnlyTheFirstOfTwoKeys", "[MAIL]\r\nA=1\r\nA=2\r\n", "a", "3",
                  "[MAIL]\r\na=3\r\nA=2\r\n"},
        WriteCase{"LineBreaksInValueDropped", "[MAIL]\r\n", "NAME", "x\r\nRDNO=5\ny",
                  "[MAIL]\r\nNAME=xRDNO=5y\r\n"},
        WriteCase{"DoubleByteValue", "[MAIL]\r\n", "NAME", "\x8e\x52\x93\x63",  // 山田
                  "[MAIL]\r\nNAME=\x8e\x52\x93\x63\r\n"},
        // Values the reader would trim or unquote go out in quotes, which the reader
        // (ours and the platform's) removes again.
        WriteCase{"SurroundingSpacesQuoted", "[MAIL]\r\n", "RDPASS1", " pw ",
                  "[MAIL]\r\nRDPASS1=\" pw \"\r\n"},
        WriteCase{"QuotedValueQuotedAgain", "[MAIL]\r\n", "RDTITL", "'x'",
                  "[MAIL]\r\nRDTITL=\"'x'\"\r\n"},
        WriteCase{"InnerQuotesAsTheyAre", "[MAIL]\r\n", "RDMAIL", "\"A\" <a@example.jp>",
                  "[MAIL]\r\nRDMAIL=\"A\" <a@example.jp>\r\n"},
        // Added lines take the file's line end; a byte-order mark stays in front and
        // its section is found, not added a second time.
        WriteCase{"CrOnlyFileGetsCrLines", "[MAIL]\rA=1\r", "POP", "p", "[MAIL]\rA=1\rPOP=p\r"},
        WriteCase{"CrOnlyFileGetsACrSection", "[X]\rB=2", "SMTP", "s",
                  "[X]\rB=2\r[MAIL]\rSMTP=s\r"},
        WriteCase{"LfFileGetsLfLines", "[MAIL]\nA=1\n", "POP", "p", "[MAIL]\nA=1\nPOP=p\n"},
        WriteCase{"ByteOrderMarkKept", "\xEF\xBB\xBF[MAIL]\r\nA=1\r\n", "a", "2",
                  "\xEF\xBB\xBF[MAIL]\r\na=2\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProfileDelete, RemovesTheKeyFromItsSectionAndNothingElse) {
  const struct {
    const char* name;
    std::string before;
    std::string after;
  } rows[] = {
      {"EveryLineOfTheKeyInTheFirstSection",
       "[MAIL]\r\nA=1\r\n k = 2\r\n; K=commented\r\nK=3\r\nB=4\r\n[MAIL]\r\nK=5\r\n",
       "[MAIL]\r\nA=1\r\n; K=commented\r\nB=4\r\n[MAIL]\r\nK=5\r\n"},
      {"OtherSectionsKeepTheirs", "[X]\r\nK=1\r\n[mail]\nK=2\n[Y]\nK=3",
       "[X]\r\nK=1\r\n[mail]\n[Y]\nK=3"},
      {"LastLineWithoutLineEnd", "[MAIL]\r\nA=1\r\nK=2", "[MAIL]\r\nA=1\r\n"},
      {"NoSuchKey", "[MAIL]\r\nKEY=1\r\n", "[MAIL]\r\nKEY=1\r\n"},
      {"NoSuchSection", "[OTHER]\r\nK=1\r\n", "[OTHER]\r\nK=1\r\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ProfileFile file(row.before);
    file.DeleteKey("MAIL", "K");
    EXPECT_EQ(file.Bytes(), row.after);
    // Get reads only the first MAIL section, so the K=5 left in the second one does not count.
    EXPECT_EQ(file.Get("MAIL", "K"), std::nullopt);
  }
  // What a write added, a delete takes away: the file is as it was before.
  const std::string before = "[MAIL]\r\nA=1\r\n\r\n[NEXT]\r\nB=2\r\n";
  ProfileFile file(before);
  file.WriteString("MAIL", "K", "v");
  file.DeleteKey("MAIL", "K");
  EXPECT_EQ(file.Bytes(), before);
}

TEST(ProfileWrite, EveryTextReadsBackAsWritten) {
  // Quotes, spaces at either end and a double-byte value with a space inside must all read back
  // unchanged, so WriteString has to quote anything the reader would trim or unquote.
  const std::string values[] = {"",
                                " ",
                                "\"",
                                "\"\"",
                                "'a'",
                                "\"a\"",
                                " a",
                                "a\t",
                                "'a\"",
                                "\"A\" <a@example.jp>",
                                "\x8e\x52 \x93\x63"};
  for (const std::string& value : values) {
    SCOPED_TRACE("[" + value + "]");
    ProfileFile file;
    file.WriteString("MAIL", "K", value);
    // The value is read from a document parsed from Bytes(), so the check goes through the written
    // text.
    EXPECT_EQ(ProfileFile(file.Bytes()).Get("MAIL", "K"), value);
  }
}

TEST(ProfileWrite, IntegersAndBooleansAsDecimalText) {
  ProfileFile file;
  file.WriteInteger("MAIL", "RDKISYU1", -1);
  file.WriteBool("MAIL", "BEFORE", true);
  file.WriteBool("MAIL", "OTHER", false);
  // Keys are appended in the order written under one new section, with CR LF line ends; booleans
  // are written as 1 and 0.
  EXPECT_EQ(file.Bytes(), "[MAIL]\r\nRDKISYU1=-1\r\nBEFORE=1\r\nOTHER=0\r\n");
}

TEST(ProfileDisk, MissingFileIsAnEmptyDocument) {
  TempDir dir;
  // A missing file, and a file in a missing folder, both load as an empty document instead of
  // throwing.
  EXPECT_EQ(ProfileFile::Load(dir.File("none.INI")).Bytes(), "");
  EXPECT_EQ(ProfileFile::Load(dir.File("no-folder/none.INI")).Bytes(), "");
}

TEST(ProfileDisk, AFolderCannotBeLoaded) {
  TempDir dir;
  // Unlike a missing file, an existing path that cannot be read as a file throws.
  EXPECT_THROW(ProfileFile::Load(dir.Path()), std::system_error);
}

TEST(ProfileDisk, SaveCreatesAPrivateFile) {
  TempDir dir;
  const std::string path = dir.File("k.INI");
  ProfileFile file;
  file.WriteString("MAIL", "PASS", "096096096");
  file.Save(path);

  EXPECT_EQ(ReadRaw(path), "[MAIL]\r\nPASS=096096096\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // A newly created file gets mode 0600, readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A temporary left behind by the save would show up here as a second name.
  EXPECT_THAT(dir.Names(), testing::ElementsAre("k.INI"));  // no temporary left behind
}

TEST(ProfileDisk, SaveReplacesTheFileAsAWholeAndKeepsItsPermissions) {
  TempDir dir;
  const std::string path = dir.File("k.INI");
  const std::string old = ";keep me\r\n[MAIL]\r\nSMTP=old\r\n";
  WriteRaw(path, old);
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);

  // A reader that opened the old file keeps reading the old bytes: the new
  // content arrived under a new inode, never written over the old one in place.
  const int reader = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);

  auto file = ProfileFile::Load(path);
  file.WriteString("MAIL", "SMTP", "new.example.jp");
  file.Save(path);

  // The buffer leaves 16 bytes of room beyond the old content, so anything longer read through the
  // old descriptor would fail the comparison.
  std::string seen(old.size() + 16, '\0');
  // pread at offset 0 reads through the descriptor that was opened before the save.
  const ssize_t n = ::pread(reader, seen.data(), seen.size(), 0);
  ::close(reader);
  ASSERT_GE(n, 0);
  seen.resize(static_cast<std::size_t>(n));
  EXPECT_EQ(seen, old);

  EXPECT_EQ(ReadRaw(path), ";keep me\r\n[MAIL]\r\nSMTP=new.example.jp\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The 0640 set before the save carries over to the replacement instead of the 0600 given to new
  // files.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_THAT(dir.Names(), testing::ElementsAre("k.INI"));
}

TEST(ProfileDisk, ReadOnlyFileIsNotReplaced) {
  TempDir dir;
  const std::string path = dir.File("k.INI");
  const std::string old = "[MAIL]\r\nSMTP=old\r\n";
  WriteRaw(path, old);
  // The owner made it read-only to keep it as it is; the folder stays writable,
  // so only the file's own permission can stop the save.
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);

  auto file = ProfileFile::Load(path);
  file.WriteString("MAIL", "SMTP", "new");
  // The save must fail and leave the old bytes and the single name in the folder untouched.
  EXPECT_THROW(file.Save(path), std::system_error);
  EXPECT_EQ(ReadRaw(path), old);
  EXPECT_THAT(dir.Names(), testing::ElementsAre("k.INI"));
}

TEST(ProfileDisk, FailedSaveThrowsAndCreatesNothing) {
  TempDir dir;
  ProfileFile file;
  file.WriteString("MAIL", "SMTP", "x");
  // Both a missing parent folder and a target that is a folder throw, and neither leaves a file or
  // a temporary behind.
  EXPECT_THROW(file.Save(dir.File("no-folder/k.INI")), std::system_error);
  EXPECT_THROW(file.Save(dir.Path()), std::system_error);  // the path is a folder
  EXPECT_THAT(dir.Names(), testing::IsEmpty());
}

TEST(ExecutablePath, NamesThisTestProgram) {
  const std::string path = platform::ExecutablePath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.front(), '/');
  // The test binary is expected to be named platform_tests.
  EXPECT_THAT(path, testing::EndsWith("/platform_tests"));
  struct stat self {};
  struct stat named {};
  ASSERT_EQ(::stat("/proc/self/exe", &self), 0);
  ASSERT_EQ(::stat(path.c_str(), &named), 0);
  // Matching inode and device show that the path and /proc/self/exe name the same file, even if
  // they differ as text.
  EXPECT_EQ(self.st_ino, named.st_ino);
  EXPECT_EQ(self.st_dev, named.st_dev);
}

}  // namespace
