#include "reservation/compose.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/fixed_text.h"
#include "reservation/model_family.h"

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

// The command and its summary as a composer builds them.
struct Composition {
  std::string Command;
  std::string Summary;

  void Line(const std::string& line) {
    Summary += line;
    Summary += "\n\r";  // LF CR, in this order: the confirmation box has always shown it so
  }

  TComposeResult Result() {
    TComposeResult result;
    result.Ok = true;
    result.Command = std::move(Command);
    result.Summary = std::move(Summary);
    return result;
  }
};

// ---- what the two tabs do differently ----

// A radio choice as a tab sends it: the token after a blank, and the summary's text
// after the group's label.
template <typename Choice>
struct ChoiceEntry {
  Choice Value;
  std::string Token;
  std::string Text;
};

// The modes a tab offers and the tokens of its rate and audio choices. A choice
// missing from the lists (no rate, no audio) sends nothing.
struct Tab {
  std::vector<TReservationMode> Modes;
  std::vector<ChoiceEntry<TRateChoice>> Rates;
  std::vector<ChoiceEntry<TAudioChoice>> Audio;
};

const Tab& ClassicTab() {
  using platform::FixedTextToSjis;
  static const Tab tab = {
      {rmGCode, rmManual, rmOnTv},
      // No A1/A2: the classic recorders do not know them.
      {{rcLP, "L", "LP"}, {rcSP, "S", "SP"}, {rcManual, "M", FixedTextToSjis("マニュアル")}},
      {{acFirst, "A", "DD1"}, {acSecond, "B", "DD2"}, {acLPCM, "C", "LPCM"}},
  };
  return tab;
}

const Tab& ExtendedTab() {
  using platform::FixedTextToSjis;
  static const Tab tab = {
      {rmGCode, rmManual, rmListQuery},
      {{rcLP, "VL", "LP"},
       {rcSP, "VS", "SP"},
       {rcManual, "VM", FixedTextToSjis("マニュアル")},
       {rcA1, "VA1", "VA1"},
       {rcA2, "VA2", "VA2"}},
      {{acFirst, "A1", "M1"}, {acSecond, "A2", "M2"}, {acLPCM, "AL", "LPCM"}},
  };
  return tab;
}

template <typename Choice>
const ChoiceEntry<Choice>* Find(const std::vector<ChoiceEntry<Choice>>& entries, Choice value) {
  const auto it = std::find_if(entries.begin(), entries.end(),
                               [value](const auto& entry) { return entry.Value == value; });
  return it != entries.end() ? &*it : nullptr;
}

// ---- checks ----

std::optional<Failure> CheckMode(const Tab& tab, const TReservationRequest& r) {
  if (std::find(tab.Modes.begin(), tab.Modes.end(), r.Mode) == tab.Modes.end()) {
    return Failure{"予約方法が正しくありません。"_sj, cfNone};
  }
  return std::nullopt;
}

