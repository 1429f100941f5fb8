/*
 * Builds the reservation page in stages. build() makes the mode, rate, sound and send rows; the
 * schedule, list-query, manual-rate and recording-option sections are made by ensure methods when
 * a mode first shows them or a caller needs them. Values given before the controls exist (model
 * family, channel entries, preset time, progress, cancel and lock state) are kept in members and
 * applied when the matching controls are made. Radio toggles drive the show methods, which derive
 * each panel's visibility from the buttons' current state. request() and focusInput() first make
 * every section, so each control they read exists.
 */
#include "app/reservation_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QVBoxLayout>

#include "app/reservation_page_names.h"
#include "app/widgets.h"
#include "platform/fixed_text.h"
#include "reservation/channel_table.h"

namespace app {
namespace {

using reservation_page_names::kOptionListNames;
using reservation_page_names::NamesOf;
using reservation_page_names::PageNames;

// Hour and minute lists stay next to their ":"; the lists take the spare width.
void KeepTimePairsTogether(QGridLayout* grid) {
  // Columns 1, 3, 5 and 7 hold the lists; channel and date span 1–3 and 5–7. Columns 0, 2, 4 and 6
  // hold the labels and colons and get no stretch, so each ":" stays between its hour and minute
  // lists.
  for (int column : {1, 3, 5, 7}) {
    grid->setColumnStretch(column, 1);
  }
}

// A hidden panel whose controls come later.
QFrame* Section(QWidget* content, QVBoxLayout* column, const char* name) {
  // Hidden at once, so the empty panel takes no room in the column until showSection() shows it.
  auto* panel = Named(new QFrame(content), name);
  panel->hide();
  column->addWidget(panel);
  return panel;
}

// Walks the pairs in list order and returns the choice of the first checked button, skipping null
// buttons. When no button is checked it returns `none`.
template <typename Choice>
Choice FirstChecked(std::initializer_list<std::pair<const QRadioButton*, Choice>> buttons,
                    Choice none) {
  for (const auto& [button, choice] : buttons) {
    if (button != nullptr && button->isChecked()) {
      return choice;
    }
  }
  return none;
}

}  // namespace

// channelEntries_ holds BuiltInChannelEntries() until setChannelEntries() replaces it, and
// ensureSchedule() fills the channel list from it.
ReservationPage::ReservationPage(ReservationKind kind, TRefusalHint refusalHint, QWidget* parent)
    : LazyPage(NamesOf(kind).page, parent),
      kind_(kind),
      refusalHint_(std::move(refusalHint)),
      channelEntries_(BuiltInChannelEntries()) {}

void ReservationPage::build(QWidget* content) {
  auto* column = new QVBoxLayout(content);
  // The extended title row heads the page, above the mode group. The classic title is made later,
  // inside the schedule panel, by ensureSchedule().
  if (kind_ == ReservationKind::Extended) {
    auto* titleRow = Row(column);
    titleLabel_ = Label("予約タイトル名"_sj, content, NamesOf(kind_).titleLabel);
    titleEdit_ = Edit(content, NamesOf(kind_).title, 32);
    Describe(titleEdit_, "予約タイトル名"_sj, titleLabel_);
    titleRow->addWidget(titleLabel_);
    titleRow->addWidget(titleEdit_, 1);
  }
  buildModeGroup(content, column);
  // The panels a mode shows start hidden; their controls are made when a mode
  // first shows them (or the reservation is read), which keeps the window's start
  // to the controls the user sees.
  schedulePanel_ = Section(content, column, NamesOf(kind_).panel);
  if (kind_ == ReservationKind::Extended) {
    listQueryPanel_ = Section(content, column, "Panel4");
  }
  buildRateAndSoundGroups(content, column);
  if (kind_ == ReservationKind::Extended) {
    auto* options = Row(column);
    recordingOptionsPanel_ = Named(new QFrame(content), "Panel3");
    lineOptionsPanel_ = Named(new QFrame(content), "Panel5");
    for (QWidget* panel : {recordingOptionsPanel_, lineOptionsPanel_}) {
      panel->hide();
      options->addWidget(panel, 1, Qt::AlignTop);
    }
  }
  buildSendRow(content, column);
  column->addStretch();

  // Only controls that already exist can be guarded here. The extended title was made above, but
  // the classic one does not exist yet and is guarded in ensureSchedule().
  GuardSjisInput(gcodeEdit_, refusalHint_);
  if (titleEdit_ != nullptr) {
    GuardSjisInput(titleEdit_, refusalHint_);
  }
  // Handlers are connected after buildModeGroup() has checked the G-code radio, so that default
  // fires no handler. The classic page keeps its build-time state (G-code box, rate and sound
  // shown, schedule hidden), which is what showGCodeMode() would set. applyModelFamily() then sets
  // the extended page's panels through refreshExtendedPanels().
  connectHandlers();
  applyModelFamily();
  restoreTabOrder();
  // Copies in the progress, cancel and lock states that the setters stored while the page was
  // unbuilt.
  progressBar_->setValue(progress_);
  cancelButton_->setEnabled(cancelEnabled_);
  setSendLocked(sendLocked_);
}

// ensureBuilt() comes first because each section fills a panel that build() makes. The classic
// page skips the list-query and recording-option sections, whose panels it never has. Each ensure
// method returns at once once its section exists, so repeated calls make nothing twice.
void ReservationPage::ensureAllSections() {
  ensureBuilt();
  ensureSchedule();
  ensureManualRateList();
  if (kind_ == ReservationKind::Extended) {
    ensureListQuery();
    ensureRecordingOptions();
  }
}

// Shows or hides a section, making its controls first when it is to be seen.
void ReservationPage::showSection(QWidget* panel, bool visible, void (ReservationPage::*ensure)()) {
  // ensure runs only when the panel is to be shown, so hiding a section never makes its controls.
  if (visible) {
    (this->*ensure)();
  }
  panel->setVisible(visible);
}

void ReservationPage::buildModeGroup(QWidget* content, QVBoxLayout* column) {
  const PageNames& names = NamesOf(kind_);
  auto* group = Named(new QGroupBox(content), names.modeGroup);
  auto* row = new QHBoxLayout(group);
  gcodeModeRadio_ = Radio("Gコード"_sj, group, names.modes[0]);
  manualModeRadio_ = Radio("手動"_sj, group, names.modes[1]);
  thirdModeRadio_ = Radio(names.thirdModeCaption, group, names.modes[2]);
  AddAll(row, {gcodeModeRadio_, manualModeRadio_, thirdModeRadio_});
  // Checked before connectHandlers() runs, so this default triggers no show method.
  gcodeModeRadio_->setChecked(true);
  gcodeEdit_ = Edit(group, names.gcode, 8);
  gcodeEdit_->setPlaceholderText(ToUi("Gコード"_sj));
  Describe(gcodeEdit_, "Gコード"_sj);
  row->addWidget(gcodeEdit_);
  row->addStretch();
  column->addWidget(group);
}

// Channel, date and start/end time (and the classic title), for manual and ON TV.
void ReservationPage::ensureSchedule() {
  // channelList_ serves as the guard: it is made first, and every other control of the section is
  // made in the same call.
  if (channelList_ != nullptr) {
    return;
  }
  const PageNames& names = NamesOf(kind_);
  QWidget* panel = schedulePanel_;
  auto* grid = new QGridLayout(panel);
  channelList_ = PickList(panel, names.channel, {});
  datePicker_ = DatePicker(panel, names.date);
  // Pointers to the four members let one loop fill them in names.times order. Even i (start and
  // end hour) gets 24 items and odd i (the minutes) gets 60.
  QComboBox** times[] = {&beginHourList_, &beginMinuteList_, &endHourList_, &endMinuteList_};
  for (int i = 0; i < 4; ++i) {
    *times[i] = PickList(panel, names.times[i], TwoDigitItems(i % 2 == 0 ? 24 : 60));
  }
  QLabel* labels[] = {Label("CH"_sj, panel), Label("日付"_sj, panel), Label("開始"_sj, panel),
                      Label("終了"_sj, panel)};
  Describe(channelList_, "チャンネル"_sj, labels[0]);
  Describe(datePicker_, "日付"_sj, labels[1]);
  Describe(beginHourList_, "開始時"_sj, labels[2]);
  Describe(beginMinuteList_, "開始分"_sj);
  Describe(endHourList_, "終了時"_sj, labels[3]);
  Describe(endMinuteList_, "終了分"_sj);
  // Row 0 holds CH and date, row 1 holds start and end as label, hour, ":", minute; the classic
  // title takes row 2.
  grid->addWidget(labels[0], 0, 0);
  grid->addWidget(channelList_, 0, 1, 1, 3);
  grid->addWidget(labels[1], 0, 4);
  grid->addWidget(datePicker_, 0, 5, 1, 3);
  grid->addWidget(labels[2], 1, 0);
  grid->addWidget(beginHourList_, 1, 1);
  grid->addWidget(Label(":", panel), 1, 2);
  grid->addWidget(beginMinuteList_, 1, 3);
  grid->addWidget(labels[3], 1, 4);
  grid->addWidget(endHourList_, 1, 5);
  grid->addWidget(Label(":", panel), 1, 6);
  grid->addWidget(endMinuteList_, 1, 7);
  KeepTimePairsTogether(grid);
  // Classic only; the classic title is guarded here, because build() ran before it existed.
  if (kind_ == ReservationKind::Classic) {
    // The classic title belongs to ON TV mode and sits in the schedule panel.
    titleLabel_ = Label("ﾀｲﾄﾙ"_sj, panel, names.titleLabel);
    titleEdit_ = Edit(panel, names.title, 32);
    Describe(titleEdit_, "ﾀｲﾄﾙ"_sj, titleLabel_);
    grid->addWidget(titleLabel_, 2, 0);
    grid->addWidget(titleEdit_, 2, 1, 1, 7);
    GuardSjisInput(titleEdit_, refusalHint_);
  }
  // Applies the stored entries and preset time, so values given before this section existed show
  // up now. restoreTabOrder() then moves the new controls from the end of the focus chain into
  // page order.
  SetChannelEntries(channelList_, channelEntries_);
  applyPresetTime();
  restoreTabOrder();
}

void ReservationPage::ensureListQuery() {
  // shortLinesCheck_ guards the section, since all three of its controls are made together.
  if (shortLinesCheck_ != nullptr) {
    return;
  }
  QWidget* panel = listQueryPanel_;
  auto* row = new QHBoxLayout(panel);
  shortLinesCheck_ = Named(new QCheckBox(ToUi("行を短く"_sj), panel), "ChbLine");
  detailsCheck_ = Named(new QCheckBox(ToUi("詳細情報"_sj), panel), "ChbDeep");
  entriesPerMailList_ = PickList(panel, "CmbCnt", EntriesPerMailItems());
  row->addWidget(shortLinesCheck_);
  row->addWidget(detailsCheck_);
  QLabel* countLabel = Label("ﾒｰﾙ1件の予約情報数"_sj, panel);
  Describe(entriesPerMailList_, "ﾒｰﾙ1件の予約情報数"_sj, countLabel);
  row->addWidget(countLabel);
  row->addWidget(entriesPerMailList_);
  row->addStretch();
  restoreTabOrder();
}

void ReservationPage::buildRateAndSoundGroups(QWidget* content, QVBoxLayout* column) {
  const PageNames& names = NamesOf(kind_);
  auto* groups = Row(column);
  // The rate group keeps rateRow_ so that ensureManualRateList() can later insert its list into
  // the row.
  rateGroup_ = Named(new QGroupBox(ToUi("録画レート"_sj), content), names.rateGroup);
  auto* rateRow = new QHBoxLayout(rateGroup_);
  lpRateRadio_ = Radio("LP"_sj, rateGroup_, names.rates[0]);
  spRateRadio_ = Radio("SP"_sj, rateGroup_, names.rates[1]);
  manualRateRadio_ = Radio(names.manualRateCaption, rateGroup_, names.rates[2]);
  AddAll(rateRow, {lpRateRadio_, spRateRadio_, manualRateRadio_});
  rateRow_ = rateRow;
  // The classic page starts on SP. The extended page checks no rate, so its request can carry
  // rcNone.
  if (kind_ == ReservationKind::Classic) {
    spRateRadio_->setChecked(true);
  } else {
    a1RateRadio_ = Radio("A1"_sj, rateGroup_, "RB_A1");
    a2RateRadio_ = Radio("A2"_sj, rateGroup_, "RB_A2");
    AddAll(rateRow, {a1RateRadio_, a2RateRadio_});
  }
  // Stretch factors 3 and 2 split the row's spare width between the rate and sound groups.
  groups->addWidget(rateGroup_, 3);

  soundGroup_ = Named(new QGroupBox(ToUi("音質"_sj), content), names.soundGroup);
  auto* soundRow = new QHBoxLayout(soundGroup_);
  firstAudioRadio_ = Radio(names.audioCaptions[0], soundGroup_, names.audio[0]);
  secondAudioRadio_ = Radio(names.audioCaptions[1], soundGroup_, names.audio[1]);
  lpcmRadio_ = Radio(names.audioCaptions[2], soundGroup_, names.audio[2]);
  firstAudioRadio_->setChecked(true);
  AddAll(soundRow, {firstAudioRadio_, secondAudioRadio_, lpcmRadio_});
  groups->addWidget(soundGroup_, 2);
}

// The manual rate: an editable list beside its button, for "manual" only.
void ReservationPage::ensureManualRateList() {
  if (manualRateList_ != nullptr) {
    return;
  }
  const PageNames& names = NamesOf(kind_);
  // Items come from the current family; applyModelFamily() refills them when the family changes.
  manualRateList_ = PickList(rateGroup_, names.manualRate, ManualRateItems(modelFamily_));
  // Editable so a rate missing from the items can be typed. NoInsert keeps typed text out of the
  // items, and index -1 starts with nothing chosen.
  manualRateList_->setEditable(true);
  manualRateList_->setInsertPolicy(QComboBox::NoInsert);
  manualRateList_->setCurrentIndex(-1);
  // Stays hidden until refreshManualRateList() shows it for the manual rate.
  manualRateList_->hide();
  Describe(manualRateList_, "マニュアルレート"_sj);
  // LP, SP and manual take indexes 0–2, so index 3 puts the list right after the manual radio and,
  // on the extended page, before A1 and A2.
  rateRow_->insertWidget(3, manualRateList_);
  restoreTabOrder();
}

void ReservationPage::ensureRecordingOptions() {
  // optionLists_[0] guards the section, since all nine lists are made in one call.
  if (optionLists_[0] != nullptr) {
    return;
  }
  auto* everyFamily = new QFormLayout(recordingOptionsPanel_);
  auto* lineFamilies = new QFormLayout(lineOptionsPanel_);
  for (int option = roMedia; option <= roWRecording; ++option) {
    const auto index = static_cast<std::size_t>(option);
    // This relies on the enum order: every option from roLineAudio up to roWRecording goes to the
    // line panel, and the rest go to the panel every family has.
    const bool lineOption = option >= roLineAudio;
    QWidget* panel = lineOption ? lineOptionsPanel_ : recordingOptionsPanel_;
    optionLists_[index] =
        PickList(panel, kOptionListNames[index].name,
                 RecordingOptionItems(static_cast<TRecordingOption>(option), modelFamily_));
    const std::string caption = platform::FixedTextToSjis(kOptionListNames[index].caption);
    Describe(optionLists_[index], caption);
    // Ｗ録 gets a label the page holds. addRow() with caption text makes a label the page cannot
    // reach, and this label must be hidden for families without W recording.
    if (option == roWRecording) {
      wRecordingLabel_ = Label(caption, panel, "Lbl_W");
      wRecordingLabel_->setBuddy(optionLists_[index]);
      lineFamilies->addRow(wRecordingLabel_, optionLists_[index]);
    } else {
      (lineOption ? lineFamilies : everyFamily)->addRow(ToUi(caption), optionLists_[index]);
    }
  }
  const bool wRecording = ModelFamilyTraitsOf(modelFamily_).WRecording;
  wRecordingLabel_->setVisible(wRecording);
  optionLists_[roWRecording]->setVisible(wRecording);
  restoreTabOrder();
}

// Send, cancel and clipboard buttons, then the page's progress bar.
void ReservationPage::buildSendRow(QWidget* content, QVBoxLayout* column) {
  const PageNames& names = NamesOf(kind_);
  sendButton_ = Button("送信開始"_sj, content, names.send);
  cancelButton_ = Button("キャンセル"_sj, content, names.cancel);
  copyButton_ = Button("予約ｺﾏﾝﾄﾞをｸﾘｯﾌﾟﾎﾞｰﾄﾞへ"_sj, content, names.copy);
  auto* buttons = Row(column);
  buttons->addWidget(sendButton_);
  buttons->addWidget(cancelButton_);
  buttons->addStretch();
  buttons->addWidget(copyButton_);
  progressBar_ = Progress(content, names.progress);
  Describe(progressBar_, "送信の進み具合"_sj);
  column->addWidget(progressBar_);
  // Keyboard: send with Ctrl+Enter, copy the command with Ctrl+Shift+C, anywhere on
  // the page.
  const auto shortcut = [this](const QKeySequence& keys, void (ReservationPage::*signal)()) {
    auto* key = new QShortcut(keys, this);
    // With this context the keys act only while the focus is on this page or a control inside it.
    key->setContext(Qt::WidgetWithChildrenShortcut);
    // A shortcut bypasses its button: it obeys the same lock.
    connect(key, &QShortcut::activated, this, [this, signal] {
      if (!sendLocked_) {
        emit(this->*signal)();
      }
    });
  };
  // Both the main Return key and the keypad Enter key send.
  shortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), &ReservationPage::sendRequested);
  shortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter), &ReservationPage::sendRequested);
  shortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C), &ReservationPage::copyRequested);
  sendButton_->setToolTip(QStringLiteral("Ctrl+Enter"));
  copyButton_->setToolTip(QStringLiteral("Ctrl+Shift+C"));
}

