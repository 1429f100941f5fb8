// Saves that meet a file system that fails for real: a full disk (a small tmpfs,
// filled) and a read-only file system (a read-only bind mount). The old file must
// survive whole, no temporary file may stay behind, and the reason must be the
// user's words. Mounting needs root; the tests skip otherwise.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_io.h"
#include "tests/support/file_reasons.h"
#include "tests/support/scratch_mount.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::ScratchMount;

constexpr std::size_t kTmpfsBytes = std::size_t{64} * 1024;

std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class FailingFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = testsupport::WhyMountingIsUnavailable(); !why.empty()) {
      GTEST_SKIP() << why;
    }
    ASSERT_EQ(::mkdir(folder_.c_str(), 0700), 0);
  }
  void TearDown() override { mount_.reset(); }

  testsupport::TempDir dir_;
  const std::string folder_ = dir_.File("mounted");
  std::optional<ScratchMount> mount_;  // gone before the folder is removed
};

// The user's file, then the disk filled or the folder made read-only; what a save
// of a new content leaves.
TEST_F(FailingFileSystemTest, ASaveLeavesTheOldFileAndNamesTheReason) {
  const struct {
    const char* name;
    bool readOnly;  // else a full disk
    bool fileExists;
    std::string reason;
  } rows[] = {
      {"full disk, file there", false, true, testsupport::kDiskFull},
      {"full disk, no file yet", false, false, testsupport::kDiskFull},
      {"read-only, file there", true, true, testsupport::kReadOnlyFileSystem},
      {"read-only, no file yet", true, false, testsupport::kReadOnlyFileSystem},
  };
  const std::string old = "[MAIL]\r\nSMTP=old.example.jp\r\n";
  const std::string path = folder_ + "/kestrune.INI";
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    mount_.reset();
    ::unlink(path.c_str());  // of an earlier row, in the folder itself
    if (!row.readOnly) {
      mount_.emplace(ScratchMount::SmallTmpfs(folder_, kTmpfsBytes));
      ASSERT_EQ(mount_->Error(), "");
    }
    if (row.fileExists) {
      ASSERT_TRUE(platform::WriteFileAtomically(path, old, 0600).Ok);
    }
    if (row.readOnly) {
      mount_.emplace(ScratchMount::ReadOnlyBind(folder_));
    } else {
      ASSERT_TRUE(testsupport::FillUp(folder_ + "/filler", 4 * kTmpfsBytes));
    }
    ASSERT_EQ(mount_->Error(), "");
    const std::vector<std::string> before = NamesIn(folder_);

    const platform::WriteResult written =
        platform::WriteFileAtomically(path, std::string(2000, 'n'), 0600);

    EXPECT_FALSE(written.Ok);
    EXPECT_EQ(written.Reason, row.reason) << written.Error;
    EXPECT_EQ(platform::ReadWholeFile(path).Bytes, row.fileExists ? old : "");
    EXPECT_EQ(NamesIn(folder_), before) << "a temporary file stayed";
  }
}

}  // namespace
