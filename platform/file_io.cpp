#include "platform/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/fixed_text.h"
#include "platform/reason_text.h"

namespace platform {
namespace {

std::string SystemError(const char* what, int err) {
  return std::string(what) + ": " + SystemErrorText(err);
}

// Closes a descriptor on every path out of a function.
class Fd {
 public:
  explicit Fd(int fd, std::function<int(int)> close = ::close)
      : fd_(fd), close_(std::move(close)) {}
  ~Fd() {
    if (fd_ >= 0) {
      close_(fd_);
    }
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now and reports the result: on some file systems a deferred write error
  // shows up only here.
  int Close() {
    const int rc = close_(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
  std::function<int(int)> close_;
};

std::mutex& SaveCallsMutex() {
  static std::mutex mutex;
  return mutex;
}

SaveCalls& InstalledSaveCalls() {
  static SaveCalls calls = SystemSaveCalls();
  return calls;
}

SaveCalls CurrentSaveCalls() {
  std::lock_guard lock(SaveCallsMutex());
  return InstalledSaveCalls();
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  if (slash == 0) {
    return "/";
  }
  return path.substr(0, slash);
}

bool WriteAll(const SaveCalls& calls, int fd, std::string_view bytes, int& err) {
  while (!bytes.empty()) {
    const ssize_t n = calls.write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      err = errno;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Temporary files are named ".kestrune-<pid>-<n>.tmp": the pid tells, after a crash,
// whether the process that made one is gone (RemoveStaleTemporaries).
constexpr std::string_view kTemporaryPrefix = ".kestrune-";
constexpr std::string_view kTemporarySuffix = ".tmp";

// A name in the target's folder that no one else uses: created exclusively, so two
// saves at once (two windows of the program) never share a temporary file. It is
// private until its content is complete: a copy of the settings file holds passwords.
int CreateTemporary(const SaveCalls& calls, const std::string& folder, std::string& name,
                    int& err) {
  static std::atomic<unsigned> counter{0};
  constexpr int kAttempts = 100;
  for (int i = 0; i < kAttempts; ++i) {
    name = folder + "/" + std::string(kTemporaryPrefix) + std::to_string(::getpid()) + "-" +
           std::to_string(counter.fetch_add(1)) + std::string(kTemporarySuffix);
    const int fd =
        calls.open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      return fd;
    }
    err = errno;
    if (err != EEXIST) {
      return -1;
    }
  }
  return -1;
}

// A user who keeps the file elsewhere and links to it expects the linked file to
// change, not the link to be replaced by a copy. A dangling link names the file to
// create, just as a live one names the file to replace. The chain is followed by hand
// because realpath refuses a link whose target does not exist yet.
bool FollowLinks(std::string& path, int& err) {
  constexpr int kMaxLinks = 40;  // the kernel's own bound (ELOOP)
  for (int hop = 0; hop <= kMaxLinks; ++hop) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      return true;  // a file, a folder, or nothing yet: the save goes here
    }
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 0) + 256, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<std::size_t>(n) >= target.size()) {
      err = n < 0 ? errno : ENAMETOOLONG;
      return false;
    }
    target.resize(static_cast<std::size_t>(n));
    if (target.empty() || target.front() != '/') {
      // A relative target is relative to the folder that holds the link.
      target.insert(0, FolderOf(path) + '/');
    }
    path = std::move(target);
  }
  err = ELOOP;
  return false;
}

// The umask cannot be read without setting it, which would race with other threads;
// the kernel shows it in /proc/self/status.
mode_t CurrentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) {
      unsigned value = 0;
      const auto digits = line.find_first_of("01234567");
      if (digits != std::string::npos) {
        std::from_chars(line.data() + digits, line.data() + line.size(), value, 8);
        return static_cast<mode_t>(value & 0777);
      }
    }
  }
  return 022;
}

// The permission bits the replaced file must end with, or an error number when the
// existing file must not be replaced.
int FinalMode(const std::string& path, unsigned requested, mode_t& mode) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    mode = static_cast<mode_t>(requested & 07777) & ~CurrentUmask();
    return 0;
  }
  mode = st.st_mode & 07777;
  // The rename needs only the folder's permission; a file its owner made read-only, or
  // one we may not write, must still refuse the save. No write bit at all counts even
  // for root, as a read-only file did on the platform.
  if ((mode & 0222) == 0) {
    return EACCES;
  }
  return ::access(path.c_str(), W_OK) == 0 ? 0 : errno;
}

// A parsed temporary-file name: the pid of the process that made it.
std::optional<pid_t> TemporaryOwnerPid(std::string_view name) {
  if (name.size() <= kTemporaryPrefix.size() + kTemporarySuffix.size() ||
      name.substr(0, kTemporaryPrefix.size()) != kTemporaryPrefix ||
      name.substr(name.size() - kTemporarySuffix.size()) != kTemporarySuffix) {
    return std::nullopt;
  }
  name = name.substr(kTemporaryPrefix.size(),
                     name.size() - kTemporaryPrefix.size() - kTemporarySuffix.size());
  const auto dash = name.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash + 1 == name.size()) {
    return std::nullopt;
  }
  const auto all_digits = [](std::string_view t) {
    return t.find_first_not_of("0123456789") == std::string_view::npos;
  };
  const auto pid_text = name.substr(0, dash);
  if (!all_digits(pid_text) || !all_digits(name.substr(dash + 1))) {
    return std::nullopt;
  }
  pid_t pid = 0;
  const auto [end, ec] = std::from_chars(pid_text.data(), pid_text.data() + pid_text.size(), pid);
  if (ec != std::errc() || end != pid_text.data() + pid_text.size() || pid <= 0) {
    return std::nullopt;
  }
  return pid;
}

