#include "platform/profile_file.h"

#include <charconv>
#include <climits>
#include <cstdint>
#include <system_error>

#include "platform/codepage.h"
#include "platform/file_io.h"

namespace platform {
namespace {

// Besides spaces and tabs: a CR left over when a file went through two CR LF
// conversions, and the ^Z end-of-file mark of old editors.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == '\x1a';
}

bool IsQuote(char c) {
  return c == '"' || c == '\'';
}

bool IsQuoted(std::string_view s) {
  return s.size() >= 2 && IsQuote(s.front()) && s.back() == s.front();
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back()))
    s.remove_suffix(1);
  return s;
}

char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Names are compared without ASCII case, but the second byte of a double-byte
// character is never folded: 0x83 0x41 and 0x83 0x61 are two different kana.
bool NamesEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (IsSjisLeadByte(static_cast<unsigned char>(a[i])) && i + 1 < a.size()) {
      if (a[i] != b[i] || a[i + 1] != b[i + 1])
        return false;
      ++i;
    } else if (AsciiLower(a[i]) != AsciiLower(b[i])) {
      return false;
    }
  }
  return true;
}

// Cuts `s` to at most `limit` bytes without leaving half a double-byte character.
std::string_view CutToLimit(std::string_view s, std::size_t limit) {
  if (s.size() <= limit)
    return s;
  std::size_t end = 0;
  while (end < limit) {
    const bool pair = IsSjisLeadByte(static_cast<unsigned char>(s[end]));
    const std::size_t width = pair ? 2 : 1;
    if (end + width > limit)
      break;
    end += width;
  }
  return s.substr(0, end);
}

// The section name of a "[name]" line, or std::nullopt for any other line.
std::optional<std::string_view> SectionName(std::string_view line) {
  line = Trim(line);
  if (line.empty() || line.front() != '[')
    return std::nullopt;
  line.remove_prefix(1);
  const auto close = line.find(']');
  return Trim(line.substr(0, close));
}

struct KeyValue {
  std::string_view key;
  std::string_view value;
};

std::optional<KeyValue> SplitKeyLine(std::string_view line) {
  const auto eq = line.find('=');
  if (eq == std::string_view::npos)
    return std::nullopt;
  const auto key = Trim(line.substr(0, eq));
  if (key.empty())
    return std::nullopt;
  auto value = line.substr(eq + 1);
  // Nothing after a NUL is text.
  value = value.substr(0, value.find('\0'));
  value = Trim(value);
  // The platform's reader drops one pair of matching quotes around the value.
  if (IsQuoted(value))
    value = value.substr(1, value.size() - 2);
  return KeyValue{key, value};
}

std::optional<long long> ParseDigits(std::string_view text, int base) {
  if (text.empty())
    return std::nullopt;
  long long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc() || end != text.data() + text.size())
    return std::nullopt;
  return value;
}

}  // namespace

std::optional<int> ParseProfileInteger(std::string_view text) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    // Hexadecimal names a 32-bit pattern: "0xFFFFFFFF" is -1.
    const auto rest = text.substr(2);
    if (rest.size() > 8 || rest.front() == '+' || rest.front() == '-')
      return std::nullopt;
    const auto value = ParseDigits(rest, 16);
    if (!value)
      return std::nullopt;
    return static_cast<int>(static_cast<std::int32_t>(static_cast<std::uint32_t>(*value)));
  }
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || text.front() == '+' || text.front() == '-')
    return std::nullopt;
  auto value = ParseDigits(text, 10);
  if (!value)
    return std::nullopt;
  if (negative)
    *value = -*value;
  if (*value < INT_MIN || *value > INT_MAX)
    return std::nullopt;
  return static_cast<int>(*value);
}

ProfileFile::ProfileFile(std::string_view bytes) {
  // Editors that save as UTF-8 put a mark in front; read as text it would hide the
  // first section line, and the whole file would read as defaults.
  constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
  if (bytes.substr(0, kUtf8Bom.size()) == kUtf8Bom) {
    bom_ = kUtf8Bom;
    bytes.remove_prefix(kUtf8Bom.size());
  }
  // Without a single LF, CRs are the line ends (old Macintosh editors). Otherwise a
  // CR is part of the line (the end of CR LF, or a stray one the reader trims), as
  // it always was.
  const bool crOnly =
      bytes.find('\n') == std::string_view::npos && bytes.find('\r') != std::string_view::npos;
  const char breaker = crOnly ? '\r' : '\n';
  while (!bytes.empty()) {
    const auto at = bytes.find(breaker);
    if (at == std::string_view::npos) {
      lines_.push_back({std::string(bytes), ""});
      break;
    }
    std::string_view text = bytes.substr(0, at);
    std::string_view end = crOnly ? "\r" : "\n";
    if (!crOnly && !text.empty() && text.back() == '\r') {
      text.remove_suffix(1);
      end = "\r\n";
    }
    lines_.push_back({std::string(text), std::string(end)});
    bytes.remove_prefix(at + 1);
  }
  if (!lines_.empty() && !lines_.front().end.empty()) {
    newline_ = lines_.front().end;
  }
}

