#include "platform/reason_text.h"

#include <locale.h>
#include <netdb.h>

#include <cerrno>
#include <cstring>

#include "platform/fixed_text.h"

namespace platform {
namespace {

// The C locale, made once and kept for the life of the process.
locale_t CLocale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}

struct Reason {
  int error_number;
  const char* utf8;
};

constexpr Reason kReasons[] = {
    // Files.
    {EACCES, "アクセスが拒否されました"},
    {EPERM, "アクセスが拒否されました"},
    {EROFS, "読み取り専用のファイルシステムです"},
    {ENOSPC, "ディスクの空きがありません"},
    {EDQUOT, "ディスクの使用量が上限に達しました"},
    {EFBIG, "ファイルが大きすぎます"},
    {ENOENT, "フォルダーが見つかりません"},
    {ENOTDIR, "フォルダーが見つかりません"},
    {EISDIR, "ファイルではなくフォルダーです"},
    {ENAMETOOLONG, "ファイル名が長すぎます"},
    // The network.
    {ECONNREFUSED, "接続を拒否されました(サーバーが動いていないか、ポート番号が違います)"},
    {ETIMEDOUT, "時間内に応答がありませんでした"},
    {EHOSTUNREACH, "サーバーが見つからないか、サーバーまで届きません"},
    {ENETUNREACH, "ネットワークにつながっていません"},
    {ENETDOWN, "ネットワークにつながっていません"},
    {ECONNRESET, "サーバーが接続を切りました"},
    {EPIPE, "サーバーが接続を切りました"},
    {ECONNABORTED, "接続が途中で切れました"},
    {EDESTADDRREQ, "サーバー名が入力されていません"},
    {EINVAL, "サーバー名かポート番号が正しくありません"},
    {ECANCELED, "中止しました"},
};

}  // namespace

std::string SystemErrorText(int error_number) {
  if (const locale_t c = CLocale()) {
    return strerror_l(error_number, c);
  }
  return "error " + std::to_string(error_number);
}

std::string ResolverErrorText(int gai_code) {
  // gai_strerror has no _l form: answer in the C locale for this one call, on this
  // thread only.
  const locale_t c = CLocale();
  const locale_t previous = c != nullptr ? uselocale(c) : nullptr;
  std::string text = ::gai_strerror(gai_code);
  if (previous != nullptr) {
    uselocale(previous);
  }
  return text;
}

std::string ReasonText(int error_number) {
  for (const Reason& reason : kReasons) {
    if (reason.error_number == error_number) {
      return FixedTextToSjis(reason.utf8);
    }
  }
  return SystemErrorText(error_number);
}

}  // namespace platform
