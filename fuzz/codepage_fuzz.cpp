// The code-page edge on any bytes, read both as CP932 (a file) and as UTF-8 (typing).
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/codepage.h"

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Well-formed UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
bool IsUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    char32_t cp = 0;
    if (b < 0x80) {
      n = 1;
      cp = b;
    } else if (b >= 0xC2 && b <= 0xDF) {
      n = 2;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      n = 3;
      cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      n = 4;
      cp = b & 0x07;
    } else {
      return false;
    }
    if (i + n > s.size()) {
      return false;
    }
    for (std::size_t k = 1; k < n; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) {
        return false;
      }
      cp = (cp << 6) | (c & 0x3F);
    }
    const char32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < shortest[n] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
      return false;
    }
    i += n;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::AsText(data, size);

  // As a file's bytes: always some UTF-8, and what decoded cleanly encodes again and
  // decodes to the same characters.
  const std::string utf8 = platform::SjisToUtf8(bytes);
  FUZZ_CHECK(IsUtf8(utf8));
  if (utf8.find(kReplacement) == std::string::npos) {
    const auto sjis = platform::Utf8ToSjis(utf8);
    FUZZ_CHECK(sjis.has_value());
    FUZZ_CHECK(platform::SjisToUtf8(*sjis) == utf8);
  }

  // As typed text: refused exactly when some character cannot be held, and that
  // character is named from the input.
  const auto encoded = platform::Utf8ToSjis(bytes);
  const std::string unencodable = platform::FirstUnencodable(bytes);
  FUZZ_CHECK(encoded.has_value() == unencodable.empty());
  FUZZ_CHECK(unencodable.empty() || bytes.find(unencodable) != std::string_view::npos);
  if (encoded) {
    const std::string back = platform::SjisToUtf8(*encoded);
    FUZZ_CHECK(back.find(kReplacement) == std::string::npos);
    FUZZ_CHECK(platform::Utf8ToSjis(back) == encoded);
  }
  return 0;
}