ProfileFile ProfileFile::Load(const std::string& path) {
  const ReadResult read = ReadWholeFile(path);
  switch (read.Status) {
    case ReadStatus::kOk:
      return ProfileFile(read.Bytes);
    case ReadStatus::kMissing:
      return ProfileFile();
    case ReadStatus::kUnreadable:
      break;
  }
  throw FileError(std::errc::io_error, path + ": " + read.Error, read.Reason);
}

void ProfileFile::Save(const std::string& path, ModeRule rule) const {
  // The file may hold passwords: a new one is private. An existing one keeps the
  // permissions its owner gave it unless the caller knows it holds one, and a
  // read-only one is refused.
  const WriteResult written = WriteFileAtomically(path, Bytes(), 0600, rule);
  if (!written.Ok) {
    throw FileError(std::errc::io_error, path + ": " + written.Error, written.Reason);
  }
}

std::optional<std::string> ProfileFile::Get(std::string_view section, std::string_view key) const {
  bool inSection = false;
  bool seenSection = false;
  for (const Line& line : lines_) {
    if (const auto name = SectionName(line.text)) {
      // Only the first section of a name counts, as the platform's reader did.
      if (inSection)
        return std::nullopt;
      inSection = !seenSection && NamesEqual(*name, section);
      seenSection = seenSection || inSection;
      continue;
    }
    if (!inSection)
      continue;
    if (const auto kv = SplitKeyLine(line.text); kv && NamesEqual(kv->key, key)) {
      return std::string(CutToLimit(kv->value, kMaxValueBytes));
    }
  }
  return std::nullopt;
}

std::string ProfileFile::ReadString(std::string_view section, std::string_view key,
                                    std::string_view fallback) const {
  auto value = Get(section, key);
  return value ? std::move(*value) : std::string(fallback);
}

int ProfileFile::ReadInteger(std::string_view section, std::string_view key, int fallback) const {
  const auto value = Get(section, key);
  if (!value)
    return fallback;
  return ParseProfileInteger(*value).value_or(fallback);
}

bool ProfileFile::ReadBool(std::string_view section, std::string_view key, bool fallback) const {
  return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

void ProfileFile::WriteString(std::string_view section, std::string_view key,
                              std::string_view value) {
  std::string text;
  for (char c : value) {
    if (c != '\r' && c != '\n')
      text += c;
  }
  // A value the reader would trim or unquote is written in quotes, which the
  // reader removes again: " pw " and "'x'" come back as they went out.
  if (!text.empty() && (IsBlank(text.front()) || IsBlank(text.back()) || IsQuoted(text)))
    text = '"' + text + '"';
  std::string line(key);
  line += '=';
  line += text;

  // Find the first section of that name, the key's line in it, and the last
  // non-blank line of the section (new keys go there, before any blank lines
  // that separate it from the next section).
  std::optional<std::size_t> header;
  std::size_t lastFilled = 0;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (const auto name = SectionName(lines_[i].text)) {
      if (header)
        break;
      if (NamesEqual(*name, section)) {
        header = i;
        lastFilled = i;
      }
      continue;
    }
    if (!header)
      continue;
    if (const auto kv = SplitKeyLine(lines_[i].text); kv && NamesEqual(kv->key, key)) {
      lines_[i].text = std::move(line);
      return;
    }
    if (!Trim(lines_[i].text).empty())
      lastFilled = i;
  }

  if (!header) {
    if (!lines_.empty() && lines_.back().end.empty())
      lines_.back().end = newline_;
    std::string head = "[";
    head += section;
    head += ']';
    lines_.push_back({std::move(head), newline_});
    lines_.push_back({std::move(line), newline_});
    return;
  }
  if (lines_[lastFilled].end.empty())
    lines_[lastFilled].end = newline_;
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(lastFilled) + 1,
                Line{std::move(line), newline_});
}

void ProfileFile::WriteInteger(std::string_view section, std::string_view key, int value) {
  WriteString(section, key, std::to_string(value));
}

void ProfileFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

void ProfileFile::DeleteKey(std::string_view section, std::string_view key) {
  bool seenSection = false;
  bool inSection = false;
  for (auto line = lines_.begin(); line != lines_.end();) {
    if (const auto name = SectionName(line->text)) {
      if (inSection)
        return;
      inSection = !seenSection && NamesEqual(*name, section);
      seenSection = seenSection || inSection;
    } else if (inSection) {
      if (const auto kv = SplitKeyLine(line->text); kv && NamesEqual(kv->key, key)) {
        line = lines_.erase(line);
        continue;
      }
    }
    ++line;
  }
}

std::string ProfileFile::Bytes() const {
  std::string out = bom_;
  for (const Line& line : lines_) {
    out += line.text;
    out += line.end;
  }
  return out;
}

}  // namespace platform
