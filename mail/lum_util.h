// Small helpers of the mail library: the RFC 822 date, Message-Id and boundary,
// address cleaning and splitting, the dotted-address test and trimming.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"

// True for four decimal numbers 0..255 joined by dots.
bool IsIpAddress(std::string_view Text);

// Done * 100 / Total rounded to the nearest integer, halves to even: the progress
// percentages of sending and of attachment encoding. Total must not be 0.
std::uint16_t RoundedPercent(std::uint64_t Done, std::uint64_t Total);

// Text without the blanks and control characters (code 0x20 and below) at its ends.
std::string_view Trimmed(std::string_view Text);

// Decimal text of Number, prefixed with "0" until it is at least Width long.
std::string ZeroPad(int Number, int Width);

// Local time's current offset from UTC in minutes, UTC minus local (-540 in
// Japan), daylight saving included; 0 when the zone cannot be read.
int UtcBias();

// "GMT" for a zero bias, otherwise a sign and four digits ("+0900", "-0330").
std::string ZoneText();

// The Date header value of a local date-time, always with English names:
// "Tue, 8 Dec 2026 09:39:12 +0900".
std::string DateText(const platform::LocalDateTime& Local);

// "<LUM.yyyy.mm.dd.xxxxxxxx@HostName>" with eight random letters a..t. The first
// form takes today's date from the clock.
std::string NewMessageId(const std::string& HostName);
std::string NewMessageId(const std::string& HostName, const platform::LocalDate& Today);

// "--_LUM_bound_" followed by twelve random letters a..y.
std::string NewBoundary();

// The bare address of one recipient text: comments in parentheses removed, blanks
// trimmed, and only what lies between "<" and ">" kept. With Bracketed the result
// is put in angle brackets.
std::string CleanAddress(std::string_view Text, bool Bracketed);

// The bare addresses of a comma-separated recipient text. Quoted display names are
// removed first, so a comma inside quotes does not split.
std::vector<std::string> SplitAddresses(std::string_view Text);

// The title that names the program in X-Mailer: the file name of ProgramPath
// without its directory and without everything from its first "." on, every
// character after the first in lower case ("C:\\x\\KESTRUNE.EXE" gives "Kestrune").
std::string ApplicationTitleOf(std::string_view ProgramPath);
// The same for the running program.
std::string ApplicationTitle();
