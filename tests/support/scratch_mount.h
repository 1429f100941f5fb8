// File systems that fail for real, for tests of what a save does when the disk is
// full or mounted read-only. Mounting needs root: the first mount moves the test
// process into a mount namespace of its own, private both ways, so nothing mounted
// here is seen by the machine or outlives the process, whatever happens to the test.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

namespace testsupport {

// Why this process cannot mount (not root, no mount namespace to be had), or empty
// when it can; the reason is meant for GTEST_SKIP.
std::string WhyMountingIsUnavailable();

// A mount on an existing folder, undone when the object goes. Each constructor
// leaves Error() empty on success, else says what failed.
class ScratchMount {
 public:
  // A tmpfs of `bytes` (rounded up to pages) on `folder`.
  static ScratchMount SmallTmpfs(const std::string& folder, std::size_t bytes);
  // `folder` bound onto itself read-only: what it holds stays, nothing can change.
  static ScratchMount ReadOnlyBind(const std::string& folder);

  ScratchMount(ScratchMount&& other) noexcept;
  ScratchMount& operator=(ScratchMount&&) = delete;
  ScratchMount(const ScratchMount&) = delete;
  ScratchMount& operator=(const ScratchMount&) = delete;
  ~ScratchMount();

  const std::string& Error() const { return error_; }

 private:
  explicit ScratchMount(std::string folder) : folder_(std::move(folder)) {}
  // Nothing was mounted: nothing to undo.
  void Failed(std::string error) {
    error_ = std::move(error);
    folder_.clear();
  }

  std::string folder_;  // empty once unmounted or moved from
  std::string error_;
};

// Writes to `path` until the file system says it is full (ENOSPC), at most `limit`
// bytes; true when it did say so.
bool FillUp(const std::string& path, std::size_t limit);

}  // namespace testsupport
