// Where the running program lives: the settings and channel files sit beside it.
#pragma once

#include <string>

namespace platform {

// The absolute path of the running executable. Throws std::system_error when
// the system cannot tell.
std::string ExecutablePath();

}  // namespace platform
