// Shift_JIS (code page 932) <-> UTF-8 at the edge between the GUI and the program.
//
// Inside Kestrune every text is a std::string of CP932 bytes, as the files, the
// recorders and the mail encoder expect. Only the window converts, through these.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A byte that opens a two-byte CP932 character; the byte after it belongs to the
// same character, however ASCII-like it looks.
constexpr bool IsSjisLeadByte(unsigned char c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// CP932 bytes -> UTF-8. A byte sequence that is not CP932 becomes U+FFFD, so a
// damaged file still shows what it can instead of failing as a whole.
std::string SjisToUtf8(std::string_view sjis);

// True when every byte sequence of `bytes` is a CP932 character: what SjisToUtf8 would
// turn into U+FFFD (a stray trail byte, a cut pair, an unassigned code) makes it false.
bool IsCp932(std::string_view bytes);

// UTF-8 -> CP932 bytes; std::nullopt when a character has no CP932 form (the
// caller refuses the input and says so rather than dropping the character).
std::optional<std::string> Utf8ToSjis(std::string_view utf8);

// The first character of `utf8` that CP932 cannot hold, as UTF-8; empty when all fit.
std::string FirstUnencodable(std::string_view utf8);

// A file path (UTF-8 here) as CP932 for a message that names the file. A path with
// no CP932 form is given as it is: a garbled name beats a message without one.
std::string PathForMessage(const std::string& path);

}  // namespace platform
