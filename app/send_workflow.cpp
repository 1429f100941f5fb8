// The send buttons. Mailing the composed command is not wired in yet: until it is,
// a send composes (so the user sees every check) and says that mailing is not
// available, pointing to the clipboard instead.
#include "app/Unit1.h"
#include "platform/fixed_text.h"

void TForm1::ButtonSendClick() {
  SendReservation(&TForm1::ComposeClassicCommand, BtnCancel);
}

void TForm1::ButtonSend2Click() {
  SendReservation(&TForm1::ComposeExtendedCommand, BtnCancel2);
}

void TForm1::BtnCancelClick() {
  // Nothing is ever being sent yet, so there is nothing to cancel.
}

void TForm1::SendReservation(TComposition compose, QPushButton* /*cancelButton*/) {
  if (!(this->*compose)()) {
    return;
  }
  Dialogs().ShowMessage(
      "このバージョンはメール送信にまだ対応していません。"
      "「予約ｺﾏﾝﾄﾞをｸﾘｯﾌﾟﾎﾞｰﾄﾞへ」でコマンドをコピーできます。"_sj);
}
