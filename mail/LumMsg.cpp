#include "mail/LumMsg.h"

#include <algorithm>

#include <sys/stat.h>
#include <cerrno>

#include <cstdio>
#include <cstring>
#include <system_error>

#include "mail/jconvert.h"
#include "mail/lum_util.h"
#include "platform/event_pump.h"
#include "platform/host_name.h"

namespace {

constexpr std::string_view kWordPrefix = "=?ISO-2022-JP?B?";
constexpr std::string_view kWordSuffix = "?=";

// Attachments are read in blocks of 40 Base64 lines of 57 bytes each.
constexpr std::size_t kLineBytes = 57;
constexpr std::size_t kBlockLines = 40;
constexpr std::size_t kBlockBytes = kLineBytes * kBlockLines;  // 2280
constexpr std::size_t kLineChars = 76;

std::string ToJis(std::string_view Text) {
  return ConvertJapaneseCode(Text, jcShiftJis, jcJis83);
}

std::string EncodedWord(std::string_view Bytes) {
  return std::string(kWordPrefix) + EncodeBase64(Bytes) + std::string(kWordSuffix);
}

bool HasEightBitByte(std::string_view Text) {
  for (const char c : Text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      return true;
    }
  }
  return false;
}

// Everything inside the program is Shift_JIS. The detector alone would let a text
// through unconverted when its only 8-bit byte is its last one (a trailing
// half-width katakana), and such raw bytes would go out labelled as 7-bit JIS.
bool NeedsJis(std::string_view Text) {
  return DetectJapaneseCode(Text) != jcAscii || HasEightBitByte(Text);
}

// A header is written as one line: a CR or LF inside a value would start a header
// of its own, or end the data early, so each becomes a blank.
void MakeSingleLine(std::string& Value) {
  for (char& c : Value) {
    if (c == '\r' || c == '\n') {
      c = ' ';
    }
  }
}

// Body lines that hold line breaks of their own are split, so that every line on
// the wire is converted and dot-stuffed on its own.
TStringList SplitBodyLines(const TStringList& Text) {
  TStringList lines;
  for (const std::string& entry : Text) {
    std::size_t start = 0;
    while (true) {
      const std::size_t brk = entry.find_first_of("\r\n", start);
      if (brk == std::string::npos) {
        lines.push_back(entry.substr(start));
        break;
      }
      lines.push_back(entry.substr(start, brk - start));
      start =
          brk + ((entry[brk] == '\r' && brk + 1 < entry.size() && entry[brk + 1] == '\n') ? 2 : 1);
    }
  }
  return lines;
}

// Text that is not Shift_JIS (a lead byte before a byte below 0x40, say from a
// hand-edited settings file) still converts by the JIS arithmetic, and can come out
// as a CR, an LF or a NUL. On the wire those would break or cut the line, so they
// become blanks; well-formed text never yields them.
void BlankLineBreakingBytes(TStringList& Lines) {
  for (std::string& line : Lines) {
    std::replace_if(
        line.begin(), line.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; }, ' ');
  }
}

std::string Join(const TStringList& Lines, std::string_view Separator) {
  std::string text;
  for (std::size_t i = 0; i < Lines.size(); ++i) {
    if (i > 0) {
      text += Separator;
    }
    text += Lines[i];
  }
  return text;
}

std::string TransferEncodingLine(const std::string& CharSet) {
  return CharSet.find("2022-") != std::string::npos ? "Content-Transfer-Encoding: 7bit"
                                                    : "Content-Transfer-Encoding: 8bit";
}

// RFC 5322 allows 998 bytes in a line; a header longer than that is folded, into
// lines of at most kFoldedLineBytes wherever encoded words allow, as mail software
// does. Shorter headers stay one line, byte for byte as they always were.
constexpr std::size_t kMaxHeaderLineBytes = 998;
constexpr std::size_t kFoldedLineBytes = 76;
// An encoded word of at most 75 characters holds 42 bytes: 56 Base64 characters.
constexpr std::size_t kWordBytes = 42;

