// How a send ended, as data: the window, and any other front end, words it for the
// user (send/send_texts.h). Server text in here is untrusted; it is only shown.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "mail/LumPOP3.h"
#include "mail/LumSMTP.h"
#include "platform/tls.h"

namespace sendcore {

enum class PopResult {
  NotAsked,         // POP before SMTP is off
  LoggedIn,         // USER and PASS were taken (a refused QUIT changes nothing)
  CouldNotConnect,  // Reason says why (refused, no such name, no answer in time)
  GreetingRefused,  // the server's first reply was no "+OK": Reason holds its words
  TlsFailed,        // STLS refused or its handshake failed, or implicit TLS failed
  LogInRefused,     // USER or PASS refused: Reason holds the server's words
  Cancelled,
  Broken,  // the connection broke while reading or writing: Reason
};

struct PopOutcome {
  PopResult Result = PopResult::NotAsked;
  TPopSecurity Security = TPopSecurity::None;  // as the job chose
  int Port = 110;
  bool Silent = false;  // GreetingRefused: no greeting at all (silence or a close)
  std::string Where;    // "host:port"
  std::string Reason;   // in English: the server's words, or the client's, or the system's
  int ReasonCode = 0;   // the system's error number, where one says why
  std::optional<platform::TlsFailure> Tls;  // with TlsFailed, when a handshake failed
};

enum class SendResult {
  Sent,             // the server took the mail for every recipient list
  SentToOnly,       // To was taken, a later list (CC) refused: see RefusedList
  Refused,          // the server refused a step (Step), or ended the dialogue
  LogInRefused,     // AUTH was refused, or no log-in method is offered
  CouldNotConnect,  // the connection could not be opened: Reason
  TlsFailed,        // a TLS handshake failed: Tls, Reason
  Cancelled,        // the user cancelled
  Broken,           // a connection broke while reading or writing: Reason
  NotSendable,      // the job failed a check before any connection was made
};

// Why a job cannot be sent at all; found before anything is connected.
enum class JobProblem {
  None,
  LogInWithoutTls,  // the password would cross the network as typed
  NoSender,         // Reason: "\"From\" field not specified."
  NoRecipient,      // Reason: "\"SendTo\" field not specified."
  BadAddress,       // an address the envelope cannot carry: BadField, BadAddress
  SmtpLogInBreaks,  // a line break or NUL in the SMTP user or password
  PopLogInBreaks,   // a line break or NUL in the POP user ID or password
};

struct SendOutcome {
  SendResult Result = SendResult::Sent;
  TSmtpSecurity Security = TSmtpSecurity::None;  // as the job chose
  int Port = 25;
  std::string Where;  // the SMTP server, "host:port"
  // The server's last reply that matters: the refusal, or the reply to the end of
  // the data (ReplyCode empty when the client ended the dialogue for a reason of
  // its own, which ReplyText then gives).
  std::string ReplyCode;
  std::string ReplyText;
  TSmtpStep Step = TSmtpStep::None;  // where a refusal happened
  std::string Reason;                // CouldNotConnect, TlsFailed, Broken, NotSendable: English
  int ReasonCode = 0;                // CouldNotConnect, Broken: the system's error number
  TSmtpLocalReason Local = TSmtpLocalReason::None;  // Refused by the client itself
  std::optional<platform::TlsFailure> Tls;
  JobProblem Problem = JobProblem::None;
  // BadAddress: the field ("From", "To", "CC"), what is wrong, the address as shown.
  std::string BadField;
  TEnvelopeError::TProblem BadProblem = TEnvelopeError::TProblem::Invalid;
  std::string BadAddressText;
  // SentToOnly: which list failed ("CC" or "BCC") and its addresses that were refused.
  std::string RefusedList;
  std::vector<std::string> RefusedAddresses;
  bool SaidAccepted = false;               // Sent, and the last reply says "accepted"
  bool CancelledDuringData = false;        // Cancelled while the lines went out
  std::optional<std::string> QuitRefusal;  // Sent, then QUIT refused: the server's words
  bool QuitUnanswered = false;             // Sent, then no reply to QUIT at all (QuitRefusal: why)
  PopOutcome Pop;
};

}  // namespace sendcore
