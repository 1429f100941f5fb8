// A profile (INI) file held in memory: read once, queried and changed key by
// key, then written back in one atomic replace.
//
// The semantics are those the settings file has always had: section and key
// names compare without regard to ASCII case, values are read with surrounding
// blanks (and a stray CR or ^Z) removed, then one pair of matching quotes, and
// are at most kMaxValueBytes bytes long; integers are decimal or "0x"
// hexadecimal; and writing a key leaves every other line of the file exactly as
// it was (comments, other sections, keys we do not know).
// Lines end in CR LF or LF; a file with no LF at all but CRs has CR line ends. A
// UTF-8 byte-order mark that an editor put in front is kept but not read as text.
// Lines the program adds take the file's line end (that of its first line).
// Text is CP932 bytes throughout.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/file_io.h"

namespace platform {

// A profile file that cannot be read or written. Reason() tells the user why, in
// their words (CP932, one line); what() names the path with the system's words.
class FileError : public std::system_error {
 public:
  FileError(std::errc code, const std::string& what, std::string reason)
      : std::system_error(std::make_error_code(code), what), reason_(std::move(reason)) {}
  const std::string& Reason() const { return reason_; }

 private:
  std::string reason_;
};

class ProfileFile {
 public:
  // The longest value a read returns; longer values are cut, never inside a
  // double-byte character.
  static constexpr std::size_t kMaxValueBytes = 2047;

  ProfileFile() = default;                       // an empty document
  explicit ProfileFile(std::string_view bytes);  // the document held in `bytes`

  // Reads `path`. A file that does not exist is an empty document; a file that
  // exists but cannot be read throws FileError.
  static ProfileFile Load(const std::string& path);

  // Replaces `path` with this document atomically (temporary file in the same
  // folder, flushed, renamed). A new file is readable and writable by its owner
  // only; an existing file keeps its permissions unless `rule` is kExactly, which
  // makes it 0600 too; a symbolic link is written through. Throws FileError on
  // failure, leaving the old file as it was; a read-only file is such a failure.
  void Save(const std::string& path, ModeRule rule = ModeRule::kKeepExisting) const;

  // The value of `key` in the first section named `section`, trimmed and cut to
  // kMaxValueBytes; std::nullopt when the key is not there.
  std::optional<std::string> Get(std::string_view section, std::string_view key) const;

  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view fallback) const;
  // Decimal, or hexadecimal after "0x"/"0X" when the text is longer than two
  // characters; a missing, empty or unparsable value (such as "5abc") gives `fallback`.
  int ReadInteger(std::string_view section, std::string_view key, int fallback) const;
  // An integer; any non-zero value is true.
  bool ReadBool(std::string_view section, std::string_view key, bool fallback) const;

  // Sets `key` to `value`: the key's line is replaced, or a new line is added at
  // the end of the section, or the section is added at the end of the file.
  // Line breaks in `value` are dropped, so a value cannot add lines of its own;
  // a value with surrounding blanks or quotes is written in quotes, so that it
  // reads back unchanged.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int value);
  void WriteBool(std::string_view section, std::string_view key, bool value);  // "1" / "0"
  // Removes every line of `key` from the first section named `section`; every other
  // line stays as it was. Nothing happens when the key is not there.
  void DeleteKey(std::string_view section, std::string_view key);

  // The document as it would be written.
  std::string Bytes() const;

 private:
  struct Line {
    std::string text;  // without its line end
    std::string end;   // "\r\n", "\n", "\r", or empty for a last line without one
  };
  std::string bom_;               // a UTF-8 byte-order mark the file began with, or empty
  std::string newline_ = "\r\n";  // the line end of lines we add
  std::vector<Line> lines_;
};

// The integer rule of ReadInteger on a bare text (already trimmed).
std::optional<int> ParseProfileInteger(std::string_view text);

}  // namespace platform
