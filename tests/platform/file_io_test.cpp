#include "platform/file_io.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

using platform::ReadStatus;
using ::testing::ElementsAre;
using testsupport::TempDir;

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A pid that belonged to a process that has ended: a child that exited at once.
pid_t DeadPid() {
  const pid_t child = ::fork();
  if (child == 0) {
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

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

TEST(WriteFileAtomically, KeepsTheModeOfAnExistingFileAndRefusesAReadOnlyOne) {
  TempDir dir;
  struct Row {
    const char* name;
    mode_t existing;  // 0: no file yet
    unsigned requested;
    bool ok;
    mode_t after;
  };
  // The test runs with umask 022 (set below), so a new 0644 file stays 0644.
  const Row rows[] = {
      {"new_private_file", 0, 0600, true, 0600},
      {"new_shared_file", 0, 0644, true, 0644},
      {"group_readable_file_stays_so", 0640, 0600, true, 0640},
      {"private_file_is_not_opened_up", 0600, 0644, true, 0600},
      {"read_only_file_is_refused", 0444, 0644, false, 0444},
      {"no_permission_at_all_is_refused", 0000, 0600, false, 0000},
  };
  const mode_t previous_umask = ::umask(022);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = dir.File(row.name);
    if (row.existing != 0 || !row.ok) {
      dir.Write(row.name, "old");
      ASSERT_EQ(::chmod(path.c_str(), row.existing), 0);
    }
    const auto result = platform::WriteFileAtomically(path, "new", row.requested);
    EXPECT_EQ(result.Ok, row.ok);
    EXPECT_EQ(dir.Read(row.name), row.ok ? "new" : "old");
    EXPECT_EQ(ModeOf(path), row.after);
    if (!row.ok) {
      // アクセスが拒否されました
      EXPECT_EQ(result.Reason,
                "\x83\x41\x83\x4e\x83\x5a\x83\x58\x82\xaa\x8b\x91\x94\xdb\x82\xb3\x82\xea\x82\xdc"
                "\x82\xb5\x82\xbd");
    }
  }
  ::umask(previous_umask);
  EXPECT_EQ(dir.Names().size(), std::size(rows));  // no temporary file left behind
}

TEST(WriteFileAtomically, ADanglingLinkIsWrittenThroughToItsTarget) {
  struct Row {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // link -> what it names
    std::string target;                                      // the file the save must create
  };
  const Row rows[] = {
      {"absolute", {{"kestrune.ch", "@/real/kestrune.ch"}}, "real/kestrune.ch"},
      {"relative", {{"kestrune.ch", "real/kestrune.ch"}}, "real/kestrune.ch"},
      {"chain_of_two",
       {{"kestrune.ch", "real/link.ch"}, {"real/link.ch", "../real/final.ch"}},
       "real/final.ch"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    std::filesystem::create_directory(dir.File("real"));
    for (const auto& [link, names] : row.links) {
      // "@" stands for the test folder, which is known only now.
      const std::string where = names.front() == '@' ? dir.Path() + names.substr(1) : names;
      std::filesystem::create_symlink(where, dir.File(link));
    }
    const auto result = platform::WriteFileAtomically(dir.File("kestrune.ch"), "new", 0600);
    ASSERT_TRUE(result.Ok) << result.Error;
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("kestrune.ch")));
    EXPECT_EQ(dir.Read(row.target), "new");
    EXPECT_EQ(dir.Read("kestrune.ch"), "new");
    EXPECT_EQ(ModeOf(dir.File(row.target)), 0600u);
  }
}

TEST(WriteFileAtomically, ALinkThatLoopsIsRefused) {
  TempDir dir;
  std::filesystem::create_symlink("b", dir.File("a"));
  std::filesystem::create_symlink("a", dir.File("b"));
  const auto result = platform::WriteFileAtomically(dir.File("a"), "new");
  EXPECT_FALSE(result.Ok);
  EXPECT_FALSE(result.Reason.empty());
  EXPECT_THAT(dir.Names(), ElementsAre("a", "b"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("a")));
}

// A save's system calls, made for real and written down in order as "<call> <what>":
// <what> is "temporary" for the temporary file, else the path relative to the test
// folder ("." for the folder itself). The line named by `fail` fails instead, with
// `fail_errno` (a close still closes, as on Linux).
class SaveRecorder {
 public:
  explicit SaveRecorder(const TempDir& dir, std::string fail = "", int fail_errno = 0)
      : dir_(dir), fail_(std::move(fail)), fail_errno_(fail_errno) {}

