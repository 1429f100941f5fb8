/*
 * Parses program information files (one program, or several separated by boundary lines) from
 * CP932 bytes into TProgram records, and checks a program against the current time. Parse splits
 * the lines, reads the top header with Header, and picks the file kind from its Content-type
 * through kKinds. It then reads one program with ProgramOf or passes the body to MultiProgramFile,
 * which reads one Header per part. Each step returns a Read holding either a value or the first
 * message that refuses the file. ParseProgramFile and LoadProgramFile turn that into a
 * TProgramFile with Ok and Message.
 */
#include "reservation/program_file.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <utility>

#include "platform/codepage.h"
#include "platform/file_io.h"
#include "platform/fixed_text.h"

namespace {

namespace chrono = std::chrono;

constexpr int kMinutesPerDay = 24 * 60;
// "25:30" is 1:30 the next day; beyond the second day a time is no longer a time.
constexpr int kLastHour = 47;
// A value quoted back in a message is cut to this many bytes: the box is not the file.
constexpr std::size_t kQuotedBytes = 32;

// Single files carry their one program in the top header; Multi files carry one program per
// boundary-separated part.
enum class FileKind { None, Single, Multi };

struct KindRow {
  std::string_view ContentType;
  FileKind Kind;
  int Version;  // when the file has no "version" line
};

// Each entry is compared exactly against the lower-cased Content-type with its parameters removed.
constexpr KindRow kKinds[] = {
    {"application/x-tv-program-info", FileKind::Single, 1},
    {"application/x-tv-program-digital-info", FileKind::Single, 2},
    {"application/x-multi-tv-program-info", FileKind::Multi, 1},
    {"application/x-multi-tv-program-digital-info", FileKind::Multi, 2},
};

// The reading so far: a program or a file, or the message that ends it.
template <typename T>
struct Read {
  // A refusal leaves Value empty and sets Message; a success sets Value and leaves Message empty.
  std::optional<T> Value;
  std::string Message;
};

template <typename T>
Read<T> Refused(std::string message) {
  return {std::nullopt, std::move(message)};
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// Only spaces and tabs are removed; SplitLines has already dropped the CR before each LF.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) {
    s.remove_prefix(1);
  }
  while (!s.empty() && IsBlank(s.back())) {
    s.remove_suffix(1);
  }
  return s;
}

std::string AsciiLower(std::string_view s) {
  std::string lower(s);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return lower;
}

// A value from the file inside a message: short, and never half a double-byte character.
std::string Quoted(std::string_view value) {
  if (value.size() <= kQuotedBytes) {
    return std::string(value);
  }
  // This walks whole characters. For example, with 31 single bytes followed by a lead byte, the
  // next step would reach 33, so the cut stays at 31 bytes.
  std::size_t end = 0;
  while (end < value.size()) {
    const std::size_t width =
        platform::IsSjisLeadByte(static_cast<unsigned char>(value[end])) ? 2 : 1;
    if (end + width > kQuotedBytes) {
      break;
    }
    end += width;
  }
  return std::string(value.substr(0, end)) + "…"_sj;
}

// Lines end in LF, with or without a CR before it.
std::vector<std::string_view> SplitLines(std::string_view bytes) {
  std::vector<std::string_view> lines;
  // A last line without LF is kept. A trailing LF adds no empty line, because the loop ends once
  // nothing is left: "a\n" gives one line, and "a\n\n" gives "a" and "".
  while (!bytes.empty()) {
    const std::size_t lf = bytes.find('\n');
    std::string_view line = bytes.substr(0, lf);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    lines.push_back(line);
    if (lf == std::string_view::npos) {
      break;
    }
    bytes.remove_prefix(lf + 1);
  }
  return lines;
}

// The header lines of one block, keys in lower case; the first of a repeated key counts.
class Header {
 public:
  // Reads from lines[first] up to the first empty line or `end`; `bodyStart` is the
  // line after that empty line.
  Header(const std::vector<std::string_view>& lines, std::size_t first, std::size_t end) {
    std::size_t i = first;
    // The header ends at the first line that is blank after trimming, so a line of only spaces
    // ends it too.
    for (; i < end && !Trim(lines[i]).empty(); ++i) {
      const std::size_t colon = lines[i].find(':');
      if (colon == std::string_view::npos) {
        continue;  // not a header line; writers add comments of their own
      }
      std::string key = AsciiLower(Trim(lines[i].substr(0, colon)));
      // An existing key is not replaced, so the first occurrence of a repeated key wins.
      if (!Find(key)) {
        fields_.emplace_back(std::move(key), std::string(Trim(lines[i].substr(colon + 1))));
      }
    }
    // The i + 1 skips the empty line, and min keeps BodyStart at `end` when the header runs to the
    // end. For example, three header lines and an empty fourth line give BodyStart 4.
    bodyStart_ = std::min(i + 1, end);
  }

