// Assembling a mail server's reply from the bytes it sends. Pure: bytes in, lines,
// code and text out; the clients do the waiting and feed what arrives, in whatever
// pieces the network cut it into.
//
// Server bytes are untrusted. A reply is bounded: at most kMaxLines lines of at most
// kMaxLineBytes bytes each; past either bound the reply is refused, not grown. A line
// ends at CR LF or at a bare LF (some servers send LF alone, and waiting for a CR
// that never comes would cost every reply the unterminated-line grace).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

enum class TReplyDialect {
  // Lines "ddd-text" are followed by more; "ddd text" or a bare "ddd" ends the reply.
  // Code and text come from the last line.
  Smtp,
  // One status line: "+OK ..." or "-ERR ...". Code is the status, up to four
  // characters; text the rest of the line.
  Pop3,
};

class TReplyReader {
 public:
  static constexpr std::size_t kMaxLines = 512;
  static constexpr std::size_t kMaxLineBytes = 4096;  // without the line end
  static constexpr std::size_t kMaxTextBytes = 64;    // of an SMTP line, kept for Text()

  enum class TState { Incomplete, Complete, TooManyLines, LineTooLong };

  explicit TReplyReader(TReplyDialect Dialect) : dialect_(Dialect) {}

  // Adds bytes that arrived. Lines after a complete reply wait for NextReply.
  TState Feed(std::string_view Bytes);
  // The server has gone quiet (or closed): a last line that lacks only its line end
  // is taken as it is. Complete when that ended the reply.
  TState EndOfInput();
  // Whether EndOfInput would complete the reply now.
  bool CanEndUnterminated() const;

  TState State() const { return state_; }
  // The lines of the current reply so far, without their line ends.
  const std::vector<std::string>& Lines() const { return lines_; }
  // Of the last line taken. Smtp: its three digits, or empty when it does not begin
  // with three digits. Pop3: its first four characters, trimmed ("+OK", "-ERR").
  const std::string& Code() const { return code_; }
  // Of the last line taken: what follows the code, trimmed, with control bytes made
  // blanks (it is shown to the user). Smtp keeps at most kMaxTextBytes of it.
  const std::string& Text() const { return text_; }
  // Bytes received that are not yet part of a taken line.
  std::size_t PendingBytes() const { return pending_.size(); }

  // Starts the next reply; bytes that came after the completed one are kept.
  TState NextReply();
  // Forgets everything (a new connection).
  void Reset();

 private:
  TState TakeLines();
  void TakeLine(std::string Line);
  bool EndsReply(std::string_view Line) const;

  TReplyDialect dialect_;
  TState state_ = TState::Incomplete;
  std::string pending_;
  std::vector<std::string> lines_;
  std::string code_;
  std::string text_;
};

// The reply that Bytes make when nothing follows them: a convenience for tests and
// the fuzzer, fed through the same TReplyReader as the clients.
struct TParsedReply {
  TReplyReader::TState State;
  std::vector<std::string> Lines;
  std::string Code;
  std::string Text;
};
TParsedReply ParseReply(std::string_view Bytes, TReplyDialect Dialect);
