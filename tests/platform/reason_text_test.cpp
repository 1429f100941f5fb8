// Reason texts that stay right whatever locale the process runs in: under a Japanese
// locale the C library's own strerror answers in UTF-8 Japanese, which the program
// would show as garbage after reading it as CP932.
#include "platform/reason_text.h"

#include <gtest/gtest.h>
#include <netdb.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/codepage.h"
#include "platform/fixed_text.h"
#include "tests/support/temp_dir.h"

namespace {

bool IsAscii(const std::string& text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      return false;
    }
  }
  return !text.empty();
}

// Runs the body under ja_JP.UTF-8, made into a private folder with localedef (the
// system's locales are left alone), and puts the previous locale back.
class JapaneseLocale : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::setlocale(LC_ALL, nullptr);
    const std::string folder = dir_.Path();
    const std::string make = "localedef -i ja_JP -f UTF-8 '" + folder + "/ja_JP.UTF-8' 2>/dev/null";
    if (std::system(make.c_str()) != 0) {
      GTEST_SKIP() << "localedef cannot make ja_JP.UTF-8 here";
    }
    ::setenv("LOCPATH", folder.c_str(), 1);
    ASSERT_NE(std::setlocale(LC_ALL, "ja_JP.UTF-8"), nullptr);
    // The fault this guards against is real here: the C library speaks Japanese.
    ASSERT_FALSE(IsAscii(std::strerror(ECONNREFUSED))) << std::strerror(ECONNREFUSED);
  }
  void TearDown() override {
    std::setlocale(LC_ALL, previous_.c_str());
    ::unsetenv("LOCPATH");
  }

 private:
  testsupport::TempDir dir_;
  std::string previous_;
};

TEST_F(JapaneseLocale, SystemWordsStayEnglish) {
  EXPECT_EQ(platform::SystemErrorText(ECONNREFUSED), "Connection refused");
  EXPECT_EQ(platform::SystemErrorText(ENOSPC), "No space left on device");
  EXPECT_TRUE(IsAscii(platform::ResolverErrorText(EAI_NONAME)))
      << platform::ResolverErrorText(EAI_NONAME);
  EXPECT_EQ(platform::ResolverErrorText(EAI_NONAME), "Name or service not known");
}

// The user's words: Japanese CP932 where the table has them, the system's English
// words otherwise; never the locale's UTF-8.
TEST_F(JapaneseLocale, UserWordsAreCp932JapaneseOrEnglish) {
  struct Row {
    int error_number;
    std::string expected;
  } const rows[] = {
      {ECONNREFUSED, "接続を拒否されました(サーバーが動いていないか、ポート番号が違います)"_sj},
      {ENOSPC, "ディスクの空きがありません"_sj},
      {EROFS, "読み取り専用のファイルシステムです"_sj},
      {ETIMEDOUT, "時間内に応答がありませんでした"_sj},
      {EXDEV, "Invalid cross-device link"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.error_number);
    EXPECT_EQ(platform::ReasonText(row.error_number), row.expected)
        << platform::SjisToUtf8(platform::ReasonText(row.error_number));
  }
}

}  // namespace
