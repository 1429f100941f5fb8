// The Japanese conversion on any bytes. Malformed Shift_JIS goes through the same
// arithmetic by design, so the 7-bit promise is checked on text the window can hold.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "mail/jconvert.h"

namespace {

// Every two-byte character between ESC $ B and ESC ( J is a JIS X 0208 position:
// both bytes 0x21..0x7E. Text in the one-byte set passes through as it was.
void CheckJis(std::string_view jis) {
  FUZZ_CHECK(fuzz::IsSevenBit(jis));
  bool two_byte = false;
  for (std::size_t i = 0; i < jis.size();) {
    if (jis.substr(i, 3) == JisKanjiEscape || jis.substr(i, 3) == JisRomanEscape) {
      two_byte = jis.substr(i, 3) == JisKanjiEscape;
      i += 3;
      continue;
    }
    if (!two_byte) {
      ++i;
      continue;
    }
    FUZZ_CHECK(i + 1 < jis.size());
    for (const char c : jis.substr(i, 2)) {
      FUZZ_CHECK(c >= 0x21 && c <= 0x7E);
    }
    i += 2;
  }
}

int Base64Value(char c) {
  const std::string_view alphabet(Base64Alphabet);
  const auto at = alphabet.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// A plain decoder: four characters give three bytes less one per "=".
std::string DecodeBase64(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i + 4 <= text.size(); i += 4) {
    unsigned v = 0;
    int pad = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const char c = text[i + k];
      if (c == '=') {
        FUZZ_CHECK(i + 4 == text.size() && k >= 2);
        ++pad;
        v <<= 6;
        continue;
      }
      FUZZ_CHECK(pad == 0 && Base64Value(c) >= 0);
      v = (v << 6) | static_cast<unsigned>(Base64Value(c));
    }
    out += static_cast<char>(v >> 16);
    if (pad < 2) {
      out += static_cast<char>((v >> 8) & 0xFF);
    }
    if (pad < 1) {
      out += static_cast<char>(v & 0xFF);
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::AsText(data, size);

  const TJapaneseCode code = DetectJapaneseCode(bytes);
  FUZZ_CHECK(code >= jcAscii && code <= jcEucOrShiftJis);
  FUZZ_CHECK(ConvertJapaneseCode(bytes, jcEuc, jcJis83) == bytes);

  const std::string raw_jis = ConvertJapaneseCode(bytes, jcShiftJis, jcJis83);
  FUZZ_CHECK(raw_jis == ShiftJisToJis(bytes));
  CheckJis(ShiftJisToJis(fuzz::JisX0208Text(bytes)));

  // Any start position, negative and past the end included, moves by one or two.
  if (size >= 2) {
    const int start = static_cast<int>(static_cast<std::int8_t>(data[0]));
    int position = start;
    const std::string jis = HalfWidthKanaToJis(bytes, position);
    const int from = start < 0 ? static_cast<int>(size) : start;
    FUZZ_CHECK(jis.size() == 2 && (position == from + 1 || position == from + 2));
  }

  const std::string base64 = EncodeBase64(bytes);
  FUZZ_CHECK(base64.size() == (size + 2) / 3 * 4);
  FUZZ_CHECK(DecodeBase64(base64) == bytes);
  return 0;
}
