// What a server's EHLO reply says it can do (RFC 5321 4.1.1.1): the extension
// keywords, the SASL mechanisms after AUTH, and whether it offers STARTTLS. Pure:
// the lines of a reply in, a value out.
//
// Server text is untrusted. The lines come from TReplyReader, so their count and
// length are already bounded; here a line that is not "250" followed by a blank or
// a hyphen, or whose keyword is not a letter or digit followed by letters, digits
// and hyphens, teaches nothing. Keywords and mechanisms are case-insensitive on the
// wire and kept upper-case. The first line greets and names the server; it carries
// no keyword.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct TEhloCapabilities {
  std::vector<std::string> Keywords;        // "SIZE", "8BITMIME", "STARTTLS", "AUTH", ...
  std::vector<std::string> AuthMechanisms;  // "PLAIN", "LOGIN", ... in the server's order

  bool Has(std::string_view Keyword) const;        // case-insensitive
  bool HasAuth(std::string_view Mechanism) const;  // case-insensitive
  bool StartTls() const { return Has("STARTTLS"); }
};

// The capabilities of an EHLO reply, given all its lines without their line ends.
// Mechanisms are gathered from "AUTH" and from the "AUTH=" form that older servers
// send instead, each once. A keyword is listed once however often it comes.
TEhloCapabilities ParseEhloReply(const std::vector<std::string>& Lines);
