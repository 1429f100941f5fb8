// A fresh folder under the system's temporary folder for one test, removed with
// everything in it afterwards.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

class TempDir {
 public:
  TempDir();  // throws std::runtime_error when the folder cannot be made
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  // The path of `name` (which may hold a subfolder) inside the folder.
  std::string File(const std::string& name) const;

  // Writes `bytes` as the file `name`, replacing it; its path. Throws
  // std::runtime_error naming the file when it cannot be written whole.
  std::string Write(const std::string& name, const std::string& bytes) const;
  // The bytes of the file `name`; empty when there is none to read.
  std::string Read(const std::string& name) const;
  // The names in the folder, sorted: shows a temporary file left behind.
  std::vector<std::string> Names() const;

 private:
  std::string path_;
};

}  // namespace testsupport
