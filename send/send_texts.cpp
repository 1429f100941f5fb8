/*
 * Turns how a send ended into the words the user sees: PopNotice gives the box for the POP3
 * log-in, SendNotices the boxes at the end of the send, and FinalStatus the status panel's last
 * text. Each one depends only on the outcome it is given. The helpers in the anonymous namespace
 * build sentences from the server's "host:port", the step where the SMTP dialogue stopped, and
 * hints about which protection to choose, and they keep the server's own words in a Notice's
 * detail. Every CP932 text comes from a literal with the _sj suffix.
 */
#include "send/send_texts.h"

#include <cerrno>

#include "platform/fixed_text.h"
#include "platform/reason_text.h"

namespace sendcore {
namespace {

// What went wrong with a TLS connection, after the server's name and port.
std::string TlsFailureText(platform::TlsFailure failure) {
  // Every failure but HandshakeFailed returns its own sentence; HandshakeFailed breaks out to the
  // general sentence after the switch, and so does any value outside the enumerators.
  switch (failure) {
    case platform::TlsFailure::UntrustedChain:
      return " の証明書を信頼できません(発行元が不明です)。"_sj;
    case platform::TlsFailure::Expired:
      return " の証明書は有効期限外です。"_sj;
    case platform::TlsFailure::WrongName:
      return " の証明書は、この名前のサーバーのものではありません。"_sj;
    case platform::TlsFailure::TimedOut:
      return " との暗号化(TLS)の開始が時間内に終わりませんでした。"_sj;
    case platform::TlsFailure::Cancelled:
      return " との暗号化(TLS)の開始を中止しました。"_sj;
    case platform::TlsFailure::NotTls:
      return " は暗号化(SSL/TLS)ではなく、暗号化なしで応答しました。"_sj;
    case platform::TlsFailure::HandshakeFailed:
      break;
  }
  return " と暗号化(TLS)で接続できませんでした。"_sj;
}

// The commonest mistakes in choosing the protection, told with what to choose instead.
// A server that answered SSL/TLS in clear text wants STARTTLS (STLS); one that stayed
// silent before its greeting, or port 465 (995), wants SSL/TLS.
const std::string& UseStartTlsHint() {
  return "このサーバーには暗号化で「STARTTLS」を選んで下さい(ポートは多くの場合 587 番)。"_sj;
}
const std::string& UseStlsHint() {
  return "このサーバーには暗号化で「STLS」を選んで下さい(ポートは多くの場合 110 番)。"_sj;
}
// The first sentence depends on the port in use: Port 465 with tlsPort 465 gives "465 番ポートは…",
// while Port 25 gives the sentence that the server may be waiting for SSL/TLS. Both end with the
// advice to choose SSL/TLS.
std::string UseImplicitTlsHint(int port, int tlsPort) {
  const std::string why =
      port == tlsPort
          ? std::to_string(tlsPort) + " 番ポートは、最初から暗号化(SSL/TLS)で話すポートです。"_sj
          : "サーバーが暗号化(SSL/TLS)での接続を待っているのかもしれません。"_sj;
  return why + "メール設定の暗号化で「SSL/TLS」を選んで下さい。"_sj;
}

std::string WithReason(const std::string& text, const std::string& why) {
  // An empty reason leaves the text as it is, with no trailing line break.
  return why.empty() ? text : text + "\n" + why;
}

// The server's own refusal: the fixed "Error: " box with its words.
Notice ServerSaid(const std::string& text) {
  return {Notice::Kind::Message, "Error: " + text, {}};
}

std::string Smtp(const SendOutcome& outcome) {
  return "SMTPサーバー "_sj + outcome.Where;
}

// Whether the message may have reached the server when the dialogue broke off.
std::string WhatWasSent(const SendOutcome& outcome) {
  // Only a stop at EndOfData leaves it unknown whether the mail arrived; a stop at any earlier
  // step means the message was not sent.
  return outcome.Step == TSmtpStep::EndOfData
             ? "予約メールが届いたかどうかわかりません。受け取り側で確かめてから送り直して下さい。"_sj
             : "予約メールは送っていません。"_sj;
}

std::string ServerReply(const SendOutcome& outcome) {
  // An empty code means the client ended the dialogue itself, so only the text is shown and no
  // leading space appears.
  return outcome.ReplyCode.empty() ? outcome.ReplyText
                                   : outcome.ReplyCode + " " + outcome.ReplyText;
}

// To went out, a copy did not: say both, so the user neither thinks the reservation
// lost nor sends it again.
Notice CopyRefused(const SendOutcome& outcome) {
  std::string text = "予約メールは送付先(To)へ送りました。"_sj + outcome.RefusedList +
                     " へは送れませんでした。"_sj;
  if (!outcome.RefusedAddresses.empty()) {
    text += "\n"_sj + "送れなかったあて先: "_sj;
    // The addresses are joined with ", ", with no separator before the first; for "a" and "b" this
    // gives "a, b".
    for (std::size_t i = 0; i < outcome.RefusedAddresses.size(); ++i) {
      text += (i == 0 ? "" : ", ") + outcome.RefusedAddresses[i];
    }
  }
  const std::string reply = ServerReply(outcome);
  // The "サーバーの応答" line appears only when there is a reply to show.
  return {Notice::Kind::Message,
          WithReason(text, reply.empty() ? "" : "サーバーの応答: "_sj + reply),
          {}};
}

// The client ended the dialogue itself: say why in the user's words.
Notice EndedByUs(const SendOutcome& outcome) {
  std::string text;
  switch (outcome.Local) {
    case TSmtpLocalReason::TimedOut:
      text = Smtp(outcome) + " から時間内に応答がありませんでした。"_sj + WhatWasSent(outcome);
      // The implicit-TLS hint is added only for a timeout at the greeting when SSL/TLS was not
      // chosen, since a server waiting for a handshake sends no greeting. With Port 465 and None,
      // the hint names port 465 directly.
      if (outcome.Step == TSmtpStep::Greeting && outcome.Security != TSmtpSecurity::Tls) {
        text += "\n" + UseImplicitTlsHint(outcome.Port, 465);
      }
      break;
    case TSmtpLocalReason::Closed:
      text = Smtp(outcome) + " が接続を切りました。"_sj + WhatWasSent(outcome);
      break;
    case TSmtpLocalReason::ReplyTooLong:
      text = Smtp(outcome) + " の応答が長すぎるため、送信をやめました。"_sj + WhatWasSent(outcome);
      break;
    case TSmtpLocalReason::NoStartTls:
      text = Smtp(outcome) +
             " は STARTTLS に対応していません。暗号化しないまま送ることはしないので、何も送って"
             "いません。メール設定の暗号化とポート番号を確かめて下さい。"_sj;
      break;
    case TSmtpLocalReason::NoAuth:
      text = Smtp(outcome) +
             " はログイン(SMTP認証)に対応していません。何も送っていません。メール設定の"
             "「SMTP認証を使う」とサーバー名を確かめて下さい。"_sj;
      break;
    case TSmtpLocalReason::NoAuthMethod:
      text = Smtp(outcome) +
             " には、このプログラムが使えるログイン方式(PLAIN, LOGIN)がありません。何も送って"
             "いません。"_sj;
      break;
    // None and Cancelled share the general "ended midway" text, still saying whether the mail went
    // out.
    case TSmtpLocalReason::None:
    case TSmtpLocalReason::Cancelled:
      text = Smtp(outcome) + " との通信が途中で終わりました。"_sj + WhatWasSent(outcome);
      break;
  }
  // The detail is ReplyText, which holds the client's own reason when ReplyCode is empty.
  return {Notice::Kind::Error, text, outcome.ReplyText};
}

std::string FieldLabel(const std::string& field) {
  if (field == "From") {
    return "メールアドレス(差出人)"_sj;
  }
  if (field == "To") {
    return "予約メールアドレス(送付先)"_sj;
  }
  // From and To get their page labels and CC becomes "Cc"; any other field, such as "BCC", is
  // shown as it stands.
  return field == "CC" ? "Cc" : field;
}

Notice BadAddress(const SendOutcome& outcome) {
  const std::string field = "「"_sj + FieldLabel(outcome.BadField) + "」"_sj;
  std::string text;
  switch (outcome.BadProblem) {
    case TEnvelopeError::TProblem::NoAddress:
      text = field + "にメールアドレスがありません: "_sj + outcome.BadAddressText;
      break;
    case TEnvelopeError::TProblem::TooLong:
      text = field + "のアドレスが長すぎます(254 バイトまで): "_sj + outcome.BadAddressText;
      break;
    case TEnvelopeError::TProblem::Invalid:
      text = field + "のアドレスが正しくありません: "_sj + outcome.BadAddressText + "\n" +
             "空白や < > を含まない半角のメールアドレスを入力して下さい。"_sj;
      break;
  }
  // Every bad-address box ends by saying nothing was sent and carries Reason as its detail.
  return {Notice::Kind::Error, text + "\n" + "何も送っていません。"_sj, outcome.Reason};
}

Notice NotSendable(const SendOutcome& outcome) {
  switch (outcome.Problem) {
    case JobProblem::LogInWithoutTls:
      return {Notice::Kind::Error,
              "SMTP認証のパスワードは暗号化した接続でだけ送ります。"
              "メール設定で STARTTLS か SSL/TLS を選んで下さい。"_sj,
              {}};
    case JobProblem::BadAddress:
      return BadAddress(outcome);
    case JobProblem::SmtpLogInBreaks:
      return {Notice::Kind::Error,
              "SMTP認証のユーザー名とパスワードに改行は使えません。メール設定で入力し直して"
              "下さい。何も送っていません。"_sj,
              outcome.Reason};
    case JobProblem::PopLogInBreaks:
      return {Notice::Kind::Error,
              "ユーザーIDとパスワード(POP)に改行は使えません。メール設定で入力し直して下さい。"
              "何も送っていません。"_sj,
              outcome.Reason};
    case JobProblem::NoSender:
    case JobProblem::NoRecipient:
    case JobProblem::None:
      break;
  }
  // NoSender and NoRecipient, and None, show Reason as the whole text, with no detail.
  return {Notice::Kind::Error, outcome.Reason, {}};  // the fixed English texts
}

Notice ConnectionBroken(const SendOutcome& outcome) {
  // The system's reason is wrapped in parentheses, from ReasonCode, for both the POP and the SMTP
  // wording.
  const std::string why = "(" + platform::ReasonText(outcome.ReasonCode) + ")";
  // A broken POP connection ends the send before SMTP begins, so this box names the POP server and
  // says the mail was not sent, whatever the SMTP fields hold.
  if (outcome.Pop.Result == PopResult::Broken) {
    return {Notice::Kind::Error,
            "POPサーバー "_sj + outcome.Pop.Where + " との接続が切れました"_sj + why +
                "。送信をやめました。予約メールは送っていません。"_sj,
            outcome.Reason};
  }
  return {Notice::Kind::Error,
          Smtp(outcome) + " との接続が切れました"_sj + why + "。"_sj + WhatWasSent(outcome),
          outcome.Reason};
}

}  // namespace

const std::string& WaitingStatus() {
  return "お待ち下さい"_sj;
}

const std::string& AcceptedStatus() {
  return "送信ＯＫ"_sj;
}

// The first line is the fixed one; the second says what was and was not sent, and that
// the send goes on, as it does after any failed POP log-in.
std::optional<Notice> PopNotice(const PopOutcome& outcome) {
  static const std::string kConnectFailed =
      "Connect failed. Maybe the server is down or not responding.";
  const std::string pop = "POPサーバー "_sj + outcome.Where;
  const std::string& goesOn = "予約メールの送信は続けます。"_sj;
  switch (outcome.Result) {
    case PopResult::CouldNotConnect:
      // ReasonCode EDESTADDRREQ is worded as "no POP server entered", so this box leaves out
      // host:port and the system's reason.
      if (outcome.ReasonCode == EDESTADDRREQ) {
        return Notice{Notice::Kind::Error,
                      kConnectFailed + "\n" +
                          "POPサーバーが入力されていないため、ログインはしません。"_sj + goesOn,
                      outcome.Reason};
      }
      return Notice{Notice::Kind::Error,
                    kConnectFailed + "\n" + pop + " に接続できません: "_sj +
                        platform::ReasonText(outcome.ReasonCode) + "。"_sj + goesOn,
                    outcome.Reason};
    case PopResult::GreetingRefused: {
      std::string text = kConnectFailed + "\n" + pop +
                         " が接続を受け付けませんでした。ログインはせず、"_sj + goesOn;
      // Only a silent greeting, with no reply at all, on a connection not using SSL/TLS gets the
      // hint; it names port 995 when that is the port in use.
      if (outcome.Silent && outcome.Security != TPopSecurity::Tls) {
        text += "\n" + UseImplicitTlsHint(outcome.Port, 995);
      }
      return Notice{Notice::Kind::Error, text, outcome.Reason};
    }
    case PopResult::TlsFailed: {
      // An empty Tls means no handshake failed, so STLS itself was refused and the text says the
      // server does not support it.
      const std::string what =
          outcome.Tls ? TlsFailureText(*outcome.Tls) : " は暗号化(STLS)に対応していません。"_sj;
      std::string text =
          kConnectFailed + "\n" + pop + what + "ユーザーIDとパスワードは送らず、"_sj + goesOn;
      // Comparing the optional with NotTls is false when Tls is empty, so a refused STLS gets no
      // STLS hint.
      if (outcome.Tls == platform::TlsFailure::NotTls) {
        text += "\n" + UseStlsHint();
      }
      return Notice{Notice::Kind::Error, text, outcome.Reason};
    }
    case PopResult::LogInRefused:
      return Notice{Notice::Kind::Message,
                    "Unauthorized access...\n"_sj + pop +
                        " がユーザーIDかパスワードを受け付けませんでした。"_sj + goesOn,
                    outcome.Reason};
    // These results need no box here: success needs none, and a cancelled or broken log-in ends
    // the send, which SendNotices reports.
    case PopResult::NotAsked:
    case PopResult::LoggedIn:
    case PopResult::Cancelled:
    case PopResult::Broken:  // the send ends; SendNotices tells it
      break;
  }
  return std::nullopt;
}

std::vector<Notice> SendNotices(const SendOutcome& outcome) {
  switch (outcome.Result) {
    case SendResult::Sent:
      // A QUIT that went unanswered gets its own box, with the why in the detail. A refused QUIT
      // shows the server's words in the "Error: " box, and a clean QUIT shows no box.
      if (outcome.QuitRefusal && outcome.QuitUnanswered) {
        return {{Notice::Kind::Message,
                 "予約メールは送りました。"_sj + Smtp(outcome) +
                     " は終わりのあいさつ(QUIT)に答えずに接続を切りました。"_sj,
                 *outcome.QuitRefusal}};
      }
      if (outcome.QuitRefusal) {
        return {ServerSaid(*outcome.QuitRefusal)};
      }
      return {};
    case SendResult::SentToOnly:
      return {CopyRefused(outcome)};
    case SendResult::Refused:
      // An empty ReplyCode means the client ended the dialogue itself, so EndedByUs words Local
      // instead of showing a server refusal.
      if (outcome.ReplyCode.empty()) {
        return {EndedByUs(outcome)};
      }
      return {ServerSaid(outcome.ReplyText)};
    case SendResult::LogInRefused:
      // A log-in refused by the client (no AUTH, or no usable method) takes the same path as a
      // refusal by the client itself.
      if (outcome.ReplyCode.empty()) {
        return {EndedByUs(outcome)};
      }
      return {{Notice::Kind::Error,
               Smtp(outcome) +
                   " にログインできませんでした。メール設定の SMTP認証のユーザー名とパスワードを"
                   "確かめて下さい。予約メールは送っていません。\nサーバーの応答: "_sj +
                   ServerReply(outcome),
               {}}};
    case SendResult::CouldNotConnect:
      return {{Notice::Kind::Error,
               WithReason(Smtp(outcome) + " に接続できません。"_sj,
                          platform::ReasonText(outcome.ReasonCode)),
               outcome.Reason}};
    case SendResult::TlsFailed: {
      const platform::TlsFailure failure =
          outcome.Tls.value_or(platform::TlsFailure::HandshakeFailed);
      std::string text = Smtp(outcome) + TlsFailureText(failure) + "何も送っていません。"_sj;
      if (failure == platform::TlsFailure::NotTls) {
        text += "\n" + UseStartTlsHint();
      }
      return {{Notice::Kind::Error, text, outcome.Reason}};
    }
    case SendResult::Cancelled:
      // A cancel while the lines went out ends the transaction through the client's
      // error path, which has always shown the server's reply to DATA.
      if (outcome.CancelledDuringData) {
        return {ServerSaid(outcome.ReplyText)};
      }
      return {};
    case SendResult::Broken:
      return {ConnectionBroken(outcome)};
    case SendResult::NotSendable:
      return {NotSendable(outcome)};
  }
  return {};
}

std::string FinalStatus(const SendOutcome& outcome) {
  // SentToOnly counts as complete because To took the mail; every result not listed, NotSendable
  // and Refused among them, reads as a failure.
  switch (outcome.Result) {
    case SendResult::Sent:
    case SendResult::SentToOnly:
      return "送信完了"_sj;
    case SendResult::Cancelled:
      return "送信を中止しました"_sj;
    default:
      return "送信失敗"_sj;
  }
}

}  // namespace sendcore
