// One reservation as a reservation tab holds it. The window fills it from its
// controls right before composing; the composers only read it.
//
// Every text is Shift_JIS (CP932) bytes.
#pragma once

#include <string>

#include "platform/clock.h"

enum TReservationMode {
  rmGCode,
  rmManual,
  rmOnTv,       // classic tab only
  rmListQuery,  // extended tab only: asks the recorder for its reservation list
};

enum TRateChoice {
  rcNone,
  rcLP,
  rcSP,
  rcManual,
  rcA1,  // extended tab only
  rcA2,  // extended tab only
};

// Classic tab: DD1, DD2, LPCM. Extended tab: M1, M2, LPCM.
enum TAudioChoice {
  acNone,
  acFirst,
  acSecond,
  acLPCM,
};

struct TReservationRequest {
  TReservationMode Mode = rmGCode;
  std::string GCode;        // as typed, at most 8 characters; not trimmed
  std::string ChannelItem;  // selected channel list entry ("1", "1:NAME"); empty = none
  platform::LocalDate ReservationDate;
  std::string BeginHour;    // "00".."23"; empty when the list has no selection
  std::string BeginMinute;  // "00".."59"
  std::string EndHour;
  std::string EndMinute;
  std::string Title;  // as typed, at most 32 characters
  TRateChoice Rate = rcNone;
  std::string ManualRate;  // selected entry of the manual-rate list ("4.6"); empty = none
  TAudioChoice Audio = acNone;

  // Extended tab: what the selected model family offers.
  bool A1A2Offered = false;
  bool LineOptionsOffered = false;
  bool WRecordingOffered = false;

  // Extended tab, manual mode: list positions, 0 = not specified.
  int Media = 0;
  int DvdCompat = 0;
  int AspectRatio = 0;
  int HighRateSaving = 0;
  int SilenceChapter = 0;
  int LineAudio = 0;
  int DvdChapter = 0;
  int SoundChapter = 0;
  int WRecording = 0;

  // Extended tab, reservation-list query.
  bool ShortLines = false;
  bool Details = false;
  int EntriesPerMail = 0;  // 0 = not given, else 1..9
};