// Controls made on first need join the end of the window's focus chain; Tab must
// still go through the page top to bottom.
void ReservationPage::restoreTabOrder() {
  const bool classic = kind_ == ReservationKind::Classic;
  // The extended title heads the page; the classic one ends the schedule panel.
  std::vector<QWidget*> order{classic ? nullptr : titleEdit_,
                              gcodeModeRadio_,
                              manualModeRadio_,
                              thirdModeRadio_,
                              gcodeEdit_,
                              channelList_,
                              datePicker_,
                              beginHourList_,
                              beginMinuteList_,
                              endHourList_,
                              endMinuteList_,
                              classic ? titleEdit_ : nullptr};
  // After the schedule controls come the list-query row, the rate and sound radios, the option
  // lists in TRecordingOption order, and then the buttons, following the page from top to bottom.
  order.insert(order.end(), {shortLinesCheck_, detailsCheck_, entriesPerMailList_, lpRateRadio_,
                             spRateRadio_, manualRateRadio_, manualRateList_, a1RateRadio_,
                             a2RateRadio_, firstAudioRadio_, secondAudioRadio_, lpcmRadio_});
  order.insert(order.end(), optionLists_.begin(), optionLists_.end());
  order.insert(order.end(), {sendButton_, cancelButton_, copyButton_});
  // Links each non-null control to the next non-null one. For example, on a classic page whose
  // schedule is not made yet, the chain runs gcodeEdit_ → lpRateRadio_ → spRateRadio_ →
  // manualRateRadio_ → firstAudioRadio_, skipping the null lists and A1/A2.
  QWidget* previous = nullptr;
  for (QWidget* widget : order) {
    if (widget == nullptr) {
      continue;  // not made yet, or not on this kind of page
    }
    if (previous != nullptr) {
      setTabOrder(previous, widget);
    }
    previous = widget;
  }
}

