/*
 * Builds the recorder profiles page and carries profiles between the settings and its widgets. It
 * lays out kRecorderCount rows, each with a menu name, a mail-reservation password and a model
 * family list, plus an apply button that emits applyRequested. Profiles given before the page is
 * built are kept in held_ and put into the widgets when build runs. profiles() reads the widgets
 * once they exist, and held_ before that.
 */
#include "app/recorders_page.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/widgets.h"
#include "platform/fixed_text.h"
#include "platform/profile_file.h"
#include "reservation/model_family.h"

namespace app {

// The build stops if the family rows the settings file keeps and the model family count ever
// differ.
static_assert(kModelFamilyRows == static_cast<std::size_t>(kModelFamilyCount),
              "the settings file and the model table must agree on the families");

RecorderProfilesPage::RecorderProfilesPage(TRefusalHint refusalHint, QWidget* parent)
    : LazyPage("TbsPass", parent), refusalHint_(std::move(refusalHint)) {}

void RecorderProfilesPage::build(QWidget* content) {
  auto* column = new QVBoxLayout(content);
  auto* grid = new QGridLayout;
  column->addLayout(grid);
  grid->addWidget(Label("名称(メニューに表示)"_sj, content), 0, 1);
  grid->addWidget(Label("メール予約パスワード"_sj, content), 0, 2);
  grid->addWidget(Label("機  種"_sj, content), 0, 3);
  const std::vector<std::string> families = ModelFamilyItems();
  for (int n = 0; n < kRecorderCount; ++n) {
    const auto i = static_cast<size_t>(n);
    const std::string suffix = std::to_string(n + 1);
    grid->addWidget(Label(suffix, content), n + 1, 0);
    menuNameEdits_[i] = Edit(content, ("EdtMenuN" + suffix).c_str());
    passwordEdits_[i] = Edit(content, ("EdtPass" + suffix).c_str());
    familyLists_[i] = PickList(content, ("CmbKisyu" + suffix).c_str(), families);
    Describe(menuNameEdits_[i], "名称(メニューに表示) "_sj + suffix);
    Describe(passwordEdits_[i], "メール予約パスワード "_sj + suffix);
    Describe(familyLists_[i], "機種 "_sj + suffix);
    grid->addWidget(menuNameEdits_[i], n + 1, 1);
    grid->addWidget(passwordEdits_[i], n + 1, 2);
    grid->addWidget(familyLists_[i], n + 1, 3);
    // The file reads back at most this much of a value: a longer name or password
    // would come back cut short without a word.
    constexpr int kMaxBytes = static_cast<int>(platform::ProfileFile::kMaxValueBytes);
    // Both text boxes are capped at the byte length the profile file can read back, with refusals
    // reported through refusalHint_.
    GuardSjisInput(menuNameEdits_[i], refusalHint_, kMaxBytes);
    GuardSjisInput(passwordEdits_[i], refusalHint_, kMaxBytes);
  }
  auto* bottom = Row(column);
  bottom->addWidget(Label("９台まで登録できます"_sj, content, "LblCount"));
  bottom->addStretch();
  applyButton_ = Button("設定反映"_sj, content, "BtnSetMenu");
  bottom->addWidget(applyButton_);
  column->addStretch();
  connect(applyButton_, &QPushButton::clicked, this, &RecorderProfilesPage::applyRequested);
  // Fills the new widgets with whatever showProfiles stored before the page existed.
  showProfiles(held_);
}

// Always stores the profiles first, so a later build or profiles() call sees them even while the
// widgets are not built.
void RecorderProfilesPage::showProfiles(const Profiles& profiles) {
  held_ = profiles;
  if (!isBuilt()) {
    return;
  }
  for (size_t i = 0; i < profiles.size(); ++i) {
    SetSjisText(menuNameEdits_[i], profiles[i].MenuName);
    SetSjisText(passwordEdits_[i], profiles[i].Password);
    const int family = profiles[i].ModelFamily;
    // A family outside 0..kModelFamilyCount-1, such as -1, sets index -1 and leaves the list with
    // nothing chosen.
    const bool known = family >= 0 && family < kModelFamilyCount;
    familyLists_[i]->setCurrentIndex(known ? family : -1);
  }
}

RecorderProfilesPage::Profiles RecorderProfilesPage::profiles() const {
  // Before build, out-of-range families are turned to -1, so the result matches what the built
  // lists would report.
  if (!isBuilt()) {
    Profiles held = held_;
    for (TRecorderProfile& profile : held) {
      // An unknown family reads as none, as the list would show it.
      if (profile.ModelFamily < 0 || profile.ModelFamily >= kModelFamilyCount) {
        profile.ModelFamily = -1;
      }
    }
    return held;
  }
  Profiles profiles;
  for (size_t i = 0; i < profiles.size(); ++i) {
    profiles[i].MenuName = SjisText(menuNameEdits_[i]);
    profiles[i].Password = SjisText(passwordEdits_[i]);
    // currentIndex is -1 when nothing is chosen, so an empty list reads back as family -1.
    profiles[i].ModelFamily = familyLists_[i]->currentIndex();
  }
  return profiles;
}

}  // namespace app