  std::optional<std::string_view> Find(std::string_view key) const {
    for (const auto& [name, value] : fields_) {
      if (name == key) {
        return value;
      }
    }
    return std::nullopt;
  }
  // A missing key reads as empty; Find is used where missing and empty must differ, such as
  // version and a part's content-type.
  std::string_view Value(std::string_view key) const { return Find(key).value_or(""); }
  std::size_t BodyStart() const { return bodyStart_; }

  // The kind its Content-type names; parameters such as "; charset=shift_jis" aside.
  const KindRow* Kind() const {
    // For example, "Application/X-TV-Program-Info; charset=shift_jis" becomes
    // "application/x-tv-program-info". With no ';', find returns npos and the whole value is kept.
    const std::string type =
        AsciiLower(Trim(Value("content-type").substr(0, Value("content-type").find(';'))));
    for (const KindRow& row : kKinds) {
      if (row.ContentType == type) {
        return &row;
      }
    }
    return nullptr;
  }

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
  std::size_t bodyStart_ = 0;
};

std::string NotAProgramFile(const Header& header) {
  const std::string_view type = header.Value("content-type");
  // The value is quoted back only when it is short printable ASCII; any other bytes get the
  // message without it.
  const bool plain =
      !type.empty() && type.size() <= 60 &&
      std::all_of(type.begin(), type.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
  if (!plain) {
    return "番組情報ファイルではありません。"_sj;
  }
  return "番組情報ファイルではありません（Content-type: "_sj + std::string(type) + "）。"_sj;
}

// 1 to `maxDigits` ASCII digits.
std::optional<int> Number(std::string_view text, std::size_t maxDigits) {
  // The digit limit bounds the value (at most 9999 for four digits), so the int cannot overflow.
  if (text.empty() || text.size() > maxDigits) {
    return std::nullopt;
  }
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    value = value * 10 + (c - '0');
  }
  return value;
}

// "H:MM" or "HH:MM", minutes after midnight of the file's day (so up to 47:59).
std::optional<int> TimeOfDay(std::string_view text) {
  const std::size_t colon = text.find(':');
  // Exactly two minute digits are required: "7:05" gives 425, while "7:5" and "007:05" are
  // refused. "25:30" gives 1530.
  if (colon == std::string_view::npos || text.size() - colon - 1 != 2) {
    return std::nullopt;
  }
  const auto hour = Number(text.substr(0, colon), 2);
  const auto minute = Number(text.substr(colon + 1), 2);
  if (!hour || !minute || *hour > kLastHour || *minute > 59) {
    return std::nullopt;
  }
  return *hour * 60 + *minute;
}

platform::LocalDate DateOf(chrono::sys_days day) {
  const chrono::year_month_day ymd{day};
  return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
          static_cast<int>(static_cast<unsigned>(ymd.day()))};
}

chrono::sys_days DayOf(const platform::LocalDate& date) {
  // This does not check the date; the program date reaching it has passed StartDay's ok() test.
  return chrono::sys_days{chrono::year{date.Year} / date.Month / date.Day};
}

std::string CleanText(std::string_view value) {
  std::string text(value);
  // A tab or a stray control byte must not reach a one-line box.
  std::replace_if(
      text.begin(), text.end(),
      [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }, ' ');
  return std::string(Trim(text));
}

Read<platform::LocalDate> StartDay(const Header& h) {
  const std::string_view y = h.Value("year");
  const std::string_view m = h.Value("month");
  const std::string_view d = h.Value("date");
  if (y.empty() || m.empty() || d.empty()) {
    return Refused<platform::LocalDate>("放送日（year, month, date）が書かれていません。"_sj);
  }
  const auto year = Number(y, 4);
  const auto month = Number(m, 2);
  const auto day = Number(d, 2);
  // The year must be exactly four digits and at least 1900, while month and day take one or two
  // digits; ok() then rejects a day past the month's end or a month of 0 or 13.
  const bool plausible = year && month && day && y.size() == 4 && *year >= 1900;
  if (!plausible ||
      !chrono::year_month_day{chrono::year{*year}, chrono::month(static_cast<unsigned>(*month)),
                              chrono::day(static_cast<unsigned>(*day))}
           .ok()) {
    return Refused<platform::LocalDate>("放送日が正しくありません（"_sj + Quoted(y) + "/" +
                                        Quoted(m) + "/" + Quoted(d) + "）。"_sj);
  }
  return {platform::LocalDate{*year, *month, *day}, {}};
}

