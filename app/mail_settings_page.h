// The "メール設定" page: the sending server (SMTP) with its log-in, the receiving
// server for POP-before-SMTP with its log-in, the sender, then the reservation
// address, Cc and the subject. It shows and hands back the mail part of
// TAppSettings; the window decides when.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/lazy_page.h"
#include "app/settings.h"
#include "app/text_edge.h"

class QCheckBox;
class QComboBox;
class QFormLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace app {

// The settings a send cannot start without.
enum class MailField { SmtpHost, SenderAddress, ReservationAddress };

struct TMissingSetting {
  MailField Field;
  std::string Message;  // what is missing and what to do (CP932)
};

// The first of the settings a send needs that is empty or only blanks, in the
// order of the page; std::nullopt when the send can be offered.
std::optional<TMissingSetting> MissingForSend(const TAppSettings& settings);

class MailSettingsPage : public LazyPage {
 public:
  explicit MailSettingsPage(TRefusalHint refusalHint, QWidget* parent = nullptr);

  // Shows the mail fields of `settings` (the profiles are not this page's).
  void showSettings(const TAppSettings& settings);
  // Writes the page's mail fields into `settings`, leaving the rest as it is. The
  // server names lose the blanks around them.
  void gatherInto(TAppSettings& settings) const;
  // Moves the focus to the box of `field`.
  void focusField(MailField field);

 protected:
  void build(QWidget* content) override;

 private:
  using TextField = std::pair<std::string TAppSettings::*, QLineEdit*>;
  using PortField = std::pair<int TAppSettings::*, QSpinBox*>;
  using SecurityField = std::pair<TMailSecurity TAppSettings::*, QComboBox*>;
  std::vector<PortField> portFields() const;
  std::vector<SecurityField> securityFields() const;
  std::vector<TextField> textFields() const;

  QGroupBox* buildSmtpGroup(QWidget* parent);
  QGroupBox* buildPopGroup(QWidget* parent);
  void buildMailRows(QWidget* content, QFormLayout* rows);
  void guardInputs(QWidget* content);
  void setTabOrder();
  void connectInputs();
  void showSmtpLogInEnabled(bool enabled);

  const TRefusalHint refusalHint_;
  TAppSettings held_;  // what the page holds before its controls exist

  QLineEdit* smtpHostEdit_ = nullptr;            // EditHost
  QLineEdit* popHostEdit_ = nullptr;             // Edit1
  QLineEdit* userIdEdit_ = nullptr;              // EditUserName
  QLineEdit* popPasswordEdit_ = nullptr;         // Edit2
  QLineEdit* senderNameEdit_ = nullptr;          // JPName
  QLineEdit* senderAddressEdit_ = nullptr;       // EditFrom
  QCheckBox* popBeforeSmtpCheck_ = nullptr;      // CheckBox1
  QLineEdit* reservationAddressEdit_ = nullptr;  // EditTo
  QLineEdit* ccEdit_ = nullptr;                  // EditCC
  QLineEdit* subjectEdit_ = nullptr;             // EditSubject
  // How the servers are reached: ports, TLS and the SMTP log-in.
  QSpinBox* smtpPortSpin_ = nullptr;       // SpnSmtpPort
  QComboBox* smtpSecurityList_ = nullptr;  // CmbSmtpSecurity
  QCheckBox* smtpAuthCheck_ = nullptr;     // ChkSmtpAuth
  QLineEdit* smtpUserEdit_ = nullptr;      // EdtSmtpUser
  QLineEdit* smtpPasswordEdit_ = nullptr;  // EdtSmtpPass
  QLabel* smtpUserLabel_ = nullptr;
  QLabel* smtpPasswordLabel_ = nullptr;
  QSpinBox* popPortSpin_ = nullptr;       // SpnPopPort
  QComboBox* popSecurityList_ = nullptr;  // CmbPopSecurity
};

}  // namespace app
