// The outgoing message with every field fuzzed, either as raw bytes (a hand-edited
// settings or channel file) or as the window's edit boxes can hold them.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "mail/LumMsg.h"
#include "mail/LumSMTP.h"

namespace {

// Every line goes on the wire as it is, followed by CR LF: a line break inside one
// would start a header or a line of its own, and a lone "." would end the data.
void CheckWireLines(const TStringList& lines, bool from_window) {
  for (const auto& line : lines) {
    FUZZ_CHECK(!fuzz::HasLineBreak(line));
    FUZZ_CHECK(line != ".");
    if (from_window) {
      // Typed text is sent as ISO-2022-JP with "Content-Transfer-Encoding: 7bit".
      FUZZ_CHECK(fuzz::IsSevenBit(line));
    }
  }
}

void CheckAddressForms(const std::string& text, bool from_window) {
  for (const std::string& form :
       {TLumComposer::EncodeAddressList(text), TLumComposer::EncodeMailboxList(text),
        TLumComposer::EncodeMailbox(text)}) {
    if (from_window && !fuzz::HasLineBreak(text)) {
      FUZZ_CHECK(!fuzz::HasLineBreak(form));
      FUZZ_CHECK(fuzz::IsSevenBit(form));
    }
  }
}

// The envelope commands: each one line of printable ASCII within the SMTP command
// limit, naming only addresses that were typed into its field. A message that cannot
// give such an envelope is refused (std::runtime_error) before anything is sent.
void CheckEnvelope(const TLumMsg& message) {
  TLumEnvelope envelope;
  try {
    envelope = EnvelopeOf(message);
  } catch (const std::runtime_error&) {
    return;
  }
  const auto check = [](const std::string& command, const std::string& address,
                        const std::string& field) {
    FUZZ_CHECK(command.size() <= 512);
    FUZZ_CHECK(command.ends_with("\r\n"));
    const std::string_view line(command.data(), command.size() - 2);
    for (const char c : line) {
      FUZZ_CHECK(c >= 0x20 && c < 0x7F);
    }
    FUZZ_CHECK(field.find(address) != std::string::npos);
  };
  FUZZ_CHECK(!envelope.Sender.empty());
  check(MailFromCommand(envelope.Sender), envelope.Sender, message.From);
  const std::string* fields[] = {&message.SendTo, &message.CC, &message.BCC};
  FUZZ_CHECK(!envelope.Recipients[0].empty());
  for (int i = 0; i < 3; ++i) {
    for (const std::string& recipient : envelope.Recipients[i]) {
      check(RcptToCommand(recipient), recipient, *fields[i]);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const bool from_window = in.ConsumeBool();
  const auto field = [&](std::size_t max) {
    std::string bytes = in.ConsumeRandomLengthString(max);
    return from_window ? fuzz::JisX0208Text(bytes) : bytes;
  };

  // An address list holding a blank or ";" but no "," goes out as typed, in
  // Shift_JIS: that is the header rule, so the 7-bit promise covers lists without.
  const auto address_field = [&](std::size_t max) {
    std::string text = field(max);
    if (from_window) {
      std::erase_if(text, [](char c) { return c == ' ' || c == ';'; });
    }
    return text;
  };

  TLumMsg message;
  message.CharSet = "ISO-2022-JP";
  message.JPName = field(40);
  // The sender's own address goes into the From line as it stands (only a name
  // is encoded): an address is ASCII.
  message.From = address_field(60);
  if (from_window) {
    std::erase_if(message.From, [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  }
  message.ReplyTo = address_field(60);
  message.SendTo = address_field(120);
  message.CC = address_field(120);
  message.BCC = in.ConsumeRandomLengthString(120);
  message.Subject = field(80);
  message.Date = "Tue, 8 Dec 2026 09:39:12 +0900";
  const std::size_t body_lines = in.ConsumeIntegralInRange<std::size_t>(0, 8);
  for (std::size_t i = 0; i < body_lines; ++i) {
    message.Text.push_back(field(200));
  }

  CheckAddressForms(message.SendTo, from_window);
  CheckEnvelope(message);

  TLumComposer composer;
  const auto lines = composer.BuildMessage(message);
  FUZZ_CHECK(lines.has_value());
  CheckWireLines(*lines, from_window);
  return 0;
}
