#include "reservation/compose.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "platform/fixed_text.h"

namespace {

struct Failure {
  const std::string& Message;
  TComposeFocus Focus;
};

TComposeResult Fail(const Failure& failure) {
  TComposeResult result;
  result.Message = failure.Message;
  result.Focus = failure.Focus;
  return result;
}

std::string DateText(const platform::LocalDate& d) {  // yyyymmdd
  char text[48];
  std::snprintf(text, sizeof text, "%04d%02d%02d", d.Year, d.Month, d.Day);
  return text;
}

std::string NowText(const platform::LocalDateTime& t) {  // yyyymmddhhnn
  char text[64];
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d", t.Year, t.Month, t.Day, t.Hour,
                t.Minute);
  return text;
}

std::string SummaryDate(const platform::LocalDate& d) {  // yyyy/mm/dd
  char text[48];
  std::snprintf(text, sizeof text, "%04d/%02d/%02d", d.Year, d.Month, d.Day);
  return text;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// A two-digit time text no greater than `max` ("23" for hours, "59" for minutes).
bool IsTimeText(const std::string& text, int max) {
  return text.size() == 2 && IsDigit(text[0]) && IsDigit(text[1]) &&
         (text[0] - '0') * 10 + (text[1] - '0') <= max;
}

int MinutesOf(const std::string& hour, const std::string& minute) {
  return ((hour[0] - '0') * 10 + (hour[1] - '0')) * 60 + (minute[0] - '0') * 10 + (minute[1] - '0');
}

// Blank only: nothing left once bytes of code 0x20 and below are removed from both ends.
bool IsBlank(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) <= 0x20; });
}

// The manual-rate list's entries are all digit, point, digit; the token takes the two
// digits, so nothing else can stand for a selected rate.
bool IsRateText(const std::string& rate) {
  return rate.size() == 3 && IsDigit(rate[0]) && rate[1] == '.' && IsDigit(rate[2]);
}

struct Summary {
  std::string Text;
  void Line(const std::string& line) {
    Text += line;
    Text += "\n\r";  // LF CR, in this order: the confirmation box has always shown it so
  }
};

const Failure GCodeMissing(TComposeFocus focus) {
  return {"Ｇコードを入力してください。"_sj, focus};
}

// Date, start and duration checks of manual (and ON TV) mode, in their order.
std::optional<Failure> CheckSchedule(const TReservationRequest& r,
                                     const platform::LocalDateTime& now) {
  const std::string date = DateText(r.ReservationDate);
  const std::string now_text = NowText(now);
  if (date < now_text.substr(0, 8)) {
    return Failure{"日付が本日より過去です。"_sj, cfDate};
  }
  // The time lists are pick-only and preset at start, but a list without a selection
  // must not get as far as the arithmetic below.
  if (!IsTimeText(r.BeginHour, 23) || !IsTimeText(r.BeginMinute, 59)) {
    return Failure{"時刻を選択して下さい。"_sj, cfBeginHour};
  }
  if (!IsTimeText(r.EndHour, 23) || !IsTimeText(r.EndMinute, 59)) {
    return Failure{"時刻を選択して下さい。"_sj, cfNone};
  }
  const std::string begin = r.BeginHour + r.BeginMinute;
  const std::string end = r.EndHour + r.EndMinute;
  if (date + begin < now_text) {
    return Failure{"開始時刻が現在より過去です。"_sj, cfBeginHour};
  }
  const int from = MinutesOf(r.BeginHour, r.BeginMinute);
  const int to = MinutesOf(r.EndHour, r.EndMinute);
  // An end not later than the start runs past midnight: equal times mean a whole day.
  const int duration = begin < end ? to - from : 1440 - from + to;
  if (duration > 540) {
    return Failure{"録画時間が９時間を超えています。"_sj, cfBeginHour};
  }
  return std::nullopt;
}

std::optional<Failure> CheckManualRate(const TReservationRequest& r) {
  if (r.Rate != rcManual) {
    return std::nullopt;
  }
  if (!IsRateText(r.ManualRate)) {
    return Failure{"マニュアル時のレートを選択して下さい。"_sj, cfNone};
  }
  if (r.Audio == acLPCM && r.ManualRate > "8.0") {
    return Failure{"LPCM選択時の画質レートは8.0が最高です。"_sj, cfNone};
  }
  return std::nullopt;
}

