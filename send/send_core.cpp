#include "send/send_core.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "platform/dialup.h"
#include "platform/event_pump.h"

namespace sendcore {
namespace {

// A POP3 server may need a moment to record the log-in before it is ended.
constexpr int kPauseBeforePopQuitMs = 400;
// Ports where a server waits for TLS first: a greeting awaited there in clear text
// never comes, and this says so within seconds instead of the whole reply bound.
constexpr int kSmtpsPort = 465;
constexpr int kPop3sPort = 995;
constexpr int kTlsFirstGreetingMs = 3000;

// A closed mail connection lets a dial-up line settle before and after it is hung up.
constexpr int kPauseBeforeHangUpMs = 500;
constexpr int kPauseAfterHangUpMs = 1000;

constexpr const char* kListNames[] = {"To", "CC", "BCC"};

// The job's bounds on a client. Waited on in clear text, a port that speaks TLS first
// gets a short greeting bound.
template <typename Client>
void ApplyBounds(Client& client, const ClientBounds& bounds, bool tlsFirstPortInClearText) {
  client.ConnectTimeoutMs = bounds.ConnectMs;
  client.ReplyTimeoutMs = bounds.ReplyMs;
  client.TlsTimeoutMs = bounds.TlsMs;
  client.GreetingTimeoutMs =
      tlsFirstPortInClearText ? std::min(kTlsFirstGreetingMs, bounds.ReplyMs) : 0;
}

std::string Where(const std::string& host, int port) {
  return host + ":" + std::to_string(port);
}

}  // namespace

void FillMessage(const SendJob& job, TLumMsg& message) {
  message.CharSet = "ISO-2022-JP";
  message.Priority = prNormal;
  message.UserName = job.Mail.UserName;
  message.From = job.Mail.From;
  message.SendTo = job.Mail.SendTo;
  message.CC = job.Mail.CC;
  message.BCC.clear();
  message.Subject = job.Mail.Subject;
  message.JPName = job.Mail.JPName;
  message.Text = job.Lines;
}

SendCore::SendCore(std::function<platform::LocalDateTime()> clock) : clock_(std::move(clock)) {
  smtp_.EncodeProgressStep = 10;
  smtp_.SendProgressStep = 10;
  smtp_.CancelToken = &cancelled_;
  pop_.CancelToken = &cancelled_;
  smtp_.OnConnect = [this](TObject&) {
    if (observer_ != nullptr) {
      observer_->ConnectionChanged(Server::Smtp, true);
    }
  };
  smtp_.OnQuit = [this](TObject&) { ConnectionClosed(Server::Smtp); };
  pop_.OnConnect = [this](TObject&) {
    if (observer_ != nullptr) {
      observer_->ConnectionChanged(Server::Pop, true);
    }
  };
  pop_.OnQuit = [this](TObject&) {
    if (observer_ != nullptr) {
      observer_->ConnectionChanged(Server::Pop, false);
    }
  };
  smtp_.OnBeforeSend = [this](TObject&) { observer_->Progress(0); };
  smtp_.OnSendProgress = [this](TObject&, std::uint16_t percent) { observer_->Progress(percent); };
}

void SendCore::Cancel() {
  cancelled_ = true;
}

std::optional<SendOutcome> SendCore::Check(const SendJob& job) {
  SendOutcome refused;
  refused.Result = SendResult::NotSendable;
  refused.Where = Where(job.Smtp.Host, job.Smtp.Port);
  if (job.Smtp.UseAuth && job.Smtp.Security == TSmtpSecurity::None) {
    refused.Problem = JobProblem::LogInWithoutTls;
    return refused;
  }
  const auto refuse = [&refused](JobProblem problem, std::string reason) {
    refused.Problem = problem;
    refused.Reason = std::move(reason);
    return refused;
  };
  TLumMsg message;
  FillMessage(job, message);
  // The texts the client itself would throw after connecting: here nothing has been
  // connected yet, not even the POP3 server.
  if (message.From.empty()) {
    return refuse(JobProblem::NoSender, "\"From\" field not specified.");
  }
  if (message.SendTo.empty()) {
    return refuse(JobProblem::NoRecipient, "\"SendTo\" field not specified.");
  }
  try {
    EnvelopeOf(message);
  } catch (const TEnvelopeError& e) {
    refused.BadField = e.Field();
    refused.BadProblem = e.Problem();
    refused.BadAddressText = e.Address();
    return refuse(JobProblem::BadAddress, e.what());
  }
  try {
    TLumSMTP smtp;
    smtp.Security = job.Smtp.Security;
    smtp.UseAuth = job.Smtp.UseAuth;
    smtp.AuthUser = job.Smtp.User;
    smtp.AuthPassword = job.Smtp.Password;
    smtp.CheckCredentials();
  } catch (const std::runtime_error& e) {
    return refuse(JobProblem::SmtpLogInBreaks, e.what());
  }
  if (job.Pop.Enabled) {
    try {
      TLumPOP pop;
      pop.UserId = job.Pop.User;
      pop.Passwd = job.Pop.Password;
      pop.CheckLogIn();
    } catch (const std::runtime_error& e) {
      return refuse(JobProblem::PopLogInBreaks, e.what());
    }
  }
  return std::nullopt;
}

SendOutcome SendCore::Run(const SendJob& job, SendObserver& observer) {
  if (std::optional<SendOutcome> refused = Check(job)) {
    return *refused;
  }
  observer_ = &observer;
  SendOutcome outcome;
  outcome.Where = Where(job.Smtp.Host, job.Smtp.Port);
  outcome.Security = job.Smtp.Security;
  outcome.Port = job.Smtp.Port;
  if (job.Pop.Enabled && !cancelled_) {
    outcome.Pop = LogInBeforeSmtp(job);
    observer.PopFinished(outcome.Pop);
    if (outcome.Pop.Result == PopResult::Broken) {
      // The connection itself failed, not a step the server refused: nothing
      // suggests the SMTP server would fare better.
      outcome.Result = SendResult::Broken;
      outcome.Reason = outcome.Pop.Reason;
      outcome.ReasonCode = outcome.Pop.ReasonCode;
      observer_ = nullptr;
      return outcome;
    }
  }
  if (cancelled_) {
    outcome.Result = SendResult::Cancelled;
  } else {
    observer.SmtpStarted();
    SendBySmtp(job, outcome);
  }
  observer_ = nullptr;
  return outcome;
}

PopOutcome SendCore::LogInBeforeSmtp(const SendJob& job) {
  PopOutcome outcome;
  outcome.Where = Where(job.Pop.Host, job.Pop.Port);
  outcome.Security = job.Pop.Security;
  outcome.Port = job.Pop.Port;
  pop_.Host = job.Pop.Host;
  pop_.Port = std::to_string(job.Pop.Port);
  pop_.Security = job.Pop.Security;
  pop_.UserId = job.Pop.User;
  pop_.Passwd = job.Pop.Password;
  ApplyBounds(pop_, job.Pop.Bounds,
              job.Pop.Port == kPop3sPort && job.Pop.Security != TPopSecurity::Tls);
  int refusal = 0;
  pop_.OnError = [&refusal](TObject&, int code, const std::string&) { refusal = code; };
  const auto cancelled = [&] {
    pop_.Connection().Close();
    outcome.Result = PopResult::Cancelled;
    return outcome;
  };
  try {
    pop_.Connect();
    if (cancelled_) {
      return cancelled();
    }
    if (pop_.ErrorFlag()) {
      const std::string& opened = pop_.Connection().OpenError();
      outcome.Tls = pop_.TlsFailure();
      if (outcome.Tls || refusal == TLumPOP::kTlsError) {
        outcome.Result = PopResult::TlsFailed;
        outcome.Reason = opened.empty() ? pop_.ReplyText() : opened;
      } else if (!opened.empty()) {
        outcome.Result = PopResult::CouldNotConnect;
        outcome.Reason = opened;
        outcome.ReasonCode = pop_.Connection().OpenErrorCode();
      } else {
        outcome.Result = PopResult::GreetingRefused;
        outcome.Reason = pop_.ReplyText();
        outcome.Silent = pop_.ReplyStatus().empty();
      }
      return outcome;
    }
    if (!pop_.Login()) {
      if (cancelled_) {
        return cancelled();
      }
      outcome.Result = PopResult::LogInRefused;
      outcome.Reason = pop_.ReplyText();
      return outcome;
    }
    platform::SleepMs(kPauseBeforePopQuitMs);
    if (cancelled_) {
      return cancelled();
    }
    pop_.Quit();  // a refused QUIT changes nothing: the log-in was made
    outcome.Result = PopResult::LoggedIn;
  } catch (const platform::SocketError& e) {
    pop_.Connection().Close();
    outcome.Result = cancelled_ && e.Code() == ECANCELED ? PopResult::Cancelled : PopResult::Broken;
    outcome.Reason = e.what();
    outcome.ReasonCode = e.Code();
  } catch (const std::runtime_error& e) {
    pop_.Connection().Close();
    outcome.Result = PopResult::Broken;
    outcome.Reason = e.what();
  }
  return outcome;
}

void SendCore::SendBySmtp(const SendJob& job, SendOutcome& outcome) {
  smtp_.Host = job.Smtp.Host;
  smtp_.Port = std::to_string(job.Smtp.Port);
  smtp_.Security = job.Smtp.Security;
  smtp_.UseAuth = job.Smtp.UseAuth;
  smtp_.AuthUser = job.Smtp.User;
  smtp_.AuthPassword = job.Smtp.Password;
  ApplyBounds(smtp_, job.Smtp.Bounds,
              job.Smtp.Port == kSmtpsPort && job.Smtp.Security != TSmtpSecurity::Tls);
  FillMessage(job, message_);

  // The client reports a refused step through OnError and tells the end of the
  // message through OnAfterSend; what each said is kept for the outcome.
  bool accepted = false;
  std::optional<std::pair<std::string, std::string>> refusal;  // code, words
  smtp_.OnError = [&](TObject&, int, const std::string& text) {
    if (accepted) {
      outcome.QuitRefusal = text;  // after the mail was taken: only QUIT is left
      outcome.QuitUnanswered = smtp_.ReplyCode().empty();
    } else {
      refusal = {smtp_.ReplyCode(), text};
    }
  };
  smtp_.OnAfterSend = [&](TObject&) {
    observer_->Progress(0);
    accepted = !smtp_.ErrorFlag() && !smtp_.Cancelled() && !cancelled_;
    if (accepted) {
      // Known only now, before QUIT replaces the last reply.
      outcome.ReplyCode = smtp_.ReplyCode();
      outcome.ReplyText = smtp_.ReplyText();
      outcome.SaidAccepted = smtp_.ReplyText().find("accepted") != std::string::npos;
      observer_->MailAccepted(outcome.SaidAccepted);
    }
    smtp_.Quit();
  };
  std::optional<std::string> broken;
  int brokenCode = 0;
  try {
    smtp_.Connect();
    if (!cancelled_ && !smtp_.Cancelled() && !smtp_.ErrorFlag()) {
      smtp_.SendMail(message_, clock_());
      smtp_.Quit();
    }
  } catch (const std::exception& e) {
    // A broken connection, or (not expected after the checks) a refused
    // precondition: either way the dialogue is over.
    smtp_.Connection().Close();
    const auto* socketError = dynamic_cast<const platform::SocketError*>(&e);
    if (!(cancelled_ && socketError != nullptr && socketError->Code() == ECANCELED)) {
      broken = e.what();
      brokenCode = socketError != nullptr ? socketError->Code() : 0;
    }
  }
  smtp_.OnError = nullptr;
  smtp_.OnAfterSend = nullptr;
  if (smtp_.Connected()) {
    smtp_.Connection().Close();  // a cancel that came between two steps
  }

  const std::array<TListOutcome, 3>& lists = smtp_.ListOutcomes();
  if (accepted) {
    outcome.Result = SendResult::Sent;
    return;
  }
  if (lists[0] == TListOutcome::Accepted) {
    // The recorder has its mail; what failed is a copy.
    outcome.Result = SendResult::SentToOnly;
    for (std::size_t list = 1; list < lists.size(); ++list) {
      if (lists[list] == TListOutcome::Accepted) {
        continue;
      }
      outcome.RefusedList = kListNames[list];
      if (!smtp_.RefusedRecipient().empty()) {
        outcome.RefusedAddresses = {smtp_.RefusedRecipient()};
      } else {
        TLumMsg message;
        FillMessage(job, message);
        outcome.RefusedAddresses = EnvelopeOf(message).Recipients[list];
      }
      break;
    }
    outcome.Step = smtp_.Step();
    if (refusal) {
      std::tie(outcome.ReplyCode, outcome.ReplyText) = *refusal;
    } else {
      outcome.ReplyCode.clear();
      outcome.ReplyText = broken.value_or(cancelled_ ? "Cancelled." : "");
    }
    return;
  }
  if (cancelled_ || smtp_.Cancelled()) {
    outcome.Result = SendResult::Cancelled;
    outcome.CancelledDuringData = lists[0] == TListOutcome::Cancelled;
    if (outcome.CancelledDuringData && refusal) {
      std::tie(outcome.ReplyCode, outcome.ReplyText) = *refusal;  // the reply to DATA
    }
    return;
  }
  if (broken) {
    outcome.Step = smtp_.Step();
    outcome.Result = SendResult::Broken;
    outcome.Reason = *broken;
    outcome.ReasonCode = brokenCode;
    return;
  }
  outcome.Step = smtp_.FailedStep();
  if (const auto tls = smtp_.TlsFailure()) {
    outcome.Result = SendResult::TlsFailed;
    outcome.Tls = tls;
    outcome.Reason = smtp_.ReplyText();
  } else if (refusal) {
    outcome.Result =
        outcome.Step == TSmtpStep::LogIn ? SendResult::LogInRefused : SendResult::Refused;
    std::tie(outcome.ReplyCode, outcome.ReplyText) = *refusal;
    outcome.Local = smtp_.LocalReason();
  } else {
    outcome.Result = SendResult::CouldNotConnect;
    outcome.Reason = smtp_.Connection().OpenError();
    outcome.ReasonCode = smtp_.Connection().OpenErrorCode();
  }
}

// The waits let a dial-up line settle before and after it is hung up; where no line
// is open there is nothing to settle, and a send costs no extra second and a half.
void SendCore::ConnectionClosed(Server server) {
  if (observer_ != nullptr) {
    observer_->ConnectionChanged(server, false);
  }
  if (!platform::DialUpLineOpen()) {
    return;
  }
  platform::SleepMs(kPauseBeforeHangUpMs);
  platform::HangUpDialUpLine();
  platform::SleepMs(kPauseAfterHangUpMs);
}

}  // namespace sendcore
