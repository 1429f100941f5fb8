// The window's side of a send: compose, confirm, take the job, run it on a worker
// thread through the send core (send/send_core.h), and show what the core reports:
// the progress bar, the status texts, the cancel button, the busy cursor and the
// boxes.
//
// The GUI thread never blocks and never pumps inside a send. The core's reports
// cross to it as queued calls; a send works on the job taken when the user
// confirmed, so nothing the window does afterwards can change it. While it runs,
// what would start another send or change its job is locked (Window::setSendLocked).
#pragma once

#include <QObject>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/dialogs.h"
#include "app/settings.h"
#include "platform/clock.h"
#include "send/send_core.h"
#include "send/send_texts.h"

namespace app {

class ReservationPage;

// The job the mail settings make, for the command the user confirmed.
sendcore::SendJob SendJobOf(const TAppSettings& settings, std::vector<std::string> lines);

class SendWorkflow : public QObject {
  Q_OBJECT

 public:
  // What a send needs of the window.
  class Window {
   public:
    virtual ~Window() = default;
    // Composes the page's command into the command buffer and returns its summary,
    // or std::nullopt once the window has shown why it cannot.
    virtual std::optional<std::string> composeCommand(ReservationPage& page) = 0;
    // Whether the mail settings hold what every send needs (a server, a sender, a
    // recipient); when not, the window has told the user what is missing.
    virtual bool mailSettingsReady() = 0;
    // The command buffer's lines, as the mail's body.
    virtual std::vector<std::string> commandLines() const = 0;
    // The settings as the window holds them now, gathered once per send.
    virtual TAppSettings gatherSettings() const = 0;
    virtual TDialogs& dialogs() = 0;
    virtual void setStatusText(int panel, const std::string& text) = 0;
    // The page whose progress bar shows the send: the classic page while it is the
    // page shown, the extended one otherwise (also while another tab is shown).
    virtual ReservationPage& progressPage() = 0;
    // The local clock; the worker stamps the mail with it.
    virtual std::function<platform::LocalDateTime()> clock() const = 0;
    // While a send runs: rest what would start another send or change its job.
    virtual void setSendLocked(bool locked) = 0;
  };

  explicit SendWorkflow(Window& window);
  ~SendWorkflow() override;  // a running send is cancelled and waited for

  // Sends the reservation of `page`: composes, asks, and starts the send, then
  // returns; the send ends later, in the event loop. The status panel ends with
  // "送信完了" when the server took the mail (for To at least), with "送信失敗" after
  // any failure (which a box has explained) and with "送信を中止しました" after a
  // cancel. Does nothing while a send runs.
  void send(ReservationPage& page);
  // The cancel buttons: the send stops at its current wait, whichever it is, within
  // half a second; nothing more is sent.
  void cancel();
  // The window is closing: cancel the send, wait for the worker (it ends within half
  // a second) and show no more boxes.
  void abandon();
  bool sending() const { return worker_.joinable(); }
  // Whether the server's connection is open, as last reported by the send.
  bool connected(sendcore::Server server) const;

  // The bounds every send uses; tests shorten them.
  sendcore::ClientBounds& smtpBounds() { return smtpBounds_; }
  sendcore::ClientBounds& popBounds() { return popBounds_; }

 signals:
  // The window has shown a step of the send: a status, a bar, a box, the end.
  void updated();
  // The send is over and the window ready for the next.
  void finished();

 private:
  class Relay;

  void onPopFinished(const sendcore::PopOutcome& outcome);
  void onSmtpStarted();
  void onConnectionChanged(sendcore::Server server, bool open);
  void onProgress(int percent);
  void onMailAccepted(bool saidAccepted);
  void onFinished(const sendcore::SendOutcome& outcome);
  void endSend();
  void showNotice(const sendcore::Notice& notice);

  Window& window_;
  sendcore::ClientBounds smtpBounds_;
  sendcore::ClientBounds popBounds_;
  std::unique_ptr<sendcore::SendCore> core_;  // of the running send
  std::thread worker_;                        // runs core_; joinable while a send runs
  ReservationPage* page_ = nullptr;           // whose button started the running send
  bool abandoned_ = false;                    // the window closed during the send
  bool smtpOpen_ = false;
  bool popOpen_ = false;
  std::deque<sendcore::Notice> pendingNotices_;  // boxes waiting for the one that is up
  bool showingNotice_ = false;
  unsigned serial_ = 0;  // of the running send; the relay's calls carry it
};

}  // namespace app