std::string DecodeBase64(std::string_view Text) {
  std::string bytes;
  unsigned int bits = 0;
  int count = 0;
  for (const char c : Text) {
    const char* at = std::strchr(Base64Alphabet, c);
    if (c == '\0' || at == nullptr) {
      continue;  // "=" and anything else carry no bits
    }
    bits = (bits << 6) | static_cast<unsigned int>(at - Base64Alphabet);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return bytes;
}

// ISO-2022-JP text cut into pieces of at most kWordBytes, each whole on its own:
// it starts in the one-byte set, enters the two-byte set with the escape that was
// in force, and leaves it again with ESC ( J, as the converter ends its text.
std::vector<std::string> SplitJis(std::string_view Jis) {
  std::vector<std::string> pieces;
  std::string piece;
  std::string mode;  // the escape in force in the input; empty for the start
  bool piece_in_two_byte = false;
  const auto close = [&] {
    if (piece_in_two_byte) {
      piece += JisRomanEscape;
    }
    pieces.push_back(std::move(piece));
    piece.clear();
    piece_in_two_byte = false;
  };
  for (std::size_t i = 0; i < Jis.size();) {
    if (Jis[i] == '\x1B' && i + 2 < Jis.size()) {
      mode = std::string(Jis.substr(i, 3));
      i += 3;
      continue;
    }
    const bool two_byte = mode.size() == 3 && mode[1] == '$';
    const std::size_t width = two_byte && i + 1 < Jis.size() ? 2 : 1;
    const bool needs_escape = two_byte != piece_in_two_byte && !(piece.empty() && !two_byte);
    const std::size_t escape = needs_escape ? 3 : 0;
    if (piece.size() + escape + width + (two_byte ? 3 : 0) > kWordBytes) {
      close();
    }
    if (two_byte != piece_in_two_byte && !(piece.empty() && !two_byte)) {
      piece += two_byte ? mode : std::string(JisRomanEscape);
      piece_in_two_byte = two_byte;
    }
    piece.append(Jis.substr(i, width));
    i += width;
  }
  if (!piece.empty()) {
    close();
  }
  return pieces;
}

// One place where a header may be folded, and the text up to the next one.
struct THeaderAtom {
  std::string Text;
  bool NeedsBlank;  // folding here adds a blank; a blank that starts Text is the fold
};

std::vector<THeaderAtom> HeaderAtoms(std::string_view Line, bool AddressList) {
  std::vector<THeaderAtom> atoms{{"", false}};
  bool after_word = false;
  while (!Line.empty()) {
    if (Line.starts_with(kWordPrefix)) {
      const std::size_t end = Line.find(kWordSuffix, kWordPrefix.size());
      if (end != std::string_view::npos) {
        const std::string jis =
            DecodeBase64(Line.substr(kWordPrefix.size(), end - kWordPrefix.size()));
        for (const std::string& piece : SplitJis(jis)) {
          atoms.push_back({EncodedWord(piece), true});
        }
        Line.remove_prefix(end + kWordSuffix.size());
        after_word = true;
        continue;
      }
    }
    const char c = Line.front();
    if (c == ' ' || c == '\t' || (c == '<' && after_word)) {
      atoms.push_back({"", c == '<'});
    }
    atoms.back().Text += c;
    Line.remove_prefix(1);
    after_word = false;
    if (c == ',' && AddressList) {
      atoms.push_back({"", true});
    }
  }
  return atoms;
}

// The header as it goes on the wire: one line, or for an over-long one the first
// line and its continuation lines, each beginning with a blank.
TStringList FoldHeader(const std::string& Line) {
  if (Line.size() <= kMaxHeaderLineBytes) {
    return {Line};
  }
  const bool address_list = Line.starts_with("From: ") || Line.starts_with("To: ") ||
                            Line.starts_with("CC: ") || Line.starts_with("Reply-To: ");
  TStringList lines{""};
  for (const THeaderAtom& atom : HeaderAtoms(Line, address_list)) {
    const std::string folded = atom.NeedsBlank ? " " + atom.Text : atom.Text;
    const bool can_fold = !lines.back().empty() && (atom.NeedsBlank || atom.Text.starts_with(' ') ||
                                                    atom.Text.starts_with('\t'));
    if (can_fold && lines.back().size() + atom.Text.size() > kFoldedLineBytes) {
      lines.push_back(folded);
    } else {
      lines.back() += atom.Text;
    }
  }
  return lines;
}

class TInputFile {
 public:
  explicit TInputFile(const std::string& Path)
      : path_(Path), file_(std::fopen(Path.c_str(), "rb")) {
    if (file_ == nullptr) {
      throw std::system_error(errno, std::generic_category(), "Cannot open file \"" + path_ + "\"");
    }
    struct stat info {};
    if (fstat(fileno(file_), &info) != 0) {
      const int error = errno;
      std::fclose(file_);
      throw std::system_error(error, std::generic_category(), "Cannot open file \"" + path_ + "\"");
    }
    // A folder opens for reading here but has no bytes to give.
    if (!S_ISREG(info.st_mode)) {
      std::fclose(file_);
      throw std::system_error(S_ISDIR(info.st_mode) ? EISDIR : EINVAL, std::generic_category(),
                              "Cannot open file \"" + path_ + "\"");
    }
    size_ = static_cast<std::uint64_t>(info.st_size);
  }
  ~TInputFile() { std::fclose(file_); }
  TInputFile(const TInputFile&) = delete;
  TInputFile& operator=(const TInputFile&) = delete;

  std::uint64_t Size() const { return size_; }

  // Exactly Count bytes; a file that shrank meanwhile is a read error.
  std::string Read(std::size_t Count) {
    std::string bytes(Count, '\0');
    if (std::fread(bytes.data(), 1, Count, file_) != Count) {
      const int error = std::ferror(file_) && errno != 0 ? errno : EIO;
      throw std::system_error(error, std::generic_category(), "Cannot read file \"" + path_ + "\"");
    }
    return bytes;
  }

 private:
  std::string path_;
  std::FILE* file_;
  std::uint64_t size_ = 0;
};

}  // namespace

