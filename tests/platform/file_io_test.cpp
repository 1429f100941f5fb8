#include "platform/file_io.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

using platform::ReadStatus;
using ::testing::ElementsAre;
using testsupport::TempDir;

TEST(ReadWholeFile, TellsMissingFromUnreadable) {
  using namespace std::string_literals;
  TempDir dir;
  dir.Write("data", "a\0b\r\n\x82"s);
  dir.Write("big", std::string(101, 'x'));
  std::filesystem::create_directory(dir.File("folder"));
  ASSERT_EQ(::mkfifo(dir.File("pipe").c_str(), 0600), 0);
  struct Row {
    const char* name;
    std::string path;
    ReadStatus status;
  };
  const Row rows[] = {
      {"regular_file", dir.File("data"), ReadStatus::kOk},
      {"missing", dir.File("none"), ReadStatus::kMissing},
      {"missing_folder", dir.File("none/data"), ReadStatus::kMissing},
      {"folder_on_the_way_is_a_file", dir.File("data/x"), ReadStatus::kMissing},
      {"a_folder", dir.File("folder"), ReadStatus::kUnreadable},
      {"over_the_limit", dir.File("big"), ReadStatus::kUnreadable},
      // Opening a pipe without a writer would wait forever.
      {"a_pipe", dir.File("pipe"), ReadStatus::kUnreadable},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto start = std::chrono::steady_clock::now();
    const auto result = platform::ReadWholeFile(row.path, 100);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(result.Status, row.status);
    EXPECT_EQ(result.Error.empty(), row.status == ReadStatus::kOk);
  }
  EXPECT_EQ(platform::ReadWholeFile(dir.File("data")).Bytes, "a\0b\r\n\x82"s);
  EXPECT_EQ(platform::ReadWholeFile(dir.File("big"), 101).Bytes.size(), 101u);
}

TEST(WriteFileAtomically, CreatesAndReplacesWithTheGivenMode) {
  TempDir dir;
  const std::string path = dir.File("kestrune.INI");
  ASSERT_TRUE(platform::WriteFileAtomically(path, "first", 0600).Ok);
  EXPECT_EQ(dir.Read("kestrune.INI"), "first");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ASSERT_TRUE(platform::WriteFileAtomically(path, "", 0600).Ok);
  EXPECT_EQ(dir.Read("kestrune.INI"), "");
  EXPECT_THAT(dir.Names(), ElementsAre("kestrune.INI"));
  EXPECT_TRUE(platform::PathExists(path));
  EXPECT_FALSE(platform::PathExists(dir.File("other")));
}

TEST(WriteFileAtomically, ALinkedFileIsWrittenThroughTheLink) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("real"));
  dir.Write("real/kestrune.ch", "old");
  std::filesystem::create_symlink(dir.File("real/kestrune.ch"), dir.File("kestrune.ch"));
  ASSERT_TRUE(platform::WriteFileAtomically(dir.File("kestrune.ch"), "new").Ok);
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("kestrune.ch")));
  EXPECT_EQ(dir.Read("real/kestrune.ch"), "new");
  EXPECT_THAT(dir.Names(), ElementsAre("kestrune.ch", "real"));
}

TEST(WriteFileAtomically, FailureLeavesTheTargetAndNoTemporaryFile) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("target"));
  dir.Write("target/inside", "kept");
  struct Row {
    const char* name;
    std::string path;
  };
  const Row rows[] = {
      {"folder_missing", dir.File("none/file")},
      {"target_is_a_folder", dir.File("target")},
      {"path_ends_in_slash", dir.File("target/")},
      {"empty_path", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto result = platform::WriteFileAtomically(row.path, "new");
    EXPECT_FALSE(result.Ok);
    EXPECT_FALSE(result.Error.empty());
    EXPECT_THAT(dir.Names(), ElementsAre("target"));
    EXPECT_EQ(dir.Read("target/inside"), "kept");
  }
}

}  // namespace