void ReservationPage::connectHandlers() {
  connect(sendButton_, &QPushButton::clicked, this, &ReservationPage::sendRequested);
  connect(cancelButton_, &QPushButton::clicked, this, &ReservationPage::cancelRequested);
  connect(copyButton_, &QPushButton::clicked, this, &ReservationPage::copyRequested);

  // Handlers run only when a button becomes checked, so each switch runs the new choice's handler
  // once. Null buttons, such as A1 and A2 on the classic page, are skipped.
  const auto onChecked = [this](QRadioButton* button, void (ReservationPage::*handler)()) {
    if (button == nullptr) {
      return;
    }
    connect(button, &QRadioButton::toggled, this, [this, handler](bool checked) {
      if (checked) {
        (this->*handler)();
      }
    });
  };
  // Every rate radio refreshes the manual list, so leaving "manual" for any other rate hides the
  // list.
  for (QRadioButton* rate :
       {lpRateRadio_, spRateRadio_, manualRateRadio_, a1RateRadio_, a2RateRadio_}) {
    onChecked(rate, &ReservationPage::refreshManualRateList);
  }
  if (kind_ == ReservationKind::Classic) {
    onChecked(gcodeModeRadio_, &ReservationPage::showGCodeMode);
    onChecked(manualModeRadio_, &ReservationPage::showManualMode);
    onChecked(thirdModeRadio_, &ReservationPage::showOnTvMode);
  } else {
    for (QRadioButton* mode : {gcodeModeRadio_, manualModeRadio_, thirdModeRadio_}) {
      onChecked(mode, &ReservationPage::refreshExtendedPanels);
    }
  }
}