TAttachedFile& TAttachedFiles::Add() {
  items_.push_back(std::make_unique<TAttachedFile>());
  return *items_.back();
}

TAttachedFile& TAttachedFiles::Add(std::string FileName, std::string FilePath,
                                   std::string ContentType) {
  TAttachedFile& item = Add();
  item.FileName = std::move(FileName);
  item.FilePath = std::move(FilePath);
  item.ContentType = std::move(ContentType);
  return item;
}

TAttachedFile& TAttachedFiles::AddFile(const std::string& FilePath, std::string ContentType) {
  const std::size_t slash = FilePath.find_last_of("/\\");
  std::string name = slash == std::string::npos ? FilePath : FilePath.substr(slash + 1);
  return Add(std::move(name), FilePath, std::move(ContentType));
}

void TAttachedFiles::Delete(std::size_t Index) {
  if (Index < items_.size()) {
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(Index));
  }
}

TLumMsg& TLumMsgList::Add() {
  items_.push_back(std::make_unique<TLumMsg>());
  return *items_.back();
}

void TLumMsgList::Delete(std::size_t Index) {
  if (Index < items_.size()) {
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(Index));
  }
}

void TLumComposer::ProcessMessages() {
  platform::PumpEvents();
}

std::string TLumComposer::LocalHostName() {
  return platform::MachineName();
}

std::string TLumComposer::EncodeMailbox(std::string_view Text) {
  const std::size_t lt = Text.find('<');
  const std::string_view name =
      lt == std::string_view::npos ? std::string_view() : Text.substr(0, lt);
  const std::string_view rest = lt == std::string_view::npos ? Text : Text.substr(lt);
  return EncodedWord(ToJis(name) + std::string(JisRomanEscape)) + ToJis(rest);
}

