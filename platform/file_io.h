// Whole-file reading and tear-free replacement of a file.
//
// The settings and channel files are small and are read and written as a whole.
// A save must never leave half a file behind (a full disk, a crash, a path that
// cannot be written): the new content goes to a temporary file in the same folder,
// is flushed to the disk and only then renamed over the old file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

enum class ReadStatus {
  kOk,          // Bytes holds the whole file
  kMissing,     // nothing exists at the path (or a folder on the way is missing)
  kUnreadable,  // something exists but cannot be read as a file; Error says why
};

struct ReadResult {
  ReadStatus Status = ReadStatus::kMissing;
  std::string Bytes;
  std::string Error;  // the system's words (English), for a log or a detail line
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
  std::string Error;  // the system's words when !Ok
};

// Replaces the content of `path` with `bytes`: a temporary file in the same folder is
// created with permission bits `mode` (reduced by the umask; 0600 keeps a file with
// passwords private), written, fsync'ed and renamed over `path`. On any failure the
// temporary file is removed and whatever was at `path` is left exactly as it was.
WriteResult WriteFileAtomically(const std::string& path, std::string_view bytes,
                                unsigned mode = 0644);

}  // namespace platform
