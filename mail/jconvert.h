// Byte-level Japanese code handling for outgoing mail: guessing a text's encoding,
// Shift_JIS to 7-bit JIS (ISO-2022-JP), and Base64 for encoded words.
//
// Every routine is a pure function over bytes. None validates its input: malformed
// bytes go through the same arithmetic as well-formed ones, so nothing here fails.
// Where a routine looks one byte past the end of its input it reads 0 there.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The values are compared by the dispatcher and must not change.
enum TJapaneseCode {
  jcAscii = 0,          // nothing decisive found
  jcNonText = 1,        // a byte 0x00-0x07 or 0xFF
  jcJis83 = 2,          // ESC $ B: JIS X 0208-1983
  jcJis78 = 3,          // ESC $ @: JIS C 6226-1978
  jcEuc = 4,            // EUC-JP
  jcShiftJis = 5,       // Shift_JIS
  jcEucOrShiftJis = 6,  // 8-bit Japanese that may be either
};

// How many leading bytes the control-byte pre-scan looks at.
inline constexpr std::size_t ControlScanLimit = 512;

// The full-width JIS X 0208 character (row, cell) that replaces each half-width
// katakana byte 0xA1..0xDF; index with (byte - 0xA1).
struct TJisChar {
  unsigned char Row;
  unsigned char Cell;
};
extern const TJisChar HalfWidthKanaTable[0xDF - 0xA1 + 1];

inline constexpr char Base64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The escape back to the one-byte set that the converter uses (JIS X 0201 Roman).
inline constexpr std::string_view JisRomanEscape = "\x1B\x28\x4A";  // ESC ( J
// The escape into the two-byte set.
inline constexpr std::string_view JisKanjiEscape = "\x1B\x24\x42";  // ESC $ B

TJapaneseCode DetectJapaneseCode(std::string_view Text);

// Converts by source and target encoding. Only Shift_JIS to JIS is implemented;
// every other pair returns the text unchanged.
std::string ConvertJapaneseCode(std::string_view Text, TJapaneseCode Source, TJapaneseCode Target);

// Shift_JIS to 7-bit JIS. Half-width katakana are widened to full width. The
// two-byte mode is left open when the text ends in a two-byte character: callers
// that need the one-byte set at the end append JisRomanEscape themselves.
std::string ShiftJisToJis(std::string_view Text);

// The two JIS bytes of the Shift_JIS double-byte character (First, Second).
std::string ShiftJisCharToJis(unsigned char First, unsigned char Second);

// The two JIS bytes for the half-width katakana at Text[Position], merging a
// following voiced or semi-voiced sound mark where a full-width letter exists.
// Position is moved past every byte consumed (one or two).
std::string HalfWidthKanaToJis(std::string_view Text, std::size_t& Position);
std::string HalfWidthKanaToJis(std::string_view Text, int& Position);

// RFC 4648 Base64 with "=" padding and no line breaks.
std::string EncodeBase64(std::string_view Bytes);
