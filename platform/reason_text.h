// Why a system call failed, in words that are right in any locale.
//
// Once Qt has set the C library's locale from the environment, strerror and
// gai_strerror answer in the user's language, as UTF-8, which the program would then
// read as CP932 and show garbled. Nothing here depends on the locale.
#pragma once

#include <string>

namespace platform {

// The system's own words in English, as the C locale has them ("Connection
// refused"): for a box's details, a log, or an English message. ASCII.
std::string SystemErrorText(int error_number);
// The resolver's words in English ("Name or service not known"). ASCII.
std::string ResolverErrorText(int gai_code);

// The user's words (CP932, one line, no final stop): a fixed Japanese text for the
// reasons a user meets and can act on, with files and with the network; the
// system's English words for anything else.
std::string ReasonText(int error_number);

}  // namespace platform
