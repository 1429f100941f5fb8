// A server's reply bytes, the most untrusted input the program reads, cut into
// pieces the way a network may cut them. Whatever arrives, the reply stays within
// its bounds, its code and text are safe to compare and show, and the cutting does
// not change what the reply is.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "mail/reply_reader.h"

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

void CheckReply(const TReplyReader& reader, TReplyDialect dialect) {
  FUZZ_CHECK(reader.Lines().size() <= TReplyReader::kMaxLines);
  for (const std::string& line : reader.Lines()) {
    FUZZ_CHECK(line.size() <= TReplyReader::kMaxLineBytes);
    FUZZ_CHECK(line.find('\n') == std::string::npos);
  }
  const std::string& code = reader.Code();
  if (dialect == TReplyDialect::Smtp) {
    FUZZ_CHECK(code.empty() ||
               (code.size() == 3 && IsDigit(code[0]) && IsDigit(code[1]) && IsDigit(code[2])));
    FUZZ_CHECK(reader.Text().size() <= TReplyReader::kMaxTextBytes);
  } else {
    FUZZ_CHECK(code.size() <= 4);
  }
  for (const std::string* shown : {&code, &reader.Text()}) {
    for (const char c : *shown) {
      FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != '\x7F');
    }
  }
  if (reader.State() == TReplyReader::TState::Complete) {
    FUZZ_CHECK(!reader.Lines().empty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const TReplyDialect dialect = in.ConsumeBool() ? TReplyDialect::Smtp : TReplyDialect::Pop3;
  std::vector<std::string> pieces;
  while (in.remaining_bytes() > 0) {
    pieces.push_back(in.ConsumeRandomLengthString(in.remaining_bytes()));
  }
  std::string bytes;
  for (const std::string& piece : pieces) {
    bytes += piece;
  }

  // Fed in pieces, with the next reply taken as soon as one is whole.
  TReplyReader reader(dialect);
  std::vector<std::vector<std::string>> replies;
  for (const std::string& piece : pieces) {
    reader.Feed(piece);
    CheckReply(reader, dialect);
    while (reader.State() == TReplyReader::TState::Complete) {
      replies.push_back(reader.Lines());
      reader.NextReply();
      CheckReply(reader, dialect);
    }
  }
  reader.EndOfInput();
  CheckReply(reader, dialect);

  // The first reply is the same whether the bytes came in pieces or at once.
  const TParsedReply whole = ParseReply(bytes, dialect);
  if (!replies.empty()) {
    FUZZ_CHECK(whole.State == TReplyReader::TState::Complete);
    FUZZ_CHECK(whole.Lines == replies.front());
  } else {
    FUZZ_CHECK(whole.State == reader.State());
    FUZZ_CHECK(whole.Lines == reader.Lines());
    FUZZ_CHECK(whole.Code == reader.Code());
    FUZZ_CHECK(whole.Text == reader.Text());
  }
  return 0;
}