Read<int> Time(const Header& h, std::string_view key, const std::string& what) {
  const std::string_view text = h.Value(key);
  if (text.empty()) {
    return Refused<int>(what + "（"_sj + std::string(key) + "）が書かれていません。"_sj);
  }
  const auto minutes = TimeOfDay(text);
  if (!minutes) {
    // `what` names the field in the message, and `key` repeats the header name the user must fix.
    return Refused<int>(what + "が正しくありません（"_sj + std::string(key) + ": " + Quoted(text) +
                        "）。"_sj);
  }
  return {minutes, {}};
}

// Start and end on the days they fall on. An end before the start is on a later day;
// an end equal to it gives nothing to record.
Read<TProgram> Schedule(const Header& h, TProgram program) {
  const Read<platform::LocalDate> day = StartDay(h);
  if (!day.Value) {
    return Refused<TProgram>(day.Message);
  }
  const Read<int> start = Time(h, "start", "開始時刻"_sj);
  if (!start.Value) {
    return Refused<TProgram>(start.Message);
  }
  const Read<int> end = Time(h, "end", "終了時刻"_sj);
  if (!end.Value) {
    return Refused<TProgram>(end.Message);
  }
  const int begin = *start.Value;
  int finish = *end.Value;
  if (finish < begin) {
    // This adds the fewest whole days that bring the end to or past the start. For 23:00 to 1:00,
    // begin 1380 and finish 60 give (1320 + 1439) / 1440 = 1, so finish becomes 1500. For 25:00 to
    // 1:00, finish becomes 1500, which equals begin, so the program is refused below.
    finish += kMinutesPerDay * ((begin - finish + kMinutesPerDay - 1) / kMinutesPerDay);
  }
  const std::string times =
      "（start: "_sj + Quoted(h.Value("start")) + ", end: " + Quoted(h.Value("end")) + "）。"_sj;
  if (finish == begin) {
    return Refused<TProgram>("開始時刻と終了時刻が同じです"_sj + times);
  }
  // Exactly 24 hours passes, as in start 0:00 and end 24:00 (0 to 1440); anything longer is
  // refused.
  if (finish - begin > kMinutesPerDay) {
    return Refused<TProgram>("放送時間が 24 時間を超えています"_sj + times);
  }
  const chrono::sys_days first = DayOf(*day.Value);
  // Times past midnight move to the next day. For example, begin 1530 (25:30) gives the header's
  // day plus one, hour 1 and minute 30, and the end is handled the same way.
  program.Date = DateOf(first + chrono::days{begin / kMinutesPerDay});
  program.BeginHour = begin % kMinutesPerDay / 60;
  program.BeginMinute = begin % 60;
  program.EndDate = DateOf(first + chrono::days{finish / kMinutesPerDay});
  program.EndHour = finish % kMinutesPerDay / 60;
  program.EndMinute = finish % 60;
  program.DurationMinutes = finish - begin;
  return {std::move(program), {}};
}

Read<TProgram> ProgramOf(const Header& h, int version) {
  // A version line overrides the kind's default; only the single digits 1 and 2 are accepted.
  if (const auto given = h.Find("version")) {
    const auto number = Number(Trim(*given), 1);
    if (!number || (*number != 1 && *number != 2)) {
      return Refused<TProgram>("対応していない版の番組情報ファイルです（version: "_sj +
                               Quoted(*given) + "）。"_sj);
    }
    version = *number;
  }
  TProgram program;
  program.Version = version;
  program.Station = CleanText(h.Value("station"));
  program.StationName = CleanText(h.Value("station-name"));
  // Either station field is enough; only when both are empty is the program refused.
  if (program.Station.empty() && program.StationName.empty()) {
    return Refused<TProgram>("放送局（station）が書かれていません。"_sj);
  }
  program.Title = CleanText(h.Value("program-title"));
  program.Subtitle = CleanText(h.Value("program-subtitle"));
  return Schedule(h, std::move(program));
}

