#include "mail/jconvert.h"

namespace {

using Byte = unsigned char;

// The byte at Index, or 0 past the end: the scanners look one or two bytes ahead,
// and past the last byte they must see a terminator, never what lies beyond.
Byte At(std::string_view Text, std::size_t Index) {
  return Index < Text.size() ? static_cast<Byte>(Text[Index]) : 0;
}

bool InRange(Byte c, Byte Low, Byte High) {
  return c >= Low && c <= High;
}

bool IsControlByte(Byte c) {
  return c <= 0x07 || c == 0xFF;
}

// Detection state of the main scan: the result so far and the next position.
struct TScan {
  TJapaneseCode Code = jcAscii;
  std::size_t Position = 0;
};

// A half-width katakana followed by a byte 0xE0-0xEF may still be either code:
// read on until a byte decides, a byte below 0x40 ends the run, or the text ends.
void LookAhead(std::string_view Text, TScan& Scan) {
  std::size_t i = Scan.Position;
  while (i < Text.size() && Scan.Code == jcEucOrShiftJis) {
    const Byte c = At(Text, i);
    if (c < 0x40) {
      ++i;  // the byte that ended the run is skipped, not examined
      break;
    }
    if (InRange(c, 0x81, 0x8D) || InRange(c, 0x8F, 0x9C)) {
      Scan.Code = jcShiftJis;
    } else if (InRange(c, 0xFD, 0xFE)) {
      Scan.Code = jcEuc;
    }
    ++i;
  }
  Scan.Position = i;
}

// Examines the byte at Scan.Position by the first matching rule and moves past
// every byte that the rule examined.
void ExamineByte(std::string_view Text, TScan& Scan) {
  const std::size_t p = Scan.Position;
  const Byte c = At(Text, p);
  const Byte next = At(Text, p + 1);
  Scan.Position = p + 1;
  if (c == 0x1B) {
    Scan.Position = p + 2;
    if (next == 0x24) {
      const Byte final = At(Text, p + 2);
      Scan.Position = p + 3;
      if (final == 0x42) {
        Scan.Code = jcJis83;
      } else if (final == 0x40) {
        Scan.Code = jcJis78;
      }
    }
  } else if (IsControlByte(c)) {
    Scan.Code = jcNonText;
  } else if (c <= 0x7F || c == 0x80 || c == 0xA0) {
    // nothing decisive
  } else if (InRange(c, 0x81, 0x8D) || InRange(c, 0x8F, 0x9F)) {
    Scan.Code = jcShiftJis;
  } else if (c == 0x8E) {
    Scan.Position = p + 2;
    if (InRange(next, 0x40, 0x7E) || InRange(next, 0x80, 0xA0) || InRange(next, 0xE0, 0xFC)) {
      Scan.Code = jcShiftJis;
    } else if (InRange(next, 0xA1, 0xDF)) {
      Scan.Code = jcEucOrShiftJis;
    }
  } else if (InRange(c, 0xA1, 0xDF)) {
    Scan.Position = p + 2;
    if (InRange(next, 0xF0, 0xFE)) {
      Scan.Code = jcEuc;
    } else if (InRange(next, 0xA1, 0xDF)) {
      Scan.Code = jcEucOrShiftJis;
    } else if (InRange(next, 0xE0, 0xEF)) {
      Scan.Code = jcEucOrShiftJis;
      LookAhead(Text, Scan);
    } else if (next <= 0x9F) {
      Scan.Code = jcShiftJis;
    }
  } else if (InRange(c, 0xF0, 0xFE)) {
    Scan.Code = jcEuc;
  } else {  // 0xE0-0xEF
    Scan.Position = p + 2;
    if (InRange(next, 0x40, 0x7E) || InRange(next, 0x80, 0xA0)) {
      Scan.Code = jcShiftJis;
    } else if (InRange(next, 0xFD, 0xFE)) {
      Scan.Code = jcEuc;
    } else if (InRange(next, 0xA1, 0xFC)) {
      Scan.Code = jcEucOrShiftJis;
    }
  }
}

}  // namespace

const TJisChar HalfWidthKanaTable[0xDF - 0xA1 + 1] = {
    // 0xA1-0xA5: 。「」、・
    {0x21, 0x23},
    {0x21, 0x56},
    {0x21, 0x57},
    {0x21, 0x22},
    {0x21, 0x26},
    // 0xA6-0xAF: ヲァィゥェォャュョッ
    {0x25, 0x72},
    {0x25, 0x21},
    {0x25, 0x23},
    {0x25, 0x25},
    {0x25, 0x27},
    {0x25, 0x29},
    {0x25, 0x63},
    {0x25, 0x65},
    {0x25, 0x67},
    {0x25, 0x43},
    // 0xB0: ー
    {0x21, 0x3C},
    // 0xB1-0xBA: アイウエオカキクケコ
    {0x25, 0x22},
    {0x25, 0x24},
    {0x25, 0x26},
    {0x25, 0x28},
    {0x25, 0x2A},
    {0x25, 0x2B},
    {0x25, 0x2D},
    {0x25, 0x2F},
    {0x25, 0x31},
    {0x25, 0x33},
    // 0xBB-0xC4: サシスセソタチツテト
    {0x25, 0x35},
    {0x25, 0x37},
    {0x25, 0x39},
    {0x25, 0x3B},
    {0x25, 0x3D},
    {0x25, 0x3F},
    {0x25, 0x41},
    {0x25, 0x44},
    {0x25, 0x46},
    {0x25, 0x48},
    // 0xC5-0xCE: ナニヌネノハヒフヘホ
    {0x25, 0x4A},
    {0x25, 0x4B},
    {0x25, 0x4C},
    {0x25, 0x4D},
    {0x25, 0x4E},
    {0x25, 0x4F},
    {0x25, 0x52},
    {0x25, 0x55},
    {0x25, 0x58},
    {0x25, 0x5B},
    // 0xCF-0xD8: マミムメモヤユヨラリ
    {0x25, 0x5E},
    {0x25, 0x5F},
    {0x25, 0x60},
    {0x25, 0x61},
    {0x25, 0x62},
    {0x25, 0x64},
    {0x25, 0x66},
    {0x25, 0x68},
    {0x25, 0x69},
    {0x25, 0x6A},
    // 0xD9-0xDD: ルレロワン
    {0x25, 0x6B},
    {0x25, 0x6C},
    {0x25, 0x6D},
    {0x25, 0x6F},
    {0x25, 0x73},
    // 0xDE, 0xDF: ゛゜ (the spacing marks)
    {0x21, 0x2B},
    {0x21, 0x2C},
};