  platform::SaveCalls Calls() {
    const platform::SaveCalls real = platform::SystemSaveCalls();
    platform::SaveCalls calls;
    calls.open = [this, real](const char* path, int flags, mode_t mode) {
      if (Fails("open " + Describe(path))) {
        return -1;
      }
      const int fd = real.open(path, flags, mode);
      if (fd >= 0) {
        names_[fd] = Describe(path);
      }
      return fd;
    };
    calls.write = [this, real](int fd, const void* bytes, std::size_t size) -> ssize_t {
      return Fails("write " + names_[fd]) ? -1 : real.write(fd, bytes, size);
    };
    calls.fchmod = [this, real](int fd, mode_t mode) {
      return Fails("fchmod " + names_[fd]) ? -1 : real.fchmod(fd, mode);
    };
    calls.fsync = [this, real](int fd) {
      return Fails("fsync " + names_[fd]) ? -1 : real.fsync(fd);
    };
    calls.close = [this, real](int fd) {
      const std::string line = "close " + names_[fd];
      names_.erase(fd);
      const int rc = real.close(fd);
      return Fails(line) ? -1 : rc;
    };
    calls.rename = [this, real](const char* from, const char* to) {
      return Fails("rename " + Describe(from) + " -> " + Describe(to)) ? -1 : real.rename(from, to);
    };
    calls.unlink = [this, real](const char* path) {
      Fails("unlink " + Describe(path));  // a failed save's cleaning up is not made to fail
      return real.unlink(path);
    };
    return calls;
  }

  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  std::string Describe(const std::string& path) const {
    if (path.rfind(dir_.Path(), 0) != 0) {
      return path;
    }
    const std::string relative = path.substr(std::min(path.size(), dir_.Path().size() + 1));
    if (relative.empty()) {
      return ".";
    }
    const std::size_t slash = relative.rfind('/');
    const std::string base = slash == std::string::npos ? relative : relative.substr(slash + 1);
    return base.rfind(".kestrune-", 0) == 0 ? "temporary" : relative;
  }

  // Writes the line down; true, with errno set, when it is the call to fail.
  bool Fails(const std::string& line) {
    lines_.push_back(line);
    if (line != fail_) {
      return false;
    }
    errno = fail_errno_;
    return true;
  }

  const TempDir& dir_;
  std::string fail_;
  int fail_errno_;
  std::map<int, std::string> names_;  // open descriptors and what they are
  std::vector<std::string> lines_;
};

