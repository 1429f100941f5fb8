// Both reservation composers with every text field, the password, the channel table
// and both dates fuzzed.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "reservation/compose.h"

namespace {

// Each range reaches one past its valid edges (year -1 to 10000, month -1 to 14, day -1 to 33), so
// the composers meet impossible dates as well as real ones.
platform::LocalDate FuzzedDate(FuzzedDataProvider& in) {
  return {in.ConsumeIntegralInRange(-1, 10000), in.ConsumeIntegralInRange(-1, 14),
          in.ConsumeIntegralInRange(-1, 33)};
}

// Time texts are usually what the lists hold, sometimes anything.
std::string TimeText(FuzzedDataProvider& in) {
  // One branch takes up to three arbitrary bytes; the other gives a decimal from 0 to 99, so
  // out-of-range numbers like "75" reach the composers as well as non-numeric text.
  return in.ConsumeBool() ? in.ConsumeRandomLengthString(3)
                          : std::to_string(in.ConsumeIntegralInRange(0, 99));
}

TReservationRequest FuzzedRequest(FuzzedDataProvider& in) {
  TReservationRequest r;
  // Plain integer ranges are cast to the enum types, and the option fields below take any int,
  // negatives included.
  r.Mode = static_cast<TReservationMode>(in.ConsumeIntegralInRange(0, 3));
  r.GCode = in.ConsumeRandomLengthString(10);
  r.ChannelItem = in.ConsumeRandomLengthString(16);
  r.ReservationDate = FuzzedDate(in);
  r.BeginHour = TimeText(in);
  r.BeginMinute = TimeText(in);
  r.EndHour = TimeText(in);
  r.EndMinute = TimeText(in);
  r.Title = in.ConsumeRandomLengthString(40);
  r.Rate = static_cast<TRateChoice>(in.ConsumeIntegralInRange(0, 5));
  r.ManualRate = in.ConsumeRandomLengthString(4);
  r.Audio = static_cast<TAudioChoice>(in.ConsumeIntegralInRange(0, 3));
  r.A1A2Offered = in.ConsumeBool();
  r.LineOptionsOffered = in.ConsumeBool();
  r.WRecordingOffered = in.ConsumeBool();
  for (int* option : {&r.Media, &r.DvdCompat, &r.AspectRatio, &r.HighRateSaving, &r.SilenceChapter,
                      &r.LineAudio, &r.DvdChapter, &r.SoundChapter, &r.WRecording}) {
    *option = in.ConsumeIntegral<int>();
  }
  r.ShortLines = in.ConsumeBool();
  r.Details = in.ConsumeBool();
  r.EntriesPerMail = in.ConsumeIntegral<int>();
  return r;
}

// A refusal must carry a message and no command or summary; an accepted result has no message or
// focus, and its command starts with "open", the password and a blank.
void CheckResult(const TComposeResult& result, const std::string& password,
                 const TReservationRequest& r) {
  if (!result.Ok) {
    FUZZ_CHECK(!result.Message.empty());
    FUZZ_CHECK(result.Command.empty() && result.Summary.empty());
    return;
  }
  FUZZ_CHECK(result.Message.empty() && result.Focus == cfNone);
  FUZZ_CHECK(result.Command.rfind("open " + password + " ", 0) == 0);
  // A password of blanks and control bytes only is refused as not set.
  FUZZ_CHECK(std::any_of(password.begin(), password.end(),
                         [](char c) { return static_cast<unsigned char>(c) > 0x20; }));
  // The summary ends in LF then CR, in that order, as the comparison requires.
  FUZZ_CHECK(result.Summary.size() >= 2 &&
             result.Summary.compare(result.Summary.size() - 2, 2, "\n\r") == 0);
  if (r.Mode == rmGCode) {
    FUZZ_CHECK(!r.GCode.empty());
  }
  // An accepted manual rate outside list query was exactly three bytes with a dot in the middle,
  // such as "4.5".
  if (r.Rate == rcManual && r.Mode != rmListQuery) {
    FUZZ_CHECK(r.ManualRate.size() == 3 && r.ManualRate[1] == '.');
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const TReservationRequest request = FuzzedRequest(in);
  const std::string password = in.ConsumeRandomLengthString(12);
  // Today reuses the fuzzed date, so the current date may be impossible too; hour and minute stay
  // in range and seconds are zero.
  const platform::LocalDate today = FuzzedDate(in);
  const platform::LocalDateTime now{today.Year,
                                    today.Month,
                                    today.Day,
                                    in.ConsumeIntegralInRange(0, 23),
                                    in.ConsumeIntegralInRange(0, 59),
                                    0,
                                    0};
  // Zero to six rows of up to six bytes per cell, so an empty table and channels that match
  // nothing are both covered.
  std::vector<TChannelRow> rows(in.ConsumeIntegralInRange<std::size_t>(0, 6));
  for (auto& row : rows) {
    row = {in.ConsumeRandomLengthString(6), in.ConsumeRandomLengthString(6),
           in.ConsumeRandomLengthString(6)};
  }
  const TChannelTable channels(std::move(rows));

  // Both composers get the same request and password and are held to the same rules; only the
  // classic one takes the channel table.
  CheckResult(ComposeClassicCommand(request, password, channels, now), password, request);
  CheckResult(ComposeExtendedCommand(request, password, now), password, request);
  return 0;
}