// When unbuilt, only the value is stored; build() calls applyModelFamily(), and lists made later
// read modelFamily_.
void ReservationPage::setModelFamily(int family) {
  modelFamily_ = family;
  if (isBuilt()) {
    applyModelFamily();
  }
}

// The classic page has no family-dependent controls. Of the option lists, only the media list is
// refilled here.
void ReservationPage::applyModelFamily() {
  if (kind_ != ReservationKind::Extended) {
    return;
  }
  const TModelFamilyTraits& traits = ModelFamilyTraitsOf(modelFamily_);
  // Lists not made yet are made from the family when they are.
  if (optionLists_[roMedia] != nullptr) {
    SetItems(optionLists_[roMedia], RecordingOptionItems(roMedia, modelFamily_));
    // wRecordingLabel_ exists whenever the option lists do, since ensureRecordingOptions() makes
    // them together.
    wRecordingLabel_->setVisible(traits.WRecording);
    optionLists_[roWRecording]->setVisible(traits.WRecording);
  }
  if (manualRateList_ != nullptr) {
    SetItems(manualRateList_, ManualRateItems(modelFamily_));
  }
  // A1 and A2 are non-null here, because buildRateAndSoundGroups() makes them for every extended
  // page.
  a1RateRadio_->setVisible(traits.A1A2);
  a2RateRadio_->setVisible(traits.A1A2);
  // The line-options panel also depends on the family, so the panels are recomputed.
  refreshExtendedPanels();
}

