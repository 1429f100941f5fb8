// The channel file: one comma-separated line per table row, Shift_JIS, CR LF.
//
// Reading splits lines at CR LF, lone LF or lone CR and fields by the line rules
// (quotes with doubled quotes inside, a blank ends an unquoted field). A line of 1, 2
// or 3 fields fills its row and gives one channel list entry; any other line leaves
// its row as it was and gives no entry, but still counts as a row.
//
// Writing gives each row one of four shapes, CR LF after every line:
//   ch,name,code   ch,name   ch,"",code   ch,""
// A cell that the plain shapes cannot carry (a comma, a double quote, a byte of code
// 0x20 or below) is written quoted with doubled quotes, so that it reads back as it was.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "reservation/channel_table.h"

// The lines of a file's bytes. A final line without a line end counts; a line end at
// the very end adds no empty line.
std::vector<std::string_view> SplitChannelFileLines(std::string_view bytes);

// The fields of one line (no line-end characters in it).
std::vector<std::string> SplitChannelLineFields(std::string_view line);

// One written line, without its CR LF. CR and LF inside a cell cannot be carried by a
// line-based file and are written as blanks.
std::string ChannelFileLine(const TChannelRow& row);

// The whole file content for `table`.
std::string ChannelFileText(const TChannelTable& table);

// What reading a file's content does: the table (starting from `table`, resized to the
// number of lines) and the entries of both channel lists.
struct TChannelFileContent {
  TChannelTable Table;
  std::vector<std::string> Entries;
};
TChannelFileContent ApplyChannelFileText(std::string_view bytes, TChannelTable table);

// The channel file's path for a settings file path: its extension replaced by ".ch".
std::string ChannelFilePathFor(const std::string& settings_path);

// A real table has a few hundred rows. A file with more lines than this is refused
// whole (and kept): one of a million empty lines would otherwise become a million
// grid rows, seconds of start-up and most of a gigabyte.
inline constexpr std::size_t kMaxChannelFileLines = 5000;

struct TChannelLoadResult {
  bool Ok = false;         // false: show Message (caption "エラー"); change nothing
  bool FileFound = false;  // false: no file; the table took the list entries' channels
  std::string Message;     // "ファイル <path> は開けません", LF, the reason, when !Ok
  TChannelTable Table;     // the new table (when Ok)
  std::vector<std::string> Entries;  // the new entries of both channel lists (when Ok)
};

// Reads the channel file at `path` over the current table and list entries. A file
// that cannot be read, or has more than kMaxChannelFileLines lines, changes nothing.
// With no file at `path`, each current entry's channel (the text before its first ':')
// goes into the channel cell of the row of the same number; names, codes, row count and entries
// stay as they are.
TChannelLoadResult LoadChannelFile(const std::string& path, const TChannelTable& table,
                                   const std::vector<std::string>& entries);

// The same, from the state before any file is read: 75 empty rows and the built-in
// entries (what the window holds at start-up).
TChannelLoadResult LoadChannelFile(const std::string& path);

struct TChannelSaveResult {
  bool Ok = false;
  std::string Message;  // "ファイル <path> を作成できません", LF, the reason, when !Ok
};

// Replaces the file at `path` with the table, atomically: a failed save leaves the old
// file exactly as it was. The file keeps its permissions; a read-only one is refused; a
// symbolic link, even a dangling one, is written through.
TChannelSaveResult SaveChannelFile(const std::string& path, const TChannelTable& table);
