// The two reservation command composers. They keep no state: a request, the current
// recorder's mail-reservation password and the current local time in; the command text
// (lines joined by CR LF, none after the last) and the summary (every line ended by
// LF CR) out, or the first failed check's message and the input to focus.
#pragma once

#include <string>

#include "platform/clock.h"
#include "reservation/channel_table.h"
#include "reservation/reservation_request.h"

// The input that receives the focus after a failed check. The window maps each to the
// control of the tab it composed for (EdtGCODE / EdtGCODE2, CB_CH / CB_CH2, ...).
enum TComposeFocus {
  cfNone,
  cfGCode,      // EdtGCODE, EdtGCODE2
  cfChannel,    // CB_CH, CB_CH2
  cfDate,       // DateTimePicker1, DateTimePicker2
  cfBeginHour,  // CB_SH, CB_SH2
  cfTitle,      // EdtTitle2
};

struct TComposeResult {
  bool Ok = false;
  std::string Command;  // when Ok: the text for Memo1
  std::string Summary;  // when Ok: shown for confirmation
  std::string Message;  // when !Ok: for the error box (caption "エラー")
  TComposeFocus Focus = cfNone;
};

// The classic tab (G-code, manual, ON TV). Only ON TV mode reads `channels`.
TComposeResult ComposeClassicCommand(const TReservationRequest& request,
                                     const std::string& reservation_password,
                                     const TChannelTable& channels,
                                     const platform::LocalDateTime& now);

// The extended tab (G-code, manual, reservation-list query): "prog add" / "prog list".
TComposeResult ComposeExtendedCommand(const TReservationRequest& request,
                                      const std::string& reservation_password,
                                      const platform::LocalDateTime& now);
