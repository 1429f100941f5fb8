// The road from a "送信開始" button to the status bar: compose, confirm, the optional
// POP3 log-in, then connect, send and quit through LumSMTP1, whose events drive the
// tab's progress bar, the status texts and the "Error: " box.
//
// Everything runs on the GUI thread. The mail clients pump events while they wait,
// so the cancel button, tab changes and even a second press of a send button reach
// this code in the middle of a send.
#include <QCheckBox>
#include <QGuiApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <string>

#include "app/Unit1.h"
#include "app/text_edge.h"
#include "platform/dialup.h"
#include "platform/event_pump.h"
#include "platform/fixed_text.h"

namespace {

// Both mail connections close through LumSMTP1Quit; these waits let a dial-up
// line settle before and after it is hung up.
constexpr int kPauseBeforeHangUpMs = 500;
constexpr int kPauseAfterHangUpMs = 1000;
// A POP3 server may need a moment to record the log-in before it is ended.
constexpr int kPauseBeforePopQuitMs = 400;

// The hourglass from the confirmation to the end of the send, however it ends.
class BusyCursor {
 public:
  BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

// Holds a flag up for one scope.
class RaisedFlag {
 public:
  explicit RaisedFlag(bool& flag) : flag_(flag) { flag_ = true; }
  ~RaisedFlag() { flag_ = false; }
  RaisedFlag(const RaisedFlag&) = delete;
  RaisedFlag& operator=(const RaisedFlag&) = delete;

 private:
  bool& flag_;
};

}  // namespace

void TForm1::CreateMailComponents() {
  // The ports are fixed, not settings: SMTP here, POP3 keeps its own 110. A send
  // refills only the host and the message.
  LumSMTP1.Port = "25";
  LumSMTP1.EncodeProgressStep = 10;
  LumSMTP1.SendProgressStep = 10;
  LumMsg1.CharSet = "ISO-2022-JP";
  LumMsg1.Priority = prNormal;
  LumSMTP1.OnQuit = [this](TObject& sender) { LumSMTP1Quit(sender); };
  LumSMTP1.OnError = [this](TObject& sender, int error, const std::string& msg) {
    LumSMTP1Error(sender, error, msg);
  };
  LumSMTP1.OnBeforeSend = [this](TObject& sender) { LumSMTP1BeforeSend(sender); };
  LumSMTP1.OnAfterSend = [this](TObject& sender) { LumSMTP1AfterSend(sender); };
  LumSMTP1.OnSendProgress = [this](TObject& sender, std::uint16_t percent) {
    LumSMTP1SendProgress(sender, percent);
  };
  // Without a pump the window would freeze for the whole send; keep one that is
  // already installed (the program's, or a test's).
  auto installed = platform::SetEventPump({});
  if (!installed) {
    installed = [] { QCoreApplication::processEvents(); };
  }
  platform::SetEventPump(std::move(installed));
}

void TForm1::ButtonSendClick() {
  SendReservation(&TForm1::ComposeClassicCommand, BtnCancel);
}

void TForm1::ButtonSend2Click() {
  SendReservation(&TForm1::ComposeExtendedCommand, BtnCancel2);
}

void TForm1::BtnCancelClick() {
  LumSMTP1.Cancel = true;
}

void TForm1::SendReservation(TComposition compose, QPushButton* cancelButton) {
  // The clients pump events while they wait, so a press during a send arrives here
  // re-entrantly; the components serve one send at a time.
  if (sending_) {
    return;
  }
  const RaisedFlag sending(sending_);

  const std::optional<std::string> summary = (this->*compose)();
  if (!summary) {
    return;
  }
  if (Dialogs().Confirm(*summary + "\n\r" + "上記予約メールを送信しますか？"_sj) ==
      TDialogs::TAnswer::No) {
    return;
  }
  const BusyCursor busy;
  bool cancel_armed = false;
  try {
    if (CheckBox1->isChecked()) {
      POPBEfore();
    }
    SetStatusText(0, "お待ち下さい"_sj);

    LumSMTP1.Host = app::SjisText(EditHost);
    LumMsg1.UserName = app::SjisText(EditUserName);
    LumMsg1.From = app::SjisText(EditFrom);
    LumMsg1.SendTo = app::SjisText(EditTo);
    LumMsg1.CC = app::SjisText(EditCC);
    LumMsg1.Subject = app::SjisText(EditSubject);
    LumMsg1.JPName = app::SjisText(JPName);
    LumMsg1.Priority = prNormal;
    LumMsg1.Text = Memo1Lines();

    LumSMTP1.Connect();
    if (LumSMTP1.ErrorFlag()) {
      return;  // any message has come through LumSMTP1Error
    }
    cancelButton->setEnabled(true);
    cancel_armed = true;
    LumSMTP1.SendMail(LumMsg1, Now());
    cancelButton->setEnabled(false);
    LumSMTP1.Quit();
    SetStatusText(0, "送信完了"_sj);
  } catch (...) {
    // Nothing handled this one (a broken connection, a refused precondition): leave
    // no half-open dialogue and no live cancel button behind; the top-level error
    // display shows the message.
    if (cancel_armed) {
      cancelButton->setEnabled(false);
    }
    if (LumSMTP1.Connected()) {
      try {
        LumSMTP1.Quit();
      } catch (...) {  // the first error is the one worth showing
      }
    }
    throw;
  }
}

void TForm1::POPBEfore() {
  LumPOP1.Host = app::SjisText(Edit1);
  LumPOP1.UserId = app::SjisText(EditUserName);
  LumPOP1.Passwd = app::SjisText(Edit2);
  LumPOP1.Connect();
  if (LumPOP1.ErrorFlag()) {
    Dialogs().ShowError("Connect failed. Maybe the server is down or not responding.");
    return;
  }
  if (!LumPOP1.Login()) {
    Dialogs().ShowMessage("Unauthorized access...");
    return;
  }
  platform::SleepMs(kPauseBeforePopQuitMs);
  LumPOP1.Quit();
}

// The bar of the page shown now, not of the page the send started from.
QProgressBar* TForm1::SendProgressBar() const {
  return PageControl1->currentWidget() == Tbs1 ? ProgressBar2 : ProgressBar1;
}

void TForm1::LumSMTP1BeforeSend(TObject& /*Sender*/) {
  SendProgressBar()->setValue(0);
}

void TForm1::LumSMTP1SendProgress(TObject& /*Sender*/, std::uint16_t Percent) {
  SendProgressBar()->setValue(Percent);
}

void TForm1::LumSMTP1AfterSend(TObject& /*Sender*/) {
  SendProgressBar()->setValue(0);
  // After a refused or cancelled transaction the last reply is the refusal, which
  // may well say "not accepted": only a send that went through can be OK.
  if (!LumSMTP1.ErrorFlag() && LumSMTP1.ReplyText().find("accepted") != std::string::npos) {
    SetStatusText(0, "送信ＯＫ"_sj);
  }
  LumSMTP1.Quit();
}

void TForm1::LumSMTP1Error(TObject& /*Sender*/, int /*Error*/, const std::string& Msg) {
  Dialogs().ShowMessage("Error: " + Msg);
}

void TForm1::LumSMTP1Quit(TObject& /*Sender*/) {
  platform::SleepMs(kPauseBeforeHangUpMs);
  platform::HangUpDialUpLine();
  platform::SleepMs(kPauseAfterHangUpMs);
}
