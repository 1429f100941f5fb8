#include "app/send_workflow.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <utility>

#include "app/reservation_page.h"
#include "platform/fixed_text.h"

namespace app {
namespace {

constexpr TSmtpSecurity kSmtpSecurity[] = {TSmtpSecurity::None, TSmtpSecurity::StartTls,
                                           TSmtpSecurity::Tls};
constexpr TPopSecurity kPopSecurity[] = {TPopSecurity::None, TPopSecurity::Stls, TPopSecurity::Tls};

}  // namespace

sendcore::SendJob SendJobOf(const TAppSettings& settings, std::vector<std::string> lines) {
  sendcore::SendJob job;
  job.Lines = std::move(lines);
  job.Mail.UserName = settings.UserId;
  job.Mail.From = settings.SenderAddress;
  job.Mail.SendTo = settings.ReservationAddress;
  job.Mail.CC = settings.CcAddress;
  job.Mail.Subject = settings.Subject;
  job.Mail.JPName = settings.SenderName;
  job.Smtp.Host = settings.SmtpHost;
  job.Smtp.Port = settings.SmtpPort;
  job.Smtp.Security = kSmtpSecurity[static_cast<int>(settings.SmtpSecurity)];
  job.Smtp.UseAuth = settings.SmtpAuth;
  job.Smtp.User = settings.SmtpUser;
  job.Smtp.Password = settings.SmtpPassword;
  job.Pop.Enabled = settings.PopBeforeSmtp;
  job.Pop.Host = settings.PopHost;
  job.Pop.Port = settings.PopPort;
  job.Pop.Security = kPopSecurity[static_cast<int>(settings.PopSecurity)];
  // The POP log-in is the account's: its user ID also names the mail's sender.
  job.Pop.User = settings.UserId;
  job.Pop.Password = settings.PopPassword;
  return job;
}

// The core's observer on the worker thread: every report becomes a queued call on
// the workflow's (the GUI) thread. Calls of a send that has since been abandoned
// find another serial there and are dropped.
class SendWorkflow::Relay final : public sendcore::SendObserver {
 public:
  Relay(SendWorkflow& workflow, unsigned serial) : workflow_(&workflow), serial_(serial) {}

  void PopFinished(const sendcore::PopOutcome& outcome) override {
    post([outcome](SendWorkflow& w) { w.onPopFinished(outcome); });
  }
  void SmtpStarted() override {
    post([](SendWorkflow& w) { w.onSmtpStarted(); });
  }
  void ConnectionChanged(sendcore::Server server, bool open) override {
    post([server, open](SendWorkflow& w) { w.onConnectionChanged(server, open); });
  }
  void Progress(int percent) override {
    post([percent](SendWorkflow& w) { w.onProgress(percent); });
  }
  void MailAccepted(bool saidAccepted) override {
    post([saidAccepted](SendWorkflow& w) { w.onMailAccepted(saidAccepted); });
  }
  void Finished(const sendcore::SendOutcome& outcome) {
    post([outcome](SendWorkflow& w) { w.onFinished(outcome); });
  }

 private:
  template <typename Call>
  void post(Call call) {
    SendWorkflow* workflow = workflow_;
    const unsigned serial = serial_;
    QMetaObject::invokeMethod(
        workflow,
        [workflow, serial, call = std::move(call)] {
          if (workflow->serial_ == serial) {
            call(*workflow);
          }
        },
        Qt::QueuedConnection);
  }

