// The local clock. Only the window reads it; everything below takes the time as an argument.
#pragma once

#include <compare>

namespace platform {

struct LocalDate {
  int Year = 2000;
  int Month = 1;  // 1..12
  int Day = 1;    // 1..31
  friend auto operator<=>(const LocalDate&, const LocalDate&) = default;
};

struct LocalDateTime {
  int Year = 2000;
  int Month = 1;
  int Day = 1;
  int Hour = 0;    // 0..23
  int Minute = 0;  // 0..59
  int Second = 0;  // 0..59
  int Millisecond = 0;
  LocalDate Date() const { return {Year, Month, Day}; }
  friend auto operator<=>(const LocalDateTime&, const LocalDateTime&) = default;
};

LocalDateTime NowLocal();

// Minutes to add to local time to get UTC (the C library's current offset, negated):
// -540 in Japan.
int UtcBiasMinutes();

}  // namespace platform
