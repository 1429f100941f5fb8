/*
 * Builds the header pieces of an outgoing message and cleans recipient text. DateText combines
 * Weekday with ZoneText, which reads the platform's UTC bias; NewMessageId and NewBoundary append
 * random lowercase letters from RandomLetters, which calls platform::Randomize on each use.
 * CleanAddress strips parenthesized comments and angle brackets from one address, and
 * SplitAddresses removes quoted names, splits on commas and cleans each piece with CleanAddress.
 */
#include "mail/lum_util.h"

#include <cctype>
#include <cstdlib>
#include <exception>

#include "platform/codepage.h"
#include "platform/exe_path.h"
#include "platform/random.h"
#include "platform/tcp_client.h"

namespace {

constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// 0 = Sunday, for the proleptic Gregorian calendar.
int Weekday(int Year, int Month, int Day) {
  static constexpr int kOffsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  // January and February count as months of the previous year so that a leap day falls at the end
  // of the counted year. For 8 Dec 2026: 2026 + 506 - 20 + 5 + 4 + 8 = 2529, and 2529 % 7 = 2,
  // Tuesday.
  if (Month < 3) {
    --Year;
  }
  const int w = (Year + Year / 4 - Year / 100 + Year / 400 + kOffsets[(Month - 1) % 12] + Day) % 7;
  // The % of a negative year is negative, so it is lifted into 0..6.
  return w < 0 ? w + 7 : w;
}

bool IsBlankOrControl(char c) {
  // The cast keeps bytes 0x80 and above, such as Shift_JIS bytes, from counting as blanks.
  return static_cast<unsigned char>(c) <= 0x20;
}

std::string RandomLetters(int Count, int Range) {
  platform::Randomize();
  std::string letters;
  for (int i = 0; i < Count; ++i) {
    letters += static_cast<char>('a' + platform::Random(Range));
  }
  return letters;
}

}  // namespace

bool IsIpAddress(std::string_view Text) {
  unsigned char quad[4];
  return platform::ParseDottedQuad(Text, quad);
}

std::uint16_t RoundedPercent(std::uint64_t Done, std::uint64_t Total) {
  const std::uint64_t numerator = Done * 100;
  std::uint64_t quotient = numerator / Total;
  const std::uint64_t twice_remainder = 2 * (numerator % Total);
  // Halves go to the even neighbour: 1 of 8 is 12.5, kept at 12; 3 of 8 is 37.5, raised to 38.
  if (twice_remainder > Total || (twice_remainder == Total && quotient % 2 == 1)) {
    ++quotient;
  }
  return static_cast<std::uint16_t>(quotient);
}

std::string_view Trimmed(std::string_view Text) {
  while (!Text.empty() && IsBlankOrControl(Text.front())) {
    Text.remove_prefix(1);
  }
  while (!Text.empty() && IsBlankOrControl(Text.back())) {
    Text.remove_suffix(1);
  }
  return Text;
}

std::string ZeroPad(int Number, int Width) {
  std::string text = std::to_string(Number);
  if (static_cast<int>(text.size()) < Width) {
    text.insert(0, static_cast<std::size_t>(Width) - text.size(), '0');
  }
  return text;
}

int UtcBias() {
  return platform::UtcBiasMinutes();
}

std::string ZoneText() {
  const int bias = UtcBias();
  if (bias == 0) {
    return "GMT";
  }
  const int magnitude = std::abs(bias);
  // The bias is UTC minus local, so a negative bias lies east of UTC and takes "+": -540 gives
  // "+0900", 210 gives "-0330".
  std::string text(1, bias < 0 ? '+' : '-');
  text += ZeroPad(magnitude / 60, 2);
  text += ZeroPad(magnitude % 60, 2);
  return text;
}

