#include "platform/codepage.h"

#include <iconv.h>
#include <cerrno>
#include <stdexcept>

namespace platform {
namespace {

// One conversion descriptor per direction, opened once. iconv descriptors are not
// thread-safe, but Kestrune converts only on the GUI thread.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ ==
        reinterpret_cast<iconv_t>(-1)) {  // NOLINT(performance-no-int-to-ptr): iconv's error value
      throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
    }
  }
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts all of `in`; on an invalid or unconvertible sequence calls
  // `on_bad(out)` and skips `skip(in_position)` bytes, or fails when on_bad is null.
  template <typename OnBad, typename Skip>
  bool Run(std::string_view in, std::string& out, OnBad on_bad, Skip skip) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in.data());
    size_t src_left = in.size();
    char buffer[512];
    while (true) {
      char* dst = buffer;
      size_t dst_left = sizeof buffer;
      const size_t rc = iconv(cd_, src_left ? &src : nullptr, &src_left, &dst, &dst_left);
      const int err = errno;
      out.append(buffer, dst - buffer);
      if (rc != static_cast<size_t>(-1)) {
        if (src_left == 0) {
          return true;
        }
        continue;
      }
      if (err == E2BIG) {
        continue;
      }
      if (err == EILSEQ || err == EINVAL) {
        if (!on_bad(out)) {
          return false;
        }
        const size_t n = skip(std::string_view(src, src_left));
        src += n;
        src_left -= n;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        if (src_left == 0) {
          return true;
        }
        continue;
      }
      return false;
    }
  }

 private:
  iconv_t cd_;
};

Converter& ToUtf8() {
  static Converter c("UTF-8", "CP932");
  return c;
}

Converter& ToSjis() {
  static Converter c("CP932", "UTF-8");
  return c;
}

// Length of the UTF-8 sequence that starts `s` (1 for a stray byte).
size_t Utf8Length(std::string_view s) {
  const auto b = static_cast<unsigned char>(s[0]);
  size_t n = 1;
  if (b >= 0xF0) {
    n = 4;
  } else if (b >= 0xE0) {
    n = 3;
  } else if (b >= 0xC0) {
    n = 2;
  }
  return n <= s.size() ? n : s.size();
}

// A lead byte of CP932 swallows the next byte; anything else is one byte.
size_t SjisLength(std::string_view s) {
  const auto b = static_cast<unsigned char>(s[0]);
  return IsSjisLeadByte(b) && s.size() >= 2 ? 2 : 1;
}

}  // namespace

std::string SjisToUtf8(std::string_view sjis) {
  std::string out;
  out.reserve(sjis.size() * 3 / 2);
  ToUtf8().Run(
      sjis, out,
      [](std::string& o) {
        o += "\xEF\xBF\xBD";  // U+FFFD
        return true;
      },
      SjisLength);
  return out;
}

bool IsCp932(std::string_view bytes) {
  std::string ignored;
  return ToUtf8().Run(
      bytes, ignored, [](std::string&) { return false; }, SjisLength);
}

std::optional<std::string> Utf8ToSjis(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  if (!ToSjis().Run(
          utf8, out, [](std::string&) { return false; }, Utf8Length)) {
    return std::nullopt;
  }
  return out;
}

std::string FirstUnencodable(std::string_view utf8) {
  for (size_t i = 0; i < utf8.size();) {
    const size_t n = Utf8Length(utf8.substr(i));
    if (!Utf8ToSjis(utf8.substr(i, n))) {
      return std::string(utf8.substr(i, n));
    }
    i += n;
  }
  return {};
}

std::string PathForMessage(const std::string& path) {
  return Utf8ToSjis(path).value_or(path);
}

}  // namespace platform
