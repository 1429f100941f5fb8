#include "app/send_workflow.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <string>

#include "app/reservation_page.h"
#include "platform/dialup.h"
#include "platform/event_pump.h"
#include "platform/fixed_text.h"

namespace app {
namespace {

// Both mail connections close through onConnectionClosed; these waits let a
// dial-up line settle before and after it is hung up.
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

SendWorkflow::SendWorkflow(Window& window) : window_(window) {
  // The ports are fixed, not settings: SMTP here, POP3 keeps its own 110. A send
  // refills only the host and the message.
  smtp_.Port = "25";
  smtp_.EncodeProgressStep = 10;
  smtp_.SendProgressStep = 10;
  message_.CharSet = "ISO-2022-JP";
  message_.Priority = prNormal;
  smtp_.OnQuit = [this](TObject&) { onConnectionClosed(); };
  smtp_.OnError = [this](TObject&, int code, const std::string& text) { onError(code, text); };
  smtp_.OnBeforeSend = [this](TObject&) { onBeforeSend(); };
  smtp_.OnAfterSend = [this](TObject&) { onAfterSend(); };
  smtp_.OnSendProgress = [this](TObject&, std::uint16_t percent) { onSendProgress(percent); };
  // Without a pump the window would freeze for the whole send; keep one that is
  // already installed (the program's, or a test's).
  auto installed = platform::SetEventPump({});
  if (!installed) {
    installed = [] { QCoreApplication::processEvents(); };
  }
  platform::SetEventPump(std::move(installed));
}

void SendWorkflow::cancel() {
  smtp_.Cancel = true;
}

void SendWorkflow::send(ReservationPage& page) {
  // The clients pump events while they wait, so a press during a send arrives here
  // re-entrantly; the components serve one send at a time.
  if (sending_) {
    return;
  }
  const RaisedFlag sending(sending_);

  const std::optional<std::string> summary = window_.composeCommand(page);
  if (!summary) {
    return;
  }
  if (window_.dialogs().Confirm(*summary + "\n\r" + "上記予約メールを送信しますか？"_sj) ==
      TDialogs::TAnswer::No) {
    return;
  }
  const BusyCursor busy;
  bool cancelArmed = false;
  try {
    const TAppSettings settings = window_.gatherSettings();
    if (settings.PopBeforeSmtp) {
      logInBeforeSmtp(settings);
    }
    window_.setStatusText(0, "お待ち下さい"_sj);
    fillMessage(settings);

    smtp_.Connect();
    if (smtp_.ErrorFlag()) {
      return;  // any message has come through onError
    }
    page.setCancelEnabled(true);
    cancelArmed = true;
    smtp_.SendMail(message_, window_.now());
    page.setCancelEnabled(false);
    smtp_.Quit();
    window_.setStatusText(0, "送信完了"_sj);
  } catch (...) {
    // Nothing handled this one (a broken connection, a refused precondition): leave
    // no half-open dialogue and no live cancel button behind; the top-level error
    // display shows the message.
    if (cancelArmed) {
      page.setCancelEnabled(false);
    }
    if (smtp_.Connected()) {
      try {
        smtp_.Quit();
      } catch (...) {  // the first error is the one worth showing
      }
    }
    throw;
  }
}

void SendWorkflow::fillMessage(const TAppSettings& settings) {
  smtp_.Host = settings.SmtpHost;
  message_.UserName = settings.UserId;
  message_.From = settings.SenderAddress;
  message_.SendTo = settings.ReservationAddress;
  message_.CC = settings.CcAddress;
  message_.Subject = settings.Subject;
  message_.JPName = settings.SenderName;
  message_.Priority = prNormal;
  message_.Text = window_.commandLines();
}

void SendWorkflow::logInBeforeSmtp(const TAppSettings& settings) {
  pop_.Host = settings.PopHost;
  pop_.UserId = settings.UserId;
  pop_.Passwd = settings.PopPassword;
  pop_.Connect();
  if (pop_.ErrorFlag()) {
    window_.dialogs().ShowError("Connect failed. Maybe the server is down or not responding.");
    return;
  }
  if (!pop_.Login()) {
    window_.dialogs().ShowMessage("Unauthorized access...");
    return;
  }
  platform::SleepMs(kPauseBeforePopQuitMs);
  pop_.Quit();
}

void SendWorkflow::onBeforeSend() {
  window_.progressPage().setProgress(0);
}

void SendWorkflow::onSendProgress(std::uint16_t percent) {
  window_.progressPage().setProgress(percent);
}

void SendWorkflow::onAfterSend() {
  window_.progressPage().setProgress(0);
  // After a refused or cancelled transaction the last reply is the refusal, which
  // may well say "not accepted": only a send that went through can be OK.
  if (!smtp_.ErrorFlag() && smtp_.ReplyText().find("accepted") != std::string::npos) {
    window_.setStatusText(0, "送信ＯＫ"_sj);
  }
  smtp_.Quit();
}

void SendWorkflow::onError(int /*code*/, const std::string& text) {
  window_.dialogs().ShowMessage("Error: " + text);
}

void SendWorkflow::onConnectionClosed() {
  platform::SleepMs(kPauseBeforeHangUpMs);
  platform::HangUpDialUpLine();
  platform::SleepMs(kPauseAfterHangUpMs);
}

}  // namespace app
