// The send core: runs one send job to its end on the calling thread, without Qt.
// POP before SMTP when the job asks for it, then the SMTP dialogue, through TLumPOP
// and TLumSMTP. It tells an observer how the send goes and returns how it ended as
// a typed outcome; the front end (the window, a command line) words it.
//
// The clients block in short bounded steps, so the caller runs Run on a thread of
// its own; Cancel may be called from any thread and ends every wait within half a
// second. The pauses a send makes (5 ms after each message line, 400 ms before the
// POP3 QUIT, the settling of a dial-up line) happen here, on the caller's thread.
#pragma once

#include <atomic>
#include <functional>

#include "mail/LumMsg.h"
#include "mail/LumPOP3.h"
#include "mail/LumSMTP.h"
#include "platform/clock.h"
#include "send/send_job.h"
#include "send/send_outcome.h"

namespace sendcore {

// Which client a connection event is about.
enum class Server { Pop, Smtp };

// What a front end hears while a send runs. Every call comes from the thread that
// runs the send; an observer that owns a window passes them on to its own thread.
class SendObserver {
 public:
  virtual ~SendObserver() = default;
  // The POP3 log-in has ended, however: its outcome may want telling, while the
  // send goes on (or, Broken or Cancelled, ends).
  virtual void PopFinished(const PopOutcome& /*outcome*/) {}
  // The SMTP part begins: the wait for the server.
  virtual void SmtpStarted() {}
  virtual void ConnectionChanged(Server /*server*/, bool /*open*/) {}
  // Percent of the message lines sent: 0 before the first, then in steps, 100 at the
  // end of each transaction, 0 once the message is done.
  virtual void Progress(int /*percent*/) {}
  // The server took the mail for every list; `saidAccepted` when its reply says
  // "accepted". Comes before the connection closes.
  virtual void MailAccepted(bool /*saidAccepted*/) {}
};

class SendCore {
 public:
  // `clock` stamps the mail's date; the caller owns the clock (tests fix it).
  explicit SendCore(std::function<platform::LocalDateTime()> clock);
  SendCore(const SendCore&) = delete;
  SendCore& operator=(const SendCore&) = delete;

  // Runs the job. Never throws for anything a server or the network does; the
  // outcome tells it.
  SendOutcome Run(const SendJob& job, SendObserver& observer);

  // From any thread, any time: the send ends at its current wait. A cancel before
  // Run starts makes Run end at once.
  void Cancel();
  bool CancelRequested() const { return cancelled_; }

  // What a job fails before anything is connected: NotSendable with its problem, or
  // std::nullopt for a job that can go.
  static std::optional<SendOutcome> Check(const SendJob& job);

 private:
  PopOutcome LogInBeforeSmtp(const SendJob& job);
  void SendBySmtp(const SendJob& job, SendOutcome& outcome);
  void ConnectionClosed(Server server);

  std::function<platform::LocalDateTime()> clock_;
  std::atomic<bool> cancelled_{false};
  SendObserver* observer_ = nullptr;
  TLumSMTP smtp_;
  TLumPOP pop_;
  TLumMsg message_;
};

// The mail message a job makes, before the client composes it.
void FillMessage(const SendJob& job, TLumMsg& message);

}  // namespace sendcore
