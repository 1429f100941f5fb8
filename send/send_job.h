// A send as a value: everything the send core needs, taken when the user confirms.
// What the window shows afterwards cannot change a job that is running.
#pragma once

#include <string>
#include <vector>

#include "mail/LumPOP3.h"
#include "mail/LumSMTP.h"
#include "platform/tcp_client.h"

namespace sendcore {

// How long a client waits, each bound on its own (see TLumSMTP and TLumPOP).
struct ClientBounds {
  int ConnectMs = platform::TcpClient::kDefaultOpenTimeoutMs;
  int ReplyMs = 60000;
  int TlsMs = platform::TcpClient::kDefaultTlsTimeoutMs;
};

struct SmtpServer {
  std::string Host;  // a host name, or a dotted IPv4 address
  int Port = 25;
  TSmtpSecurity Security = TSmtpSecurity::None;
  bool UseAuth = false;
  std::string User;
  std::string Password;
  ClientBounds Bounds;
};

// The POP3 log-in some providers want before they take mail by SMTP.
struct PopLogIn {
  bool Enabled = false;
  std::string Host;
  int Port = 110;
  TPopSecurity Security = TPopSecurity::None;
  std::string User;
  std::string Password;
  ClientBounds Bounds;
};

// The fields of the mail, CP932, as the mail settings hold them.
struct MailFields {
  std::string UserName;
  std::string From;
  std::string SendTo;
  std::string CC;
  std::string Subject;
  std::string JPName;
};

struct SendJob {
  std::vector<std::string> Lines;  // the command, as the user confirmed it: the body
  MailFields Mail;
  SmtpServer Smtp;
  PopLogIn Pop;
};

}  // namespace sendcore
