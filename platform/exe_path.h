// Where the running program lives: the settings and channel files sit beside it.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The absolute path of the running executable. Throws std::system_error when
// the system cannot tell.
std::string ExecutablePath();

// `path` with the extension of its last component replaced by `extension` (which
// brings its own dot), or with `extension` appended when it has none. The settings
// and channel files are named this way after the executable.
std::string ReplaceExtension(std::string_view path, std::string_view extension);

}  // namespace platform