void ReservationPage::setChannelEntries(const std::vector<std::string>& entries) {
  channelEntries_ = entries;
  // Stored first, so a channel list made later by ensureSchedule() gets the same entries.
  if (channelList_ != nullptr) {
    SetChannelEntries(channelList_, channelEntries_);
  }
}

void ReservationPage::presetDateAndTime(const platform::LocalDateTime& now) {
  presetTime_ = now;
  // datePicker_ and the time lists are made with channelList_. Until then the time stays in
  // presetTime_, and ensureSchedule() applies it.
  if (channelList_ != nullptr) {
    applyPresetTime();
  }
}

void ReservationPage::applyPresetTime() {
  // With no preset, the date and lists keep the values they were made with.
  if (!presetTime_) {
    return;
  }
  const platform::LocalDateTime& now = *presetTime_;
  datePicker_->setDate(QDate(now.Year, now.Month, now.Day));
  // The lists hold "00".."23" and "00".."59": an index is its value.
  beginHourList_->setCurrentIndex(now.Hour);
  endHourList_->setCurrentIndex(now.Hour);
  beginMinuteList_->setCurrentIndex(now.Minute);
  endMinuteList_->setCurrentIndex(now.Minute);
}

void ReservationPage::setProgress(int percent) {
  progress_ = percent;
  if (isBuilt()) {
    progressBar_->setValue(percent);
  }
}