  SendWorkflow* workflow_;
  unsigned serial_;
};

SendWorkflow::SendWorkflow(Window& window) : window_(window) {}

// The window is going away: only the worker and the cursor are ours to tidy.
SendWorkflow::~SendWorkflow() {
  if (sending()) {
    core_->Cancel();
    worker_.join();
    QGuiApplication::restoreOverrideCursor();
  }
}

bool SendWorkflow::connected(sendcore::Server server) const {
  return server == sendcore::Server::Smtp ? smtpOpen_ : popOpen_;
}

void SendWorkflow::send(ReservationPage& page) {
  if (sending()) {
    return;  // the buttons rest during a send; a shortcut's press ends here
  }
  const std::optional<std::string> summary = window_.composeCommand(page);
  // A send that cannot start is told before the user is asked to confirm it.
  if (!summary || !window_.mailSettingsReady()) {
    return;
  }
  // Escape and the close button mean No: a question about sending never sends
  // unless it was answered Yes.
  if (window_.dialogs().Confirm(*summary + "\n\r" + "上記予約メールを送信しますか？"_sj) !=
      TDialogs::TAnswer::Yes) {
    return;
  }
  sendcore::SendJob job = SendJobOf(window_.gatherSettings(), window_.commandLines());
  job.Smtp.Bounds = smtpBounds_;
  job.Pop.Bounds = popBounds_;

  abandoned_ = false;
  smtpOpen_ = popOpen_ = false;
  ++serial_;
  core_ = std::make_unique<sendcore::SendCore>(window_.clock());
  try {
    worker_ = std::thread(
        [core = core_.get(), job = std::move(job), relay = Relay(*this, serial_)]() mutable {
          relay.Finished(core->Run(job, relay));
        });
  } catch (...) {
    core_.reset();  // no thread, no send: the window stays as it was
    throw;
  }
  page_ = &page;
  window_.setSendLocked(true);
  page.setCancelEnabled(true);  // for every wait of the send, and only then
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  emit updated();
}

void SendWorkflow::cancel() {
  if (core_) {
    core_->Cancel();
  }
}

void SendWorkflow::abandon() {
  if (!sending()) {
    return;
  }
  abandoned_ = true;
  core_->Cancel();
  worker_.join();  // every wait of the core ends within half a second of a cancel
  ++serial_;       // what the worker queued meanwhile is no longer for this window
  endSend();
  window_.setStatusText(0, "送信を中止しました"_sj);
}

void SendWorkflow::onPopFinished(const sendcore::PopOutcome& outcome) {
  if (const std::optional<sendcore::Notice> notice = sendcore::PopNotice(outcome)) {
    showNotice(*notice);
  }
  emit updated();
}

void SendWorkflow::onSmtpStarted() {
  window_.setStatusText(0, sendcore::WaitingStatus());
  emit updated();
}

void SendWorkflow::onConnectionChanged(sendcore::Server server, bool open) {
  (server == sendcore::Server::Smtp ? smtpOpen_ : popOpen_) = open;
  emit updated();
}

void SendWorkflow::onProgress(int percent) {
  window_.progressPage().setProgress(percent);
  emit updated();
}

void SendWorkflow::onMailAccepted(bool saidAccepted) {
  if (saidAccepted) {
    window_.setStatusText(0, sendcore::AcceptedStatus());
  }
  emit updated();
}

void SendWorkflow::onFinished(const sendcore::SendOutcome& outcome) {
  worker_.join();  // it has nothing left to do but return
  endSend();
  window_.setStatusText(0, sendcore::FinalStatus(outcome));
  emit updated();
  for (const sendcore::Notice& notice : sendcore::SendNotices(outcome)) {
    showNotice(notice);
  }
  emit finished();
}

// The window at rest again, however the send ended.
void SendWorkflow::endSend() {
  core_.reset();
  smtpOpen_ = popOpen_ = false;
  if (page_ != nullptr) {
    page_->setCancelEnabled(false);
    page_ = nullptr;
  }
  window_.progressPage().setProgress(0);
  QGuiApplication::restoreOverrideCursor();
  window_.setSendLocked(false);
}

// One box at a time: a report that arrives while a box waits for the user (its
// event loop runs the queued calls) waits its turn.
void SendWorkflow::showNotice(const sendcore::Notice& notice) {
  if (abandoned_) {
    return;
  }
  pendingNotices_.push_back(notice);
  if (showingNotice_) {
    return;
  }
  showingNotice_ = true;
  while (!pendingNotices_.empty() && !abandoned_) {
    const sendcore::Notice next = pendingNotices_.front();
    pendingNotices_.pop_front();
    if (next.kind == sendcore::Notice::Kind::Error) {
      window_.dialogs().ShowError(next.text, next.detail);
    } else {
      window_.dialogs().ShowMessage(next.text, next.detail);
    }
    emit updated();
  }
  pendingNotices_.clear();
  showingNotice_ = false;
}

}  // namespace app
