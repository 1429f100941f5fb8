#include "app/mail_settings_page.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

#include "app/widgets.h"
#include "platform/fixed_text.h"

namespace app {
namespace {

// The settings file stores the POP password as three digits per byte and reads
// back at most 2047 bytes of a value: 682 bytes, 341 characters when every one of
// them takes two. A longer password would come back cut short.
constexpr int kPopPasswordMaxChars = 341;

}  // namespace

MailSettingsPage::MailSettingsPage(TRefusalHint refusalHint, QWidget* parent)
    : LazyPage("TbsMail", parent), refusalHint_(std::move(refusalHint)) {}

void MailSettingsPage::build(QWidget* content) {
  auto* form = new QFormLayout(content);
  smtpHostEdit_ = Edit(content, "EditHost");
  popHostEdit_ = Edit(content, "Edit1");
  userIdEdit_ = Edit(content, "EditUserName");
  popPasswordEdit_ = Edit(content, "Edit2", kPopPasswordMaxChars);
  popPasswordEdit_->setEchoMode(QLineEdit::Password);
  popPasswordEdit_->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));  // "*"
  senderNameEdit_ = Edit(content, "JPName");
  senderAddressEdit_ = Edit(content, "EditFrom");
  popBeforeSmtpCheck_ =
      Named(new QCheckBox(ToUi("POP before SMTP が必要"_sj), content), "CheckBox1");
  reservationAddressEdit_ = Edit(content, "EditTo");
  ccEdit_ = Edit(content, "EditCC");
  subjectEdit_ = Edit(content, "EditSubject");
  auto* note = Label("↑↑↑↑↑↑↑↑↑普通のメーラーの設定と同じです↑↑↑↑↑↑↑↑↑↑↑"_sj, content, "LblNote");
  auto* subjectLabel = Label("メールタイトル"_sj, content, "LblSubject");

  // Each box is named after its label, for screen readers.
  const std::pair<QLineEdit*, std::string> names[] = {
      {smtpHostEdit_, "SMTPサーバー"_sj},
      {popHostEdit_, "POPサーバー"_sj},
      {userIdEdit_, "ユーザーID"_sj},
      {popPasswordEdit_, "パスワード"_sj},
      {senderNameEdit_, "名前(省略可)"_sj},
      {senderAddressEdit_, "メールアドレス(差出人)"_sj},
      {reservationAddressEdit_, "予約メールアドレス(送付先)"_sj},
      {ccEdit_, "Cc"_sj},
      {subjectEdit_, "メールタイトル"_sj},
  };
  for (const auto& [box, name] : names) {
    Describe(box, name);
  }
  form->addRow(ToUi("SMTPサーバー"_sj), smtpHostEdit_);
  form->addRow(ToUi("POPサーバー"_sj), popHostEdit_);
  form->addRow(ToUi("ユーザーID"_sj), userIdEdit_);
  form->addRow(ToUi("パスワード"_sj), popPasswordEdit_);
  form->addRow(ToUi("名前(省略可)"_sj), senderNameEdit_);
  form->addRow(ToUi("メールアドレス(差出人)"_sj), senderAddressEdit_);
  form->addRow(QString(), popBeforeSmtpCheck_);
  form->addRow(note);
  form->addRow(ToUi("予約メールアドレス(送付先)"_sj), reservationAddressEdit_);
  form->addRow(ToUi("Cc"_sj), ccEdit_);
  form->addRow(subjectLabel, subjectEdit_);
  subjectLabel->setBuddy(subjectEdit_);

  popBeforeSmtpCheck_->setToolTip(ToUi("送信にPOP認証が必要な場合チェックします"_sj));
  senderAddressEdit_->setToolTip(ToUi("基本的にアドレスのみを入力します"_sj));
  senderNameEdit_->setToolTip(ToUi("基本的に日本語の名前のみを入力します"_sj));
  const QString recipients = ToUi(
      "山田太郎<taro@example.jp>,鈴木花子<hanako@example.jp>\n等の様に日本語を含む複数アドレス可。"_sj);
  reservationAddressEdit_->setToolTip(recipients);
  ccEdit_->setToolTip(recipients);

  // The name is typed in Japanese: keep the input method on for it. Qt offers no way
  // to pick the Hiragana mode itself; the boxes that take addresses ask for Latin.
  senderNameEdit_->setAttribute(Qt::WA_InputMethodEnabled, true);
  senderNameEdit_->setInputMethodHints(Qt::ImhNone);
  for (QLineEdit* ascii : {smtpHostEdit_, popHostEdit_, userIdEdit_, senderAddressEdit_}) {
    ascii->setInputMethodHints(Qt::ImhPreferLatin | Qt::ImhNoAutoUppercase);
  }
  for (QLineEdit* box : content->findChildren<QLineEdit*>()) {
    GuardSjisInput(box, refusalHint_);
  }
  showSettings(held_);
}

// The text settings and the boxes that show them, in the order of the page.
std::vector<MailSettingsPage::TextField> MailSettingsPage::textFields() const {
  return {{&TAppSettings::SmtpHost, smtpHostEdit_},
          {&TAppSettings::PopHost, popHostEdit_},
          {&TAppSettings::UserId, userIdEdit_},
          {&TAppSettings::PopPassword, popPasswordEdit_},
          {&TAppSettings::SenderName, senderNameEdit_},
          {&TAppSettings::SenderAddress, senderAddressEdit_},
          {&TAppSettings::ReservationAddress, reservationAddressEdit_},
          {&TAppSettings::CcAddress, ccEdit_},
          {&TAppSettings::Subject, subjectEdit_}};
}

void MailSettingsPage::showSettings(const TAppSettings& s) {
  held_ = s;
  if (!isBuilt()) {
    return;
  }
  for (const auto& [field, box] : textFields()) {
    SetSjisText(box, s.*field);
  }
  popBeforeSmtpCheck_->setChecked(s.PopBeforeSmtp);
}

void MailSettingsPage::gatherInto(TAppSettings& s) const {
  for (const auto& [field, box] : textFields()) {
    s.*field = isBuilt() ? SjisText(box) : held_.*field;
  }
  s.PopBeforeSmtp = isBuilt() ? popBeforeSmtpCheck_->isChecked() : held_.PopBeforeSmtp;
}

}  // namespace app