bool IsBoundary(std::string_view line, std::string_view boundary, bool closing) {
  const std::string_view tail = closing ? "--" : "";
  line = Trim(line);
  const auto matches = [&](std::string_view prefix) {
    // The line must match exactly, with nothing after the boundary except the closing "--". For a
    // boundary "xyz", "xyz" and "--xyz" open a part, and "xyz--" and "--xyz--" close the file.
    return line.size() == prefix.size() + boundary.size() + tail.size() &&
           line.substr(0, prefix.size()) == prefix &&
           line.substr(prefix.size(), boundary.size()) == boundary &&
           line.substr(prefix.size() + boundary.size()) == tail;
  };
  // Writers put the boundary on its own line; some put "--" before it, as mail does.
  return matches("") || matches("--");
}

std::string InPart(std::size_t number, const std::string& message) {
  return std::to_string(number) + " 番目の番組: "_sj + message;
}

// The programs between the boundary lines. Text before the first boundary and after
// the closing one belongs to no program; a file cut short keeps the programs it has.
Read<TProgramFile> MultiProgramFile(const std::vector<std::string_view>& lines,
                                    const Header& header, int version) {
  const std::string_view boundary = header.Value("boundary");
  if (boundary.empty()) {
    return Refused<TProgramFile>("番組の区切り（boundary）が書かれていません。"_sj);
  }
  std::vector<std::pair<std::size_t, std::size_t>> parts;  // [first, end) of each part
  for (std::size_t i = header.BodyStart(); i < lines.size(); ++i) {
    // The closing test comes first; "--xyz" would otherwise be read as a closing line of the
    // boundary "xyz" without dashes.
    if (IsBoundary(lines[i], boundary, true)) {
      break;
    }
    if (IsBoundary(lines[i], boundary, false)) {
      // A boundary opens an empty range [i+1, i+1). Each following line stretches the range's end,
      // while lines before the first boundary have no part and are skipped.
      parts.emplace_back(i + 1, i + 1);
    } else if (!parts.empty()) {
      parts.back().second = i + 1;
    }
  }
  TProgramFile file;
  file.Title = CleanText(header.Value("multi-program-title"));
  for (auto [first, end] : parts) {
    // Leading blank lines are skipped so the part's header starts at its first real line; the
    // part's Header stops at its first empty line, so any lines after it are ignored.
    while (first < end && Trim(lines[first]).empty()) {
      ++first;
    }
    if (first == end) {
      continue;  // an empty part, as a boundary doubled by mistake leaves
    }
    const std::size_t number = file.Programs.size() + 1;
    const Header part(lines, first, end);
    // A part may omit its Content-type, but one that is given must name a single-program kind;
    // without one, the file's version stands.
    if (part.Find("content-type") &&
        (part.Kind() == nullptr || part.Kind()->Kind != FileKind::Single)) {
      return Refused<TProgramFile>(InPart(number, NotAProgramFile(part)));
    }
    Read<TProgram> program =
        ProgramOf(part, part.Kind() != nullptr ? part.Kind()->Version : version);
    if (!program.Value) {
      return Refused<TProgramFile>(InPart(number, program.Message));
    }
    file.Programs.push_back(std::move(*program.Value));
  }
  // This also catches a file whose parts were all empty.
  if (file.Programs.empty()) {
    return Refused<TProgramFile>("番組がひとつも含まれていません。"_sj);
  }
  return {std::move(file), {}};
}

Read<TProgramFile> Parse(std::string_view bytes) {
  // The size is checked before anything is split, so an oversized input is never scanned line by
  // line.
  if (bytes.size() > kMaxProgramFileBytes) {
    return Refused<TProgramFile>("ファイルが大きすぎます（上限 64 KiB）。"_sj);
  }
  const std::vector<std::string_view> lines = SplitLines(bytes);
  const Header header(lines, 0, lines.size());
  const KindRow* kind = header.Kind();
  // The kind is checked first, so a file that is not a program file gets that message rather than
  // an encoding message.
  if (kind == nullptr) {
    return Refused<TProgramFile>(NotAProgramFile(header));
  }
  // A NUL byte: a picture or an archive that happens to start like one.
  if (bytes.find('\0') != std::string_view::npos) {
    return Refused<TProgramFile>("番組情報ファイルではありません。"_sj);
  }
  // The whole input is checked, including the bodies of parts and the lines outside them.
  if (!platform::IsCp932(bytes)) {
    return Refused<TProgramFile>(
        "Shift_JIS（CP932）の文字でないバイトが含まれています。文字コードを確かめてください。"_sj);
  }
  if (kind->Kind == FileKind::Multi) {
    return MultiProgramFile(lines, header, kind->Version);
  }
  Read<TProgram> program = ProgramOf(header, kind->Version);
  if (!program.Value) {
    return Refused<TProgramFile>(program.Message);
  }
  TProgramFile file;
  file.Programs.push_back(std::move(*program.Value));
  return {std::move(file), {}};
}

