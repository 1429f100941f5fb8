// What a send's outcome tells the user: the boxes and the last status text, CP932.
// One place for the words, so every front end says the same.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "send/send_outcome.h"

namespace sendcore {

struct Notice {
  enum class Kind {
    Error,    // an error box (caption "エラー")
    Message,  // a plain box, as the mail clients' refusals have always been shown
  };
  Kind kind;
  std::string text;    // what happened and what to do; Japanese but for the fixed texts
  std::string detail;  // the technical words (server reply, system, TLS library), English
  bool operator==(const Notice&) const = default;
};

// The box a POP3 log-in's outcome needs, if any; its fixed first line, then why.
std::optional<Notice> PopNotice(const PopOutcome& outcome);

// The boxes at the end of a send (the POP3 log-in's is told on its own, earlier).
std::vector<Notice> SendNotices(const SendOutcome& outcome);

// The status panel's last text: "送信完了" when the server took the mail (for To at
// least), "送信を中止しました" after a cancel, "送信失敗" otherwise.
std::string FinalStatus(const SendOutcome& outcome);

// Panel texts along the way.
const std::string& WaitingStatus();   // "お待ち下さい": the SMTP part has begun
const std::string& AcceptedStatus();  // "送信ＯＫ": the server said "accepted"

}  // namespace sendcore
