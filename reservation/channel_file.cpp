#include "reservation/channel_file.h"

#include <algorithm>

#include "platform/codepage.h"
#include "platform/exe_path.h"
#include "platform/file_io.h"
#include "platform/fixed_text.h"

namespace {

// A channel file holds a few hundred short lines; anything far larger is not one, and
// reading it would only fill memory with rows nobody can use.
constexpr std::size_t kChannelFileLimit = std::size_t{1024} * 1024;

// Code 0x20 and below separates fields. NUL is counted with them: a NUL byte in a
// hand-edited line then splits fields like any other control character instead of
// stopping the line or starting an empty field forever.
bool IsSeparatorByte(char c) {
  return static_cast<unsigned char>(c) <= 0x20;
}

bool NeedsQuotes(std::string_view cell) {
  return std::any_of(cell.begin(), cell.end(),
                     [](char c) { return IsSeparatorByte(c) || c == ',' || c == '"'; });
}

// The number of lines SplitChannelFileLines would give, without building them: a
// file is measured against kMaxChannelFileLines before any row is made.
std::size_t CountChannelFileLines(std::string_view bytes) {
  std::size_t count = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\r' && bytes[i] != '\n') {
      continue;
    }
    ++count;
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
      ++i;
    }
    start = i + 1;
  }
  return start < bytes.size() ? count + 1 : count;
}

std::string CannotOpenMessage(const std::string& path, const std::string& reason) {
  std::string message = "ファイル "_sj + platform::PathForMessage(path) + " は開けません"_sj;
  if (!reason.empty()) {
    message += '\n';
    message += reason;
  }
  return message;
}

std::string WrittenCell(std::string_view cell) {
  std::string plain(cell);
  std::replace(plain.begin(), plain.end(), '\r', ' ');
  std::replace(plain.begin(), plain.end(), '\n', ' ');
  if (!NeedsQuotes(plain)) {
    return plain;
  }
  std::string quoted = "\"";
  for (char c : plain) {
    quoted += c;
    if (c == '"') {
      quoted += '"';
    }
  }
  quoted += '"';
  return quoted;
}

}  // namespace

std::vector<std::string_view> SplitChannelFileLines(std::string_view bytes) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\r' && bytes[i] != '\n') {
      continue;
    }
    lines.push_back(bytes.substr(start, i - start));
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
      ++i;
    }
    start = i + 1;
  }
  if (start < bytes.size()) {
    lines.push_back(bytes.substr(start));
  }
  return lines;
}

std::vector<std::string> SplitChannelLineFields(std::string_view line) {
  std::vector<std::string> fields;
  const std::size_t n = line.size();
  std::size_t p = 0;
  const auto skip_separators = [&] {
    while (p < n && IsSeparatorByte(line[p])) {
      ++p;
    }
  };
  skip_separators();
  // Every round consumes at least one byte: a quote, a field byte or a comma.
  while (p < n) {
    std::string field;
    if (line[p] == '"') {
      // Runs to the next quote that is not doubled; without one, to the end of the line.
      for (++p; p < n; ++p) {
        if (line[p] == '"') {
          if (p + 1 < n && line[p + 1] == '"') {
            ++p;
          } else {
            ++p;
            break;
          }
        }
        field += line[p];
      }
    } else {
      const std::size_t begin = p;
      while (p < n && !IsSeparatorByte(line[p]) && line[p] != ',') {
        ++p;
      }
      field.assign(line.substr(begin, p - begin));
    }
    fields.push_back(std::move(field));
    skip_separators();
    if (p < n && line[p] == ',') {
      if (p + 1 == n) {
        fields.emplace_back();
      }
      ++p;
      skip_separators();
    }
  }
  return fields;
}

std::string ChannelFileLine(const TChannelRow& row) {
  std::string line = WrittenCell(row.Channel);
  line += ',';
  line += row.Name.empty() ? std::string("\"\"") : WrittenCell(row.Name);
  if (!row.Code.empty()) {
    line += ',';
    line += WrittenCell(row.Code);
  }
  return line;
}

std::string ChannelFileText(const TChannelTable& table) {
  std::string text;
  for (const auto& row : table.Rows) {
    text += ChannelFileLine(row);
    text += "\r\n";
  }
  return text;
}

TChannelFileContent ApplyChannelFileText(std::string_view bytes, TChannelTable table) {
  const auto lines = SplitChannelFileLines(bytes);
  TChannelFileContent content;
  if (table.Rows.size() < lines.size()) {
    table.Rows.resize(lines.size());
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto fields = SplitChannelLineFields(lines[i]);
    if (fields.empty() || fields.size() > 3) {
      continue;  // unusable: its row stays as it was, and it gives no list entry
    }
    content.Entries.push_back(fields.size() == 1 ? fields[0] : fields[0] + ":" + fields[1]);
    fields.resize(3);
    table.Rows[i] = TChannelRow{std::move(fields[0]), std::move(fields[1]), std::move(fields[2])};
  }
  table.Rows.resize(lines.size());
  content.Table = std::move(table);
  return content;
}

std::string ChannelFilePathFor(const std::string& settings_path) {
  return platform::ReplaceExtension(settings_path, ".ch");
}

TChannelLoadResult LoadChannelFile(const std::string& path, const TChannelTable& table,
                                   const std::vector<std::string>& entries) {
  TChannelLoadResult result;
  auto file = platform::ReadWholeFile(path, kChannelFileLimit);
  switch (file.Status) {
    case platform::ReadStatus::kMissing: {
      result.Ok = true;
      result.Table = table;
      result.Entries = entries;
      // Only the channel part goes into the cell: an entry that came from an earlier
      // file ("1:NAME") would otherwise plant its name in the channel cell, and the
      // ON TV lookup would no longer find the row. Built-in entries have no ':'.
      const std::size_t n = std::min(entries.size(), table.Rows.size());
      for (std::size_t i = 0; i < n; ++i) {
        result.Table.Rows[i].Channel = std::string(ChannelOfItem(entries[i]));
      }
      return result;
    }
    case platform::ReadStatus::kUnreadable:
      result.Message = CannotOpenMessage(path, file.Reason);
      return result;
    case platform::ReadStatus::kOk:
      break;
  }
  if (CountChannelFileLines(file.Bytes) > kMaxChannelFileLines) {
    result.Message = CannotOpenMessage(
        path, "行数が多すぎます（上限 "_sj + std::to_string(kMaxChannelFileLines) + " 行）"_sj);
    return result;
  }
  auto content = ApplyChannelFileText(file.Bytes, table);
  result.Ok = true;
  result.FileFound = true;
  result.Table = std::move(content.Table);
  result.Entries = std::move(content.Entries);
  return result;
}

TChannelLoadResult LoadChannelFile(const std::string& path) {
  return LoadChannelFile(path, TChannelTable(), BuiltInChannelEntries());
}

TChannelSaveResult SaveChannelFile(const std::string& path, const TChannelTable& table) {
  TChannelSaveResult result;
  const auto written = platform::WriteFileAtomically(path, ChannelFileText(table), 0644);
  if (!written.Ok) {
    result.Message = "ファイル "_sj + platform::PathForMessage(path) + " を作成できません"_sj;
    result.Message += '\n';
    result.Message += written.Reason;
    return result;
  }
  result.Ok = true;
  return result;
}
