#include "app/mail_settings_page.h"

#include <QAbstractSpinBox>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

#include "app/widgets.h"
#include "platform/fixed_text.h"
#include "platform/profile_file.h"

namespace app {
namespace {

// The settings file stores a password as three digits per byte and reads back at
// most 2047 bytes of a value: 682 bytes, so 682 half-width or 341 full-width
// characters. The boxes take no more, so a password is never cut short later.
constexpr int kPasswordMaxBytes = static_cast<int>(platform::ProfileFile::kMaxValueBytes / 3);

constexpr int kFirstPort = 1;
constexpr int kLastPort = 65535;

// A port box that tells why it refuses a keystroke, where a plain spin box would
// quietly keep the digits it can use ("70000" became 7000) or put its last port
// back at the end ("0" became 587). A box left empty also gets its port back, and
// says so.
class PortBox final : public QSpinBox {
 public:
  PortBox(QWidget* parent, TRefusalHint hint) : QSpinBox(parent), hint_(std::move(hint)) {
    setRange(kFirstPort, kLastPort);
    connect(lineEdit(), &QLineEdit::inputRejected, this,
            [this] { hint_(this, ToUi("ポート番号は 1～65535 の数字です"_sj)); });
    connect(this, &QAbstractSpinBox::editingFinished, this, [this] {
      if (restored_) {
        restored_ = false;
        hint_(this, ToUi("ポート番号が空のため "_sj) + QString::number(value()) +
                        ToUi(" に戻しました"_sj));
      }
    });
  }

 protected:
  QValidator::State validate(QString& input, int& /*pos*/) const override {
    if (input.isEmpty()) {
      return QValidator::Intermediate;  // the user is about to type another port
    }
    const bool digits =
        std::all_of(input.cbegin(), input.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    bool number = false;
    const int port = input.toInt(&number);
    const bool acceptable =
        digits && number && input.front() != u'0' && port >= minimum() && port <= maximum();
    return acceptable ? QValidator::Acceptable : QValidator::Invalid;
  }

  // Only an empty box reaches here: everything else is refused as it is typed.
  void fixup(QString& input) const override {
    if (input.isEmpty()) {
      restored_ = true;
      input = textFromValue(value());
    }
  }

 private:
  const TRefusalHint hint_;
  mutable bool restored_ = false;
};

// Blanks (half- and full-width) and nothing else: a field of them names nobody.
bool IsBlank(const std::string& sjis) {
  for (std::size_t i = 0; i < sjis.size(); ++i) {
    if (sjis[i] == ' ' || sjis[i] == '\t') {
      continue;
    }
    if (sjis[i] == '\x81' && i + 1 < sjis.size() && sjis[i + 1] == '\x40') {
      ++i;  // the full-width space
      continue;
    }
    return false;
  }
  return true;
}

// A blank before or after a server name would make the lookup fail.
std::string TrimmedText(const QLineEdit* box) {
  const QString shown = box->text();
  const QString trimmed = shown.trimmed();
  return trimmed == shown ? SjisText(box) : FromUi(trimmed);
}

// Boxes for names grow with the column; ports and pickers keep their own width.
QFormLayout* ServerRows(QGroupBox* group) {
  auto* rows = new QFormLayout(group);
  rows->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
  return rows;
}

// The two server groups stand side by side while the page is wide enough for both
// and one above the other when it is not (a large font, a narrow window), so the
// page never scrolls sideways.
class SideBySideWhileRoom final : public QObject {
 public:
  SideBySideWhileRoom(QScrollArea* scroll, QBoxLayout* columns, const QLayout* page)
      : QObject(scroll), scroll_(scroll), columns_(columns), page_(page) {
    scroll->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize || event->type() == QEvent::FontChange) {
      arrange();
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  void arrange() {
    const auto across = [](const QMargins& m) { return m.left() + m.right(); };
    const QWidget* servers = columns_->parentWidget();
    int need = across(page_->contentsMargins()) + across(servers->contentsMargins()) +
               across(columns_->contentsMargins()) +
               std::max(0, columns_->spacing()) * (columns_->count() - 1);
    for (int i = 0; i < columns_->count(); ++i) {
      need += columns_->itemAt(i)->widget()->minimumSizeHint().width();
    }
    // The room is counted without a vertical bar's width whether one shows or not:
    // a bar that comes with one arrangement and goes with the other must not make
    // the page flip back and forth.
    const int room = scroll_->width() - 2 * scroll_->frameWidth() -
                     scroll_->verticalScrollBar()->sizeHint().width();
    columns_->setDirection(need <= room ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  }

  QScrollArea* scroll_;
  QBoxLayout* columns_;
  const QLayout* page_;
};

QLabel* FieldLabel(const std::string& caption, QWidget* parent, QWidget* input,
                   const std::string& spokenName) {
  QLabel* label = Label(caption, parent);
  Describe(input, spokenName, label);
  return label;
}

}  // namespace

std::optional<TMissingSetting> MissingForSend(const TAppSettings& s) {
  struct Needed {
    MailField field;
    const std::string TAppSettings::*value;
    const std::string& message;
  };
  const Needed needed[] = {
      {MailField::SmtpHost, &TAppSettings::SmtpHost,
       "SMTPサーバーが入力されていないため送信できません。「メール設定」で入力してください。"_sj},
      {MailField::SenderAddress, &TAppSettings::SenderAddress,
       "差出人のメールアドレスが入力されていないため送信できません。「メール設定」で入力してください。"_sj},
      {MailField::ReservationAddress, &TAppSettings::ReservationAddress,
       "予約メールアドレス(送付先)が入力されていないため送信できません。「メール設定」で入力してください。"_sj},
  };
  for (const Needed& n : needed) {
    if (IsBlank(s.*(n.value))) {
      return TMissingSetting{n.field, n.message};
    }
  }
  return std::nullopt;
}

MailSettingsPage::MailSettingsPage(TRefusalHint refusalHint, QWidget* parent)
    : LazyPage("TbsMail", parent), refusalHint_(std::move(refusalHint)) {}

void MailSettingsPage::build(QWidget* content) {
  // The page fits the window at its usual size; a small window or a large font
  // scrolls instead of squeezing the boxes.
  auto* scroll = new QScrollArea(content);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* outer = new QVBoxLayout(content);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scroll);
  auto* inner = new QWidget;
  scroll->setWidget(inner);
  auto* page = new QVBoxLayout(inner);