// Signal 0 checks without sending; EPERM means a process of another user has the pid.
bool ProcessIsGone(pid_t pid) {
  return pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH;
}

}  // namespace

ReadResult ReadWholeFile(const std::string& path, std::size_t max_bytes) {
  ReadResult result;
  const auto fail = [&](const std::string& error, std::string reason) {
    result.Status = ReadStatus::kUnreadable;
    result.Error = error;
    result.Reason = std::move(reason);
    return result;
  };
  // O_NONBLOCK: opening a named pipe for reading would otherwise wait for a writer.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) {
    const int err = errno;
    fail(SystemError("open", err), FileErrorReason(err));
    if (err == ENOENT || err == ENOTDIR) {
      result.Status = ReadStatus::kMissing;
    }
    return result;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    const int err = errno;
    return fail(SystemError("fstat", err), FileErrorReason(err));
  }
  if (S_ISDIR(st.st_mode)) {
    return fail("not a regular file", FileErrorReason(EISDIR));
  }
  if (!S_ISREG(st.st_mode)) {
    return fail("not a regular file", "通常のファイルではありません"_sj);
  }
  if (static_cast<unsigned long long>(st.st_size) > max_bytes) {
    return fail("file too large", FileErrorReason(EFBIG));
  }
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  while (true) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      const int err = errno;
      return fail(SystemError("read", err), FileErrorReason(err));
    }
    if (n == 0) {
      break;
    }
    // The file may grow while we read it; the bound holds all the same.
    if (bytes.size() + static_cast<std::size_t>(n) > max_bytes) {
      return fail("file too large", FileErrorReason(EFBIG));
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  result.Status = ReadStatus::kOk;
  result.Bytes = std::move(bytes);
  return result;
}

bool PathExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

WriteResult WriteFileAtomically(const std::string& given_path, std::string_view bytes,
                                unsigned mode, ModeRule rule) {
  WriteResult result;
  const auto fail = [&](const char* what, int err) {
    result.Error = SystemError(what, err);
    result.Reason = FileErrorReason(err);
    return result;
  };
  if (given_path.empty() || given_path.back() == '/') {
    result.Error = "not a file name";
    result.Reason = "ファイル名がありません"_sj;
    return result;
  }
  std::string path = given_path;
  int err = 0;
  if (!FollowLinks(path, err)) {
    return fail("follow symbolic link", err);
  }
  mode_t final_mode = 0;
  if (const int refused = FinalMode(path, mode, final_mode); refused != 0) {
    return fail("open for writing", refused);
  }
  if (rule == ModeRule::kExactly) {
    final_mode = static_cast<mode_t>(mode & 07777);
  }
  const SaveCalls calls = CurrentSaveCalls();
  const std::string folder = FolderOf(path);
  std::string temporary;
  Fd fd(CreateTemporary(calls, folder, temporary, err), calls.close);
  if (fd.get() < 0) {
    return fail("create temporary file", err);
  }
  const auto discard = [&](const char* what, int e) {
    calls.unlink(temporary.c_str());
    return fail(what, e);
  };
  if (!WriteAll(calls, fd.get(), bytes, err)) {
    return discard("write", err);
  }
  if (calls.fchmod(fd.get(), final_mode) != 0) {
    return discard("fchmod", errno);
  }
  // The bytes must be on the disk before the new name points at them: after a power
  // cut, a rename that reached the disk ahead of its data leaves an empty file.
  if (calls.fsync(fd.get()) != 0) {
    return discard("fsync", errno);
  }
  if (fd.Close() != 0) {
    return discard("close", errno);
  }
  if (calls.rename(temporary.c_str(), path.c_str()) != 0) {
    return discard("rename", errno);
  }
  // Make the rename itself durable; the new content is in place either way, so a
  // folder that cannot be synced is not a failed save.
  Fd dir(calls.open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0), calls.close);
  if (dir.get() >= 0) {
    calls.fsync(dir.get());
  }
  result.Ok = true;
  return result;
}

SaveCalls SystemSaveCalls() {
  SaveCalls calls;
  calls.open = [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); };
  calls.write = ::write;
  calls.fchmod = ::fchmod;
  calls.fsync = ::fsync;
  calls.close = ::close;
  calls.rename = ::rename;
  calls.unlink = ::unlink;
  return calls;
}

SaveCalls SetSaveCallsForTests(SaveCalls calls) {
  std::lock_guard lock(SaveCallsMutex());
  SaveCalls previous = std::move(InstalledSaveCalls());
  InstalledSaveCalls() = std::move(calls);
  return previous;
}

std::string FileErrorReason(int error_number) {
  return ReasonText(error_number);
}

std::string SaveFolderOf(const std::string& path) {
  std::string target = path;
  int err = 0;
  FollowLinks(target, err);
  return FolderOf(target);
}

int RemoveStaleTemporaries(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    return 0;
  }
  int removed = 0;
  const uid_t me = ::geteuid();
  while (const dirent* entry = ::readdir(dir)) {
    const auto pid = TemporaryOwnerPid(entry->d_name);
    if (!pid) {
      continue;
    }
    // Only a plain file of ours: never follow a link planted under such a name, never
    // touch another user's file in a shared folder.
    struct stat st {};
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode) || st.st_uid != me || !ProcessIsGone(*pid)) {
      continue;
    }
    if (::unlinkat(::dirfd(dir), entry->d_name, 0) == 0) {
      ++removed;
    }
  }
  ::closedir(dir);
  return removed;
}

}  // namespace platform
