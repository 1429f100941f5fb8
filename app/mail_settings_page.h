// The "メール設定" page: SMTP and POP servers, account, sender, POP-before-SMTP,
// the reservation address, Cc and the subject. It shows and hands back the mail
// part of TAppSettings; the window decides when.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "app/lazy_page.h"
#include "app/settings.h"
#include "app/text_edge.h"

class QCheckBox;
class QLineEdit;

namespace app {

class MailSettingsPage : public LazyPage {
 public:
  explicit MailSettingsPage(TRefusalHint refusalHint, QWidget* parent = nullptr);

  // Shows the mail fields of `settings` (the profiles are not this page's).
  void showSettings(const TAppSettings& settings);
  // Writes the page's mail fields into `settings`, leaving the rest as it is.
  void gatherInto(TAppSettings& settings) const;

 protected:
  void build(QWidget* content) override;

 private:
  using TextField = std::pair<std::string TAppSettings::*, QLineEdit*>;
  std::vector<TextField> textFields() const;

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
};

}  // namespace app