std::string TLumComposer::EncodeMailboxList(std::string_view Text) {
  std::string result;
  std::size_t comma;
  while ((comma = Text.find(',')) != std::string_view::npos) {
    result += EncodeMailbox(Text.substr(0, comma)) + ShiftJisToJis(",");
    Text.remove_prefix(comma + 1);
  }
  return result + EncodeMailbox(Text);
}

// Every address field with 8-bit text is written as encoded words, its addresses
// kept as typed: raw Shift_JIS in a header is unreadable to mail software ("7bit"
// says there is none), and a reader took such a To for an empty address.
std::string TLumComposer::EncodeAddressList(std::string_view Text) {
  // Decided on the Shift_JIS text: the JIS form of a character may hold a comma byte
  // (ガ is 0x25 0x2C), which would cut it in two.
  if (Text.find(',') == std::string_view::npos) {
    return EncodeMailbox(Text);
  }
  return EncodeMailboxList(Text);
}

std::optional<TStringList> TLumComposer::BuildMessage(TLumMsg& Message) {
  for (std::string* value : {&Message.JPName, &Message.From, &Message.ReplyTo, &Message.SendTo,
                             &Message.CC, &Message.BCC, &Message.Subject, &Message.InReplyTo}) {
    MakeSingleLine(*value);
  }

  TStringList body = SplitBodyLines(Message.Text);
  const std::string joined = Join(body, "\r\n");
  if (DetectJapaneseCode(joined) == jcShiftJis || HasEightBitByte(joined)) {
    for (std::string& line : body) {
      line = ShiftJisToJis(line) + std::string(JisRomanEscape);
    }
  }
  for (std::string& line : body) {
    if (!line.empty() && line.front() == '.') {
      line.insert(0, 1, '.');
    }
  }

  TStringList header;
  header.push_back("Message-Id: " + NewMessageId(LocalHostName()));
  if (!Message.InReplyTo.empty()) {
    header.push_back("In-Reply-To: " + Message.InReplyTo);
  }
  std::string date = Message.Date;
  MakeSingleLine(date);
  header.push_back("Date: " + date);
  header.push_back("X-Priority: " + std::to_string(static_cast<int>(Message.Priority) + 1));

  if (!Message.JPName.empty()) {
    if (NeedsJis(Message.JPName)) {
      Message.JPName = ToJis(Message.JPName) + std::string(JisRomanEscape);
    }
    Message.JPName = EncodedWord(Message.JPName);
    Message.From = ToJis(Message.From);
    header.push_back("From: " + Message.JPName + "<" + Message.From + ">");
  } else {
    header.push_back("From: " + Message.From);
  }

  if (!Message.ReplyTo.empty()) {
    // Decided on the Shift_JIS text: the JIS form of ー is 0x21 0x3C, a "<" byte.
    if (Message.ReplyTo.find('<') == std::string::npos) {
      Message.ReplyTo = ToJis(Message.ReplyTo);
    } else {
      Message.ReplyTo = EncodeMailbox(Message.ReplyTo);
    }
    header.push_back("Reply-To: " + Message.ReplyTo);
  }

  header.push_back("X-Mailer: " + ApplicationTitle());

  if (NeedsJis(Message.SendTo)) {
    Message.SendTo = EncodeAddressList(Message.SendTo);
  }
  header.push_back("To: " + Message.SendTo);

  if (!Message.CC.empty()) {
    if (NeedsJis(Message.CC)) {
      Message.CC = EncodeAddressList(Message.CC);
    }
    header.push_back("CC: " + Message.CC);
  }

  if (NeedsJis(Message.Subject)) {
    Message.Subject = ToJis(Message.Subject);
    if (!Message.Subject.empty() && Message.Subject.front() == '.') {
      Message.Subject.insert(0, 1, '.');
    }
    Message.Subject = EncodedWord(Message.Subject);
  }
  header.push_back("Subject: " + Message.Subject);

  header.push_back("MIME-Version: 1.0");
  std::string charset = Message.CharSet;
  MakeSingleLine(charset);
  const std::string text_type = "Content-Type: Text/Plain; charset=" + charset;
  std::string delimiter;
  if (Message.AttachedFiles.Empty()) {
    header.push_back(text_type);
    header.push_back(TransferEncodingLine(charset));
  } else {
    const std::string boundary = NewBoundary();
    delimiter = "--" + boundary;
    header.push_back("Content-Type: multipart/mixed; boundary=\"" + boundary + "\"");
  }
  for (std::string line : Message.ExtraHeaders) {
    MakeSingleLine(line);
    header.push_back(std::move(line));
  }

  if (!Message.AttachedFiles.Empty()) {
    TStringList parts{delimiter, text_type, TransferEncodingLine(charset), ""};
    parts.insert(parts.end(), body.begin(), body.end());
    for (std::size_t i = 0; i < Message.AttachedFiles.Count(); ++i) {
      TAttachedFile& item = Message.AttachedFiles[i];
      parts.push_back(delimiter);
      parts.push_back("Content-Type: " + item.ContentType + "; name=\"" + item.FileName + "\"");
      parts.push_back("Content-Transfer-Encoding: base64");
      parts.push_back("Content-Disposition: inline; FileName=\"" + item.FileName + "\"");
      parts.push_back("");
      EncodeAttachment(item);
      ProcessMessages();
      if (CancelRequested()) {
        return std::nullopt;
      }
      parts.insert(parts.end(), item.EncodedLines.begin(), item.EncodedLines.end());
    }
    parts.push_back("");
    parts.push_back(delimiter + "--");
    parts.push_back("");
    body = std::move(parts);
  }

  TStringList lines;
  for (const std::string& line : header) {
    const TStringList folded = FoldHeader(line);
    lines.insert(lines.end(), folded.begin(), folded.end());
  }
  lines.push_back("");
  lines.insert(lines.end(), body.begin(), body.end());
  BlankLineBreakingBytes(lines);
  return lines;
}

