// The INI layer on any document: it must write back byte for byte what it read, read
// the same values whatever the line ends and with a byte-order mark, keep every other
// key when one is written, and read integers as the C library does.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "fuzz/fuzz_support.h"
#include "platform/profile_file.h"

namespace {

bool IsPlainName(std::string_view name) {
  if (name.empty()) {
    return false;
  }
  for (const char c : name) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!alnum && c != '_') {
      return false;
    }
  }
  return true;
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

bool AllOf(std::string_view text, std::string_view set) {
  return !text.empty() && text.find_first_not_of(set) == std::string_view::npos;
}

// The integer rule, decided by strtoll / strtoul instead of std::from_chars.
std::optional<int> ExpectedInteger(const std::string& text) {
  constexpr std::string_view kHex = "0123456789abcdefABCDEF";
  constexpr std::string_view kDecimal = "0123456789";
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') &&
      text.size() <= 10 && AllOf(std::string_view(text).substr(2), kHex)) {
    const unsigned long pattern = std::strtoul(text.c_str() + 2, nullptr, 16);
    return static_cast<int>(static_cast<std::int32_t>(static_cast<std::uint32_t>(pattern)));
  }
  const std::size_t sign = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
  if (!AllOf(std::string_view(text).substr(sign), kDecimal)) {
    return std::nullopt;
  }
  errno = 0;
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  if (errno == ERANGE || value < INT_MIN || value > INT_MAX) {
    return std::nullopt;
  }
  return static_cast<int>(value);
}

std::string WithoutLineBreaks(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c != '\r' && c != '\n') {
      out += c;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string section = in.ConsumeRandomLengthString(12);
  const std::string key = in.ConsumeRandomLengthString(12);
  const std::string other_key = in.ConsumeRandomLengthString(12);
  const std::string value = in.ConsumeRandomLengthString(3000);
  const std::string number = in.ConsumeRandomLengthString(24);
  const std::string bytes = in.ConsumeRemainingBytesAsString();

  FUZZ_CHECK(platform::ParseProfileInteger(number) == ExpectedInteger(number));

  platform::ProfileFile file(bytes);
  FUZZ_CHECK(file.Bytes() == bytes);
  if (const auto read = file.Get(section, key)) {
    FUZZ_CHECK(read->size() <= platform::ProfileFile::kMaxValueBytes);
  }
  // The same document saved by another editor reads the same: with CR line ends, or
  // behind a UTF-8 byte-order mark.
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  if (bytes.find('\r') == std::string::npos && bytes.compare(0, kBom.size(), kBom) != 0) {
    std::string cr_only = bytes;
    std::replace(cr_only.begin(), cr_only.end(), '\n', '\r');
    FUZZ_CHECK(platform::ProfileFile(cr_only).Get(section, key) == file.Get(section, key));
    FUZZ_CHECK(platform::ProfileFile(cr_only).Bytes() == cr_only);
    const std::string marked = std::string(kBom) + bytes;
    FUZZ_CHECK(platform::ProfileFile(marked).Get(section, key) == file.Get(section, key));
    FUZZ_CHECK(platform::ProfileFile(marked).Bytes() == marked);
  }

  if (!IsPlainName(section) || !IsPlainName(key)) {
    return 0;
  }
  const auto other_before = file.Get(section, other_key);
  file.WriteString(section, key, value);
  const std::string written = file.Bytes();
  FUZZ_CHECK(platform::ProfileFile(written).Bytes() == written);

  // A written value reads back exactly (blanks and quotes at its ends included, which
  // the writer protects with quotes), cut only where it is longer than the limit. A
  // NUL ends a value on reading, so a value holding one cannot come back whole.
  const auto read = platform::ProfileFile(written).Get(section, key);
  FUZZ_CHECK(read.has_value());
  const std::string stored = WithoutLineBreaks(value);
  if (stored.find('\0') == std::string::npos) {
    if (stored.size() <= platform::ProfileFile::kMaxValueBytes) {
      FUZZ_CHECK(*read == stored);
    } else {
      FUZZ_CHECK(stored.compare(0, read->size(), *read) == 0);
      FUZZ_CHECK(read->size() + 1 >= platform::ProfileFile::kMaxValueBytes);
    }
  }
  if (!SameNameIgnoringCase(key, other_key)) {
    FUZZ_CHECK(file.Get(section, other_key) == other_before);
  }
  return 0;
}
