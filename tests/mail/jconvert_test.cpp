// Japanese detection, Shift_JIS to JIS conversion and Base64.
//
// The conversion arithmetic is checked against glibc iconv as an independent
// converter: "SHIFT_JIS" (strict JIS X 0208, unlike "CP932") to "EUC-JP", whose two
// bytes less 0x80 are the JIS code.
#include "mail/jconvert.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <iconv.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using ::testing::TestWithParam;
using ::testing::ValuesIn;

// The whole input converted by iconv, or nothing when iconv refuses any of it.
std::optional<std::string> Iconv(const char* from, const char* to, const std::string& in) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    ADD_FAILURE() << "iconv cannot convert " << from << " to " << to;
    return std::nullopt;
  }
  std::string out(in.size() * 4 + 16, '\0');
  char* src = const_cast<char*>(in.data());
  size_t src_left = in.size();
  char* dst = out.data();
  size_t dst_left = out.size();
  const size_t rc = iconv(cd, &src, &src_left, &dst, &dst_left);
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1) || src_left != 0) {
    return std::nullopt;
  }
  out.resize(out.size() - dst_left);
  return out;
}

// The JIS code of one full-width character, from its EUC-JP form.
std::string JisOf(const std::string& utf8_char) {
  const auto euc = Iconv("UTF-8", "EUC-JP", utf8_char);
  if (!euc || euc->size() != 2) {
    ADD_FAILURE() << "no two-byte EUC-JP form for " << utf8_char;
    return {};
  }
  return {static_cast<char>((*euc)[0] - 0x80), static_cast<char>((*euc)[1] - 0x80)};
}

// The UTF-8 characters of a text, one string each.
std::vector<std::string> Utf8Chars(const std::string& text) {
  std::vector<std::string> chars;
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    const size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    chars.push_back(text.substr(i, n));
    i += n;
  }
  return chars;
}

const std::string kKanji = "\x1B\x24\x42";  // ESC $ B
const std::string kRoman = "\x1B\x28\x4A";  // ESC ( J

// ---------------------------------------------------------------------------
// Detection and conversion of whole texts

struct VectorCase {
  const char* name;
  std::string input;  // Shift_JIS
  TJapaneseCode code;
  std::string jis;
};

const std::vector<VectorCase> kVectors = {
    {"Ascii", "abc", jcAscii, "abc"},
    {"Empty", "", jcAscii, ""},
    // 予約
    {"TwoKanji", "\x97\x5C\x96\xF1", jcShiftJis, "\x1B\x24\x42\x4D\x3D\x4C\x73"},
    // 予約 test
    {"KanjiThenAscii", "\x97\x5C\x96\xF1 test", jcShiftJis,
     "\x1B\x24\x42\x4D\x3D\x4C\x73\x1B\x28\x4A\x20\x74\x65\x73\x74"},
    // あ CR LF b: the mode is closed before the line end
    {"ModeClosedBeforeLineEnd", "\x82\xA0\r\nb", jcShiftJis,
     "\x1B\x24\x42\x24\x22\x1B\x28\x4A\x0D\x0A\x62"},
    // ｶﾞｷﾞｸﾞ
    {"VoicedKana", "\xB6\xDE\xB7\xDE\xB8\xDE", jcEucOrShiftJis,
     "\x1B\x24\x42\x25\x2C\x25\x2E\x25\x30"},
    // ﾊﾟﾋﾟﾌﾟ
    {"SemiVoicedKana", "\xCA\xDF\xCB\xDF\xCC\xDF", jcEucOrShiftJis,
     "\x1B\x24\x42\x25\x51\x25\x54\x25\x57"},
    // ｳﾞｧ
    {"Vu", "\xB3\xDE\xA7", jcEucOrShiftJis, "\x1B\x24\x42\x25\x74\x25\x21"},
    // ﾜﾞ stays two characters
    {"WaWithMarkNotMerged", "\xDC\xDE", jcEucOrShiftJis, "\x1B\x24\x42\x25\x6F\x21\x2B"},
    // ｱ alone: the last byte is never examined on its own
    {"LoneKana", "\xB1", jcAscii, "\x1B\x24\x42\x25\x22"},
    // abcｱ
    {"KanaAsLastByte", "abc\xB1", jcAscii, "abc\x1B\x24\x42\x25\x22"},
    // ｱｲ
    {"TwoKana", "\xB1\xB2", jcEucOrShiftJis, "\x1B\x24\x42\x25\x22\x25\x24"},
    // ｱa: katakana then a one-byte character
    {"KanaThenAscii",
     "\xB1"
     "a",
     jcShiftJis, "\x1B\x24\x42\x25\x22\x1B\x28\x4A\x61"},
    // a and a lone first byte, paired with the terminating zero
    {"LoneLeadByte", "a\x82", jcAscii, "\x61\x1B\x24\x42\x23\xE1"},
    // ESC and other control bytes pass through in the one-byte set
    {"ControlBytesPassThrough", "\x1B\x01\t", jcNonText, "\x1B\x01\t"},
};

