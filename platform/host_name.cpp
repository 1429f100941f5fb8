/*
 * Returns this machine's host name from gethostname, or an empty string when that call fails.
 */
#include "platform/host_name.h"

#include <unistd.h>

#include <array>

namespace platform {

std::string MachineName() {
  std::array<char, 257> buffer{};
  // Passing one byte less keeps the zeroed last byte, so the name is always terminated.
  if (gethostname(buffer.data(), buffer.size() - 1) != 0) {
    return {};
  }
  return std::string(buffer.data());
}

}  // namespace platform
