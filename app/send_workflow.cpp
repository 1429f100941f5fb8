#include "app/send_workflow.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <cerrno>
#include <exception>
#include <string>

#include "app/reservation_page.h"
#include "platform/dialup.h"
#include "platform/event_pump.h"
#include "platform/fixed_text.h"
#include "platform/tls.h"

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

// What went wrong with a TLS connection, after the server's name: nothing of the
// mail or of a password has been sent in any of these cases.
std::string TlsFailureText(platform::TlsFailure failure) {
  switch (failure) {
    case platform::TlsFailure::UntrustedChain:
      return " の証明書を信頼できません(発行元が不明です)。何も送っていません。"_sj;
    case platform::TlsFailure::Expired:
      return " の証明書は有効期限外です。何も送っていません。"_sj;
    case platform::TlsFailure::WrongName:
      return " の証明書は、この名前のサーバーのものではありません。何も送っていません。"_sj;
    case platform::TlsFailure::TimedOut:
      return " との暗号化(TLS)の開始が時間内に終わりませんでした。何も送っていません。"_sj;
    case platform::TlsFailure::Cancelled:
      return " との暗号化(TLS)の開始を中止しました。"_sj;
    case platform::TlsFailure::HandshakeFailed:
      break;
  }
  return " と暗号化(TLS)で接続できませんでした。何も送っていません。"_sj;
}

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
  if (sending_) {
    // Each client clears a Cancel left over from before when it starts, so the
    // workflow keeps the user's wish itself and asks both clients.
    cancelRequested_ = true;
    pop_.Cancel = true;
  }
}

void SendWorkflow::abandon() {
  abandoned_ = true;
  cancel();
}

void SendWorkflow::send(ReservationPage& page) {
  // The clients pump events while they wait, so a press during a send arrives here
  // re-entrantly; the components serve one send at a time.
  if (sending_) {
    return;
  }
  const RaisedFlag sending(sending_);
  cancelRequested_ = false;
  abandoned_ = false;
  errorShown_ = false;

  const std::optional<std::string> summary = window_.composeCommand(page);
  if (!summary) {
    return;
  }
  if (window_.dialogs().Confirm(*summary + "\n\r" + "上記予約メールを送信しますか？"_sj) ==
      TDialogs::TAnswer::No) {
    return;
  }
  const BusyCursor busy;
  // The cancel button works through every wait of the send, and only then.
  page.setCancelEnabled(true);
  Outcome outcome = Outcome::Failed;
  try {
    outcome = connectAndSend();
  } catch (...) {
    if (endedByCancel(std::current_exception())) {
      outcome = Outcome::Cancelled;
    } else {
      // Nothing handled this one (a broken connection, a refused precondition): leave
      // no half-open dialogue behind; the top-level error display shows the message.
      if (smtp_.Connected()) {
        try {
          smtp_.Quit();
        } catch (...) {  // the first error is the one worth showing
        }
      }
      page.setCancelEnabled(false);
      window_.progressPage().setProgress(0);
      window_.setStatusText(0, "送信失敗"_sj);
      if (abandoned_) {
        return;  // the window is gone: no box
      }
      throw;
    }
  }
  page.setCancelEnabled(false);
  window_.progressPage().setProgress(0);
  switch (outcome) {
    case Outcome::Done:
      window_.setStatusText(0, "送信完了"_sj);
      break;
    case Outcome::Cancelled:
      window_.setStatusText(0, "送信を中止しました"_sj);
      break;
    case Outcome::Failed:
      window_.setStatusText(0, "送信失敗"_sj);
      break;
  }
}

// A write stalled by a server that stopped reading ends with this error when the
// user cancels it: that is the cancel, not a failure to report.
bool SendWorkflow::endedByCancel(const std::exception_ptr& error) const {
  if (!cancelRequested_) {
    return false;
  }
  try {
    std::rethrow_exception(error);
  } catch (const platform::SocketError& socketError) {
    return socketError.Code() == ECANCELED;
  } catch (...) {
    return false;
  }
}

SendWorkflow::Outcome SendWorkflow::connectAndSend() {
  const TAppSettings settings = window_.gatherSettings();
  if (settings.SmtpAuth && settings.SmtpSecurity == TMailSecurity::None) {
    // The password would cross the network as it is typed.
    showError(
        "SMTP認証のパスワードは暗号化した接続でだけ送ります。"
        "メール設定で STARTTLS か SSL/TLS を選んで下さい。"_sj);
    return Outcome::Failed;
  }
  if (settings.PopBeforeSmtp) {
    logInBeforeSmtp(settings);
  }
  if (cancelRequested_) {
    return Outcome::Cancelled;
  }
  window_.setStatusText(0, "お待ち下さい"_sj);
  fillMessage(settings);

  smtp_.Connect();
  if (cancelRequested_) {
    smtp_.Cancel = true;  // Connect cleared the press made before it started
  }
  if (smtp_.Cancelled() || (cancelRequested_ && !smtp_.Connected())) {
    return Outcome::Cancelled;
  }
  if (smtp_.ErrorFlag()) {
    if (!errorShown_) {
      showConnectFailure();  // opening failed: the client fired no event
    }
    return Outcome::Failed;
  }
  accepted_ = false;
  smtp_.SendMail(message_, window_.now());
  smtp_.Quit();
  if (accepted_) {
    return Outcome::Done;  // the mail went out, whatever its QUIT met
  }
  return cancelRequested_ || smtp_.Cancelled() ? Outcome::Cancelled : Outcome::Failed;
}