std::optional<Failure> CheckPassword(const std::string& password) {
  if (IsBlank(password)) {
    return Failure{"メール予約パスワードが設定されていません。"_sj, cfNone};
  }
  return std::nullopt;
}

// Manual and ON TV modes: the "CH", "日付" and "時刻" lines.
void ScheduleLines(const TReservationRequest& r, Summary& summary) {
  summary.Line("CH : "_sj + r.ChannelItem);
  summary.Line("日付 : "_sj + SummaryDate(r.ReservationDate));
  summary.Line("時刻 : "_sj + r.BeginHour + ":" + r.BeginMinute + "～"_sj + r.EndHour + ":" +
               r.EndMinute);
}

std::string ScheduleTokens(const TReservationRequest& r) {
  return " " + DateText(r.ReservationDate) + " " + r.BeginHour + r.BeginMinute + " " + r.EndHour +
         r.EndMinute + " " + std::string(ChannelOfItem(r.ChannelItem));
}

std::string ManualRateDigits(const TReservationRequest& r) {
  return std::string{r.ManualRate[0], r.ManualRate[2]};
}

const std::string& UnknownMode() {
  return "予約方法が正しくありません。"_sj;
}

// ---- classic ----

void ClassicRateAndAudio(const TReservationRequest& r, std::string& command, Summary& summary) {
  switch (r.Rate) {
    case rcLP:
      command += " L";
      summary.Line("画質 : LP"_sj);
      break;
    case rcSP:
      command += " S";
      summary.Line("画質 : SP"_sj);
      break;
    case rcManual:
      command += " M" + ManualRateDigits(r);
      summary.Line("画質 : マニュアル"_sj + r.ManualRate);
      break;
    default:  // no rate, and A1/A2, which the classic recorders do not know
      break;
  }
  switch (r.Audio) {
    case acFirst:
      command += " A";
      summary.Line("音質 : DD1"_sj);
      break;
    case acSecond:
      command += " B";
      summary.Line("音質 : DD2"_sj);
      break;
    case acLPCM:
      command += " C";
      summary.Line("音質 : LPCM"_sj);
      break;
    case acNone:
      break;
  }
}

}  // namespace

TComposeResult ComposeClassicCommand(const TReservationRequest& request,
                                     const std::string& reservation_password,
                                     const TChannelTable& channels,
                                     const platform::LocalDateTime& now) {
  const TReservationRequest& r = request;
  if (r.Mode != rmGCode && r.Mode != rmManual && r.Mode != rmOnTv) {
    return Fail({UnknownMode(), cfNone});
  }
  std::string code;
  if (r.Mode == rmGCode) {
    if (r.GCode.empty()) {
      return Fail(GCodeMissing(cfGCode));
    }
  } else {
    if (r.ChannelItem.empty()) {
      return Fail({"チャンネルを指定してください。"_sj, cfChannel});
    }
    if (r.Mode == rmOnTv) {
      const std::string_view channel = ChannelOfItem(r.ChannelItem);
      const TChannelRow* row = channels.FindChannel(channel);
      if (row != nullptr && row->Code.empty()) {
        return Fail({"チャンネルコードが設定されていないチャンネルです。"_sj, cfNone});
      }
      code = row != nullptr ? row->Code : std::string(channel);
    }
    if (auto failure = CheckSchedule(r, now)) {
      return Fail(*failure);
    }
  }
  if (auto failure = CheckManualRate(r)) {
    return Fail(*failure);
  }
  if (auto failure = CheckPassword(reservation_password)) {
    return Fail(*failure);
  }

  TComposeResult result;
  Summary summary;
  std::string command = "open " + reservation_password;
  switch (r.Mode) {
    case rmGCode:
      command += " G" + r.GCode;
      summary.Line("Gコード : "_sj + r.GCode);
      ClassicRateAndAudio(r, command, summary);
      break;
    case rmManual:
      command += ScheduleTokens(r);
      ScheduleLines(r, summary);
      ClassicRateAndAudio(r, command, summary);
      break;
    default:  // rmOnTv
      command += " tv SC" + code + " " + r.BeginHour + r.BeginMinute + " " + r.EndHour +
                 r.EndMinute + " " + DateText(r.ReservationDate).substr(4, 4);
      command += "\r\n" + r.Title;
      ScheduleLines(r, summary);
      summary.Line("ﾀｲﾄﾙ : "_sj + r.Title);
      break;
  }
  result.Ok = true;
  result.Command = std::move(command);
  result.Summary = std::move(summary.Text);
  return result;
}

