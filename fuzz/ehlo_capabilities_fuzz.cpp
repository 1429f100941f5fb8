// A server's EHLO reply decides whether the client goes on to STARTTLS and which
// log-in it uses, so what it announces must be learned safely from any bytes: the
// keywords and mechanisms are well-formed upper-case words, each listed once, and
// the network's cutting of the reply does not change what is learned.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "mail/ehlo_capabilities.h"
#include "mail/reply_reader.h"

namespace {

bool IsWordByte(char c, bool underscore) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || (underscore && c == '_');
}

void CheckWords(const std::vector<std::string>& words, bool mechanisms) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    FUZZ_CHECK(!word.empty());
    FUZZ_CHECK(
        std::all_of(word.begin(), word.end(), [&](char c) { return IsWordByte(c, mechanisms); }));
    FUZZ_CHECK(!mechanisms || word.size() <= 20);
    FUZZ_CHECK(std::count(words.begin(), words.end(), word) == 1);
  }
}

void Check(const TEhloCapabilities& capabilities, const std::vector<std::string>& lines) {
  CheckWords(capabilities.Keywords, false);
  CheckWords(capabilities.AuthMechanisms, true);
  // One keyword at most per line after the greeting line.
  FUZZ_CHECK(capabilities.Keywords.size() + 1 <= std::max<std::size_t>(lines.size(), 1));
  // Mechanisms come only with AUTH; STARTTLS is a keyword like any other.
  FUZZ_CHECK(capabilities.AuthMechanisms.empty() || capabilities.Has("AUTH"));
  FUZZ_CHECK(capabilities.StartTls() == capabilities.Has("starttls"));
  for (const std::string& mechanism : capabilities.AuthMechanisms) {
    FUZZ_CHECK(capabilities.HasAuth(mechanism));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  std::vector<std::string> pieces;
  while (in.remaining_bytes() > 0) {
    pieces.push_back(in.ConsumeRandomLengthString(in.remaining_bytes()));
  }
  std::string bytes;
  for (const std::string& piece : pieces) {
    bytes += piece;
  }

  // The lines as they are, without a reader: the parser takes any lines.
  std::vector<std::string> raw;
  for (std::size_t start = 0; start <= bytes.size();) {
    const std::size_t end = std::min(bytes.find('\n', start), bytes.size());
    raw.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  Check(ParseEhloReply(raw), raw);

  // As the client sees it: a reply assembled by the reader, whole or in pieces.
  TReplyReader reader(TReplyDialect::Smtp);
  for (const std::string& piece : pieces) {
    if (reader.Feed(piece) != TReplyReader::TState::Incomplete) {
      break;
    }
  }
  reader.EndOfInput();
  const TEhloCapabilities cut = ParseEhloReply(reader.Lines());
  Check(cut, reader.Lines());
  const TParsedReply whole = ParseReply(bytes, TReplyDialect::Smtp);
  if (whole.State == TReplyReader::TState::Complete &&
      reader.State() == TReplyReader::TState::Complete) {
    const TEhloCapabilities once = ParseEhloReply(whole.Lines);
    FUZZ_CHECK(once.Keywords == cut.Keywords);
    FUZZ_CHECK(once.AuthMechanisms == cut.AuthMechanisms);
  }
  return 0;
}
