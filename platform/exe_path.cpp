#include "platform/exe_path.h"

#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>

namespace platform {

std::string ExecutablePath() {
  // readlink does not say whether it truncated, so grow the buffer until the
  // link fits; paths longer than 64 KiB are not worth chasing.
  std::string buffer(256, '\0');
  while (buffer.size() <= 65536) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) {
      throw std::system_error(errno, std::generic_category(), "/proc/self/exe");
    }
    if (static_cast<std::size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(n));
      // A program rebuilt while it runs is reported as "<path> (deleted)"; its
      // files still live beside the new build at <path>.
      constexpr std::string_view kDeleted = " (deleted)";
      if (buffer.size() > kDeleted.size() && buffer.ends_with(kDeleted)) {
        buffer.resize(buffer.size() - kDeleted.size());
      }
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
  throw std::system_error(ENAMETOOLONG, std::generic_category(), "/proc/self/exe");
}

std::string ReplaceExtension(std::string_view path, std::string_view extension) {
  const auto slash = path.rfind('/');
  const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  const auto dot = path.rfind('.');
  // A dot in a folder name, or the leading dot of a hidden file, is no extension.
  const bool hasExtension = dot != std::string_view::npos && dot > nameStart;
  std::string result(hasExtension ? path.substr(0, dot) : path);
  result += extension;
  return result;
}

}  // namespace platform