std::string TwoDigits(int n) {
  // Only the last two decimal digits are kept: 7 gives "07" and 123 gives "23".
  return std::string{static_cast<char>('0' + n / 10 % 10), static_cast<char>('0' + n % 10)};
}

std::string DateText(const platform::LocalDate& d) {
  return std::to_string(d.Year) + "/" + TwoDigits(d.Month) + "/" + TwoDigits(d.Day);
}

}  // namespace

std::vector<std::string> ProgramFileTypes() {
  std::vector<std::string> types;
  // The types are listed in kKinds order.
  for (const KindRow& row : kKinds) {
    types.emplace_back(row.ContentType);
  }
  return types;
}

TProgramFile ParseProgramFile(std::string_view bytes) {
  Read<TProgramFile> read = Parse(bytes);
  // On refusal only Message is filled in; Ok is set nowhere else but below.
  if (!read.Value) {
    TProgramFile refused;
    refused.Message = std::move(read.Message);
    return refused;
  }
  read.Value->Ok = true;
  return std::move(*read.Value);
}

TProgramFile LoadProgramFile(const std::string& path) {
  // The read is capped at the same limit as Parse, and an EFBIG reason maps to the same too-large
  // message.
  const platform::ReadResult file = platform::ReadWholeFile(path, kMaxProgramFileBytes);
  TProgramFile result;
  if (file.Status == platform::ReadStatus::kOk) {
    result = ParseProgramFile(file.Bytes);
  } else if (file.Status == platform::ReadStatus::kMissing) {
    // The shared reason says the folder is missing; here it is the file the user named.
    result.Message = "ファイルが見つかりません"_sj;
  } else if (file.Reason == platform::FileErrorReason(EFBIG)) {
    result.Message = "ファイルが大きすぎます（上限 64 KiB）。"_sj;
  } else {
    result.Message = file.Reason;
  }
  // Every failure, whether from reading or parsing, gets a first line naming the path and the
  // reason after a line break.
  if (!result.Ok) {
    result.Message = "番組情報ファイル "_sj + platform::PathForMessage(path) +
                     " を読み込めません。"_sj + "\n" + result.Message;
  }
  return result;
}

std::optional<std::string> CheckProgramNotPast(const TProgram& program,
                                               const platform::LocalDateTime& now) {
  // Whole days are compared, so any earlier broadcast day is refused whatever its time.
  if (DayOf(program.Date) < DayOf(now.Date())) {
    return "放送日（"_sj + DateText(program.Date) + "）は過ぎています。"_sj;
  }
  // On the current day, a program starting this very minute passes; with now at 20:15, a begin of
  // 20:15 is not refused.
  if (program.Date == now.Date() &&
      program.BeginHour * 60 + program.BeginMinute < now.Hour * 60 + now.Minute) {
    return "開始時刻（"_sj + DateText(program.Date) + " " + TwoDigits(program.BeginHour) + ":" +
           TwoDigits(program.BeginMinute) + "）を過ぎています。"_sj;
  }
  return std::nullopt;
}

std::string ProgramListText(const TProgram& program) {
  static const std::string* const kWeekdays[] = {&"日"_sj, &"月"_sj, &"火"_sj, &"水"_sj,
                                                 &"木"_sj, &"金"_sj, &"土"_sj};
  // c_encoding gives 0 for Sunday through 6 for Saturday, which is the order of kWeekdays.
  const unsigned weekday = chrono::weekday{DayOf(program.Date)}.c_encoding();
  // Only the start date is shown, so an end past midnight appears as just its hour and minute.
  std::string text = TwoDigits(program.Date.Month) + "/" + TwoDigits(program.Date.Day) + "(" +
                     *kWeekdays[weekday] + ") " + TwoDigits(program.BeginHour) + ":" +
                     TwoDigits(program.BeginMinute) + "～"_sj + TwoDigits(program.EndHour) + ":" +
                     TwoDigits(program.EndMinute) + "  " + program.ShownStation();
  if (!program.Title.empty()) {
    text += "  " + program.Title;
  }
  return text;
}
