// A real SMTP server for end-to-end tests, and an independent decoder of what
// arrived. The server is aiosmtpd run by /usr/bin/python3 (the Debian interpreter
// that sees python3-aiosmtpd) on 127.0.0.1 with an ephemeral port; the decoder is
// Python's `email` package. Every wait is bounded.
#pragma once

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"  // the folder a sink stores into, for its callers

namespace testsupport {

// The path of a script in tests/support (smtp_sink.py, decode_mail.py).
std::string SupportScript(const std::string& name);

// Runs argv[0] with the arguments, no shell; returns what it wrote to its standard
// output. Throws std::runtime_error when it cannot start, outlives `timeout_ms`
// (it is killed then) or exits with a status other than 0.
std::string RunProgram(const std::vector<std::string>& argv, int timeout_ms = 20000);

// The shape of the server: plain as before, or what a mail provider's submission
// server asks for (STARTTLS or implicit TLS, AUTH PLAIN/LOGIN).
struct SmtpSinkOptions {
  enum class Tls { None, StartTls, Implicit };
  std::string data_reply = "250 OK: message accepted";
  Tls tls = Tls::None;
  // Needed with TLS: the certificate chain (leaf, then CA) and key, PEM files.
  std::string cert_chain_file;
  std::string key_file;
  // Non-empty: AUTH required before MAIL with exactly these (after STARTTLS when
  // that is the shape); a wrong pair is answered "535 5.7.8". No ':' in the user.
  std::string auth_user;
  std::string auth_password;
  // Non-empty: this mechanism ("PLAIN") is not offered, so a client must use another.
  std::string auth_exclude;
};

class SmtpSink {
 public:
  // Starts the server storing into `folder`: NNN.eml, the raw message bytes as
  // received (dot-stuffing removed), and NNN.env, its envelope as "MAIL FROM:<a>"
  // and "RCPT TO:<b>" lines. The end of the data is answered with `data_reply`
  // (aiosmtpd's own "250 OK" has no "accepted", which the window looks for).
  // Throws std::runtime_error when the server does not come up in time.
  explicit SmtpSink(std::string folder, std::string data_reply = "250 OK: message accepted");
  SmtpSink(std::string folder, const SmtpSinkOptions& options);
  ~SmtpSink();  // stops the server and waits for it (bounded)
  SmtpSink(const SmtpSink&) = delete;
  SmtpSink& operator=(const SmtpSink&) = delete;

  int Port() const { return port_; }

  // Waits until `count` messages are stored; their .eml paths in arrival order
  // (fewer when the time ran out).
  std::vector<std::string> WaitForMessages(std::size_t count, int timeout_ms = 10000) const;

 private:
  std::string folder_;
  int pid_ = -1;
  int stdin_fd_ = -1;
  int port_ = 0;
};

// The decoded From name and address, subject, To and CC recipients and body of
// a stored message, as decode_mail.py prints them (UTF-8, lines ending in LF):
//   From-Name: …\nFrom-Address: …\nSubject: …\nTo: name <addr>\n…CC: …\nBody:\n<body>
std::string DecodeMail(const std::string& eml_path);

// Reads a whole file; throws std::runtime_error naming it when it cannot.
std::string ReadFile(const std::string& path);

}  // namespace testsupport
