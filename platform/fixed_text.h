// Fixed Japanese texts, written readably in UTF-8 source and turned into the
// program's Shift_JIS bytes once, on first use:  "エラー"_sj  is the CP932 string.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

namespace platform {

std::string FixedTextToSjis(const char* utf8);  // aborts on a text CP932 cannot hold

template <std::size_t N>
struct Utf8Literal {
  char text[N];
  constexpr Utf8Literal(const char (&s)[N]) { std::copy_n(s, N, text); }  // NOLINT
};

}  // namespace platform

template <platform::Utf8Literal L>
const std::string& operator""_sj() {
  static const std::string converted = platform::FixedTextToSjis(L.text);
  return converted;
}