// ---- extended ----

namespace {

enum class Offered { kAlways, kLineOptions, kLineAndWRecording };

struct OptionEntry {
  std::string Text;  // as the list shows it, for the summary
  std::string Token;
};

struct OptionList {
  int TReservationRequest::*Field;
  std::string Label;
  Offered When;
  std::vector<OptionEntry> Entries;  // list positions 1, 2, ...
};

// The recording options in the order their tokens are sent.
const std::vector<OptionList>& RecordingOptions() {
  using platform::FixedTextToSjis;
  const auto entry = [](const char* text, const char* token) {
    return OptionEntry{FixedTextToSjis(text), token};
  };
  static const std::vector<OptionList> options = {
      {&TReservationRequest::Media,
       FixedTextToSjis("記録先 : "),
       Offered::kAlways,
       {entry("HDD", "SH"), entry("DVD", "SD"), entry("AB面", "SAB")}},
      {&TReservationRequest::DvdCompat,
       FixedTextToSjis("DVD互換モード : "),
       Offered::kAlways,
       {entry("切", "DN"), entry("主音声", "DM"), entry("副音声", "DS")}},
      {&TReservationRequest::AspectRatio,
       FixedTextToSjis("DVD-Video記録時画面比 : "),
       Offered::kAlways,
       {entry("4:3", "P43"), entry("16:9", "P169")}},
      {&TReservationRequest::HighRateSaving,
       FixedTextToSjis("高レート節約 : "),
       Offered::kAlways,
       {entry("切", "HN"), entry("入", "HY")}},
      {&TReservationRequest::SilenceChapter,
       FixedTextToSjis("無音部分ﾁｬﾌﾟﾀｰ分割 : "),
       Offered::kAlways,
       {entry("切", "CN"), entry("入", "CY")}},
      {&TReservationRequest::LineAudio,
       FixedTextToSjis("ﾗｲﾝ音声選択 : "),
       Offered::kLineOptions,
       {entry("ｽﾃﾚｵ", "LS"), entry("Ｌ", "LL"), entry("Ｒ", "LR"), entry("主+副", "LD")}},
      {&TReservationRequest::DvdChapter,
       FixedTextToSjis("DVD-Video時ﾁｬﾌﾟﾀｰ分割 : "),
       Offered::kLineOptions,
       {entry("切", "CDN"), entry("5分", "CD5"), entry("10分", "CD10"), entry("15分", "CD15"),
        entry("20分", "CD20")}},
      {&TReservationRequest::SoundChapter,
       FixedTextToSjis("音声連動自動ﾁｬﾌﾟﾀｰ分割 : "),
       Offered::kLineOptions,
       {entry("切", "CAN"), entry("入", "CAY")}},
      {&TReservationRequest::WRecording,
       FixedTextToSjis("Ｗ録 : "),
       Offered::kLineAndWRecording,
       {entry("R1", "R1"), entry("R2", "R2")}},
  };
  return options;
}

bool IsOffered(Offered when, const TReservationRequest& r) {
  switch (when) {
    case Offered::kAlways:
      return true;
    case Offered::kLineOptions:
      return r.LineOptionsOffered;
    case Offered::kLineAndWRecording:
      return r.LineOptionsOffered && r.WRecordingOffered;
  }
  return false;
}

void ExtendedRateAndAudio(const TReservationRequest& r, std::string& command, Summary& summary) {
  switch (r.Rate) {
    case rcLP:
      command += " VL";
      summary.Line("画質 : LP"_sj);
      break;
    case rcSP:
      command += " VS";
      summary.Line("画質 : SP"_sj);
      break;
    case rcManual:
      command += " VM" + ManualRateDigits(r);
      summary.Line("画質 : マニュアル"_sj + r.ManualRate);
      break;
    case rcA1:
      command += " VA1";
      summary.Line("画質 : VA1"_sj);
      break;
    case rcA2:
      command += " VA2";
      summary.Line("画質 : VA2"_sj);
      break;
    case rcNone:
      break;
  }
  switch (r.Audio) {
    case acFirst:
      command += " A1";
      summary.Line("音質 : M1"_sj);
      break;
    case acSecond:
      command += " A2";
      summary.Line("音質 : M2"_sj);
      break;
    case acLPCM:
      command += " AL";
      summary.Line("音質 : LPCM"_sj);
      break;
    case acNone:
      break;
  }
}

void RecordingOptionTokens(const TReservationRequest& r, std::string& command, Summary& summary) {
  for (const auto& option : RecordingOptions()) {
    const int position = r.*option.Field;
    // A position the list does not have cannot come from the window; send nothing for it.
    if (position <= 0 || static_cast<std::size_t>(position) > option.Entries.size() ||
        !IsOffered(option.When, r)) {
      continue;
    }
    const OptionEntry& entry = option.Entries[static_cast<std::size_t>(position) - 1];
    command += " " + entry.Token;
    summary.Line(option.Label + entry.Text);
  }
}

std::optional<Failure> CheckExtendedReservation(const TReservationRequest& r,
                                                const platform::LocalDateTime& now) {
  if (r.Mode == rmGCode && r.GCode.empty()) {
    return GCodeMissing(cfGCode);
  }
  if (r.Mode == rmManual) {
    if (r.ChannelItem.empty()) {
      return Failure{"チャンネルを指定してください。"_sj, cfChannel};
    }
    if (auto failure = CheckSchedule(r, now)) {
      return failure;
    }
  }
  if (IsBlank(r.Title)) {
    return Failure{"予約タイトルを入力して下さい。"_sj, cfTitle};
  }
  // An A1/A2 choice left over from a family that offered those buttons, now hidden.
  if ((r.Rate == rcA1 || r.Rate == rcA2) && !r.A1A2Offered) {
    return Failure{"録画レートを選択して下さい。"_sj, cfNone};
  }
  return CheckManualRate(r);
}

}  // namespace

