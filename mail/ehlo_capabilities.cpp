/*
 * Turns the lines of an EHLO reply into a TEhloCapabilities value. ParseEhloReply skips any line
 * not starting with "250" and a separator, splits the rest at blanks and tabs, and keeps the first
 * word, upper-cased, as a keyword. Words after AUTH, or after an AUTH= prefix, become mechanisms.
 * AddOnce keeps each entry once, in first-seen order.
 */
#include "mail/ehlo_capabilities.h"

#include <algorithm>

namespace {

// Only ASCII a to z change, whatever the locale, so bytes above 127 pass through unchanged.
char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string UpperCase(std::string_view Text) {
  std::string upper(Text);
  std::transform(upper.begin(), upper.end(), upper.begin(), Upper);
  return upper;
}

bool IsAlnum(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// ehlo-keyword = (ALPHA / DIGIT) *(ALPHA / DIGIT / "-"); a SASL mechanism name
// (RFC 4422) also allows "_".
bool IsKeyword(std::string_view Word) {
  return !Word.empty() && IsAlnum(Word.front()) &&
         std::all_of(Word.begin(), Word.end(), [](char c) { return IsAlnum(c) || c == '-'; });
}

bool IsMechanism(std::string_view Word) {
  // Limited to 20 bytes; the first character may also be a hyphen or underscore.
  return !Word.empty() && Word.size() <= 20 && std::all_of(Word.begin(), Word.end(), [](char c) {
    return IsAlnum(c) || c == '-' || c == '_';
  });
}

// The words of a line after its code and separator, split at blanks.
std::vector<std::string_view> Words(std::string_view Text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  // Runs of blanks or tabs never yield empty words, and an empty text gives an empty list.
  while (i < Text.size()) {
    while (i < Text.size() && (Text[i] == ' ' || Text[i] == '\t')) {
      ++i;
    }
    const std::size_t start = i;
    while (i < Text.size() && Text[i] != ' ' && Text[i] != '\t') {
      ++i;
    }
    if (i > start) {
      words.push_back(Text.substr(start, i - start));
    }
  }
  return words;
}

void AddOnce(std::vector<std::string>& List, std::string Item) {
  if (std::find(List.begin(), List.end(), Item) == List.end()) {
    List.push_back(std::move(Item));
  }
}

void AddMechanisms(TEhloCapabilities& Capabilities, const std::vector<std::string_view>& Words,
                   std::size_t First) {
  for (std::size_t k = First; k < Words.size(); ++k) {
    if (IsMechanism(Words[k])) {
      // Upper-cased before the duplicate check, so "plain" and "PLAIN" count once; a word failing
      // IsMechanism is dropped.
      AddOnce(Capabilities.AuthMechanisms, UpperCase(Words[k]));
    }
  }
}

}  // namespace

bool TEhloCapabilities::Has(std::string_view Keyword) const {
  return std::find(Keywords.begin(), Keywords.end(), UpperCase(Keyword)) != Keywords.end();
}

bool TEhloCapabilities::HasAuth(std::string_view Mechanism) const {
  return std::find(AuthMechanisms.begin(), AuthMechanisms.end(), UpperCase(Mechanism)) !=
         AuthMechanisms.end();
}

TEhloCapabilities ParseEhloReply(const std::vector<std::string>& Lines) {
  TEhloCapabilities capabilities;
  for (std::size_t n = 1; n < Lines.size(); ++n) {
    const std::string_view line = Lines[n];
    // A size of at least 5 needs one byte after the separator, so a bare "250-" teaches nothing.
    if (line.size() < 5 || line.substr(0, 3) != "250" || (line[3] != ' ' && line[3] != '-')) {
      continue;
    }
    const std::vector<std::string_view> words = Words(line.substr(4));
    if (words.empty()) {
      continue;
    }
    const std::string_view first = words.front();
    // "AUTH=LOGIN PLAIN": the form servers sent before RFC 2554 was final.
    if (first.size() > 5 && UpperCase(first.substr(0, 5)) == "AUTH=") {
      AddOnce(capabilities.Keywords, "AUTH");
      // "AUTH=LOGIN PLAIN" gives "AUTH=LOGIN" and "PLAIN"; the first is cut to "LOGIN", so both
      // become mechanisms.
      std::vector<std::string_view> rest = words;
      rest.front() = first.substr(5);
      AddMechanisms(capabilities, rest, 0);
      continue;
    }
    if (!IsKeyword(first)) {
      continue;
    }
    std::string keyword = UpperCase(first);
    // Parameters of other keywords, such as the number after SIZE, are not kept.
    if (keyword == "AUTH") {
      AddMechanisms(capabilities, words, 1);
    }
    AddOnce(capabilities.Keywords, std::move(keyword));
  }
  return capabilities;
}
