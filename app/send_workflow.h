// The road from a send button to the status bar: compose, confirm, the optional
// POP3 log-in, then connect, send and quit through the SMTP client, whose events
// drive the progress bar, the status texts and the "Error: " box.
//
// Everything runs on the GUI thread. The mail clients pump events while they wait,
// so the cancel button, tab changes and even a second press of a send button reach
// this unit in the middle of a send.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "app/dialogs.h"
#include "app/settings.h"
#include "mail/LumMsg.h"
#include "mail/LumPOP3.h"
#include "mail/LumSMTP.h"
#include "platform/clock.h"

namespace app {

class ReservationPage;

class SendWorkflow {
 public:
  // What a send needs of the window.
  class Window {
   public:
    virtual ~Window() = default;
    // Composes the page's command into the command buffer and returns its summary,
    // or std::nullopt once the window has shown why it cannot.
    virtual std::optional<std::string> composeCommand(ReservationPage& page) = 0;
    // The command buffer's lines, as the mail's body.
    virtual std::vector<std::string> commandLines() const = 0;
    // The settings as the window holds them now, gathered once per send.
    virtual TAppSettings gatherSettings() const = 0;
    virtual TDialogs& dialogs() = 0;
    virtual void setStatusText(int panel, const std::string& text) = 0;
    // The page whose progress bar shows the send: the classic page while it is the
    // page shown, the extended one otherwise (also while another tab is shown).
    virtual ReservationPage& progressPage() = 0;
    virtual platform::LocalDateTime now() const = 0;
  };

  explicit SendWorkflow(Window& window);

  // Sends the reservation of `page`; returns when the send has ended, however. The
  // status panel ends with "送信完了" only when the server took the mail, with
  // "送信失敗" after any failure (which a box has explained) and with
  // "送信を中止しました" after a cancel.
  void send(ReservationPage& page);
  // The cancel buttons: stops the send at its current wait, whichever it is (name
  // lookup, connecting, the greeting, a reply, the POP3 log-in), within half a second;
  // nothing more is sent.
  void cancel();
  // The window is closing during a send: cancel it and show no more boxes.
  void abandon();
  bool sending() const { return sending_; }

  // The mail components, reused for every send. Tests point them at their servers.
  TLumSMTP& smtp() { return smtp_; }
  TLumPOP& pop() { return pop_; }
  TLumMsg& message() { return message_; }

 private:
  enum class Outcome { Failed, Cancelled, Done };

  void logInBeforeSmtp(const TAppSettings& settings);
  Outcome connectAndSend();
  bool endedByCancel(const std::exception_ptr& error) const;
  void showConnectFailure();
  void showError(const std::string& text);
  void showMessage(const std::string& text);
  void fillMessage(const TAppSettings& settings);
  void onBeforeSend();
  void onSendProgress(std::uint16_t percent);
  void onAfterSend();
  void onError(int code, const std::string& text);
  void onConnectionClosed();

  Window& window_;
  TLumSMTP smtp_;    // LumSMTP1
  TLumPOP pop_;      // LumPOP1
  TLumMsg message_;  // LumMsg1
  bool sending_ = false;
  bool cancelRequested_ = false;  // by the user, during this send
  bool abandoned_ = false;        // the window closed during this send
  bool errorShown_ = false;       // a box has told this send's failure
  bool accepted_ = false;         // the server took the mail
};

}  // namespace app