TJapaneseCode DetectJapaneseCode(std::string_view Text) {
  // The last byte is left out here as in the main scan.
  for (std::size_t i = 0; i < ControlScanLimit && i + 1 < Text.size(); ++i) {
    if (IsControlByte(At(Text, i))) {
      return jcNonText;
    }
  }
  TScan scan;
  while ((scan.Code == jcAscii || scan.Code == jcEucOrShiftJis) &&
         scan.Position + 1 < Text.size()) {
    ExamineByte(Text, scan);
  }
  return scan.Code;
}

std::string ConvertJapaneseCode(std::string_view Text, TJapaneseCode Source, TJapaneseCode Target) {
  // The mail composer only ever asks for Shift_JIS to JIS; the other pairs of the
  // table are not needed and leave the text as it is.
  if (Source == jcShiftJis && Target == jcJis83) {
    return ShiftJisToJis(Text);
  }
  return std::string(Text);
}

std::string ShiftJisToJis(std::string_view Text) {
  std::string out;
  out.reserve(Text.size() * 2);
  bool two_byte = false;
  std::size_t i = 0;
  while (i < Text.size()) {
    const Byte c = At(Text, i);
    if (c < 0x80) {
      if (two_byte) {
        out += JisRomanEscape;
        two_byte = false;
      }
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    if (!two_byte) {
      out += JisKanjiEscape;
      two_byte = true;
    }
    if (InRange(c, 0xA1, 0xDF)) {
      out += HalfWidthKanaToJis(Text, i);
    } else {
      out += ShiftJisCharToJis(c, At(Text, i + 1));
      i += 2;
    }
  }
  return out;
}

std::string ShiftJisCharToJis(unsigned char First, unsigned char Second) {
  Byte j1 = static_cast<Byte>(2 * (First < 0xA0 ? First - 0x70 : First - 0xB0));
  Byte j2;
  if (Second < 0x9F) {
    j1 = static_cast<Byte>(j1 - 1);
    j2 = static_cast<Byte>(Second <= 0x7F ? Second - 0x1F : Second - 0x20);
  } else {
    j2 = static_cast<Byte>(Second - 0x7E);
  }
  return std::string{static_cast<char>(j1), static_cast<char>(j2)};
}

std::string HalfWidthKanaToJis(std::string_view Text, std::size_t& Position) {
  const Byte k = At(Text, Position);
  ++Position;
  if (!InRange(k, 0xA1, 0xDF)) {
    // Not a katakana byte: callers never pass one, but stay inside the table.
    return std::string(2, '\0');
  }
  const TJisChar jis = HalfWidthKanaTable[k - 0xA1];
  Byte cell = jis.Cell;
  if (Position < Text.size()) {
    const Byte mark = At(Text, Position);
    const bool voiced = mark == 0xDE;
    const bool semi_voiced = mark == 0xDF;
    if (k == 0xB3 && voiced) {
      cell = 0x74;  // ヴ
      ++Position;
    } else if ((InRange(k, 0xB6, 0xC4) || InRange(k, 0xCA, 0xCE)) && voiced) {
      cell = static_cast<Byte>(cell + 1);
      ++Position;
    } else if (InRange(k, 0xCA, 0xCE) && semi_voiced) {
      cell = static_cast<Byte>(cell + 2);
      ++Position;
    }
  }
  return std::string{static_cast<char>(jis.Row), static_cast<char>(cell)};
}

std::string HalfWidthKanaToJis(std::string_view Text, int& Position) {
  std::size_t position = Position < 0 ? Text.size() : static_cast<std::size_t>(Position);
  std::string jis = HalfWidthKanaToJis(Text, position);
  Position = static_cast<int>(position);
  return jis;
}

std::string EncodeBase64(std::string_view Bytes) {
  std::string out;
  out.reserve((Bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= Bytes.size(); i += 3) {
    const unsigned v = (At(Bytes, i) << 16) | (At(Bytes, i + 1) << 8) | At(Bytes, i + 2);
    out += Base64Alphabet[(v >> 18) & 0x3F];
    out += Base64Alphabet[(v >> 12) & 0x3F];
    out += Base64Alphabet[(v >> 6) & 0x3F];
    out += Base64Alphabet[v & 0x3F];
  }
  const std::size_t rest = Bytes.size() - i;
  if (rest == 1) {
    const unsigned v = At(Bytes, i) << 16;
    out += Base64Alphabet[(v >> 18) & 0x3F];
    out += Base64Alphabet[(v >> 12) & 0x3F];
    out += "==";
  } else if (rest == 2) {
    const unsigned v = (At(Bytes, i) << 16) | (At(Bytes, i + 1) << 8);
    out += Base64Alphabet[(v >> 18) & 0x3F];
    out += Base64Alphabet[(v >> 12) & 0x3F];
    out += Base64Alphabet[(v >> 6) & 0x3F];
    out += '=';
  }
  return out;
}