void TLumComposer::EncodeAttachment(TAttachedFile& Item) {
  TInputFile file(Item.FilePath);
  const std::uint64_t size = file.Size();
  if (OnEncodeStart) {
    OnEncodeStart(*this, Item.FileName, static_cast<std::int64_t>(size));
  }

  TStringList lines;
  std::uint64_t encoded = 0;
  int threshold = EncodeProgressStep;
  for (std::uint64_t block = 0; block < size / kBlockBytes; ++block) {
    ProcessMessages();
    if (CancelRequested()) {
      return;
    }
    const std::string bytes = file.Read(kBlockBytes);
    for (std::size_t k = 0; k < kBlockLines; ++k) {
      lines.push_back(EncodeBase64(std::string_view(bytes).substr(k * kLineBytes, kLineBytes)));
      encoded += kLineBytes;
      EncodePercent = RoundedPercent(encoded, size);
      if (EncodePercent >= threshold) {
        if (OnEncodeProgress) {
          OnEncodeProgress(*this, EncodePercent);
        }
        threshold += EncodeProgressStep;
      }
      ProcessMessages();
    }
  }

  std::string line;
  const std::uint64_t remainder = size % kBlockBytes;
  for (std::uint64_t group = 0; group < remainder / 3; ++group) {
    ProcessMessages();
    if (CancelRequested()) {
      return;
    }
    line += EncodeBase64(file.Read(3));
    if (line.size() >= kLineChars) {
      lines.push_back(std::move(line));
      line.clear();
    }
  }
  if (size % 3 != 0) {
    line += EncodeBase64(file.Read(static_cast<std::size_t>(size % 3)));
  }
  if (!line.empty()) {
    lines.push_back(std::move(line));
  }

  if (EncodePercent < 100 && OnEncodeProgress) {
    OnEncodeProgress(*this, 100);
  }
  ProcessMessages();
  if (CancelRequested()) {
    return;
  }
  Item.EncodedLines = std::move(lines);
  if (OnEncodeEnd) {
    OnEncodeEnd(*this);
  }
}