TComposeResult ComposeExtendedCommand(const TReservationRequest& request,
                                      const std::string& reservation_password,
                                      const platform::LocalDateTime& now) {
  const TReservationRequest& r = request;
  if (r.Mode != rmGCode && r.Mode != rmManual && r.Mode != rmListQuery) {
    return Fail({UnknownMode(), cfNone});
  }
  if (r.Mode != rmListQuery) {
    if (auto failure = CheckExtendedReservation(r, now)) {
      return Fail(*failure);
    }
  }
  if (auto failure = CheckPassword(reservation_password)) {
    return Fail(*failure);
  }

  TComposeResult result;
  Summary summary;
  std::string command = "open " + reservation_password;
  if (r.Mode == rmListQuery) {
    command += " prog list";
    if (r.ShortLines) {
      command += " l";
    }
    if (r.Details) {
      command += " d";
    }
    if (r.EntriesPerMail > 0) {
      command += " e" + std::to_string(r.EntriesPerMail);
    }
    summary.Line("録るナビ情報の問い合わせ"_sj);
  } else {
    command += " prog add";
    if (r.Mode == rmGCode) {
      command += " G" + r.GCode;
      summary.Line("Gコード : "_sj + r.GCode);
      ExtendedRateAndAudio(r, command, summary);
    } else {
      command += ScheduleTokens(r);
      ScheduleLines(r, summary);
      ExtendedRateAndAudio(r, command, summary);
      RecordingOptionTokens(r, command, summary);
    }
    command += "\r\n" + r.Title;
    summary.Line("ﾀｲﾄﾙ : "_sj + r.Title);
  }
  result.Ok = true;
  result.Command = std::move(command);
  result.Summary = std::move(summary.Text);
  return result;
}
