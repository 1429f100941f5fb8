#include "tests/support/scratch_mount.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {
namespace {

std::string SystemError(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// Done once per process. "/" is made private in the new namespace, or mounts made
// here would propagate back to the machine's shared mounts.
const std::string& PrivateNamespaceError() {
  static const std::string error = []() -> std::string {
    if (::geteuid() != 0) {
      return "mounting a file system needs root; run the tests as root to check a full disk "
             "and a read-only file system for real";
    }
    if (::unshare(CLONE_NEWNS) != 0) {
      return SystemError("unshare(CLONE_NEWNS)") + " (a container without CAP_SYS_ADMIN?)";
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return SystemError("making / private in the test's mount namespace");
    }
    return {};
  }();
  return error;
}

}  // namespace

std::string WhyMountingIsUnavailable() {
  return PrivateNamespaceError();
}

ScratchMount ScratchMount::SmallTmpfs(const std::string& folder, std::size_t bytes) {
  ScratchMount mounted(folder);
  if (!PrivateNamespaceError().empty()) {
    mounted.Failed(PrivateNamespaceError());
    return mounted;
  }
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
  if (::mount("kestrune-test", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) !=
      0) {
    mounted.Failed(SystemError("mount tmpfs on " + folder));
  }
  return mounted;
}

ScratchMount ScratchMount::ReadOnlyBind(const std::string& folder) {
  ScratchMount mounted(folder);
  if (!PrivateNamespaceError().empty()) {
    mounted.Failed(PrivateNamespaceError());
    return mounted;
  }
  if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    mounted.Failed(SystemError("bind " + folder));
    return mounted;
  }
  // A bind mount takes its own flags only when remounted.
  if (::mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
    mounted.error_ = SystemError("remount " + folder + " read-only");
  }
  return mounted;
}

ScratchMount::ScratchMount(ScratchMount&& other) noexcept
    : folder_(std::exchange(other.folder_, {})), error_(std::move(other.error_)) {}

// A file still open somewhere keeps the mount busy for a moment; after a bounded
// wait the mount is detached, which the kernel completes once the file is closed.
ScratchMount::~ScratchMount() {
  if (folder_.empty()) {
    return;
  }
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (::umount2(folder_.c_str(), 0) == 0 || errno != EBUSY) {
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::umount2(folder_.c_str(), MNT_DETACH);
}

bool FillUp(const std::string& path, std::size_t limit) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    return false;
  }
  const std::vector<char> block(4096, 'x');
  bool full = false;
  for (std::size_t written = 0; written <= limit && !full;) {
    const ssize_t n = ::write(fd, block.data(), block.size());
    if (n < 0) {
      full = errno == ENOSPC;
      if (errno != EINTR && !full) {
        break;
      }
    } else {
      written += static_cast<std::size_t>(n);
    }
  }
  ::close(fd);
  return full;
}

}  // namespace testsupport
