// The "ﾊﾟｽﾜｰﾄﾞ設定" page: nine recorder profiles (menu name, mail-reservation
// password, model family) and the button "設定反映". Edits here take effect only when
// the window applies the profiles.
#pragma once

#include <QWidget>
#include <array>

#include "app/lazy_page.h"
#include "app/settings.h"
#include "app/text_edge.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace app {

class RecorderProfilesPage : public LazyPage {
  Q_OBJECT

 public:
  using Profiles = std::array<TRecorderProfile, kRecorderCount>;

  explicit RecorderProfilesPage(TRefusalHint refusalHint, QWidget* parent = nullptr);

  void showProfiles(const Profiles& profiles);
  // The profiles as the page holds them now; recorder n is index n-1.
  Profiles profiles() const;

 signals:
  void applyRequested();  // "設定反映"

 protected:
  void build(QWidget* content) override;

 private:
  const TRefusalHint refusalHint_;
  Profiles held_ = DefaultRecorderProfiles();  // before the controls exist

  std::array<QLineEdit*, kRecorderCount> menuNameEdits_{};  // EdtMenuN1..9
  std::array<QLineEdit*, kRecorderCount> passwordEdits_{};  // EdtPass1..9
  std::array<QComboBox*, kRecorderCount> familyLists_{};    // CmbKisyu1..9
  QPushButton* applyButton_ = nullptr;                      // BtnSetMenu
};

}  // namespace app
