// The permission bits a save leaves: an existing file keeps its own, unless the
// caller asks for an exact mode (a file that holds passwords).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "platform/file_io.h"
#include "tests/support/temp_dir.h"

namespace {

using platform::ModeRule;

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(WriteFileAtomicallyMode, AnExactModeReplacesTheFilesOwn) {
  const struct {
    const char* name;
    ModeRule rule;
    mode_t before;  // 0: no file yet
    mode_t umask;
    mode_t after;
    bool written;
  } rows[] = {
      {"kept: readable by all", ModeRule::kKeepExisting, 0644, 022, 0644, true},
      {"exact: readable by all", ModeRule::kExactly, 0644, 022, 0600, true},
      {"exact: group may write", ModeRule::kExactly, 0660, 022, 0600, true},
      // The umask would make a new private file read-only, which the next save refuses.
      {"kept: new file, strict umask", ModeRule::kKeepExisting, 0, 0277, 0400, true},
      {"exact: new file, strict umask", ModeRule::kExactly, 0, 0277, 0600, true},
      // A file its owner made read-only is still refused, and keeps its mode.
      {"exact: read-only file", ModeRule::kExactly, 0444, 022, 0444, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    testsupport::TempDir dir;
    const std::string path = dir.File("kestrune.INI");
    if (row.before != 0) {
      dir.Write("kestrune.INI", "old");
      ASSERT_EQ(::chmod(path.c_str(), row.before), 0);
    }
    const mode_t saved = ::umask(row.umask);
    const platform::WriteResult written =
        platform::WriteFileAtomically(path, "new", 0600, row.rule);
    ::umask(saved);
    EXPECT_EQ(written.Ok, row.written) << written.Error;
    EXPECT_EQ(dir.Read("kestrune.INI"), row.written ? "new" : "old");
    EXPECT_EQ(ModeOf(path), row.after) << std::oct << ModeOf(path);
  }
}

}  // namespace
