/*
 * Tests the two reservation-command composers against tables of rows. Each row builds a
 * TReservationRequest from the Scheduled or Extended base, edits it through WithEdit, and calls
 * ComposeClassicCommand or ComposeExtendedCommand with a fixed now. It then compares the Ok flag,
 * the command text, the Shift-JIS summary, the message and the focus field. Classic composition
 * also takes the OnTvTable channel table, which OnTv-mode rows use to turn a channel into a code.
 * Failure rows spoil every check with BreakAll and then repair the earlier ones, so each row pins
 * down the order in which the checks run.
 */
#include "reservation/compose.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/codepage.h"

namespace {

// Requests and expected outputs hold Shift-JIS bytes, so Japanese literals are written here in
// UTF-8 and converted once, taking the converted text through value().
std::string Sj(const std::string& utf8) {
  return platform::Utf8ToSjis(utf8).value();
}

using Edit = std::function<void(TReservationRequest&)>;

// A moment well before the reservations below.
constexpr platform::LocalDateTime kNow{2025, 12, 20, 10, 30, 15, 0};

// 25 December 2025, 21:00 to 22:54, channel 4, SP, first audio.
TReservationRequest Scheduled(TReservationMode mode, const std::string& item = "4") {
  // The shared base request is dated five days after kNow and spans 21:00 to 22:54, which is 114
  // minutes, so it passes the date, start and duration checks unless a row changes them; times are
  // held as two-character texts.
  TReservationRequest r;
  r.Mode = mode;
  r.ChannelItem = item;
  r.ReservationDate = {2025, 12, 25};
  r.BeginHour = "21";
  r.BeginMinute = "00";
  r.EndHour = "22";
  r.EndMinute = "54";
  r.Rate = rcSP;
  r.Audio = acFirst;
  return r;
}

// Takes the request by value, so each row gets its own edited copy; an empty Edit returns the
// request as built.
TReservationRequest WithEdit(TReservationRequest r, const Edit& edit) {
  if (edit) {
    edit(r);
  }
  return r;
}

// Rows hold a channel item, a text and a code. The tests expect the first row whose item matches
// to be used: "4" gives 0401 and "BS1" gives 0701, while "5" stops at the row with an empty code
// and never reaches 0500.
TChannelTable OnTvTable() {
  return TChannelTable({
      {"4", Sj("総合"), "0401"},
      {"5", "", ""},      // listed, but no code
      {"5", "", "0500"},  // shadowed by the row above
      {"BS1", "", "0701"},
  });
}

// One successful composition with its whole expected command and summary; each summary line ends
// in "\n\r", not "\r\n".
struct ExampleRow {
  const char* name;
  TReservationRequest request;
  std::string password;
  std::string command;
  std::string summary;
};

TEST(ComposeClassicCommand, ComposesCommandAndSummary) {
  // Classic tokens as these rows expect them: G-code mode sends G and the code; manual mode sends
  // yyyymmdd, begin and end hhmm, then the channel; OnTv sends tv, SC with the looked-up code, the
  // times, mmdd, CRLF and the title. Rates map SP, LP and manual to S, L and M; audio maps first,
  // second and LPCM to A, B and C.
  const ExampleRow rows[] = {
      {"gcode_sp_dd1", WithEdit(Scheduled(rmGCode), [](auto& r) { r.GCode = "12345678"; }), "pass",
       "open pass G12345678 S A",
       // Gコード : 12345678 / 画質 : SP / 音質 : DD1
       "G\x83R\x81[\x83h : 12345678\n\r"
       "\x89\xE6\x8E\xBF : SP\n\r"
       "\x89\xB9\x8E\xBF : DD1\n\r"},
      {"manual_rate_46_lpcm",
       WithEdit(Scheduled(rmManual),
                [](auto& r) {
                  // The manual rate 4.6 is sent as M46, with the dot dropped, while the summary
                  // shows the text 4.6 after its prefix.
                  r.Rate = rcManual;
                  r.ManualRate = "4.6";
                  r.Audio = acLPCM;
                }),
       "pass", "open pass 20251225 2100 2254 4 M46 C",
       // CH : 4 / 日付 : 2025/12/25 / 時刻 : 21:00～22:54 / 画質 : マニュアル4.6 / 音質 : LPCM
       "CH : 4\n\r"
       "\x93\xFA\x95t : 2025/12/25\n\r"
       "\x8E\x9E\x8D\x8F : 21:00\x81`22:54\n\r"
       "\x89\xE6\x8E\xBF : \x83}\x83j\x83\x85\x83"
       "A\x83\x8B"
       "4.6\n\r"
       "\x89\xB9\x8E\xBF : LPCM\n\r"},
      {"on_tv_code_from_table",
       WithEdit(Scheduled(rmOnTv, Sj("4:総合")), [](auto& r) { r.Title = Sj("ニュース"); }), "pass",
       // second line: ニュース
       "open pass tv SC0401 2100 2254 1225\r\n\x83j\x83\x85\x81[\x83X",
       // CH : 4:総合 / 日付 / 時刻 / ﾀｲﾄﾙ : ニュース
       "CH : 4:\x91\x8D\x8D\x87\n\r"
       "\x93\xFA\x95t : 2025/12/25\n\r"
       "\x8E\x9E\x8D\x8F : 21:00\x81`22:54\n\r"
       "\xC0\xB2\xC4\xD9 : \x83j\x83\x85\x81[\x83X\n\r"},
      {"on_tv_empty_title_ends_with_crlf",
       WithEdit(Scheduled(rmOnTv, "BS1"), [](auto& r) { r.Rate = rcNone; }), "pass",
       "open pass tv SC0701 2100 2254 1225\r\n",
       "CH : BS1\n\r"
       "\x93\xFA\x95t : 2025/12/25\n\r"
       "\x8E\x9E\x8D\x8F : 21:00\x81`22:54\n\r"
       "\xC0\xB2\xC4\xD9 : \n\r"},
      {"gcode_lp_dd2",
       WithEdit(Scheduled(rmGCode),
                [](auto& r) {
                  // A one-digit G-code is sent as it stands, with no padding: G1.
                  r.GCode = "1";
                  r.Rate = rcLP;
                  r.Audio = acSecond;
                }),
       "pass", "open pass G1 L B",
       "G\x83R\x81[\x83h : 1\n\r"
       "\x89\xE6\x8E\xBF : LP\n\r"
       "\x89\xB9\x8E\xBF : DD2\n\r"},
      {"no_rate_no_audio_gives_no_token_and_no_line",
       WithEdit(Scheduled(rmGCode),
                [](auto& r) {
                  // With neither rate nor audio chosen, the composer emits no token and no summary
                  // line for either, so the command ends right after the G-code.
                  r.GCode = "1";
                  r.Rate = rcNone;
                  r.Audio = acNone;
                }),
       "pass", "open pass G1", "G\x83R\x81[\x83h : 1\n\r"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The table is rebuilt for each call; the fixed kNow keeps the date and start checks
    // independent of the real clock.
    const auto result = ComposeClassicCommand(row.request, row.password, OnTvTable(), kNow);
    // ASSERT returns from the whole test on failure, so the rows after a failing row go unchecked;
    // the refusal is printed converted back to UTF-8.
    ASSERT_TRUE(result.Ok) << platform::SjisToUtf8(result.Message);
    EXPECT_EQ(result.Command, row.command);
    EXPECT_EQ(result.Summary, row.summary);
  }
}

// Like ExampleRow, but without the summary, for rows that check only the command.
struct CommandRow {
  const char* name;
  TReservationRequest request;
  std::string password;
  std::string command;
};

TEST(ComposeClassicCommand, CarriesTextsAsHeld) {
  // The texts are carried untrimmed. The channel is the item's text before its first colon with
  // blanks kept, so ":x" gives an empty token and two adjacent blanks. The password and the G-code
  // also keep their blanks.
  const CommandRow rows[] = {
      {"built_in_l3_keeps_its_blank", Scheduled(rmManual, "L3 "), "pass",
       "open pass 20251225 2100 2254 L3  S A"},
      {"empty_channel_part_gives_empty_token", Scheduled(rmManual, ":x"), "pass",
       "open pass 20251225 2100 2254  S A"},
      {"channel_is_text_before_first_colon", Scheduled(rmManual, "101:a:b"), "pass",
       "open pass 20251225 2100 2254 101 S A"},
      {"password_keeps_surrounding_blanks",
       WithEdit(Scheduled(rmGCode), [](auto& r) { r.GCode = "1"; }), " pw ", "open  pw  G1 S A"},
      {"gcode_of_one_blank_is_sent", WithEdit(Scheduled(rmGCode), [](auto& r) { r.GCode = " "; }),
       "pass", "open pass G  S A"},
      {"manual_rate_14",
       WithEdit(Scheduled(rmManual),
                [](auto& r) {
                  // 1.4 becomes M14, and the base's first audio still gives A.
                  r.Rate = rcManual;
                  r.ManualRate = "1.4";
                }),
       "pass", "open pass 20251225 2100 2254 4 M14 A"},
      {"past_midnight_keeps_start_date",
       WithEdit(Scheduled(rmManual),
                [](auto& r) {
                  // An end of 01:00 before a begin of 23:30 runs into the next day, yet the
                  // command carries only the start date 20251225 and no end date.
                  r.BeginHour = "23";
                  r.BeginMinute = "30";
                  r.EndHour = "01";
                  r.EndMinute = "00";
                }),
       "pass", "open pass 20251225 2330 0100 4 S A"},
      {"on_tv_ignores_rate_and_audio",
       WithEdit(Scheduled(rmOnTv, "4"),
                [](auto& r) {
                  // OnTv mode emits no rate or audio token even with LP and LPCM set; only the
                  // title follows the CRLF.
                  r.Rate = rcLP;
                  r.Audio = acLPCM;
                  r.Title = "T";
                }),
       "pass", "open pass tv SC0401 2100 2254 1225\r\nT"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto result = ComposeClassicCommand(row.request, row.password, OnTvTable(), kNow);
    ASSERT_TRUE(result.Ok) << platform::SjisToUtf8(result.Message);
    EXPECT_EQ(result.Command, row.command);
  }
}

TEST(ComposeClassicCommand, OnTvLooksUpTheFirstRowWithTheChannel) {
  struct Row {
    const char* name;
    std::string item;
    std::string command;  // empty: the empty-code message
  };
  // The lookup matches the whole channel text, case-sensitively. When no row matches, the channel
  // text itself follows SC, so "101:..." gives SC101 and "BS" does not match "BS1".
  const Row rows[] = {
      {"found", Sj("4:総合"), "open pass tv SC0401 2100 2254 1225\r\n"},
      {"absent_sends_channel_itself", Sj("101:ＢＳ１"), "open pass tv SC101 2100 2254 1225\r\n"},
      {"case_sensitive", "bs1", "open pass tv SCbs1 2100 2254 1225\r\n"},
      {"whole_text_not_prefix", "BS", "open pass tv SCBS 2100 2254 1225\r\n"},
      {"empty_code_fails", "5", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto result =
        ComposeClassicCommand(Scheduled(rmOnTv, row.item), "pass", OnTvTable(), kNow);
    // An empty expected command marks the failing row, which must carry the channel-code refusal,
    // no focus and no command.
    if (row.command.empty()) {
      EXPECT_FALSE(result.Ok);
      EXPECT_EQ(result.Message, Sj("チャンネルコードが設定されていないチャンネルです。"));
      EXPECT_EQ(result.Focus, cfNone);
      EXPECT_EQ(result.Command, "");
    } else {
      ASSERT_TRUE(result.Ok) << platform::SjisToUtf8(result.Message);
      EXPECT_EQ(result.Command, row.command);
    }
  }
}

// One request with its expected refusal, if any, and the field the window should focus.
struct CheckRow {
  const char* name;
  TReservationRequest request;
  std::string password;
  std::string message;  // UTF-8; empty when the composition succeeds
  TComposeFocus focus;
};

// For a passing row only Ok is checked. A refused row must match both the message, converted from
// Shift-JIS, and the focus, and must leave the command and summary empty, so a refusal never
// yields partial output.
void ExpectChecks(const CheckRow& row, const TComposeResult& result) {
  SCOPED_TRACE(row.name);
  if (row.message.empty()) {
    EXPECT_TRUE(result.Ok) << platform::SjisToUtf8(result.Message);
    return;
  }
  EXPECT_FALSE(result.Ok);
  EXPECT_EQ(platform::SjisToUtf8(result.Message), row.message);
  EXPECT_EQ(result.Focus, row.focus);
  EXPECT_EQ(result.Command, "");
  EXPECT_EQ(result.Summary, "");
}

// Breaks every later check at once, so that a row shows which one comes first.
void BreakAll(TReservationRequest& r) {
  // 19 December is the day before kNow, so the date check fails.
  r.ReservationDate = {2025, 12, 19};
  // Equal begin and end times count as a whole day of 1440 minutes, which fails the duration
  // check; 10:00 also lies before kNow's 10:30 once the date is today.
  r.BeginHour = r.EndHour = "10";
  r.BeginMinute = r.EndMinute = "00";
  // A manual rate with no entry fails the rate check.
  r.Rate = rcManual;
  r.ManualRate = "";
  // A title of one blank fails the extended composer's title check, which treats blank-only text
  // as empty.
  r.Title = " ";
  // With A1A2Offered false, an A1 or A2 rate fails in the extended composer.
  r.A1A2Offered = false;
}

// Expected refusals in UTF-8, the form ExpectChecks compares them in after converting the result's
// message.
const char* const kGCodeMsg = "Ｇコードを入力してください。";
const char* const kChannelMsg = "チャンネルを指定してください。";
const char* const kCodeMsg = "チャンネルコードが設定されていないチャンネルです。";
const char* const kDateMsg = "日付が本日より過去です。";
const char* const kStartMsg = "開始時刻が現在より過去です。";
const char* const kDurationMsg = "録画時間が９時間を超えています。";
const char* const kRateMsg = "マニュアル時のレートを選択して下さい。";
const char* const kLpcmMsg = "LPCM選択時の画質レートは8.0が最高です。";
const char* const kPasswordMsg = "メール予約パスワードが設定されていません。";
const char* const kTitleMsg = "予約タイトルを入力して下さい。";
const char* const kA1A2Msg = "録画レートを選択して下さい。";

TEST(ComposeClassicCommand, FirstFailedCheckWins) {
  // The classic checks run in this order: G-code, channel, channel code, date, start, duration,
  // manual rate, LPCM limit, password. Each row leaves every later check broken, and most pass a
  // one-blank password, so the expected message names the first check that fails.
  const CheckRow rows[] = {
      {"gcode_empty", WithEdit(Scheduled(rmGCode), BreakAll), " ", kGCodeMsg, cfGCode},
      {"channel_empty_manual", WithEdit(Scheduled(rmManual, ""), BreakAll), " ", kChannelMsg,
       cfChannel},
      {"channel_empty_on_tv", WithEdit(Scheduled(rmOnTv, ""), BreakAll), " ", kChannelMsg,
       cfChannel},
      {"code_empty_before_date", WithEdit(Scheduled(rmOnTv, "5"), BreakAll), " ", kCodeMsg, cfNone},
      {"date_before_start", WithEdit(Scheduled(rmManual), BreakAll), " ", kDateMsg, cfDate},
      {"start_before_duration",
       WithEdit(Scheduled(rmManual),
                [](auto& r) {
                  // With today's date the date check passes, and the 10:00 start, half an hour
                  // before kNow, fails next.
                  BreakAll(r);
                  r.ReservationDate = {2025, 12, 20};
                }),
       " ", kStartMsg, cfBeginHour},
      {"duration_before_rate",
       WithEdit(Scheduled(rmManual),
                [](auto& r) {
                  // Five days ahead the start passes, and the equal times then give 1440 minutes,
                  // over the 540-minute limit.
                  BreakAll(r);
                  r.ReservationDate = {2025, 12, 25};
                }),
       " ", kDurationMsg, cfBeginHour},
      {"rate_before_password",
       WithEdit(Scheduled(rmGCode),
                [](auto& r) {
                  // G-code mode skips the channel and time checks, so with a G-code set, the empty
                  // manual rate is refused before the LPCM limit is looked at.
                  BreakAll(r);
                  r.GCode = "1";
                  r.Audio = acLPCM;
                }),
       " ", kRateMsg, cfNone},
      {"rate_checked_in_on_tv_too",
       WithEdit(Scheduled(rmOnTv),
                [](auto& r) {
                  // OnTv mode sends no rate token, yet still refuses a manual rate without an
                  // entry.
                  r.Rate = rcManual;
                  r.ManualRate = "";
                }),
       "pass", kRateMsg, cfNone},
      {"lpcm_before_password",
       WithEdit(Scheduled(rmManual),
                [](auto& r) {
                  // 8.2 with LPCM is over the 8.0 limit; nothing else is broken, so this check
                  // fires before the blank password is reached.
                  r.Rate = rcManual;
                  r.ManualRate = "8.2";
                  r.Audio = acLPCM;
                }),
       " ", kLpcmMsg, cfNone},
      {"password_of_blanks", Scheduled(rmManual), " \t ", kPasswordMsg, cfNone},
      {"password_empty", Scheduled(rmManual), "", kPasswordMsg, cfNone},
      {"gcode_mode_skips_channel_date_and_times",
       WithEdit(Scheduled(rmGCode, ""),
                [](auto& r) {
                  // In G-code mode the empty channel, past date and whole-day span all pass, and
                  // the blank title and A1A2Offered false are not checked by the classic composer.
                  BreakAll(r);
                  r.GCode = "1";
                  r.Rate = rcSP;
                }),
       "pass", "", cfNone},
      // A time list without a selection cannot come from the window's pick-only lists.
      {"start_hour_without_selection",
       WithEdit(Scheduled(rmManual), [](auto& r) { r.BeginHour = ""; }), "pass",
       "時刻を選択して下さい。", cfBeginHour},
      {"end_minute_without_selection",
       WithEdit(Scheduled(rmManual), [](auto& r) { r.EndMinute = "6"; }), "pass",
       "時刻を選択して下さい。", cfNone},
      {"manual_rate_not_a_list_entry",
       WithEdit(Scheduled(rmGCode),
                [](auto& r) {
                  // "4" lacks the one-decimal form of accepted entries such as 4.6, and gets the
                  // same refusal as an empty rate.
                  r.GCode = "1";
                  r.Rate = rcManual;
                  r.ManualRate = "4";
                }),
       "pass", kRateMsg, cfNone},
      {"list_query_is_not_a_classic_mode", Scheduled(rmListQuery), "pass",
       "予約方法が正しくありません。", cfNone},
  };
  for (const auto& row : rows) {
    ExpectChecks(row, ComposeClassicCommand(row.request, row.password, OnTvTable(), kNow));
  }
}

// Begin and end are four-character hhmm texts, split below into two-character hour and minute
// fields.
struct TimingRow {
  const char* name;
  platform::LocalDate date;
  const char* begin;  // hhmm
  const char* end;
  std::string message;  // UTF-8; empty when it passes
};

// Both composers share the date, start and duration rules; each row runs through both.
TEST(ComposeSchedule, DateStartAndDurationRules) {
  // 25 December 2025, 21:00:59.999.
  const platform::LocalDateTime now{2025, 12, 25, 21, 0, 59, 999};
  // Now is the last millisecond of 21:00, so a 21:00 start passes and 20:59 fails: the start check
  // compares whole minutes.
  const platform::LocalDate today{2025, 12, 25};
  const platform::LocalDate tomorrow{2025, 12, 26};
  // Duration is end minus begin, plus a day when the end is not later. 21:00 to 06:00 is 180 + 360
  // = 540 minutes and passes, 06:01 gives 541 and fails, and 23:59 to 00:00 is one minute. The
  // date check comes first, and it compares whole dates, not months.
  const TimingRow rows[] = {
      {"start_in_current_minute_passes", today, "2100", "2200", ""},
      {"start_one_minute_before_fails", today, "2059", "2200", kStartMsg},
      {"yesterday_fails_on_date_first", {2025, 12, 24}, "2359", "2359", kDateMsg},
      {"earlier_year_later_month_fails", {2024, 12, 31}, "2359", "0100", kDateMsg},
      {"exactly_540_minutes_past_midnight_passes", tomorrow, "2100", "0600", ""},
      {"541_minutes_fails", tomorrow, "2100", "0601", kDurationMsg},
      {"equal_times_is_a_whole_day", tomorrow, "1000", "1000", kDurationMsg},
      {"past_midnight_90_minutes_passes", tomorrow, "2330", "0100", ""},
      {"same_day_540_passes", tomorrow, "0000", "0900", ""},
      {"same_day_541_fails", tomorrow, "0000", "0901", kDurationMsg},
      {"one_minute_passes", tomorrow, "2359", "0000", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto r = Scheduled(rmManual);
    r.ReservationDate = row.date;
    r.BeginHour = std::string(row.begin, 2);
    r.BeginMinute = std::string(row.begin + 2, 2);
    r.EndHour = std::string(row.end, 2);
    r.EndMinute = std::string(row.end + 2, 2);
    // The extended composer refuses a blank title; the classic composer in manual mode does not
    // look at it.
    r.Title = "T";
    const auto classic = ComposeClassicCommand(r, "pass", OnTvTable(), now);
    const auto extended = ComposeExtendedCommand(r, "pass", now);
    // Both composers must agree on every row: they pass together, or fail with the same message.
    for (const auto* result : {&classic, &extended}) {
      if (row.message.empty()) {
        EXPECT_TRUE(result->Ok) << platform::SjisToUtf8(result->Message);
      } else {
        EXPECT_FALSE(result->Ok);
        EXPECT_EQ(platform::SjisToUtf8(result->Message), row.message);
      }
    }
  }
}

TEST(ComposeClassicCommand, ManualRateAndLpcmRules) {
  struct Row {
    const char* name;
    TRateChoice rate;
    const char* manual_rate;
    TAudioChoice audio;
    std::string message;  // UTF-8; empty when it passes
  };
  // The LPCM limit applies only with a manual rate: 8.0 and 1.4 pass, while 8.2 and 9.2 fail. With
  // LP or SP a leftover manual text of 9.2 is ignored, and an empty manual rate is refused before
  // the LPCM check.
  const Row rows[] = {
      {"lpcm_80_passes", rcManual, "8.0", acLPCM, ""},
      {"lpcm_82_fails", rcManual, "8.2", acLPCM, kLpcmMsg},
      {"lpcm_92_fails", rcManual, "9.2", acLPCM, kLpcmMsg},
      {"lpcm_14_passes", rcManual, "1.4", acLPCM, ""},
      {"dd1_92_passes", rcManual, "9.2", acFirst, ""},
      {"lpcm_with_lp_ignores_rate_list", rcLP, "9.2", acLPCM, ""},
      {"lpcm_with_sp_ignores_rate_list", rcSP, "9.2", acLPCM, ""},
      {"manual_without_entry_fails", rcManual, "", acFirst, kRateMsg},
      {"manual_without_entry_fails_before_lpcm", rcManual, "", acLPCM, kRateMsg},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto r = Scheduled(rmGCode);
    r.GCode = "1";
    r.Rate = row.rate;
    r.ManualRate = row.manual_rate;
    r.Audio = row.audio;
    const auto result = ComposeClassicCommand(r, "pass", OnTvTable(), kNow);
    // Ok must be true exactly when no message is expected, and a passing result must carry an
    // empty message.
    EXPECT_EQ(result.Ok, row.message.empty());
    EXPECT_EQ(platform::SjisToUtf8(result.Message), row.message);
  }
}

// ---- extended ----

TReservationRequest Extended(TReservationMode mode) {
  // G-code and title are filled and the rate is none, so the base passes every extended check;
  // rmManual rows take the date, times and channel from Scheduled.
  auto r = Scheduled(mode);
  r.GCode = "12345678";
  r.Title = "T";
  r.Rate = rcNone;
  return r;
}

TEST(ComposeExtendedCommand, ComposesCommandAndSummary) {
  // Extended add commands put prog add after the password, prefix rate tokens with V, and send the
  // first audio as A1 and LPCM as AL. They end in CRLF and the title, while a list query sends
  // prog list with a fixed summary line.
  const ExampleRow rows[] = {
      {"gcode_no_rate_m1", WithEdit(Extended(rmGCode), [](auto& r) { r.Title = Sj("ニュース"); }),
       "pass",
       // second line: ニュース
       "open pass prog add G12345678 A1\r\n\x83j\x83\x85\x81[\x83X",
       // Gコード : 12345678 / 音質 : M1 / ﾀｲﾄﾙ : ニュース
       "G\x83R\x81[\x83h : 12345678\n\r"
       "\x89\xB9\x8E\xBF : M1\n\r"
       "\xC0\xB2\xC4\xD9 : \x83j\x83\x85\x81[\x83X\n\r"},
      {"manual_options_family_1",
       WithEdit(Extended(rmManual),
                [](auto& r) {
                  // Media position 2 gives SD with the summary text DVD, and AspectRatio 2 gives
                  // P169, shown as 16:9.
                  r.Rate = rcManual;
                  r.ManualRate = "4.6";
                  r.Audio = acLPCM;
                  r.Media = 2;
                  r.AspectRatio = 2;
                  r.LineAudio = 2;  // left from another family
                }),
       "pass", "open pass prog add 20251225 2100 2254 4 VM46 AL SD P169\r\nT",
       // CH / 日付 / 時刻 / 画質 : マニュアル4.6 / 音質 : LPCM / 記録先 : DVD /
       // DVD-Video記録時画面比 : 16:9 / ﾀｲﾄﾙ : T
       "CH : 4\n\r"
       "\x93\xFA\x95t : 2025/12/25\n\r"
       "\x8E\x9E\x8D\x8F : 21:00\x81`22:54\n\r"
       "\x89\xE6\x8E\xBF : \x83}\x83j\x83\x85\x83"
       "A\x83\x8B"
       "4.6\n\r"
       "\x89\xB9\x8E\xBF : LPCM\n\r"
       "\x8BL\x98^\x90\xE6 : DVD\n\r"
       "DVD-Video\x8BL\x98^\x8E\x9E\x89\xE6\x96\xCA\x94\xE4 : 16:9\n\r"
       "\xC0\xB2\xC4\xD9 : T\n\r"},
      {"list_query_short_lines_three_per_mail",
       WithEdit(Extended(rmListQuery),
                [](auto& r) {
                  // Short lines and three entries per mail give l and then e3.
                  r.ShortLines = true;
                  r.EntriesPerMail = 3;
                }),
       "pass", "open pass prog list l e3",
       // 録るナビ情報の問い合わせ
       "\x98^"
       "\x82\xE9\x83i\x83r\x8F\xEE\x95\xF1\x82\xCC\x96\xE2\x82\xA2\x8D\x87\x82\xED\x82\xB9\n\r"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto result = ComposeExtendedCommand(row.request, row.password, kNow);
    ASSERT_TRUE(result.Ok) << platform::SjisToUtf8(result.Message);
    EXPECT_EQ(result.Command, row.command);
    EXPECT_EQ(result.Summary, row.summary);
  }
}

TEST(ComposeExtendedCommand, RateAndAudioTokens) {
  struct Row {
    const char* name;
    TRateChoice rate;
    const char* manual_rate;
    TAudioChoice audio;
    std::string tokens;  // after "G12345678"
    std::string lines;   // UTF-8 summary lines between the G-code and the title
  };
  const Row rows[] = {
      {"lp", rcLP, "", acFirst, " VL A1", "画質 : LP\n\r音質 : M1\n\r"},
      {"sp_m2", rcSP, "", acSecond, " VS A2", "画質 : SP\n\r音質 : M2\n\r"},
      {"a1_lpcm", rcA1, "", acLPCM, " VA1 AL", "画質 : VA1\n\r音質 : LPCM\n\r"},
      {"a2", rcA2, "", acNone, " VA2", "画質 : VA2\n\r"},
      {"manual_10_with_lpcm", rcManual, "1.0", acLPCM, " VM10 AL",
       "画質 : マニュアル1.0\n\r音質 : LPCM\n\r"},
      {"manual_80_with_lpcm", rcManual, "8.0", acLPCM, " VM80 AL",
       "画質 : マニュアル8.0\n\r音質 : LPCM\n\r"},
      {"none_none", rcNone, "", acNone, "", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto r = Extended(rmGCode);
    // A1 and A2 are offered here, so those rates give VA1 and VA2 instead of a refusal.
    r.A1A2Offered = true;
    r.Rate = row.rate;
    r.ManualRate = row.manual_rate;
    r.Audio = row.audio;
    const auto result = ComposeExtendedCommand(r, "pass", kNow);
    ASSERT_TRUE(result.Ok) << platform::SjisToUtf8(result.Message);
    EXPECT_EQ(result.Command, "open pass prog add G12345678" + row.tokens + "\r\nT");
    // The expected summary is converted as a whole, with any rate and audio lines between the
    // G-code line and the title line.
    EXPECT_EQ(result.Summary, Sj("Gコード : 12345678\n\r" + row.lines + "ﾀｲﾄﾙ : T\n\r"));
  }
}

TEST(ComposeExtendedCommand, OptionTokensFollowWhatTheFamilyOffers) {
  struct Row {
    const char* name;
    TReservationMode mode;
    int position;  // every option list set to this position (clamped to its length)
    bool line_offered;
    bool w_offered;
    std::string tokens;  // after the audio token
  };
  // Positions are one-based: 1 picks each list's first entry and 0 sends nothing. Options go out
  // only in manual mode. The line tokens (L, CD, CA) need LineOptionsOffered, and when those are
  // not offered the W-recording token is absent too, even with WRecordingOffered set.
  const Row rows[] = {
      {"last_entries_all_offered", rmManual, 9, true, true, " SAB DS P169 HY CY LD CD20 CAY R2"},
      {"first_entries_all_offered", rmManual, 1, true, true, " SH DN P43 HN CN LS CDN CAN R1"},
      {"second_entries", rmManual, 2, true, true, " SD DM P169 HY CY LL CD5 CAY R2"},
      {"w_recording_not_offered", rmManual, 1, true, false, " SH DN P43 HN CN LS CDN CAN"},
      {"line_options_not_offered", rmManual, 1, false, true, " SH DN P43 HN CN"},
      {"positions_zero_send_nothing", rmManual, 0, true, true, ""},
      {"gcode_mode_never_sends_options", rmGCode, 1, true, true, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto r = Extended(row.mode);
    // Clamps the row's position to each list's length, so position 9 picks the last entry of every
    // list, whether it has two, three, four or five.
    const auto at = [&](int size) { return std::min(row.position, size); };
    r.Media = at(3);
    r.DvdCompat = at(3);
    r.AspectRatio = at(2);
    r.HighRateSaving = at(2);
    r.SilenceChapter = at(2);
    r.LineAudio = at(4);
    r.DvdChapter = at(5);
    r.SoundChapter = at(2);
    r.WRecording = at(2);
    r.LineOptionsOffered = row.line_offered;
    r.WRecordingOffered = row.w_offered;
    const auto result = ComposeExtendedCommand(r, "pass", kNow);
    ASSERT_TRUE(result.Ok) << platform::SjisToUtf8(result.Message);
    const std::string head = row.mode == rmGCode ? "open pass prog add G12345678 A1"
                                                 : "open pass prog add 20251225 2100 2254 4 A1";
    EXPECT_EQ(result.Command, head + row.tokens + "\r\nT");
  }
}

TEST(ComposeExtendedCommand, OptionSummaryLinesShowTheListTexts) {
  auto r = Extended(rmManual);
  // Only the three options set below give tokens and summary lines here, and the summary shows
  // each list's text rather than its token.
  r.Audio = acNone;
  r.LineOptionsOffered = r.WRecordingOffered = true;
  r.LineAudio = 2;   // Ｌ
  r.DvdChapter = 3;  // 10分
  r.WRecording = 1;  // R1
  const auto result = ComposeExtendedCommand(r, "pass", kNow);
  ASSERT_TRUE(result.Ok);
  EXPECT_EQ(result.Command, "open pass prog add 20251225 2100 2254 4 LL CD10 R1\r\nT");
  EXPECT_EQ(result.Summary,
            Sj("CH : 4\n\r日付 : 2025/12/25\n\r時刻 : 21:00～22:54\n\r"
               "ﾗｲﾝ音声選択 : Ｌ\n\rDVD-Video時ﾁｬﾌﾟﾀｰ分割 : 10分\n\rＷ録 : R1\n\rﾀｲﾄﾙ : T\n\r"));
}

TEST(ComposeExtendedCommand, OptionPositionsOutsideTheListsSendNothing) {
  auto r = Extended(rmManual);
  r.LineOptionsOffered = r.WRecordingOffered = true;
  // Media 4 is one past three entries, -1 is below the list, and DvdChapter 6 is one past five;
  // out-of-range positions send no token and do not fail the composition.
  r.Media = 4;
  r.DvdCompat = -1;
  r.DvdChapter = 6;
  r.WRecording = 1000;
  const auto result = ComposeExtendedCommand(r, "pass", kNow);
  ASSERT_TRUE(result.Ok);
  EXPECT_EQ(result.Command, "open pass prog add 20251225 2100 2254 4 A1\r\nT");
}

TEST(ComposeExtendedCommand, ListQueryOptions) {
  struct Row {
    const char* name;
    bool short_lines;
    bool details;
    int entries;
    std::string command;
  };
  // List-query tokens come in the order l, d, eN, and zero entries per mail sends no e token.
  const Row rows[] = {
      {"none", false, false, 0, "open pass prog list"},
      {"details", false, true, 0, "open pass prog list d"},
      {"nine_per_mail", false, false, 9, "open pass prog list e9"},
      {"all_in_order", true, true, 1, "open pass prog list l d e1"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto r = Extended(rmListQuery);
    r.ShortLines = row.short_lines;
    r.Details = row.details;
    r.EntriesPerMail = row.entries;
    const auto result = ComposeExtendedCommand(r, "pass", kNow);
    ASSERT_TRUE(result.Ok);
    EXPECT_EQ(result.Command, row.command);
  }
}

TEST(ComposeExtendedCommand, FirstFailedCheckWins) {
  // Repairs BreakAll up to and including the title check, so rate A1 with A1A2Offered false is the
  // first failure, while the blank password still fails later.
  const auto a1 = [](auto& r) {
    BreakAll(r);
    r.ReservationDate = {2025, 12, 25};
    r.EndHour = "11";
    r.Title = "T";
    r.Rate = rcA1;
  };
  // The extended checks run in this order: G-code, channel, date, start, duration, title, A1/A2
  // offer, manual rate, LPCM, password. There is no channel-code lookup, and a list query checks
  // only the password.
  const CheckRow rows[] = {
      {"gcode_empty",
       WithEdit(Extended(rmGCode),
                [](auto& r) {
                  BreakAll(r);
                  r.GCode = "";
                }),
       " ", kGCodeMsg, cfGCode},
      {"channel_empty",
       WithEdit(Extended(rmManual),
                [](auto& r) {
                  BreakAll(r);
                  r.ChannelItem = "";
                }),
       " ", kChannelMsg, cfChannel},
      {"date_before_start", WithEdit(Extended(rmManual), BreakAll), " ", kDateMsg, cfDate},
      {"start_before_duration",
       WithEdit(Extended(rmManual),
                [](auto& r) {
                  BreakAll(r);
                  r.ReservationDate = {2025, 12, 20};
                }),
       " ", kStartMsg, cfBeginHour},
      {"duration_before_title",
       WithEdit(Extended(rmManual),
                [](auto& r) {
                  BreakAll(r);
                  r.ReservationDate = {2025, 12, 25};
                }),
       " ", kDurationMsg, cfBeginHour},
      {"title_of_blanks_before_rate",
       WithEdit(Extended(rmGCode),
                [](auto& r) {
                  // G-code mode skips the date and times, so the blank-only title is the first
                  // check that fails.
                  BreakAll(r);
                  r.Title = " \t ";
                }),
       " ", kTitleMsg, cfTitle},
      {"a1_not_offered", WithEdit(Extended(rmManual), a1), " ", kA1A2Msg, cfNone},
      {"a2_not_offered",
       WithEdit(Extended(rmGCode),
                [&](auto& r) {
                  a1(r);
                  r.Rate = rcA2;
                }),
       " ", kA1A2Msg, cfNone},
      {"manual_rate_before_password",
       WithEdit(Extended(rmManual),
                [&](auto& r) {
                  // BreakAll left the manual rate empty, so the rate refusal comes before the LPCM
                  // check.
                  a1(r);
                  r.Rate = rcManual;
                  r.Audio = acLPCM;
                }),
       " ", kRateMsg, cfNone},
      {"lpcm_before_password",
       WithEdit(Extended(rmGCode),
                [](auto& r) {
                  // The limit check fires with everything else valid, before the blank password is
                  // reached.
                  r.Rate = rcManual;
                  r.ManualRate = "8.2";
                  r.Audio = acLPCM;
                }),
       " ", kLpcmMsg, cfNone},
      {"password_of_blanks", Extended(rmGCode), "  ", kPasswordMsg, cfNone},
      {"list_query_checks_only_the_password",
       WithEdit(Extended(rmListQuery),
                [](auto& r) {
                  BreakAll(r);
                  r.GCode = "";
                  r.ChannelItem = "";
                  r.Title = "";
                  r.Rate = rcA1;
                }),
       "pass", "", cfNone},
      {"list_query_password", Extended(rmListQuery), "", kPasswordMsg, cfNone},
      {"gcode_mode_skips_channel_date_and_times",
       WithEdit(Extended(rmGCode),
                [](auto& r) {
                  // Channel, date and times are not checked in G-code mode; with the title
                  // repaired and the rate none, this row passes.
                  BreakAll(r);
                  r.ChannelItem = "";
                  r.Title = "T";
                  r.Rate = rcNone;
                }),
       "pass", "", cfNone},
      {"on_tv_is_not_an_extended_mode", Extended(rmOnTv), "pass", "予約方法が正しくありません。",
       cfNone},
  };
  for (const auto& row : rows) {
    ExpectChecks(row, ComposeExtendedCommand(row.request, row.password, kNow));
  }
}

TEST(ComposeExtendedCommand, TitleIsSentUntrimmed) {
  auto r = Extended(rmGCode);
  // Blanks around the title reach the command unchanged, while a blank-only title is refused.
  r.Title = " T ";
  const auto result = ComposeExtendedCommand(r, "pass", kNow);
  ASSERT_TRUE(result.Ok);
  EXPECT_EQ(result.Command, "open pass prog add G12345678 A1\r\n T ");
}

}  // namespace