std::string DateText(const platform::LocalDateTime& Local) {
  // A month outside 1..12 is taken as January so both name tables stay in bounds; the day is used
  // as given.
  const int month = (Local.Month >= 1 && Local.Month <= 12) ? Local.Month : 1;
  return std::string(kWeekdays[Weekday(Local.Year, month, Local.Day)]) + ", " +
         std::to_string(Local.Day) + " " + kMonths[month - 1] + " " + std::to_string(Local.Year) +
         " " + ZeroPad(Local.Hour, 2) + ":" + ZeroPad(Local.Minute, 2) + ":" +
         ZeroPad(Local.Second, 2) + " " + ZoneText();
}

std::string NewMessageId(const std::string& HostName) {
  return NewMessageId(HostName, platform::NowLocal().Date());
}

std::string NewMessageId(const std::string& HostName, const platform::LocalDate& Today) {
  // 8 Dec 2026 gives "<LUM.2026.12.08." followed by the eight letters, "@" and the host name.
  return "<LUM." + ZeroPad(Today.Year, 4) + "." + ZeroPad(Today.Month, 2) + "." +
         ZeroPad(Today.Day, 2) + "." + RandomLetters(8, 20) + "@" + HostName + ">";
}

std::string NewBoundary() {
  return "--_LUM_bound_" + RandomLetters(12, 25);
}

std::string CleanAddress(std::string_view Text, bool Bracketed) {
  std::string text(Text);
  // A ")" with no "(" before it is not a comment's end: only a ")" after the
  // first "(" closes it, and an unclosed "(" stays, so the loop always ends.
  while (true) {
    const std::size_t open = text.find('(');
    if (open == std::string::npos) {
      break;
    }
    const std::size_t close = text.find(')', open);
    if (close == std::string::npos) {
      break;
    }
    text.erase(open, close - open + 1);
  }
  std::string result(Trimmed(text));
  const std::size_t lt = result.find('<');
  const std::size_t gt = result.find('>');
  if (lt != std::string::npos && gt != std::string::npos) {
    // Only the first "<" and first ">" count; a ">" before the "<" leaves an empty address, and a
    // lone bracket stays in the text.
    result = gt > lt ? result.substr(lt + 1, gt - lt - 1) : std::string();
  }
  return Bracketed ? "<" + result + ">" : result;
}

std::vector<std::string> SplitAddresses(std::string_view Text) {
  std::vector<std::string> list;
  std::string text(Trimmed(Text));
  if (text.empty()) {
    return list;
  }
  while (true) {
    const std::size_t quote = text.find('"');
    if (quote == std::string::npos) {
      break;
    }
    // The opening quote is erased first, then everything from its old place through the closing
    // quote: "\"Doe, J\" <j@x>" becomes " <j@x>". An unclosed quote loses only itself and stops
    // the loop.
    text.erase(quote, 1);
    const std::size_t closing = text.find('"', quote);
    if (closing == std::string::npos) {
      break;
    }
    text.erase(quote, closing - quote + 1);
  }
  std::size_t comma;
  while ((comma = text.find(',')) != std::string::npos) {
    list.push_back(CleanAddress(std::string_view(text).substr(0, comma), false));
    text.erase(0, comma + 1);
  }
  // What follows the last comma is always added, so "a@x," gives "a@x" and an empty string.
  list.push_back(CleanAddress(text, false));
  return list;
}

std::string ApplicationTitleOf(std::string_view ProgramPath) {
  const std::size_t slash = ProgramPath.find_last_of("/\\");
  std::string_view name =
      slash == std::string_view::npos ? ProgramPath : ProgramPath.substr(slash + 1);
  name = name.substr(0, name.find('.'));
  std::string title(name);
  // Only single-byte letters are lowered: the second byte of a Shift_JIS character
  // may look like an ASCII capital.
  for (std::size_t i = 0; i < title.size(); ++i) {
    const auto c = static_cast<unsigned char>(title[i]);
    // A lead byte skips the byte after it; the first character is never lowered, so its case stays
    // as written.
    if (platform::IsSjisLeadByte(c)) {
      ++i;
    } else if (i > 0) {
      title[i] = static_cast<char>(std::tolower(c));
    }
  }
  return title;
}

std::string ApplicationTitle() {
  try {
    return ApplicationTitleOf(platform::ExecutablePath());
  } catch (const std::exception&) {
    return {};
  }
}
