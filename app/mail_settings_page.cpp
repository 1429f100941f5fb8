#include "app/mail_settings_page.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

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
  // The settings scroll when the window is small or the font large.
  auto* scroll = new QScrollArea(content);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* outer = new QVBoxLayout(content);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scroll);
  auto* inner = new QWidget;
  scroll->setWidget(inner);
  content = inner;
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
  buildServerGroup(content, form);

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
    // A port box's own edit takes digits only and checks them itself.
    if (qobject_cast<QAbstractSpinBox*>(box->parent()) == nullptr) {
      GuardSjisInput(box, refusalHint_);
    }
  }
  showSettings(held_);
}

// Ports, TLS and the SMTP log-in, below the classic settings: a provider's
// submission server wants 587 with STARTTLS and a log-in, or 465 with SSL/TLS.
void MailSettingsPage::buildServerGroup(QWidget* content, QFormLayout* form) {
  auto* group = Named(new QGroupBox(ToUi("送信・受信サーバーの接続"_sj), content), "GBServer");
  auto* rows = new QFormLayout(group);
  const auto port = [group](const char* name) {
    auto* spin = Named(new QSpinBox(group), name);
    spin->setRange(1, 65535);
    return spin;
  };
  const auto security = [group](const char* name, const std::string& startTls) {
    return PickList(group, name, {"なし"_sj, startTls, "SSL/TLS"});
  };
  smtpPortSpin_ = port("SpnSmtpPort");
  smtpSecurityList_ = security("CmbSmtpSecurity", "STARTTLS");
  smtpAuthCheck_ = Named(new QCheckBox(ToUi("SMTP認証を使う"_sj), group), "ChkSmtpAuth");
  smtpUserEdit_ = Edit(group, "EdtSmtpUser");
  smtpPasswordEdit_ = Edit(group, "EdtSmtpPass");
  smtpPasswordEdit_->setEchoMode(QLineEdit::Password);
  popPortSpin_ = port("SpnPopPort");
  popSecurityList_ = security("CmbPopSecurity", "STLS");
  const std::pair<QWidget*, std::string> named[] = {
      {smtpPortSpin_, "SMTPポート"_sj},
      {smtpSecurityList_, "SMTPの暗号化"_sj},
      {smtpUserEdit_, "SMTP認証のユーザー名"_sj},
      {smtpPasswordEdit_, "SMTP認証のパスワード"_sj},
      {popPortSpin_, "POPポート"_sj},
      {popSecurityList_, "POPの暗号化"_sj},
  };
  for (const auto& [input, name] : named) {
    Describe(input, name);
    if (input != smtpUserEdit_ && input != smtpPasswordEdit_) {
      rows->addRow(ToUi(name), input);
    }
  }
  // Keep the SMTP rows together: port, protection, then the log-in.
  rows->insertRow(2, QString(), smtpAuthCheck_);
  rows->insertRow(3, ToUi("SMTP認証のユーザー名"_sj), smtpUserEdit_);
  rows->insertRow(4, ToUi("SMTP認証のパスワード"_sj), smtpPasswordEdit_);
  smtpAuthCheck_->setToolTip(
      ToUi("パスワードは暗号化した接続(STARTTLS か SSL/TLS)でだけ送ります"_sj));
  for (QLineEdit* box : {smtpUserEdit_, smtpPasswordEdit_}) {
    box->setInputMethodHints(Qt::ImhPreferLatin | Qt::ImhNoAutoUppercase);
  }
  // Choosing a protection fills in its usual port while the port is still a usual
  // one; a port the user typed stays.
  connect(smtpSecurityList_, &QComboBox::currentIndexChanged, this, [this](int index) {
    smtpPortSpin_->setValue(
        UsualSmtpPort(static_cast<TMailSecurity>(std::max(0, index)), smtpPortSpin_->value()));
  });
  connect(popSecurityList_, &QComboBox::currentIndexChanged, this, [this](int index) {
    popPortSpin_->setValue(
        UsualPopPort(static_cast<TMailSecurity>(std::max(0, index)), popPortSpin_->value()));
  });
  form->addRow(group);
}

std::vector<MailSettingsPage::PortField> MailSettingsPage::portFields() const {
  return {{&TAppSettings::SmtpPort, smtpPortSpin_}, {&TAppSettings::PopPort, popPortSpin_}};
}

std::vector<MailSettingsPage::SecurityField> MailSettingsPage::securityFields() const {
  return {{&TAppSettings::SmtpSecurity, smtpSecurityList_},
          {&TAppSettings::PopSecurity, popSecurityList_}};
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
          {&TAppSettings::Subject, subjectEdit_},
          {&TAppSettings::SmtpUser, smtpUserEdit_},
          {&TAppSettings::SmtpPassword, smtpPasswordEdit_}};
}

void MailSettingsPage::showSettings(const TAppSettings& s) {
  held_ = s;
  if (!isBuilt()) {
    return;
  }
  for (const auto& [field, box] : textFields()) {
    SetSjisText(box, s.*field);
  }
  // The protection first: choosing it may move the port, which is set after it.
  for (const auto& [field, list] : securityFields()) {
    const QSignalBlocker quiet(list);
    list->setCurrentIndex(static_cast<int>(s.*field));
  }
  for (const auto& [field, spin] : portFields()) {
    spin->setValue(s.*field);
  }
  popBeforeSmtpCheck_->setChecked(s.PopBeforeSmtp);
  smtpAuthCheck_->setChecked(s.SmtpAuth);
}

void MailSettingsPage::gatherInto(TAppSettings& s) const {
  for (const auto& [field, box] : textFields()) {
    s.*field = isBuilt() ? SjisText(box) : held_.*field;
  }
  for (const auto& [field, spin] : portFields()) {
    s.*field = isBuilt() ? spin->value() : held_.*field;
  }
  for (const auto& [field, list] : securityFields()) {
    s.*field =
        isBuilt() ? static_cast<TMailSecurity>(std::max(0, list->currentIndex())) : held_.*field;
  }
  s.PopBeforeSmtp = isBuilt() ? popBeforeSmtpCheck_->isChecked() : held_.PopBeforeSmtp;
  s.SmtpAuth = isBuilt() ? smtpAuthCheck_->isChecked() : held_.SmtpAuth;
}

}  // namespace app
