#include "send/send_texts.h"

#include "platform/fixed_text.h"

namespace sendcore {
namespace {

// What went wrong with a TLS connection, after the server's name: nothing of the
// mail or of a password has been sent in any of these cases.
std::string TlsFailureText(platform::TlsFailure failure) {
  switch (failure) {
    case platform::TlsFailure::UntrustedChain:
      return " の証明書を信頼できません(発行元が不明です)。何も送っていません。"_sj;
    case platform::TlsFailure::Expired:
      return " の証明書は有効期限外です。何も送っていません。"_sj;
    case platform::TlsFailure::WrongName:
      return " の証明書は、この名前のサーバーのものではありません。何も送っていません。"_sj;
    case platform::TlsFailure::TimedOut:
      return " との暗号化(TLS)の開始が時間内に終わりませんでした。何も送っていません。"_sj;
    case platform::TlsFailure::Cancelled:
      return " との暗号化(TLS)の開始を中止しました。"_sj;
    case platform::TlsFailure::HandshakeFailed:
      break;
  }
  return " と暗号化(TLS)で接続できませんでした。何も送っていません。"_sj;
}

std::string WithReason(const std::string& text, const std::string& why) {
  return why.empty() ? text : text + "\n" + why;
}

Notice ServerSaid(const std::string& text) {
  return {Notice::Kind::Message, "Error: " + text};
}

// To went out, a copy did not: say both, so the user neither thinks the reservation
// lost nor sends it again.
Notice CopyRefused(const SendOutcome& outcome) {
  std::string text = "予約メールは送付先(To)へ送りました。"_sj + outcome.RefusedList +
                     " へは送れませんでした。"_sj;
  if (!outcome.RefusedAddresses.empty()) {
    text += "\n"_sj + "送れなかったあて先: "_sj;
    for (std::size_t i = 0; i < outcome.RefusedAddresses.size(); ++i) {
      text += (i == 0 ? "" : ", ") + outcome.RefusedAddresses[i];
    }
  }
  const std::string reply =
      outcome.ReplyCode.empty() ? outcome.ReplyText : outcome.ReplyCode + " " + outcome.ReplyText;
  return {Notice::Kind::Message,
          WithReason(text, reply.empty() ? "" : "サーバーの応答: "_sj + reply)};
}

}  // namespace

const std::string& WaitingStatus() {
  return "お待ち下さい"_sj;
}

const std::string& AcceptedStatus() {
  return "送信ＯＫ"_sj;
}

std::optional<Notice> PopNotice(const PopOutcome& outcome) {
  static const std::string kConnectFailed =
      "Connect failed. Maybe the server is down or not responding.";
  switch (outcome.Result) {
    case PopResult::CouldNotConnect:
    case PopResult::GreetingRefused:
      return Notice{Notice::Kind::Error, WithReason(kConnectFailed, outcome.Reason)};
    case PopResult::TlsFailed: {
      std::string why = outcome.Reason;
      if (outcome.Tls) {
        why = "POPサーバー "_sj + outcome.Where + TlsFailureText(*outcome.Tls) + "\n" + why;
      }
      return Notice{Notice::Kind::Error, WithReason(kConnectFailed, why)};
    }
    case PopResult::LogInRefused:
      return Notice{Notice::Kind::Message, WithReason("Unauthorized access...", outcome.Reason)};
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
      if (outcome.QuitRefusal) {
        return {ServerSaid(*outcome.QuitRefusal)};
      }
      return {};
    case SendResult::SentToOnly:
      return {CopyRefused(outcome)};
    case SendResult::Refused:
    case SendResult::LogInRefused:
      return {ServerSaid(outcome.ReplyText)};
    case SendResult::CouldNotConnect:
      return {{Notice::Kind::Error,
               WithReason("SMTPサーバー "_sj + outcome.Where + " に接続できません。"_sj,
                          outcome.Reason)}};
    case SendResult::TlsFailed:
      return {{Notice::Kind::Error,
               "SMTPサーバー "_sj + outcome.Where +
                   TlsFailureText(outcome.Tls.value_or(platform::TlsFailure::HandshakeFailed)) +
                   "\n" + outcome.Reason}};
    case SendResult::Cancelled:
      // A cancel while the lines went out ends the transaction through the client's
      // error path, which has always shown the server's reply to DATA.
      if (outcome.CancelledDuringData) {
        return {ServerSaid(outcome.ReplyText)};
      }
      return {};
    case SendResult::Broken:
      return {{Notice::Kind::Error, outcome.Reason}};
    case SendResult::NotSendable:
      if (outcome.Problem == JobProblem::LogInWithoutTls) {
        return {{Notice::Kind::Error,
                 "SMTP認証のパスワードは暗号化した接続でだけ送ります。"
                 "メール設定で STARTTLS か SSL/TLS を選んで下さい。"_sj}};
      }
      return {{Notice::Kind::Error, outcome.Reason}};
  }
  return {};
}

std::string FinalStatus(const SendOutcome& outcome) {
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