int ReservationPage::progress() const {
  return isBuilt() ? progressBar_->value() : progress_;
}

// The buttons are disabled only once built; the shortcuts check sendLocked_ themselves in every
// state.
void ReservationPage::setSendLocked(bool locked) {
  sendLocked_ = locked;
  if (isBuilt()) {
    sendButton_->setEnabled(!locked);
    copyButton_->setEnabled(!locked);
  }
}

void ReservationPage::setCancelEnabled(bool enabled) {
  cancelEnabled_ = enabled;
  if (isBuilt()) {
    cancelButton_->setEnabled(enabled);
  }
}

// The list is made only when "manual" is chosen; otherwise an existing list is just hidden.
void ReservationPage::refreshManualRateList() {
  if (manualRateRadio_->isChecked()) {
    ensureManualRateList();
  }
  if (manualRateList_ != nullptr) {
    manualRateList_->setVisible(manualRateRadio_->isChecked());
  }
}

// Runs when G-code becomes checked: the G-code box shows, the schedule hides because manual is
// unchecked, and the rate and sound groups show.
void ReservationPage::showGCodeMode() {
  gcodeEdit_->setVisible(gcodeModeRadio_->isChecked());
  showSection(schedulePanel_, manualModeRadio_->isChecked(), &ReservationPage::ensureSchedule);
  rateGroup_->setVisible(gcodeModeRadio_->isChecked());
  soundGroup_->setVisible(gcodeModeRadio_->isChecked());
}

