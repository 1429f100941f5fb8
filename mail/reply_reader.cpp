/*
 * Cuts arriving bytes into lines and gathers one server reply at a time. Feed appends to pending_,
 * TakeLines cuts whole lines off it while Incomplete, and TakeLine sets the code and text and,
 * through EndsReply, ends or refuses the reply. NextReply clears the lines and resumes on bytes
 * already pending.
 */
#include "mail/reply_reader.h"

#include <algorithm>

#include "mail/lum_util.h"

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool StartsWithCode(std::string_view Line) {
  return Line.size() >= 3 && IsDigit(Line[0]) && IsDigit(Line[1]) && IsDigit(Line[2]);
}

// A server's words go into a message box: no byte in them may end or break a line.
std::string Shown(std::string_view Text) {
  std::string shown(Trimmed(Text));
  std::replace_if(
      shown.begin(), shown.end(),
      [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == '\x7F'; }, ' ');
  return shown;
}

std::string_view WithoutTrailingCr(std::string_view Line) {
  if (!Line.empty() && Line.back() == '\r') {
    Line.remove_suffix(1);
  }
  return Line;
}

}  // namespace

TReplyReader::TState TReplyReader::Feed(std::string_view Bytes) {
  // The two refusal states last until Reset; bytes fed after them are dropped, not buffered.
  if (state_ == TState::TooManyLines || state_ == TState::LineTooLong) {
    return state_;
  }
  pending_.append(Bytes);
  return TakeLines();
}

TReplyReader::TState TReplyReader::TakeLines() {
  while (state_ == TState::Incomplete) {
    const std::size_t lf = pending_.find('\n');
    if (lf == std::string::npos) {
      // A CR may still be on its way before the LF.
      if (pending_.size() > kMaxLineBytes + 1) {
        state_ = TState::LineTooLong;
      }
      break;
    }
    const std::string_view line = WithoutTrailingCr(std::string_view(pending_).substr(0, lf));
    if (line.size() > kMaxLineBytes) {
      state_ = TState::LineTooLong;
      break;
    }
    // Copied before the erase below, which moves the bytes this view points at.
    std::string taken(line);
    pending_.erase(0, lf + 1);
    TakeLine(std::move(taken));
  }
  return state_;
}

void TReplyReader::TakeLine(std::string Line) {
  const std::string_view line(Line);
  if (dialect_ == TReplyDialect::Smtp) {
    code_ = StartsWithCode(line) ? std::string(line.substr(0, 3)) : std::string();
    // The text is cut to kMaxTextBytes before trimming; a line shorter than three bytes gives
    // empty text.
    text_ = Shown(line.substr(std::min<std::size_t>(3, line.size()), kMaxTextBytes));
  } else {
    // Four characters whatever they are, so "+OK " trims to "+OK".
    code_ = Shown(line.substr(0, 4));
    text_ = Shown(line.substr(std::min<std::size_t>(4, line.size())));
  }
  const bool last = EndsReply(line);
  lines_.push_back(std::move(Line));
  if (last) {
    state_ = TState::Complete;
  } else if (lines_.size() >= kMaxLines) {
    state_ = TState::TooManyLines;
  }
}

bool TReplyReader::EndsReply(std::string_view Line) const {
  if (dialect_ == TReplyDialect::Pop3) {
    return true;
  }
  // The text after the code is optional on a last line, and some servers leave it
  // out; other short lines, and a hyphen (or anything else) after the code, are
  // followed by more.
  if (Line.size() == 3) {
    return StartsWithCode(Line);
  }
  return Line.size() >= 4 && Line[3] == ' ';
}

bool TReplyReader::CanEndUnterminated() const {
  if (state_ != TState::Incomplete) {
    return false;
  }
  // While Incomplete, TakeLines has left no LF in pending_, so this is the one partial line.
  const std::string_view line = WithoutTrailingCr(pending_);
  if (line.empty() || line.size() > kMaxLineBytes) {
    return false;
  }
  if (dialect_ == TReplyDialect::Pop3) {
    // An unterminated Pop3 line ends the reply only with a status prefix, unlike a terminated one.
    return line.starts_with("+OK") || line.starts_with("-ERR");
  }
  return EndsReply(line);
}

TReplyReader::TState TReplyReader::EndOfInput() {
  if (CanEndUnterminated()) {
    std::string line(WithoutTrailingCr(pending_));
    pending_.clear();
    TakeLine(std::move(line));
  }
  return state_;
}

TReplyReader::TState TReplyReader::NextReply() {
  if (state_ == TState::Complete) {
    state_ = TState::Incomplete;
    lines_.clear();
    // Bytes that came after the completed reply are cut now and may complete the next one at once.
    return TakeLines();
  }
  return state_;
}

void TReplyReader::Reset() {
  state_ = TState::Incomplete;
  pending_.clear();
  lines_.clear();
  code_.clear();
  text_.clear();
}

TParsedReply ParseReply(std::string_view Bytes, TReplyDialect Dialect) {
  TReplyReader reader(Dialect);
  reader.Feed(Bytes);
  reader.EndOfInput();
  return {reader.State(), reader.Lines(), reader.Code(), reader.Text()};
}
