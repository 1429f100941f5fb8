// Recipient texts from the settings file: address cleaning, splitting and the
// dotted-address test on any bytes.
#include <arpa/inet.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "mail/lum_util.h"

namespace {

bool IsDottedDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789.") == std::string_view::npos;
}

bool HasLeadingZero(std::string_view text) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '0' && (i == 0 || text[i - 1] == '.') && text[i + 1] != '.') {
      return true;
    }
  }
  return false;
}

void CheckIpAddress(std::string_view text) {
  const bool ip = IsIpAddress(text);
  if (ip) {
    FUZZ_CHECK(IsDottedDigits(text) && text.size() <= 15);
    FUZZ_CHECK(std::count(text.begin(), text.end(), '.') == 3);
  }
  // The C library's reader agrees wherever it reads the same language: it refuses
  // leading zeros, which we accept.
  if (IsDottedDigits(text) && !HasLeadingZero(text)) {
    in_addr address{};
    const bool parsed = inet_pton(AF_INET, std::string(text).c_str(), &address) == 1;
    FUZZ_CHECK(ip == parsed);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::AsText(data, size);
  CheckIpAddress(text);

  const std::string bare = CleanAddress(text, false);
  FUZZ_CHECK(CleanAddress(text, true) == "<" + bare + ">");
  FUZZ_CHECK(bare.size() <= size);

  const auto addresses = SplitAddresses(text);
  const bool blank = std::all_of(text.begin(), text.end(),
                                 [](char c) { return static_cast<unsigned char>(c) <= 0x20; });
  FUZZ_CHECK(addresses.empty() == blank);
  FUZZ_CHECK(addresses.size() <=
             static_cast<std::size_t>(std::count(text.begin(), text.end(), ',')) + 1);
  for (const auto& address : addresses) {
    FUZZ_CHECK(address.find_first_of(",\"") == std::string::npos);
  }
  return 0;
}
