// This machine's name, for mail identifiers made without an open connection.
#pragma once

#include <string>

namespace platform {

// This machine's host name, at most 256 bytes; empty when it cannot be read.
std::string MachineName();

}  // namespace platform
