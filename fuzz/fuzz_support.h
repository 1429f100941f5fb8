// What every fuzz target shares: a failed invariant names itself and aborts, so
// libFuzzer keeps the input that broke it as a crash artifact.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/codepage.h"

#define FUZZ_CHECK(condition)                                                                  \
  do {                                                                                         \
    if (!(condition)) {                                                                        \
      std::fprintf(stderr, "invariant failed at %s:%d: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                            \
    }                                                                                          \
  } while (false)

namespace fuzz {

inline std::string_view AsText(const unsigned char* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The nearest text the window's edit boxes can produce from `bytes`: what CP932 cannot
// decode is dropped, and the rest goes through the same UTF-8 -> CP932 edge as typing.
// Files may hold any bytes; texts typed into the window only ever look like this.
inline std::string GuiText(std::string_view bytes) {
  std::string utf8 = platform::SjisToUtf8(bytes);
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  for (std::size_t at; (at = utf8.find(kReplacement)) != std::string::npos;) {
    utf8.erase(at, kReplacement.size());
  }
  return platform::Utf8ToSjis(utf8).value_or(std::string());
}

// Window text without the characters of lead bytes 0xF0-0xFC (the user-defined area
// and the IBM extensions): JIS X 0208 has no code for them, so the JIS arithmetic
// takes them out of 7 bits. Everything else the window can hold
// must come out 7-bit and hold no escape sequence the converter did not write.
inline std::string JisX0208Text(std::string_view bytes) {
  const std::string text = GuiText(bytes);
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const bool double_byte = (lead >= 0x81 && lead <= 0x9F) || lead >= 0xE0;
    const std::size_t n = double_byte && i + 1 < text.size() ? 2 : 1;
    // Control bytes (ESC among them) cannot be typed into a one-line box either.
    if (lead < 0xF0 && lead >= 0x20 && lead != 0x7F) {
      out.append(text, i, n);
    }
    i += n;
  }
  return out;
}

// A path for `name` in a private folder on tmpfs (no disk writes, and the atomic
// saves' fsync costs nothing), created once and removed with its file at exit.
inline const std::string& ScratchPath(const char* name) {
  static std::string folder;
  static const std::string path = [name] {
    char dir[] = "/dev/shm/kestrune-fuzz-XXXXXX";
    if (mkdtemp(dir) == nullptr) {
      std::abort();
    }
    folder = dir;
    return folder + "/" + name;
  }();
  static const int registered = std::atexit([] {
    std::remove(path.c_str());
    rmdir(folder.c_str());
  });
  (void)registered;
  return path;
}

inline bool HasLineBreak(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

inline bool IsSevenBit(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      return false;
    }
  }
  return true;
}

}  // namespace fuzz
