// Whole-file reading and tear-free replacement of a file.
//
// The settings and channel files are small and are read and written as a whole.
// A save must never leave half a file behind (a full disk, a crash, a path that
// cannot be written): the new content goes to a temporary file in the same folder,
// is flushed to the disk and only then renamed over the old file.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

enum class ReadStatus {
  kOk,          // Bytes holds the whole file
  kMissing,     // nothing exists at the path (or a folder on the way is missing)
  kUnreadable,  // something exists but cannot be read as a file; Error says why
};

struct ReadResult {
  ReadStatus Status = ReadStatus::kMissing;
  std::string Bytes;
  std::string Error;   // the system's words (English), for a log or a detail line
  std::string Reason;  // why, for the user (CP932, one line); empty when kOk
};

// Our files are a few kilobytes; a bound keeps a stray huge file from exhausting memory.
inline constexpr std::size_t kDefaultReadLimit = std::size_t{16} * 1024 * 1024;

// Reads the regular file at `path`. Anything that is not a regular file (a folder, a
// device, a pipe) and a file larger than `max_bytes` are kUnreadable. Never blocks on
// a pipe.
ReadResult ReadWholeFile(const std::string& path, std::size_t max_bytes = kDefaultReadLimit);

// True when anything (file, folder, ...) exists at `path`.
bool PathExists(const std::string& path);

struct WriteResult {
  bool Ok = false;
  std::string Error;   // the system's words when !Ok
  std::string Reason;  // why, for the user (CP932, one line), when !Ok
};

// How a replaced file's permission bits are chosen.
enum class ModeRule {
  kKeepExisting,  // an existing file keeps its bits; a new one gets `mode` less the umask
  kExactly,       // the file ends with `mode` exactly, new or not: one that holds passwords
};

// Replaces the content of `path` with `bytes`: a temporary file, private to its owner,
// is created in the same folder, written, given its final permissions, fsync'ed and
// renamed over `path`. The permissions follow `rule`: by default an existing file
// keeps its permission bits and a new one gets `mode` reduced by the umask (0600
// keeps a file with passwords private).
// A symbolic link, live or dangling, is written through: its target changes, the link
// stays. An existing file without write permission is refused, as the platform refused
// to overwrite a read-only file, even though the folder would allow the rename.
// On any failure the temporary file is removed and whatever was at `path` is left
// exactly as it was.
WriteResult WriteFileAtomically(const std::string& path, std::string_view bytes,
                                unsigned mode = 0644, ModeRule rule = ModeRule::kKeepExisting);

// The system calls a save makes. A save that skips the flush to the disk looks
// whole until the power fails, so only the calls themselves can show it: tests
// install their own (SetSaveCallsForTests) to watch the order or to make one fail,
// setting errno as the system would. The program itself never replaces them.
struct SaveCalls {
  std::function<int(const char* path, int flags, mode_t mode)> open;
  std::function<ssize_t(int fd, const void* bytes, std::size_t size)> write;
  std::function<int(int fd, mode_t mode)> fchmod;
  std::function<int(int fd)> fsync;
  std::function<int(int fd)> close;
  std::function<int(const char* from, const char* to)> rename;
  std::function<int(const char* path)> unlink;
};

// The system's own calls, for a test to wrap.
SaveCalls SystemSaveCalls();

// Test-only: every later save makes its calls through `calls`. Returns the previous
// set.
SaveCalls SetSaveCallsForTests(SaveCalls calls);

// Installs `calls` for one scope and puts the previous set back.
class ScopedSaveCallsForTests {
 public:
  explicit ScopedSaveCallsForTests(SaveCalls calls)
      : previous_(SetSaveCallsForTests(std::move(calls))) {}
  ~ScopedSaveCallsForTests() { SetSaveCallsForTests(std::move(previous_)); }
  ScopedSaveCallsForTests(const ScopedSaveCallsForTests&) = delete;
  ScopedSaveCallsForTests& operator=(const ScopedSaveCallsForTests&) = delete;

 private:
  SaveCalls previous_;
};

// The user's words for a system error number: a fixed Japanese text for the reasons a
// user meets and can act on (permission, read-only file system, full disk, ...), the
// system's own words otherwise. CP932, one line.
std::string FileErrorReason(int error_number);

// The folder a save of `path` writes its temporary file in: that of the file a
// symbolic link at `path` finally names, else that of `path`.
std::string SaveFolderOf(const std::string& path);

// Removes the temporary files that saves in `folder` left behind when their process
// died between creating and renaming them (a crash, a kill, a power cut): files named
// as this program names them, owned by the current user, whose process is gone. A
// temporary file of a program still running is left alone. Returns how many were
// removed. Call it at start, before the first save.
int RemoveStaleTemporaries(const std::string& folder);

}  // namespace platform
