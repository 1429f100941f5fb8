// A program file as it comes from a download or a drop: any bytes. A file is either
// refused with a message or gives programs the reservation page can hold, and the
// station folding and matching take whatever station it names.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "reservation/program_file.h"
#include "reservation/station_match.h"

namespace {

namespace chrono = std::chrono;

chrono::sys_days DayOf(const platform::LocalDate& d) {
  const chrono::year_month_day ymd{chrono::year{d.Year},
                                   chrono::month(static_cast<unsigned>(d.Month)),
                                   chrono::day(static_cast<unsigned>(d.Day))};
  FUZZ_CHECK(ymd.ok());
  return chrono::sys_days{ymd};
}

// Minutes from the epoch's midnight: the end must be the start plus the duration.
long long MinuteOf(const platform::LocalDate& d, int hour, int minute) {
  return static_cast<long long>(DayOf(d).time_since_epoch().count()) * 1440 + hour * 60 + minute;
}

void CheckProgram(const TProgram& p) {
  FUZZ_CHECK(p.Version == 1 || p.Version == 2);
  FUZZ_CHECK(!p.ShownStation().empty());
  FUZZ_CHECK(p.BeginHour >= 0 && p.BeginHour <= 23 && p.BeginMinute >= 0 && p.BeginMinute <= 59);
  FUZZ_CHECK(p.EndHour >= 0 && p.EndHour <= 23 && p.EndMinute >= 0 && p.EndMinute <= 59);
  FUZZ_CHECK(p.DurationMinutes >= 1 && p.DurationMinutes <= 1440);
  FUZZ_CHECK(MinuteOf(p.EndDate, p.EndHour, p.EndMinute) -
                 MinuteOf(p.Date, p.BeginHour, p.BeginMinute) ==
             p.DurationMinutes);
  // What reaches the window's boxes is CP932 text on one line.
  for (const std::string* text : {&p.Station, &p.StationName, &p.Title, &p.Subtitle}) {
    FUZZ_CHECK(platform::IsCp932(*text));
    FUZZ_CHECK(!fuzz::HasLineBreak(*text));
  }
  FUZZ_CHECK(platform::IsCp932(ProgramListText(p)));
  const auto refusal = CheckProgramNotPast(p, platform::LocalDateTime{2026, 12, 24, 9, 5, 0, 0});
  FUZZ_CHECK(!refusal || !refusal->empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::AsText(data, size);
  const TProgramFile file = ParseProgramFile(bytes);
  FUZZ_CHECK(file.Ok == file.Message.empty());
  FUZZ_CHECK(file.Ok == !file.Programs.empty());
  FUZZ_CHECK(platform::IsCp932(file.Message));
  const std::vector<std::string> entries = {"1:NHK", "4:" + std::string(bytes.substr(0, 16)), "8"};
  for (const TProgram& p : file.Programs) {
    CheckProgram(p);
    const TStationMatch match = MatchStation({p.StationName, p.Station}, entries, {});
    FUZZ_CHECK(!match.Entry || *match.Entry < entries.size());
  }

  // Folding takes any bytes, settles at once, and keeps CP932 text CP932.
  const std::string folded = NormaliseStationName(bytes);
  FUZZ_CHECK(NormaliseStationName(folded) == folded);
  FUZZ_CHECK(!platform::IsCp932(bytes) || platform::IsCp932(folded));
  std::vector<TStationChannel> remembered;
  RememberStation(remembered, bytes, "1");
  const TStationMatch again = MatchStation({std::string(bytes)}, entries, remembered);
  FUZZ_CHECK(folded.empty() || again.Kind == TStationMatchKind::Remembered);
  return 0;
}