// The code ON TV mode sends for the selected channel: the channel file's code, or the
// channel itself when the file does not list it. None when the file lists it without one.
std::optional<std::string> OnTvCode(const TReservationRequest& r, const TChannelTable& channels) {
  const std::string_view channel = ChannelOfItem(r.ChannelItem);
  const TChannelRow* row = channels.FindChannel(channel);
  if (row == nullptr) {
    return std::string(channel);
  }
  if (row->Code.empty()) {
    return std::nullopt;
  }
  return row->Code;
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

// What to record and when, checked alike on both tabs: in G-code mode the code; in
// the other modes the channel, then (ON TV mode) its code, then the schedule. Only ON
// TV mode reads `channels`.
std::optional<Failure> CheckTarget(const TReservationRequest& r, const TChannelTable* channels,
                                   const platform::LocalDateTime& now) {
  if (r.Mode == rmGCode) {
    if (r.GCode.empty()) {
      return Failure{"Ｇコードを入力してください。"_sj, cfGCode};
    }
    return std::nullopt;
  }
  if (r.ChannelItem.empty()) {
    return Failure{"チャンネルを指定してください。"_sj, cfChannel};
  }
  if (r.Mode == rmOnTv && !OnTvCode(r, *channels)) {
    return Failure{"チャンネルコードが設定されていないチャンネルです。"_sj, cfNone};
  }
  return CheckSchedule(r, now);
}

// ---- command and summary pieces ----

// Manual and ON TV modes: the "CH", "日付" and "時刻" lines.
void ScheduleLines(const TReservationRequest& r, Composition& out) {
  out.Line("CH : "_sj + r.ChannelItem);
  out.Line("日付 : "_sj + SummaryDate(r.ReservationDate));
  out.Line("時刻 : "_sj + r.BeginHour + ":" + r.BeginMinute + "～"_sj + r.EndHour + ":" +
           r.EndMinute);
}

std::string ScheduleTokens(const TReservationRequest& r) {
  std::string tokens(1, ' ');
  tokens += DateText(r.ReservationDate);
  tokens += ' ';
  tokens += r.BeginHour + r.BeginMinute;
  tokens += ' ';
  tokens += r.EndHour + r.EndMinute;
  tokens += ' ';
  tokens += ChannelOfItem(r.ChannelItem);
  return tokens;
}

std::string ManualRateDigits(const TReservationRequest& r) {
  return std::string{r.ManualRate[0], r.ManualRate[2]};
}

void RateAndAudio(const Tab& tab, const TReservationRequest& r, Composition& out) {
  if (const auto* rate = Find(tab.Rates, r.Rate)) {
    // The manual rate's token and text go on with the selected rate: "M46", "マニュアル4.6".
    const bool manual = r.Rate == rcManual;
    out.Command += " " + rate->Token + (manual ? ManualRateDigits(r) : "");
    out.Line("画質 : "_sj + rate->Text + (manual ? r.ManualRate : ""));
  }
  if (const auto* audio = Find(tab.Audio, r.Audio)) {
    out.Command += " " + audio->Token;
    out.Line("音質 : "_sj + audio->Text);
  }
}

// G-code and manual modes: the code or the schedule, then the rate and the audio.
void ReservationTokens(const Tab& tab, const TReservationRequest& r, Composition& out) {
  if (r.Mode == rmGCode) {
    out.Command += " G" + r.GCode;
    out.Line("Gコード : "_sj + r.GCode);
  } else {
    out.Command += ScheduleTokens(r);
    ScheduleLines(r, out);
  }
  RateAndAudio(tab, r, out);
}

// The title goes on a line of its own after the command.
void TitleLine(const TReservationRequest& r, Composition& out) {
  out.Command += "\r\n" + r.Title;
  out.Line("ﾀｲﾄﾙ : "_sj + r.Title);
}

// ---- classic ----

std::optional<Failure> CheckClassic(const TReservationRequest& r, const std::string& password,
                                    const TChannelTable& channels,
                                    const platform::LocalDateTime& now) {
  if (auto failure = CheckMode(ClassicTab(), r)) {
    return failure;
  }
  if (auto failure = CheckTarget(r, &channels, now)) {
    return failure;
  }
  if (auto failure = CheckManualRate(r)) {
    return failure;
  }
  return CheckPassword(password);
}

// ---- extended ----

void RecordingOptionTokens(const TReservationRequest& r, Composition& out) {
  for (const auto& option : RecordingOptionLists()) {
    const int position = r.*option.Field;
    // A position the list does not have cannot come from the window; send nothing for it.
    if (position <= 0 || static_cast<std::size_t>(position) > option.Entries.size() ||
        !IsRecordingOptionOffered(option.Option, r)) {
      continue;
    }
    const TOptionEntry& entry = option.Entries[static_cast<std::size_t>(position) - 1];
    out.Command += " " + entry.Token;
    out.Line(option.Label + entry.Text);
  }
}

std::optional<Failure> CheckExtended(const TReservationRequest& r, const std::string& password,
                                     const platform::LocalDateTime& now) {
  if (auto failure = CheckMode(ExtendedTab(), r)) {
    return failure;
  }
  if (r.Mode != rmListQuery) {
    if (auto failure = CheckTarget(r, nullptr, now)) {
      return failure;
    }
    if (IsBlank(r.Title)) {
      return Failure{"予約タイトルを入力して下さい。"_sj, cfTitle};
    }
    // An A1/A2 choice left over from a family that offered those buttons, now hidden.
    if ((r.Rate == rcA1 || r.Rate == rcA2) && !r.A1A2Offered) {
      return Failure{"録画レートを選択して下さい。"_sj, cfNone};
    }
    if (auto failure = CheckManualRate(r)) {
      return failure;
    }
  }
  return CheckPassword(password);
}

}  // namespace

TComposeResult ComposeClassicCommand(const TReservationRequest& request,
                                     const std::string& reservation_password,
                                     const TChannelTable& channels,
                                     const platform::LocalDateTime& now) {
  const TReservationRequest& r = request;
  if (auto failure = CheckClassic(r, reservation_password, channels, now)) {
    return Fail(*failure);
  }
  Composition out;
  out.Command = "open " + reservation_password;
  if (r.Mode == rmOnTv) {
    out.Command += " tv SC" + *OnTvCode(r, channels) + " " + r.BeginHour + r.BeginMinute + " " +
                   r.EndHour + r.EndMinute + " " + DateText(r.ReservationDate).substr(4, 4);
    ScheduleLines(r, out);
    TitleLine(r, out);
  } else {
    ReservationTokens(ClassicTab(), r, out);
  }
  return out.Result();
}

TComposeResult ComposeExtendedCommand(const TReservationRequest& request,
                                      const std::string& reservation_password,
                                      const platform::LocalDateTime& now) {
  const TReservationRequest& r = request;
  if (auto failure = CheckExtended(r, reservation_password, now)) {
    return Fail(*failure);
  }
  Composition out;
  out.Command = "open " + reservation_password;
  if (r.Mode == rmListQuery) {
    out.Command += " prog list";
    if (r.ShortLines) {
      out.Command += " l";
    }
    if (r.Details) {
      out.Command += " d";
    }
    if (r.EntriesPerMail > 0) {
      out.Command += " e" + std::to_string(r.EntriesPerMail);
    }
    out.Line("録るナビ情報の問い合わせ"_sj);
  } else {
    out.Command += " prog add";
    ReservationTokens(ExtendedTab(), r, out);
    if (r.Mode == rmManual) {
      RecordingOptionTokens(r, out);
    }
    TitleLine(r, out);
  }
  return out.Result();
}