  // Each server beside the other, with its port, protection and log-in: a log-in
  // typed into one server's boxes can only be that server's.
  auto* servers = Named(new QGroupBox(ToUi("送信・受信サーバーの接続"_sj), inner), "GBServer");
  auto* columns = new QBoxLayout(QBoxLayout::LeftToRight, servers);
  columns->addWidget(buildSmtpGroup(servers), 1);
  columns->addWidget(buildPopGroup(servers), 1);
  page->addWidget(servers);
  new SideBySideWhileRoom(scroll, columns, page);

  auto* rows = new QFormLayout;
  buildMailRows(inner, rows);
  page->addLayout(rows);
  page->addStretch(1);

  guardInputs(inner);
  setTabOrder();
  connectInputs();
  showSettings(held_);
}

QGroupBox* MailSettingsPage::buildSmtpGroup(QWidget* parent) {
  auto* group = Named(new QGroupBox(ToUi("送信サーバー (SMTP)"_sj), parent), "GBSmtp");
  auto* rows = ServerRows(group);
  smtpHostEdit_ = Edit(group, "EditHost");
  smtpPortSpin_ = Named(new PortBox(group, refusalHint_), "SpnSmtpPort");
  smtpSecurityList_ = PickList(group, "CmbSmtpSecurity", {"なし"_sj, "STARTTLS", "SSL/TLS"});
  smtpAuthCheck_ = Named(new QCheckBox(ToUi("SMTP認証を使う"_sj), group), "ChkSmtpAuth");
  smtpUserEdit_ = Edit(group, "EdtSmtpUser");
  smtpPasswordEdit_ = Edit(group, "EdtSmtpPass");
  smtpPasswordEdit_->setEchoMode(QLineEdit::Password);
  smtpUserLabel_ = FieldLabel("ユーザー名"_sj, group, smtpUserEdit_, "SMTP認証のユーザー名"_sj);
  smtpPasswordLabel_ =
      FieldLabel("パスワード"_sj, group, smtpPasswordEdit_, "SMTP認証のパスワード"_sj);

  rows->addRow(FieldLabel("SMTPサーバー"_sj, group, smtpHostEdit_, "SMTPサーバー"_sj),
               smtpHostEdit_);
  rows->addRow(FieldLabel("ポート"_sj, group, smtpPortSpin_, "SMTPポート"_sj), smtpPortSpin_);
  rows->addRow(FieldLabel("暗号化"_sj, group, smtpSecurityList_, "SMTPの暗号化"_sj),
               smtpSecurityList_);
  rows->addRow(smtpAuthCheck_);
  rows->addRow(smtpUserLabel_, smtpUserEdit_);
  rows->addRow(smtpPasswordLabel_, smtpPasswordEdit_);

  smtpAuthCheck_->setToolTip(
      ToUi("パスワードは暗号化した接続(STARTTLS か SSL/TLS)でだけ送ります"_sj));
  return group;
}

QGroupBox* MailSettingsPage::buildPopGroup(QWidget* parent) {
  auto* group = Named(new QGroupBox(ToUi("受信サーバー (POP before SMTP 用)"_sj), parent), "GBPop");
  auto* rows = ServerRows(group);
  popBeforeSmtpCheck_ = Named(new QCheckBox(ToUi("POP before SMTP が必要"_sj), group), "CheckBox1");
  popHostEdit_ = Edit(group, "Edit1");
  popPortSpin_ = Named(new PortBox(group, refusalHint_), "SpnPopPort");
  popSecurityList_ = PickList(group, "CmbPopSecurity", {"なし"_sj, "STLS", "SSL/TLS"});
  userIdEdit_ = Edit(group, "EditUserName");
  popPasswordEdit_ = Edit(group, "Edit2");
  popPasswordEdit_->setEchoMode(QLineEdit::Password);
  popPasswordEdit_->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));  // "*"