// A connection that could not be opened: the server, and why (refused, name not
// found, no answer within the bound, a certificate that is not to be trusted).
void SendWorkflow::showConnectFailure() {
  const std::string where = "SMTPサーバー "_sj + smtp_.Host + ":" + smtp_.Port;
  if (const auto failure = smtp_.TlsFailure()) {
    showError(where + TlsFailureText(*failure) + "\n" + smtp_.ReplyText());
    return;
  }
  const std::string& why = smtp_.Connection().OpenError();
  showError(where + " に接続できません。"_sj + (why.empty() ? std::string() : "\n" + why));
}

void SendWorkflow::showError(const std::string& text) {
  errorShown_ = true;
  if (!abandoned_) {
    window_.dialogs().ShowError(text);
  }
}

void SendWorkflow::showMessage(const std::string& text) {
  errorShown_ = true;
  if (!abandoned_) {
    window_.dialogs().ShowMessage(text);
  }
}

void SendWorkflow::fillMessage(const TAppSettings& settings) {
  smtp_.Host = settings.SmtpHost;
  smtp_.Port = std::to_string(settings.SmtpPort);
  static constexpr TSmtpSecurity kSmtpSecurity[] = {TSmtpSecurity::None, TSmtpSecurity::StartTls,
                                                    TSmtpSecurity::Tls};
  smtp_.Security = kSmtpSecurity[static_cast<int>(settings.SmtpSecurity)];
  smtp_.UseAuth = settings.SmtpAuth;
  smtp_.AuthUser = settings.SmtpUser;
  smtp_.AuthPassword = settings.SmtpPassword;
  message_.UserName = settings.UserId;
  message_.From = settings.SenderAddress;
  message_.SendTo = settings.ReservationAddress;
  message_.CC = settings.CcAddress;
  message_.Subject = settings.Subject;
  message_.JPName = settings.SenderName;
  message_.Priority = prNormal;
  message_.Text = window_.commandLines();
}

// The POP messages keep their fixed first line; the second says why, when known.
void SendWorkflow::logInBeforeSmtp(const TAppSettings& settings) {
  pop_.Host = settings.PopHost;
  pop_.Port = std::to_string(settings.PopPort);
  static constexpr TPopSecurity kPopSecurity[] = {TPopSecurity::None, TPopSecurity::Stls,
                                                  TPopSecurity::Tls};
  pop_.Security = kPopSecurity[static_cast<int>(settings.PopSecurity)];
  pop_.UserId = settings.UserId;
  pop_.Passwd = settings.PopPassword;
  const auto withReason = [](const std::string& text, const std::string& why) {
    return why.empty() ? text : text + "\n" + why;
  };
  pop_.Connect();
  if (cancelRequested_) {
    pop_.Cancel = true;
  }
  if (pop_.Cancelled() || cancelRequested_) {
    if (pop_.Connected()) {
      pop_.Quit();
    }
    return;
  }
  if (pop_.ErrorFlag()) {
    const std::string& opened = pop_.Connection().OpenError();
    std::string why = opened.empty() ? pop_.ReplyText() : opened;
    if (const auto failure = pop_.TlsFailure()) {
      why = "POPサーバー "_sj + pop_.Host + ":" + pop_.Port + TlsFailureText(*failure) + "\n" + why;
    }
    showError(withReason("Connect failed. Maybe the server is down or not responding.", why));
    return;
  }
  if (!pop_.Login()) {
    if (!pop_.Cancelled() && !cancelRequested_) {
      showMessage(withReason("Unauthorized access...", pop_.ReplyText()));
    }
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
  // Known only here, before the connection is quit: whether every transaction ended
  // with the server taking the mail.
  accepted_ = !smtp_.ErrorFlag() && !smtp_.Cancelled() && !cancelRequested_;
  // After a refused or cancelled transaction the last reply is the refusal, which
  // may well say "not accepted": only a send that went through can be OK.
  if (!smtp_.ErrorFlag() && smtp_.ReplyText().find("accepted") != std::string::npos) {
    window_.setStatusText(0, "送信ＯＫ"_sj);
  }
  smtp_.Quit();
}

void SendWorkflow::onError(int /*code*/, const std::string& text) {
  // A TLS handshake that failed after STARTTLS is no refusal of the server's: say
  // what was wrong with the connection, in the user's words.
  if (const auto failure = smtp_.TlsFailure()) {
    showError("SMTPサーバー "_sj + smtp_.Host + ":" + smtp_.Port + TlsFailureText(*failure) + "\n" +
              text);
    return;
  }
  showMessage("Error: " + text);
}

// The waits let a dial-up line settle before and after it is hung up; where no line
// is open there is nothing to settle, and a send costs no extra second and a half.
void SendWorkflow::onConnectionClosed() {
  if (!platform::DialUpLineOpen()) {
    return;
  }
  platform::PumpFor(kPauseBeforeHangUpMs);
  platform::HangUpDialUpLine();
  platform::PumpFor(kPauseAfterHangUpMs);
}

}  // namespace app
