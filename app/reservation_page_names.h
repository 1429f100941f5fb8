// The layout names of the two reservation pages' controls: the objectNames the
// window layout gives them, which tests and docs/names.md find them by. Data only,
// for reservation_page.cpp.
#pragma once

#include <iterator>
#include <string>

#include "app/reservation_page.h"
#include "platform/fixed_text.h"
#include "reservation/model_family.h"

namespace app::reservation_page_names {

// The layout names of one kind's controls.
struct PageNames {
  const char* page;
  const char* modeGroup;
  // std::string, unlike the plain names, because the caption comes from an _sj literal;
  // buildModeGroup() uses it as the third radio's text.
  std::string thirdModeCaption;
  // In order: G-code, manual, third mode. buildModeGroup() reads them by these indexes.
  const char* modes[3];
  const char* gcode;
  const char* panel;
  const char* channel;
  const char* date;
  const char* times[4];  // start hour, start minute, end hour, end minute
  const char* titleLabel;
  const char* title;
  const char* rateGroup;
  const char* rates[3];  // LP, SP, manual
  // Text of the third rate radio, which differs between the kinds.
  std::string manualRateCaption;
  const char* manualRate;
  const char* soundGroup;
  // Radio texts and their layout names, both in the order first audio, second audio, LPCM.
  std::string audioCaptions[3];
  const char* audio[3];
  const char* send;
  const char* cancel;
  const char* copy;
  const char* progress;
};

// Function-local statics are built once, on the first call. Any kind other than Classic gets the
// extended names.
inline const PageNames& NamesOf(ReservationKind kind) {
  static const PageNames classic{"Tbs1",
                                 "GBmode",
                                 "ON TV"_sj,
                                 {"RB_GCODE", "RB_ETC", "RB_ONTV"},
                                 "EdtGCODE",
                                 "Panel1",
                                 "CB_CH",
                                 "DateTimePicker1",
                                 {"CB_SH", "CB_SM", "CB_EH", "CB_EM"},
                                 "LblTitle",
                                 "EdtTitle",
                                 "GBrate",
                                 {"RB_LP", "RB_SP", "RB_MN"},
                                 "マニュアル"_sj,
                                 "CBrate",
                                 "GBsound",
                                 {"DD1", "DD2", "LPCM"},
                                 {"RB_DD1", "RB_DD2", "RB_LPCM"},
                                 "ButtonSend",
                                 "BtnCancel",
                                 "BtnClip1",
                                 "ProgressBar2"};
  static const PageNames extended{"Tbs2",
                                  "GBmode2",
                                  "予約状況"_sj,
                                  {"RB_GCODE2", "RB_ETC2", "RB_NAVI"},
                                  "EdtGCODE2",
                                  "Panel2",
                                  "CB_CH2",
                                  "DateTimePicker2",
                                  {"CB_SH2", "CB_SM2", "CB_EH2", "CB_EM2"},
                                  "LblTitle2",
                                  "EdtTitle2",
                                  "GBrate2",
                                  {"RB_LP2", "RB_SP2", "RB_MN2"},
                                  "ﾏﾆｭｱﾙ"_sj,
                                  "CBrate2",
                                  "GBsound2",
                                  {"M1", "M2", "LPCM"},
                                  {"RB_M1", "RB_M2", "RB_LPCM2"},
                                  "ButtonSend2",
                                  "BtnCancel2",
                                  "BtnClip2",
                                  "ProgressBar1"};
  return kind == ReservationKind::Classic ? classic : extended;
}

// The extended page's option lists: layout name and caption, in TRecordingOption order.
struct OptionListName {
  const char* name;
  const char* caption;
};
inline constexpr OptionListName kOptionListNames[] = {
    {"CB_Media", "記録先"},
    {"CB_Gokan", "DVD互換"},
    {"CB_Gamenhi", "記録時画面比"},
    {"CB_HighRate", "高ﾚｰﾄ節約"},
    {"CB_Chapt", "無音部分ﾁｬﾌﾟﾀｰ分割"},
    {"CB_Line", "ﾗｲﾝ音声選択"},
    {"CB_DVDChapt", "DVD-Video時ﾁｬﾌﾟﾀｰ分割"},
    {"CB_SoundChapt", "音声連動自動ﾁｬﾌﾟﾀｰ分割"},
    {"CB_W", "Ｗ録"},
};
// Fails the build unless there is one entry for each option up to roWRecording, the last one
// ensureRecordingOptions() loops over.
static_assert(std::size(kOptionListNames) == roWRecording + 1);

}  // namespace app::reservation_page_names
