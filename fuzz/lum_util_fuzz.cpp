// Recipient texts from the settings file: address cleaning, splitting and the
// dotted-address test on any bytes.
#include <arpa/inet.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "mail/lum_util.h"
#include "platform/tcp_client.h"

namespace {

bool IsDottedDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789.") == std::string_view::npos;
}

// Each part without the zeros in front of its value ("0001.2.3.00" -> "1.2.3.0"):
// what the C library reads, since it refuses those zeros and we accept them.
std::string WithoutLeadingZeros(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool part_start = i == 0 || text[i - 1] == '.';
    if (part_start) {
      while (i + 1 < text.size() && text[i] == '0' && text[i + 1] != '.') {
        ++i;
      }
    }
    out += text[i];
  }
  return out;
}

std::string Canonical(const unsigned char quad[4]) {
  return std::to_string(quad[0]) + "." + std::to_string(quad[1]) + "." + std::to_string(quad[2]) +
         "." + std::to_string(quad[3]);
}

// An address is exactly four dot-separated non-empty runs of decimal digits, each of
// value 0-255 however many zeros lead it; the connection and the TLS peer name both
// use the canonical form, so that form must name the same four bytes.
void CheckIpAddress(std::string_view text) {
  unsigned char quad[4] = {};
  const bool parsed = platform::ParseDottedQuad(text, quad);
  FUZZ_CHECK(IsIpAddress(text) == parsed);

  if (!IsDottedDigits(text)) {
    FUZZ_CHECK(!parsed);
    return;
  }
  // Only digits and dots from here, so no embedded NUL can cut the C string short.
  const std::string plain = WithoutLeadingZeros(text);
  in_addr address{};
  const bool c_parsed = inet_pton(AF_INET, plain.c_str(), &address) == 1;
  FUZZ_CHECK(parsed == c_parsed);
  if (!parsed) {
    return;
  }
  FUZZ_CHECK(std::memcmp(quad, &address, 4) == 0);

  const std::string canonical = Canonical(quad);
  FUZZ_CHECK(canonical == plain);
  unsigned char again[4] = {};
  FUZZ_CHECK(platform::ParseDottedQuad(canonical, again));
  FUZZ_CHECK(std::memcmp(quad, again, 4) == 0);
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