// What makes a save survive a power cut, which no kill test can show: the bytes are
// flushed to the disk before the new name points at them, and the folder after the
// rename, so the rename itself lasts. The folder is the one the rename changed.
TEST(WriteFileAtomically, FlushesTheBytesBeforeTheRenameAndTheFolderAfterIt) {
  struct Row {
    const char* name;
    bool existing;
    bool through_link;  // kestrune.INI links to real/kestrune.INI
    std::string target;
    std::string folder;
  };
  const Row rows[] = {
      {"NewFile", false, false, "kestrune.INI", "."},
      {"ReplacingAFile", true, false, "kestrune.INI", "."},
      {"ThroughALinkToAnotherFolder", true, true, "real/kestrune.INI", "real"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    std::filesystem::create_directory(dir.File("real"));
    if (row.existing) {
      dir.Write(row.target, "old");
    }
    if (row.through_link) {
      std::filesystem::create_symlink("real/kestrune.INI", dir.File("kestrune.INI"));
    }
    SaveRecorder recorder(dir);
    {
      platform::ScopedSaveCallsForTests seam(recorder.Calls());
      const auto result = platform::WriteFileAtomically(dir.File("kestrune.INI"), "new", 0600);
      ASSERT_TRUE(result.Ok) << result.Error;
    }
    EXPECT_EQ(dir.Read(row.target), "new");
    // Whatever else a save does, these four come in this order, each once (the
    // bytes are few enough for one write).
    std::vector<std::string> durable;
    for (const std::string& line : recorder.Lines()) {
      if (line.rfind("write ", 0) == 0 || line.rfind("fsync ", 0) == 0 ||
          line.rfind("rename ", 0) == 0) {
        durable.push_back(line);
      }
    }
    EXPECT_THAT(durable, ElementsAre("write temporary", "fsync temporary",
                                     "rename temporary -> " + row.target, "fsync " + row.folder))
        << ::testing::PrintToString(recorder.Lines());
  }
}

// A step that fails where no real disk can be made to fail on demand (a flush, a
// deferred write error at close): the save is refused with the step and the
// system's words, the old file is left as it was and no temporary file stays. Only
// the flush of the folder may fail: the new content is in place by then.
TEST(WriteFileAtomically, AFailedStepLeavesTheOldFile) {
  struct Row {
    const char* fail;
    int fail_errno;
    bool ok;
    std::string error;
  };
  const Row rows[] = {
      {"write temporary", ENOSPC, false, "write: No space left on device"},
      {"fchmod temporary", EPERM, false, "fchmod: Operation not permitted"},
      {"fsync temporary", EIO, false, "fsync: Input/output error"},
      {"close temporary", EIO, false, "close: Input/output error"},
      {"rename temporary -> kestrune.INI", EACCES, false, "rename: Permission denied"},
      {"fsync .", EIO, true, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.fail);
    TempDir dir;
    dir.Write("kestrune.INI", "old");
    SaveRecorder recorder(dir, row.fail, row.fail_errno);
    platform::WriteResult result;
    {
      platform::ScopedSaveCallsForTests seam(recorder.Calls());
      result = platform::WriteFileAtomically(dir.File("kestrune.INI"), "new", 0600);
    }
    EXPECT_THAT(recorder.Lines(), ::testing::Contains(row.fail)) << "the step was never made";
    EXPECT_EQ(result.Ok, row.ok);
    EXPECT_EQ(result.Error, row.error);
    EXPECT_EQ(dir.Read("kestrune.INI"), row.ok ? "new" : "old");
    EXPECT_THAT(dir.Names(), ElementsAre("kestrune.INI"));
  }
}

TEST(FileErrorReason, FixedWordsForWhatAUserCanActOnTheSystemsOtherwise) {
  struct Row {
    const char* name;
    int error_number;
    std::string reason;
  };
  const Row rows[] = {
      // アクセスが拒否されました
      {"permission", EACCES,
       "\x83\x41\x83\x4e\x83\x5a\x83\x58\x82\xaa\x8b\x91\x94\xdb\x82\xb3\x82\xea\x82\xdc\x82\xb5"
       "\x82\xbd"},
      // 読み取り専用のファイルシステムです
      {"read_only_file_system", EROFS,
       "\x93\xc7\x82\xdd\x8e\xe6\x82\xe8\x90\xea\x97\x70\x82\xcc\x83\x74\x83\x40\x83\x43\x83\x8b"
       "\x83\x56\x83\x58\x83\x65\x83\x80\x82\xc5\x82\xb7"},
      // ディスクの空きがありません
      {"disk_full", ENOSPC,
       "\x83\x66\x83\x42\x83\x58\x83\x4e\x82\xcc\x8b\xf3\x82\xab\x82\xaa\x82\xa0\x82\xe8\x82\xdc"
       "\x82\xb9\x82\xf1"},
      {"other_errors_in_the_systems_words", EIO, "Input/output error"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(platform::FileErrorReason(row.error_number), row.reason);
  }
}

TEST(RemoveStaleTemporaries, RemovesOnlyOurFilesWhoseProcessIsGone) {
  TempDir dir;
  const std::string dead = std::to_string(DeadPid());
  const std::string alive = std::to_string(::getpid());
  const std::string stale = ".kestrune-" + dead + "-0.tmp";
  dir.Write(stale, "[MAIL]\r\nPASS=096096096\r\n");
  dir.Write(".kestrune-" + dead + "-12.tmp", "");
  dir.Write(".kestrune-" + alive + "-3.tmp", "a save in progress");
  dir.Write(".kestrune-1-0.tmp", "pid 1 is always alive");
  dir.Write(".kestrune-" + dead + "-x.tmp", "not our name");
  dir.Write("kestrune-" + dead + "-0.tmp", "not our name");
  dir.Write(".kestrune-" + dead + "-1.tmp.bak", "not our name");
  dir.Write("kestrune.INI", "kept");
  std::filesystem::create_symlink(dir.File("kestrune.INI"),
                                  dir.File(".kestrune-" + dead + "-2.tmp"));
  // Another user's file in a shared folder is theirs to remove (the tests run as root).
  const std::string other = ".kestrune-" + dead + "-4.tmp";
  dir.Write(other, "");
  const bool can_chown = ::chown(dir.File(other).c_str(), 65534, 65534) == 0;

  EXPECT_EQ(platform::RemoveStaleTemporaries(dir.Path()), can_chown ? 2 : 3);
  std::vector<std::string> expected = {".kestrune-" + dead + "-1.tmp.bak",
                                       ".kestrune-" + dead + "-2.tmp",
                                       ".kestrune-" + dead + "-x.tmp",
                                       ".kestrune-" + alive + "-3.tmp",
                                       ".kestrune-1-0.tmp",
                                       "kestrune-" + dead + "-0.tmp",
                                       "kestrune.INI"};
  if (can_chown) {
    expected.push_back(other);
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(dir.Names(), expected);
  EXPECT_EQ(dir.Read("kestrune.INI"), "kept");
  EXPECT_EQ(platform::RemoveStaleTemporaries(dir.File("no-such-folder")), 0);
}

}  // namespace
