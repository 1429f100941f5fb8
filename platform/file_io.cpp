#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

std::string SystemError(const char* what, int err) {
  return std::string(what) + ": " + std::strerror(err);
}

// Closes a descriptor on every path out of a function.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now and reports the result: on some file systems a deferred write error
  // shows up only here.
  int Close() {
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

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

bool WriteAll(int fd, std::string_view bytes, int& err) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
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

// A name in the target's folder that no one else uses: created exclusively, so two
// saves at once (two windows of the program) never share a temporary file.
int CreateTemporary(const std::string& folder, unsigned mode, std::string& name, int& err) {
  static std::atomic<unsigned> counter{0};
  constexpr int kAttempts = 100;
  for (int i = 0; i < kAttempts; ++i) {
    name = folder + "/.kestrune-" + std::to_string(::getpid()) + "-" +
           std::to_string(counter.fetch_add(1)) + ".tmp";
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                          static_cast<mode_t>(mode & 07777));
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
// change, not the link to be replaced by a copy.
std::string ResolvedTarget(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
    return path;
  }
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

}  // namespace

ReadResult ReadWholeFile(const std::string& path, std::size_t max_bytes) {
  ReadResult result;
  // O_NONBLOCK: opening a named pipe for reading would otherwise wait for a writer.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) {
    const int err = errno;
    result.Status =
        (err == ENOENT || err == ENOTDIR) ? ReadStatus::kMissing : ReadStatus::kUnreadable;
    result.Error = SystemError("open", err);
    return result;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    result.Status = ReadStatus::kUnreadable;
    result.Error = SystemError("fstat", errno);
    return result;
  }
  if (!S_ISREG(st.st_mode)) {
    result.Status = ReadStatus::kUnreadable;
    result.Error = "not a regular file";
    return result;
  }
  if (static_cast<unsigned long long>(st.st_size) > max_bytes) {
    result.Status = ReadStatus::kUnreadable;
    result.Error = "file too large";
    return result;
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
      result.Status = ReadStatus::kUnreadable;
      result.Error = SystemError("read", errno);
      return result;
    }
    if (n == 0) {
      break;
    }
    // The file may grow while we read it; the bound holds all the same.
    if (bytes.size() + static_cast<std::size_t>(n) > max_bytes) {
      result.Status = ReadStatus::kUnreadable;
      result.Error = "file too large";
      return result;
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
                                unsigned mode) {
  WriteResult result;
  if (given_path.empty() || given_path.back() == '/') {
    result.Error = "not a file name";
    return result;
  }
  const std::string path = ResolvedTarget(given_path);
  const std::string folder = FolderOf(path);
  std::string temporary;
  int err = 0;
  Fd fd(CreateTemporary(folder, mode, temporary, err));
  if (fd.get() < 0) {
    result.Error = SystemError("create temporary file", err);
    return result;
  }
  const auto fail = [&](const char* what, int e) {
    ::unlink(temporary.c_str());
    result.Error = SystemError(what, e);
    return result;
  };
  if (!WriteAll(fd.get(), bytes, err)) {
    return fail("write", err);
  }
  if (::fsync(fd.get()) != 0) {
    return fail("fsync", errno);
  }
  if (fd.Close() != 0) {
    return fail("close", errno);
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    return fail("rename", errno);
  }
  // Make the rename itself durable; the new content is in place either way, so a
  // folder that cannot be synced is not a failed save.
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) {
    ::fsync(dir.get());
  }
  result.Ok = true;
  return result;
}

}  // namespace platform