  rows->addRow(popBeforeSmtpCheck_);
  rows->addRow(FieldLabel("POPサーバー"_sj, group, popHostEdit_, "POPサーバー"_sj), popHostEdit_);
  rows->addRow(FieldLabel("ポート"_sj, group, popPortSpin_, "POPポート"_sj), popPortSpin_);
  rows->addRow(FieldLabel("暗号化"_sj, group, popSecurityList_, "POPの暗号化"_sj),
               popSecurityList_);
  rows->addRow(FieldLabel("ユーザーID"_sj, group, userIdEdit_, "POPのユーザーID"_sj), userIdEdit_);
  rows->addRow(FieldLabel("パスワード"_sj, group, popPasswordEdit_, "POPのパスワード"_sj),
               popPasswordEdit_);

  popBeforeSmtpCheck_->setToolTip(ToUi("送信にPOP認証が必要な場合チェックします"_sj));
  // The POP log-in used to sit at the top of the page, where users setting up a
  // submission port took it for the SMTP log-in.
  userIdEdit_->setToolTip(
      ToUi("POP before SMTP でログインするユーザーIDです。\n"
           "SMTP認証のユーザー名は「送信サーバー (SMTP)」に入力します"_sj));
  return group;
}

// The sender, then what the recorder gets: the classic rows, below the servers.
void MailSettingsPage::buildMailRows(QWidget* content, QFormLayout* rows) {
  senderNameEdit_ = Edit(content, "JPName");
  senderAddressEdit_ = Edit(content, "EditFrom");
  reservationAddressEdit_ = Edit(content, "EditTo");
  ccEdit_ = Edit(content, "EditCC");
  subjectEdit_ = Edit(content, "EditSubject");
  auto* note = Label("↑↑↑↑↑↑↑↑↑普通のメーラーの設定と同じです↑↑↑↑↑↑↑↑↑↑↑"_sj, content, "LblNote");
  // At a large font the arrows are wider than the window: the note wraps rather than
  // make the page scroll sideways.
  note->setWordWrap(true);
  auto* subjectLabel = Label("メールタイトル"_sj, content, "LblSubject");
  Describe(subjectEdit_, "メールタイトル"_sj, subjectLabel);

  rows->addRow(FieldLabel("名前(省略可)"_sj, content, senderNameEdit_, "名前(省略可)"_sj),
               senderNameEdit_);
  rows->addRow(FieldLabel("メールアドレス(差出人)"_sj, content, senderAddressEdit_,
                          "メールアドレス(差出人)"_sj),
               senderAddressEdit_);
  rows->addRow(note);
  rows->addRow(FieldLabel("予約メールアドレス(送付先)"_sj, content, reservationAddressEdit_,
                          "予約メールアドレス(送付先)"_sj),
               reservationAddressEdit_);
  rows->addRow(FieldLabel("Cc"_sj, content, ccEdit_, "Cc"_sj), ccEdit_);
  rows->addRow(subjectLabel, subjectEdit_);

  senderAddressEdit_->setToolTip(ToUi("基本的にアドレスのみを入力します"_sj));
  senderNameEdit_->setToolTip(ToUi("基本的に日本語の名前のみを入力します"_sj));
  const QString recipients = ToUi(
      "山田太郎<taro@example.jp>,鈴木花子<hanako@example.jp>\n等の様に日本語を含む複数アドレス可。"_sj);
  reservationAddressEdit_->setToolTip(recipients);
  ccEdit_->setToolTip(recipients);
}

void MailSettingsPage::guardInputs(QWidget* content) {
  // The name is typed in Japanese: keep the input method on for it. Qt offers no way
  // to pick the Hiragana mode itself; the boxes that take addresses ask for Latin.
  senderNameEdit_->setAttribute(Qt::WA_InputMethodEnabled, true);
  senderNameEdit_->setInputMethodHints(Qt::ImhNone);
  for (QLineEdit* ascii : {smtpHostEdit_, popHostEdit_, userIdEdit_, senderAddressEdit_,
                           smtpUserEdit_, smtpPasswordEdit_}) {
    ascii->setInputMethodHints(Qt::ImhPreferLatin | Qt::ImhNoAutoUppercase);
  }
  const std::map<QLineEdit*, int> byteLimits = {{popPasswordEdit_, kPasswordMaxBytes},
                                                {smtpPasswordEdit_, kPasswordMaxBytes}};
  for (QLineEdit* box : content->findChildren<QLineEdit*>()) {
    // A port box's own edit takes digits only and checks them itself.
    if (qobject_cast<QAbstractSpinBox*>(box->parent()) == nullptr) {
      const auto limit = byteLimits.find(box);
      // Every value the file keeps is read back up to its bound: no box takes more.
      GuardSjisInput(box, refusalHint_,
                     limit != byteLimits.end()
                         ? limit->second
                         : static_cast<int>(platform::ProfileFile::kMaxValueBytes));
    }
  }
  for (QWidget* picker : std::initializer_list<QWidget*>{smtpPortSpin_, smtpSecurityList_,
                                                         popPortSpin_, popSecurityList_}) {
    TakeWheelOnlyWhenFocused(picker);
  }
}

// Tab follows the page as it reads: each server's column top to bottom, then the
// rows below.
void MailSettingsPage::setTabOrder() {
  QWidget* const order[] = {smtpHostEdit_,
                            smtpPortSpin_,
                            smtpSecurityList_,
                            smtpAuthCheck_,
                            smtpUserEdit_,
                            smtpPasswordEdit_,
                            popBeforeSmtpCheck_,
                            popHostEdit_,
                            popPortSpin_,
                            popSecurityList_,
                            userIdEdit_,
                            popPasswordEdit_,
                            senderNameEdit_,
                            senderAddressEdit_,
                            reservationAddressEdit_,
                            ccEdit_,
                            subjectEdit_};
  for (std::size_t i = 0; i + 1 < std::size(order); ++i) {
    QWidget::setTabOrder(order[i], order[i + 1]);
  }
}

void MailSettingsPage::connectInputs() {
  connect(smtpAuthCheck_, &QCheckBox::toggled, this, [this](bool on) { showSmtpLogInEnabled(on); });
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
}

// The log-in boxes count only with the log-in ticked; what they hold stays for
// when it is ticked again.
void MailSettingsPage::showSmtpLogInEnabled(bool enabled) {
  for (QWidget* part : std::initializer_list<QWidget*>{smtpUserLabel_, smtpUserEdit_,
                                                       smtpPasswordLabel_, smtpPasswordEdit_}) {
    part->setEnabled(enabled);
  }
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
          {&TAppSettings::SmtpUser, smtpUserEdit_},
          {&TAppSettings::SmtpPassword, smtpPasswordEdit_},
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
  showSmtpLogInEnabled(s.SmtpAuth);
}

void MailSettingsPage::gatherInto(TAppSettings& s) const {
  for (const auto& [field, box] : textFields()) {
    s.*field = isBuilt() ? SjisText(box) : held_.*field;
  }
  if (isBuilt()) {
    s.SmtpHost = TrimmedText(smtpHostEdit_);
    s.PopHost = TrimmedText(popHostEdit_);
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

void MailSettingsPage::focusField(MailField field) {
  ensureBuilt();
  QLineEdit* box = nullptr;
  switch (field) {
    case MailField::SmtpHost:
      box = smtpHostEdit_;
      break;
    case MailField::SenderAddress:
      box = senderAddressEdit_;
      break;
    case MailField::ReservationAddress:
      box = reservationAddressEdit_;
      break;
  }
  box->setFocus(Qt::OtherFocusReason);
}

}  // namespace app