// ensureSchedule() comes first, since the classic title this hides lives in the schedule panel.
// Rate and sound show because manual is checked.
void ReservationPage::showManualMode() {
  ensureSchedule();
  gcodeEdit_->setVisible(gcodeModeRadio_->isChecked());
  schedulePanel_->setVisible(manualModeRadio_->isChecked());
  titleLabel_->hide();
  titleEdit_->hide();
  rateGroup_->setVisible(manualModeRadio_->isChecked());
  soundGroup_->setVisible(manualModeRadio_->isChecked());
}

// ON TV shows the schedule with its title. Rate and sound hide because the G-code radio is
// unchecked at this point.
void ReservationPage::showOnTvMode() {
  ensureSchedule();
  gcodeEdit_->setVisible(gcodeModeRadio_->isChecked());
  schedulePanel_->setVisible(thirdModeRadio_->isChecked());
  titleLabel_->show();
  titleEdit_->show();
  rateGroup_->setVisible(gcodeModeRadio_->isChecked());
  soundGroup_->setVisible(gcodeModeRadio_->isChecked());
}

// For example, manual on a family with line options shows schedule, recording options and line
// options, plus rate and sound. List query shows only its panel and hides rate and sound. G-code
// shows the G-code box with rate and sound.
void ReservationPage::refreshExtendedPanels() {
  const bool manual = manualModeRadio_->isChecked();
  const bool listQuery = thirdModeRadio_->isChecked();
  gcodeEdit_->setVisible(gcodeModeRadio_->isChecked());
  showSection(schedulePanel_, manual, &ReservationPage::ensureSchedule);
  showSection(recordingOptionsPanel_, manual, &ReservationPage::ensureRecordingOptions);
  showSection(listQueryPanel_, listQuery, &ReservationPage::ensureListQuery);
  showSection(lineOptionsPanel_, ModelFamilyTraitsOf(modelFamily_).LineOptions && manual,
              &ReservationPage::ensureRecordingOptions);
  rateGroup_->setVisible(!listQuery);
  soundGroup_->setVisible(!listQuery);
}

void ReservationPage::showReservation(const TManualReservation& reservation) {
  // Both calls come before any control is written, since the schedule controls and the classic
  // title are made by ensureSchedule().
  ensureBuilt();
  ensureSchedule();
  // If manual was not checked, this fires its toggle handler, which shows the manual panels. If it
  // already was, they are already shown.
  manualModeRadio_->setChecked(true);
  SelectChannel(channelList_, reservation.ChannelEntry);
  datePicker_->setDate(QDate(reservation.Date.Year, reservation.Date.Month, reservation.Date.Day));
  // The lists hold "00".."23" and "00".."59": an index is its value.
  beginHourList_->setCurrentIndex(reservation.BeginHour);
  beginMinuteList_->setCurrentIndex(reservation.BeginMinute);
  endHourList_->setCurrentIndex(reservation.EndHour);
  endMinuteList_->setCurrentIndex(reservation.EndMinute);
  // A title longer than the box is cut to what the box holds, so what is sent is what is shown.
  SetSjisText(titleEdit_, reservation.Title);
}