class ConversionVectors : public TestWithParam<VectorCase> {};

TEST_P(ConversionVectors, DetectsAndConverts) {
  const VectorCase& c = GetParam();
  EXPECT_EQ(DetectJapaneseCode(c.input), c.code);
  EXPECT_EQ(ShiftJisToJis(c.input), c.jis);
  EXPECT_EQ(ConvertJapaneseCode(c.input, jcShiftJis, jcJis83), c.jis);
}

INSTANTIATE_TEST_SUITE_P(Jconvert, ConversionVectors, ValuesIn(kVectors),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Detection rules one by one

struct DetectCase {
  const char* name;
  std::string input;
  TJapaneseCode code;
};

std::string Repeat(char c, size_t n) {
  return std::string(n, c);
}

const std::vector<DetectCase> kDetectCases = {
    {"OneByte", "\x88", jcAscii},
    {"OneControlByte", "\x01", jcAscii},
    {"JisEscape", "ab\x1B$Bxyz", jcJis83},
    {"Jis78Escape", "\x1B$@xy", jcJis78},
    {"EscapeOtherFinal", "\x1B$Axy", jcAscii},
    {"EscapeWithoutDollar", "\x1B(Bxy", jcAscii},
    // the byte after "$" lies past the end and counts as 0
    {"EscapeCutShort", "a\x1B$", jcAscii},
    {"EscapeAfterShiftJis", "\x88\x9F\x1B$Bxy", jcShiftJis},
    {"ControlByteBeforeEscape", "\x1B$B\x01xy", jcNonText},
    {"FFByte", "ab\xFFxy", jcNonText},
    {"ControlAsLastByteIgnored", "ab\x01", jcAscii},
    {"ControlWithinScanLimit", "\x88\x9F" + Repeat('a', 500) + "\x07z", jcNonText},
    // past the first 512 bytes only the main scan could see it, and it has decided
    {"ControlBeyondScanLimit", "\x88\x9F" + Repeat('a', 600) + "\x07z", jcShiftJis},
    {"ControlBeyondScanLimitUndecided", Repeat('a', 600) + "\x05z", jcNonText},
    {"ShiftJisLead81", "\x81\x40", jcShiftJis},
    {"ShiftJisLead9F", "\x9F\xFC", jcShiftJis},
    {"Lead8ETrail40", "\x8E\x40", jcShiftJis},
    {"Lead8ETrailE0", "\x8E\xE0", jcShiftJis},
    {"Lead8EKana", "\x8E\xB1\x8E\xB2", jcEucOrShiftJis},
    {"Lead8ELowByte", "\x8E\x30", jcAscii},
    {"KanaThenEucOnly", "\xB1\xF0", jcEuc},
    {"KanaThenA0", "\xB1\xA0", jcAscii},
    {"KanaThenFF", "\xB1\xFF", jcAscii},
    {"KanaThenControl", "\xB1\x0D\x0A", jcShiftJis},
    // look-ahead after ｱ and a byte E0-EF
    {"LookAheadFindsShiftJis", "\xB1\xE0\xA1\x81", jcShiftJis},
    {"LookAheadFindsEuc", "\xB1\xE0\xA1\xFD", jcEuc},
    {"LookAheadIgnores9D", "\xB1\xE0\x9D\x9F", jcEucOrShiftJis},
    {"LookAheadReachesEnd", "\xB1\xE0\x41\x42", jcEucOrShiftJis},
    // the byte below 0x40 that ends it is skipped: the ESC is never seen
    {"LookAheadSkipsEndingByte", "\xB1\xE0\x41\x1B$Bz", jcEucOrShiftJis},
    // and the main scan resumes after it
    {"LookAheadResumesAfterEndingByte", "\xB1\xE0\x20\xF0z", jcEuc},
    {"EucOnlyLead", "\xF0\x40", jcEuc},
    {"LeadE0Trail40", "\xE0\x40", jcShiftJis},
    {"LeadE0TrailA0", "\xE0\xA0", jcShiftJis},
    {"LeadE0TrailFD", "\xE0\xFD", jcEuc},
    {"LeadE0TrailA1", "\xE0\xA1", jcEucOrShiftJis},
    {"LeadE0TrailLow", "\xE0\x30z", jcAscii},
    {"Byte80", "\x80z", jcAscii},
    {"ByteA0", "\xA0z", jcAscii},
    {"FirstClueWinsShiftJis", "\x88\x9F\xF0\x40", jcShiftJis},
    {"FirstClueWinsEuc", "\xF0\x40\x88\x9F", jcEuc},
    {"UndecidedThenShiftJis", "\xB1\xB2\x88\x9F", jcShiftJis},
    {"UndecidedThenEscape", "\xB1\xB2\x1B$Bz", jcJis83},
};

class DetectRules : public TestWithParam<DetectCase> {};

TEST_P(DetectRules, GivesCode) {
  EXPECT_EQ(DetectJapaneseCode(GetParam().input), GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(Jconvert, DetectRules, ValuesIn(kDetectCases),
                         [](const auto& info) { return info.param.name; });

TEST(Jconvert, CodeValuesAreFixed) {
  EXPECT_EQ(static_cast<int>(jcAscii), 0);
  EXPECT_EQ(static_cast<int>(jcNonText), 1);
  EXPECT_EQ(static_cast<int>(jcJis83), 2);
  EXPECT_EQ(static_cast<int>(jcJis78), 3);
  EXPECT_EQ(static_cast<int>(jcEuc), 4);
  EXPECT_EQ(static_cast<int>(jcShiftJis), 5);
  EXPECT_EQ(static_cast<int>(jcEucOrShiftJis), 6);
}

// ---------------------------------------------------------------------------
// The dispatcher

struct DispatchCase {
  const char* name;
  TJapaneseCode source;
  TJapaneseCode target;
  bool converts;
};

const std::vector<DispatchCase> kDispatchCases = {
    {"ShiftJisToJis83", jcShiftJis, jcJis83, true},
    {"SameCode", jcShiftJis, jcShiftJis, false},
    {"FromAscii", jcAscii, jcJis83, false},
    {"FromNonText", jcNonText, jcJis83, false},
    {"FromUndecided", jcEucOrShiftJis, jcJis83, false},
    {"FromJis", jcJis83, jcJis83, false},
    {"FromJis78", jcJis78, jcJis83, false},
    {"ToJis78", jcShiftJis, jcJis78, false},
    {"ToAscii", jcShiftJis, jcAscii, false},
    {"EucToJisNotProvided", jcEuc, jcJis83, false},
    {"ShiftJisToEucNotProvided", jcShiftJis, jcEuc, false},
};

class Dispatcher : public TestWithParam<DispatchCase> {};

TEST_P(Dispatcher, ConvertsOnlyShiftJisToJis) {
  const std::string text = "a\x97\x5C\x96\xF1\xB1";  // a予約ｱ
  const std::string expected = GetParam().converts ? ShiftJisToJis(text) : text;
  EXPECT_EQ(ConvertJapaneseCode(text, GetParam().source, GetParam().target), expected);
}

INSTANTIATE_TEST_SUITE_P(Jconvert, Dispatcher, ValuesIn(kDispatchCases),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Half-width katakana, checked against the full-width characters they stand for

// The full-width replacement of each byte 0xA1..0xDF, in byte order.
const char kWideKana[] =
    "。「」、・ヲァィゥェォャュョッーアイウエオカキクケコサシスセソタチツテト"
    "ナニヌネノハヒフヘホマミムメモヤユヨラリルレロワン゛゜";

TEST(HalfWidthKana, EveryByteBecomesItsFullWidthCharacter) {
  const std::vector<std::string> wide = Utf8Chars(kWideKana);
  ASSERT_EQ(wide.size(), 0xDFu - 0xA1u + 1);
  for (int k = 0xA1; k <= 0xDF; ++k) {
    const std::string text(1, static_cast<char>(k));
    size_t position = 0;
    EXPECT_EQ(HalfWidthKanaToJis(text, position), JisOf(wide[k - 0xA1])) << std::hex << k;
    EXPECT_EQ(position, 1u) << std::hex << k;
    EXPECT_EQ(ShiftJisToJis(text), kKanji + JisOf(wide[k - 0xA1])) << std::hex << k;
  }
}

// The merged letter for a katakana followed by ﾞ or ﾟ; empty when the pair stays two
// characters.
std::string MergedWith(int k, int mark) {
  static const std::vector<std::string> voiced_ka_to = Utf8Chars("ガギグゲゴザジズゼゾダヂヅデド");
  static const std::vector<std::string> voiced_ha = Utf8Chars("バビブベボ");
  static const std::vector<std::string> semi_voiced_ha = Utf8Chars("パピプペポ");
  if (mark == 0xDE && k == 0xB3) {
    return "ヴ";
  }
  if (mark == 0xDE && k >= 0xB6 && k <= 0xC4) {
    return voiced_ka_to[k - 0xB6];
  }
  if (mark == 0xDE && k >= 0xCA && k <= 0xCE) {
    return voiced_ha[k - 0xCA];
  }
  if (mark == 0xDF && k >= 0xCA && k <= 0xCE) {
    return semi_voiced_ha[k - 0xCA];
  }
  return {};
}

TEST(HalfWidthKana, EveryPairWithSoundMark) {
  const std::vector<std::string> wide = Utf8Chars(kWideKana);
  for (const int mark : {0xDE, 0xDF}) {
    for (int k = 0xA1; k <= 0xDF; ++k) {
      const std::string text{static_cast<char>(k), static_cast<char>(mark)};
      const std::string merged = MergedWith(k, mark);
      const std::string expected =
          merged.empty() ? JisOf(wide[k - 0xA1]) + JisOf(wide[mark - 0xA1]) : JisOf(merged);
      SCOPED_TRACE(testing::Message() << std::hex << k << " " << mark);
      EXPECT_EQ(ShiftJisToJis(text), kKanji + expected);
      size_t position = 0;
      HalfWidthKanaToJis(text, position);
      EXPECT_EQ(position, merged.empty() ? 1u : 2u);
    }
  }
}

TEST(HalfWidthKana, PositionMovesFromTheMiddleOfAText) {
  const std::string text = "x\xCA\xDF\xB1";  // xﾊﾟｱ
  size_t position = 1;
  EXPECT_EQ(HalfWidthKanaToJis(text, position), "\x25\x51");  // パ
  EXPECT_EQ(position, 3u);
  EXPECT_EQ(HalfWidthKanaToJis(text, position), "\x25\x22");  // ア
  EXPECT_EQ(position, 4u);
  int index = 1;
  EXPECT_EQ(HalfWidthKanaToJis(text, index), "\x25\x51");  // パ
  EXPECT_EQ(index, 3);
}

// ---------------------------------------------------------------------------
// Double-byte characters: the whole of JIS X 0208 against iconv

TEST(ShiftJisChar, WholeJisX0208AgreesWithIconv) {
  int characters = 0;
  std::string all_sjis;
  std::string all_jis;
  for (int s1 = 0x81; s1 <= 0xEF; ++s1) {
    if (s1 > 0x9F && s1 < 0xE0) {
      continue;
    }
    for (int s2 = 0x40; s2 <= 0xFC; ++s2) {
      if (s2 == 0x7F) {
        continue;
      }
      const std::string sjis{static_cast<char>(s1), static_cast<char>(s2)};
      const auto euc = Iconv("SHIFT_JIS", "EUC-JP", sjis);
      if (!euc) {
        continue;  // not a JIS X 0208 character
      }
      ASSERT_EQ(euc->size(), 2u) << std::hex << s1 << " " << s2;
      const std::string jis{static_cast<char>((*euc)[0] - 0x80),
                            static_cast<char>((*euc)[1] - 0x80)};
      EXPECT_EQ(ShiftJisCharToJis(static_cast<unsigned char>(s1), static_cast<unsigned char>(s2)),
                jis)
          << std::hex << s1 << " " << s2;
      all_sjis += sjis;
      all_jis += jis;
      ++characters;
    }
  }
  // JIS X 0208 holds 6879 characters; fewer would mean the oracle was not consulted.
  EXPECT_EQ(characters, 6879);
  // The same table as one text, against iconv's own ISO-2022-JP.
  const auto iso = Iconv("SHIFT_JIS", "ISO-2022-JP", all_sjis);
  ASSERT_TRUE(iso.has_value());
  EXPECT_EQ(ShiftJisToJis(all_sjis), *iso);
  EXPECT_EQ(kKanji + all_jis, *iso);
}

// Mode switching over whole texts: random mixes of one-byte characters, line ends
// and JIS X 0208 characters decode, through iconv's own ISO-2022-JP reader, to the
// same text as the Shift_JIS input. (0x5C and 0x7E are left out: in JIS X 0201 Roman
// they are the yen sign and the overline, which EUC-JP spells differently.)
TEST(ShiftJisToJisText, RandomMixedTextsDecodeToTheInput) {
  std::vector<std::string> kanji;
  for (int s1 : {0x82, 0x88, 0x93, 0x96, 0x97, 0xE0, 0xEA}) {
    for (int s2 = 0x40; s2 <= 0xFC; s2 += 7) {
      const std::string c{static_cast<char>(s1), static_cast<char>(s2)};
      if (s2 != 0x7F && Iconv("SHIFT_JIS", "EUC-JP", c)) {
        kanji.push_back(c);
      }
    }
  }
  ASSERT_GT(kanji.size(), 100u);
  const std::string ascii = "abcXYZ019 .,<>@!?-_\r\n\t";
  unsigned seed = 12345;
  auto next = [&seed](unsigned range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % range;
  };
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const unsigned length = next(40);
    for (unsigned i = 0; i < length; ++i) {
      if (next(2) == 0) {
        text += ascii[next(static_cast<unsigned>(ascii.size()))];
      } else {
        text += kanji[next(static_cast<unsigned>(kanji.size()))];
      }
    }
    const std::string jis = ShiftJisToJis(text);
    for (const char c : jis) {
      ASSERT_LT(static_cast<unsigned char>(c), 0x80u) << round;
    }
    EXPECT_EQ(Iconv("ISO-2022-JP", "EUC-JP", jis), Iconv("SHIFT_JIS", "EUC-JP", text)) << round;
  }
}

TEST(ShiftJisChar, OutOfRangeBytesFollowTheSameArithmetic) {
  // User-defined area and stray bytes give codes outside 0x21-0x7E, unvalidated.
  EXPECT_EQ(ShiftJisCharToJis(0xF0, 0x40), "\x7F\x21");
  EXPECT_EQ(ShiftJisCharToJis(0xF0, 0x9F), "\x80\x21");
  EXPECT_EQ(ShiftJisCharToJis(0x82, 0x00), "\x23\xE1");
  EXPECT_EQ(ShiftJisCharToJis(0xFF, 0xFF), "\x9E\x81");
}

// ---------------------------------------------------------------------------
// Base64

struct Base64Case {
  const char* name;
  std::string bytes;
  std::string base64;
};

const std::vector<Base64Case> kBase64Cases = {
    {"Empty", "", ""},
    {"OneByte", "f", "Zg=="},
    {"TwoBytes", "fo", "Zm8="},
    {"ThreeBytes", "foo", "Zm9v"},
    {"FourBytes", "foob", "Zm9vYg=="},
    {"FiveBytes", "fooba", "Zm9vYmE="},
    {"SixBytes", "foobar", "Zm9vYmFy"},
    {"HighAndZeroBytes", std::string("\x00\xFF\xFE\x80", 4), "AP/+gA=="},
    {"AllSixBitValues",
     std::string("\x00\x10\x83\x10\x51\x87\x20\x92\x8B\x30\xD3\x8F\x41\x14\x93"
                 "\x51\x55\x97\x61\x96\x9B\x71\xD7\x9F\x82\x18\xA3\x92\x59\xA7"
                 "\xA2\x9A\xAB\xB2\xDB\xAF\xC3\x1C\xB3\xD3\x5D\xB7\xE3\x9E\xBB"
                 "\xF3\xDF\xBF",
                 48),
     "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"},
    // ESC $ B 予約 ESC ( J, the display-name vector
    {"EncodedWordPayload", "\x1B\x24\x42\x4D\x3D\x4C\x73\x1B\x28\x4A", "GyRCTT1McxsoSg=="},
};

class Base64 : public TestWithParam<Base64Case> {};

TEST_P(Base64, Encodes) {
  EXPECT_EQ(EncodeBase64(GetParam().bytes), GetParam().base64);
}

INSTANTIATE_TEST_SUITE_P(Jconvert, Base64, ValuesIn(kBase64Cases),
                         [](const auto& info) { return info.param.name; });

TEST(Base64Long, NoLineBreaksWhateverTheLength) {
  const std::string bytes(1000, '\xA5');
  const std::string text = EncodeBase64(bytes);
  EXPECT_EQ(text.size(), 4u * 334);
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 4), "pQ==");
}

}  // namespace