TReservationRequest ReservationPage::request() {
  // Makes every section first, so each pointer the request methods read is non-null, even for
  // sections the user never opened.
  ensureAllSections();
  return kind_ == ReservationKind::Classic ? classicRequest() : extendedRequest();
}

TReservationRequest ReservationPage::classicRequest() const {
  TReservationRequest r;
  // Every control is read whatever the mode. With no mode radio checked, the mode falls to
  // rmGCode.
  r.Mode = thirdModeRadio_->isChecked()    ? rmOnTv
           : manualModeRadio_->isChecked() ? rmManual
                                           : rmGCode;
  r.GCode = SjisText(gcodeEdit_);
  r.ChannelItem = SelectedChannel(channelList_);
  r.ReservationDate = DateOf(datePicker_);
  r.BeginHour = SelectedText(beginHourList_);
  r.BeginMinute = SelectedText(beginMinuteList_);
  r.EndHour = SelectedText(endHourList_);
  r.EndMinute = SelectedText(endMinuteList_);
  r.Title = SjisText(titleEdit_);
  r.Rate = FirstChecked<TRateChoice>(
      {{lpRateRadio_, rcLP}, {spRateRadio_, rcSP}, {manualRateRadio_, rcManual}}, rcNone);
  r.ManualRate = SelectedRate(manualRateList_);
  r.Audio = FirstChecked<TAudioChoice>(
      {{firstAudioRadio_, acFirst}, {secondAudioRadio_, acSecond}, {lpcmRadio_, acLPCM}}, acNone);
  return r;
}

TReservationRequest ReservationPage::extendedRequest() const {
  // Starts from the classic fields, then replaces the mode (the third radio means list query here)
  // and the rate (A1 and A2 added).
  TReservationRequest r = classicRequest();
  r.Mode = thirdModeRadio_->isChecked()    ? rmListQuery
           : manualModeRadio_->isChecked() ? rmManual
                                           : rmGCode;
  r.Rate = FirstChecked<TRateChoice>({{lpRateRadio_, rcLP},
                                      {spRateRadio_, rcSP},
                                      {manualRateRadio_, rcManual},
                                      {a1RateRadio_, rcA1},
                                      {a2RateRadio_, rcA2}},
                                     rcNone);
  // The flags record which choices the current family offers alongside the values read.
  const TModelFamilyTraits& traits = ModelFamilyTraitsOf(modelFamily_);
  r.A1A2Offered = traits.A1A2;
  r.LineOptionsOffered = traits.LineOptions;
  r.WRecordingOffered = traits.WRecording;
  // Each entry names a request member by pointer and its list by option, so one loop fills all the
  // option fields with the list positions.
  for (const TRecordingOptionList& option : RecordingOptionLists()) {
    r.*option.Field = SelectedPosition(optionLists_[static_cast<std::size_t>(option.Option)]);
  }
  r.ShortLines = shortLinesCheck_->isChecked();
  r.Details = detailsCheck_->isChecked();
  r.EntriesPerMail = SelectedPosition(entriesPerMailList_);
  return r;
}

void ReservationPage::focusInput(TComposeFocus focus) {
  // Makes every section so the target exists. cfNone leaves the focus where it is.
  ensureAllSections();
  QWidget* target = nullptr;
  switch (focus) {
    case cfGCode:
      target = gcodeEdit_;
      break;
    case cfChannel:
      target = channelList_;
      break;
    case cfDate:
      target = datePicker_;
      break;
    case cfBeginHour:
      target = beginHourList_;
      break;
    case cfTitle:
      target = titleEdit_;
      break;
    case cfNone:
      break;
  }
  if (target != nullptr) {
    target->setFocus(Qt::OtherFocusReason);
  }
}

}  // namespace app
