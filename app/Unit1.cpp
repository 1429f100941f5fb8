/*
 * Builds the main window of a recorder reservation tool with Qt and drives it. Free helpers create
 * and read the controls, keeping CP932 bytes in item data beside the shown text, and TForm1
 * arranges them into five tabs, a menu bar and a status bar. The constructor builds every control,
 * guards text input and connects handlers, then FormCreate loads the settings, applies the chosen
 * recorder profile and loads the channel file. A send or clipboard click reads one reservation tab
 * into a TReservationRequest and passes it, with the profile password, to the composer, which
 * returns either an error naming a control to focus or a command for the hidden memo. Closing
 * saves the settings, and the channel file too when that file does not exist yet.
 */
#include "app/Unit1.h"

#include <QAbstractSpinBox>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "app/text_edge.h"
#include "platform/file_io.h"
#include "platform/fixed_text.h"
#include "reservation/channel_file.h"
#include "reservation/compose.h"

namespace {

using app::FromUi;
using app::ToUi;

// Pixel sizes for the channel grid. LoadChannelFile sets the two name widths again on every
// reload, but not the channel width.
constexpr int kGridNameWidth = 96;  // the channel column keeps the default 64
constexpr int kGridChannelWidth = 64;
constexpr int kGridRowHeight = 16;

// ---- Building controls ----

template <typename Widget>
Widget* Named(Widget* widget, const char* name) {
  // Object names are Latin-1 so lookups by name, such as MnuRD1Click's digit parsing, see plain
  // ASCII.
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

QLabel* Label(const std::string& caption, QWidget* parent, const char* name = nullptr) {
  auto* label = new QLabel(ToUi(caption), parent);
  if (name != nullptr) {
    label->setObjectName(QString::fromLatin1(name));
  }
  return label;
}

QRadioButton* Radio(const std::string& caption, QWidget* parent, const char* name) {
  return Named(new QRadioButton(ToUi(caption), parent), name);
}

QPushButton* Button(const std::string& caption, QWidget* parent, const char* name) {
  return Named(new QPushButton(ToUi(caption), parent), name);
}

// A maxLength of zero or less leaves QLineEdit's own default limit in place.
QLineEdit* Edit(QWidget* parent, const char* name, int maxLength = 0) {
  auto* edit = Named(new QLineEdit(parent), name);
  if (maxLength > 0) {
    edit->setMaxLength(maxLength);
  }
  return edit;
}

// A pick-only list with no entry selected, as a fresh list shows.
QComboBox* PickList(QWidget* parent, const char* name, const std::vector<std::string>& items) {
  auto* box = Named(new QComboBox(parent), name);
  for (const auto& item : items) {
    box->addItem(ToUi(item));
  }
  // Index -1 shows an empty box, and SelectedText then yields an empty string while
  // SelectedPosition yields 0.
  box->setCurrentIndex(-1);
  return box;
}

QDateEdit* DatePicker(QWidget* parent, const char* name) {
  auto* picker = Named(new QDateEdit(parent), name);
  picker->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
  picker->setCalendarPopup(true);
  return picker;
}

QProgressBar* Progress(QWidget* parent, const char* name) {
  auto* bar = Named(new QProgressBar(parent), name);
  bar->setRange(0, 100);
  bar->setValue(0);
  bar->setTextVisible(false);
  return bar;
}

// Zero-padded entries whose position equals their value: count 24 gives "00" to "23", so index 7
// is "07". PresetDateAndTime relies on this when it selects the current hour by index.
std::vector<std::string> TwoDigitItems(int count) {
  std::vector<std::string> items;
  items.reserve(count);
  for (int i = 0; i < count; ++i) {
    items.push_back(std::string{static_cast<char>('0' + i / 10), static_cast<char>('0' + i % 10)});
  }
  return items;
}

// "1.4", then 2.0 to 9.2 in steps of 0.2, each as digit, point, digit.
std::vector<std::string> ManualRateItems() {
  // 37 entries come from the loop (k = 20, 22, ..., 92), so the list holds 38 entries in all.
  // Integer division and modulo split k = 34 into "3" and "4", giving "3.4".
  std::vector<std::string> items{"1.4"};
  for (int k = 20; k <= 92; k += 2) {
    items.push_back(std::to_string(k / 10) + "." + std::to_string(k % 10));
  }
  return items;
}

// The positions in this list are the model-family numbers that TraitsOf, ApplyProfiles and the
// saved profiles use.
const std::vector<std::string>& ModelFamilyItems() {
  static const std::vector<std::string> items{"XS40 X3 XS31", "XS41 X4", "X4EX", "XS24 XS34",
                                              "XS43 XS53 XS36 XS46 X5"};
  return items;
}

// Model-family rows: what each index offers on the second reservation tab.
struct TFamilyTraits {
  bool AbSide;      // "AB面" in the media list
  bool A1A2;        // rate "1.0" and the buttons A1/A2
  bool WRecording;  // "Ｗ録"
};

TFamilyTraits TraitsOf(int family) {
  // One row per family, indexed by CmbKisyu's position.
  static const TFamilyTraits kTraits[kModelFamilyCount] = {
      {false, false, false},  // 0: classic tab
      {true, false, false},   // 1
      {true, false, false},   // 2
      {false, true, false},   // 3
      {false, true, true},    // 4
  };
  // A profile with no family picked has index -1, and it gets no extras here.
  if (family < 0 || family >= kModelFamilyCount) {
    return {false, false, false};
  }
  return kTraits[family];
}

// ---- Reading controls ----

std::string SelectedText(const QComboBox* box) {
  const int index = box->currentIndex();
  // The text is decoded from the UI string, not taken from stored bytes, since these lists hold no
  // item data.
  return index >= 0 ? FromUi(box->itemText(index)) : std::string();
}

int SelectedPosition(const QComboBox* box) {
  // No selection (-1) and the first entry both give 0. Most option lists here start with an empty
  // entry, so 0 means "not set".
  return std::max(0, box->currentIndex());
}

// The manual rate is always one of the list's entries, never free text: typed text
// counts only when it is exactly an entry.
std::string SelectedRate(const QComboBox* box) {
  // On the editable box, the current index can lag behind typed text. So the text is matched
  // against the entries: typing "3.4" finds that entry, while "3.5" matches nothing and yields an
  // empty string.
  const QString text = box->currentText();
  int index = box->currentIndex();
  if (index < 0 || box->itemText(index) != text) {
    index = box->findText(text, Qt::MatchExactly);
  }
  return index >= 0 ? FromUi(box->itemText(index)) : std::string();
}

QByteArray Bytes(const std::string& sjis) {
  // These copy raw bytes with explicit sizes, so no encoding conversion happens and embedded zero
  // bytes survive.
  return QByteArray(sjis.data(), static_cast<qsizetype>(sjis.size()));
}

std::string StdBytes(const QByteArray& bytes) {
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// Channel entries keep the file's bytes beside their shown text, so the channel a
// command carries is exactly what the file holds.
void SetChannelEntries(QComboBox* box, const std::vector<std::string>& entries) {
  // A long channel name in the file must not widen the window.
  box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  // Twelve characters set the width the box asks for, whatever the entries hold.
  box->setMinimumContentsLength(12);
  box->clear();
  for (const auto& entry : entries) {
    // The shown text is decoded for display, and the untouched file bytes travel in the item data
    // that SelectedChannel and ChannelEntries read back.
    box->addItem(ToUi(entry), Bytes(entry));
  }
  box->setCurrentIndex(-1);
}

std::vector<std::string> ChannelEntries(const QComboBox* box) {
  std::vector<std::string> entries;
  entries.reserve(box->count());
  for (int i = 0; i < box->count(); ++i) {
    // These are the raw bytes of every entry, in list order, not the decoded texts.
    entries.push_back(StdBytes(box->itemData(i).toByteArray()));
  }
  return entries;
}

std::string SelectedChannel(const QComboBox* box) {
  const int index = box->currentIndex();
  // With no selection the channel is an empty string; the composer's checks decide what that
  // means.
  return index >= 0 ? StdBytes(box->itemData(index).toByteArray()) : std::string();
}

platform::LocalDate DateOf(const QDateEdit* picker) {
  const QDate date = picker->date();
  return {date.year(), date.month(), date.day()};
}

// A cell keeps the bytes it was loaded with while its text is unchanged.
std::string CellBytes(const QTableWidget* grid, int row, int column) {
  // An empty cell may have no item at all, and it reads as empty.
  const QTableWidgetItem* item = grid->item(row, column);
  if (item == nullptr) {
    return {};
  }
  const QVariant stored = item->data(Qt::UserRole);
  if (stored.isValid()) {
    std::string bytes = StdBytes(stored.toByteArray());
    // The stored bytes are used only while they still decode to the shown text. An edit changes
    // the text, so the edited text is encoded afresh instead.
    if (ToUi(bytes) == item->text()) {
      return bytes;
    }
  }
  return FromUi(item->text());
}

void SetCell(QTableWidget* grid, int row, int column, const std::string& sjis) {
  auto* item = new QTableWidgetItem(ToUi(sjis));
  // The loaded bytes are kept under UserRole, so CellBytes can return exactly these bytes for a
  // cell nobody edited.
  item->setData(Qt::UserRole, Bytes(sjis));
  grid->setItem(row, column, item);
}

TChannelTable TableOfGrid(const QTableWidget* grid) {
  std::vector<TChannelRow> rows;
  rows.reserve(grid->rowCount());
  for (int row = 0; row < grid->rowCount(); ++row) {
    // Columns are channel, name and code, in the order of TChannelRow's fields.
    rows.push_back({CellBytes(grid, row, 0), CellBytes(grid, row, 1), CellBytes(grid, row, 2)});
  }
  return TChannelTable(std::move(rows));
}

void ShowTableInGrid(QTableWidget* grid, const TChannelTable& table) {
  // The grid takes the table's row count, so rows beyond it are dropped and new rows are created
  // empty before SetCell fills them.
  grid->setRowCount(static_cast<int>(table.Rows.size()));
  for (int row = 0; row < grid->rowCount(); ++row) {
    const TChannelRow& cells = table.Rows[static_cast<size_t>(row)];
    SetCell(grid, row, 0, cells.Channel);
    SetCell(grid, row, 1, cells.Name);
    SetCell(grid, row, 2, cells.Code);
  }
}

// The grid's in-place editor: CP932 only, and every keystroke reaches the cell at
// once, so a menu command that runs while a cell is being edited sees the edit.
class TCellDelegate final : public QStyledItemDelegate {
 public:
  TCellDelegate(app::TRefusalHint hint, QObject* parent)
      : QStyledItemDelegate(parent), hint_(std::move(hint)) {}

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override {
    // Only line-edit editors get the CP932 guard and the per-keystroke commit; any other editor
    // type is returned unchanged.
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
      app::GuardSjisInput(edit, hint_);
      // createEditor is const, but emitting commitData needs a non-const sender.
      auto* self = const_cast<TCellDelegate*>(this);
      // The connection's context is the editor, so it goes away when the editor is destroyed.
      QObject::connect(edit, &QLineEdit::textEdited, edit,
                       [self, edit] { emit self->commitData(edit); });
    }
    return editor;
  }

 private:
  app::TRefusalHint hint_;
};

TReservationRequest ReadClassicRequest(const TForm1& f) {
  TReservationRequest r;
  // The checked mode button decides the mode, and G-code is the fallback when neither of the other
  // two is checked.
  r.Mode = f.RB_ONTV->isChecked() ? rmOnTv : f.RB_ETC->isChecked() ? rmManual : rmGCode;
  r.GCode = app::SjisText(f.EdtGCODE);
  r.ChannelItem = SelectedChannel(f.CB_CH);
  r.ReservationDate = DateOf(f.DateTimePicker1);
  r.BeginHour = SelectedText(f.CB_SH);
  r.BeginMinute = SelectedText(f.CB_SM);
  r.EndHour = SelectedText(f.CB_EH);
  r.EndMinute = SelectedText(f.CB_EM);
  r.Title = app::SjisText(f.EdtTitle);
  // With no rate button checked the rate is rcNone; the manual rate text is read whether or not
  // the manual button is checked.
  r.Rate = f.RB_LP->isChecked()   ? rcLP
           : f.RB_SP->isChecked() ? rcSP
           : f.RB_MN->isChecked() ? rcManual
                                  : rcNone;
  r.ManualRate = SelectedRate(f.CBrate);
  r.Audio = f.RB_DD1->isChecked()    ? acFirst
            : f.RB_DD2->isChecked()  ? acSecond
            : f.RB_LPCM->isChecked() ? acLPCM
                                     : acNone;
  return r;
}

TReservationRequest ReadExtendedRequest(const TForm1& f) {
  TReservationRequest r;
  // On this tab the third mode button asks for a reservation list rather than a manual
  // reservation.
  r.Mode = f.RB_NAVI->isChecked() ? rmListQuery : f.RB_ETC2->isChecked() ? rmManual : rmGCode;
  r.GCode = app::SjisText(f.EdtGCODE2);
  r.ChannelItem = SelectedChannel(f.CB_CH2);
  r.ReservationDate = DateOf(f.DateTimePicker2);
  r.BeginHour = SelectedText(f.CB_SH2);
  r.BeginMinute = SelectedText(f.CB_SM2);
  r.EndHour = SelectedText(f.CB_EH2);
  r.EndMinute = SelectedText(f.CB_EM2);
  r.Title = app::SjisText(f.EdtTitle2);
  // A1 and A2 come after the manual button in the chain, so if several were somehow checked, the
  // earlier button would win.
  r.Rate = f.RB_LP2->isChecked()   ? rcLP
           : f.RB_SP2->isChecked() ? rcSP
           : f.RB_MN2->isChecked() ? rcManual
           : f.RB_A1->isChecked()  ? rcA1
           : f.RB_A2->isChecked()  ? rcA2
                                   : rcNone;
  r.ManualRate = SelectedRate(f.CBrate2);
  r.Audio = f.RB_M1->isChecked()      ? acFirst
            : f.RB_M2->isChecked()    ? acSecond
            : f.RB_LPCM2->isChecked() ? acLPCM
                                      : acNone;
  // What the model family offers is what the window shows for it.
  r.A1A2Offered = !f.RB_A1->isHidden();
  // isHidden is true only for a widget hidden on its own, so these flags follow what ApplyProfiles
  // and RB_GCODE2Click chose, not whether the whole tab is on screen.
  r.LineOptionsOffered = !f.Panel5->isHidden();
  r.WRecordingOffered = !f.CB_W->isHidden();
  // These are positions, not texts. Lists with a leading empty entry report 0 for "not set", so
  // the first real choice is 1.
  r.Media = SelectedPosition(f.CB_Media);
  r.DvdCompat = SelectedPosition(f.CB_Gokan);
  r.AspectRatio = SelectedPosition(f.CB_Gamenhi);
  r.HighRateSaving = SelectedPosition(f.CB_HighRate);
  r.SilenceChapter = SelectedPosition(f.CB_Chapt);
  r.LineAudio = SelectedPosition(f.CB_Line);
  r.DvdChapter = SelectedPosition(f.CB_DVDChapt);
  r.SoundChapter = SelectedPosition(f.CB_SoundChapt);
  r.WRecording = SelectedPosition(f.CB_W);
  r.ShortLines = f.ChbLine->isChecked();
  r.Details = f.ChbDeep->isChecked();
  // CmbCnt lists "" then "1" to "9", so its position is the count itself, and 0 means not set.
  r.EntriesPerMail = SelectedPosition(f.CmbCnt);
  return r;
}

// The control a failed check names, of the tab that was composed: G-code box,
// channel list, date picker, start-hour list, title box.
QWidget* FocusFor(TComposeFocus focus, const std::array<QWidget*, 5>& controls) {
  // The array must follow the order in the comment above; both compose methods build it that way.
  switch (focus) {
    case cfGCode:
      return controls[0];
    case cfChannel:
      return controls[1];
    case cfDate:
      return controls[2];
    case cfBeginHour:
      return controls[3];
    case cfTitle:
      return controls[4];
    case cfNone:
      break;
  }
  // cfNone, or any other value, gives no control, and ShowCompositionError then moves no focus.
  return nullptr;
}

// Hour and minute lists stay next to their ":"; the lists take the spare width.
void KeepTimePairsTogether(QGridLayout* grid) {
  // Columns 1, 3, 5 and 7 hold the lists; the label and ":" columns keep their natural width.
  for (int column : {1, 3, 5, 7}) {
    grid->setColumnStretch(column, 1);
  }
}

// A row of controls without margins, for use inside a layout.
QHBoxLayout* Row(QBoxLayout* into) {
  auto* row = new QHBoxLayout;
  // The new row is owned by the layout it is added to.
  into->addLayout(row);
  return row;
}

void AddAll(QBoxLayout* layout, std::initializer_list<QWidget*> widgets) {
  for (QWidget* w : widgets) {
    layout->addWidget(w);
  }
}

// The mode group both reservation tabs start with: three option buttons (the first
// selected) and the G-code box beside them.
struct ModeGroupNames {
  const char* group;
  std::string third_caption;
  const char* buttons[3];
  const char* gcode;
};

struct ModeGroup {
  QGroupBox* group;
  QRadioButton* buttons[3];
  QLineEdit* gcode;
};

ModeGroup CreateModeGroup(QWidget* page, const ModeGroupNames& names) {
  // Value-initialised, so every pointer starts null until it is created below.
  ModeGroup g{};
  g.group = Named(new QGroupBox(page), names.group);
  auto* row = new QHBoxLayout(g.group);
  // The third caption differs per tab and is the only caption the caller supplies.
  const std::string captions[3] = {"Gコード"_sj, "手動"_sj, names.third_caption};
  for (int i = 0; i < 3; ++i) {
    g.buttons[i] = Radio(captions[i], g.group, names.buttons[i]);
    row->addWidget(g.buttons[i]);
  }
  // The G-code button starts checked before any toggled handler is connected, so no handler runs.
  // The initial visibility set at creation already matches what RB_GCODEClick would set.
  g.buttons[0]->setChecked(true);
  // A G-code is limited to eight characters.
  g.gcode = Edit(g.group, names.gcode, 8);
  g.gcode->setPlaceholderText(ToUi("Gコード"_sj));
  row->addWidget(g.gcode);
  row->addStretch();
  return g;
}

// The channel, date and start/end time panel of both reservation tabs, hidden until
// a mode that needs it is chosen.
struct SchedulePanelNames {
  const char* panel;
  const char* channel;
  const char* date;
  const char* times[4];  // start hour, start minute, end hour, end minute
};

struct SchedulePanel {
  QFrame* panel;
  QGridLayout* grid;
  QComboBox* channel;
  QDateEdit* date;
  QComboBox* times[4];
};

SchedulePanel CreateSchedulePanel(QWidget* page, const SchedulePanelNames& names) {
  // Value-initialised, so no member pointer is left indeterminate before it is set.
  SchedulePanel p{};
  p.panel = Named(new QFrame(page), names.panel);
  p.grid = new QGridLayout(p.panel);
  p.channel = PickList(p.panel, names.channel, {});
  // Both tabs start with the built-in channel list; LoadChannelFile replaces it only when the
  // channel file is found.
  SetChannelEntries(p.channel, BuiltInChannelEntries());
  p.date = DatePicker(p.panel, names.date);
  for (int i = 0; i < 4; ++i) {
    // Even slots are hours (24 entries) and odd slots are minutes (60 entries), matching the start
    // hour, start minute, end hour, end minute order of the names.
    p.times[i] = PickList(p.panel, names.times[i], TwoDigitItems(i % 2 == 0 ? 24 : 60));
  }
  p.grid->addWidget(Label("CH"_sj, p.panel), 0, 0);
  // The channel list and the date span three columns each, lining up over the hour, ":" and minute
  // columns below.
  p.grid->addWidget(p.channel, 0, 1, 1, 3);
  p.grid->addWidget(Label("日付"_sj, p.panel), 0, 4);
  p.grid->addWidget(p.date, 0, 5, 1, 3);
  p.grid->addWidget(Label("開始"_sj, p.panel), 1, 0);
  p.grid->addWidget(p.times[0], 1, 1);
  p.grid->addWidget(Label(":", p.panel), 1, 2);
  p.grid->addWidget(p.times[1], 1, 3);
  p.grid->addWidget(Label("終了"_sj, p.panel), 1, 4);
  p.grid->addWidget(p.times[2], 1, 5);
  p.grid->addWidget(Label(":", p.panel), 1, 6);
  p.grid->addWidget(p.times[3], 1, 7);
  KeepTimePairsTogether(p.grid);
  // The panel starts hidden because G-code mode, which does not use it, is the initial choice.
  p.panel->hide();
  return p;
}

// Send, cancel and clipboard buttons, then the tab's progress bar.
struct SendRow {
  QPushButton* send;
  QPushButton* cancel;
  QPushButton* clip;
  QProgressBar* progress;
};

struct SendRowNames {
  const char* send;
  const char* cancel;
  const char* clip;
  const char* progress;
};

SendRow CreateSendRow(QWidget* page, QVBoxLayout* column, const SendRowNames& names) {
  // Value-initialised; every member is filled in below.
  SendRow r{};
  r.send = Button("送信開始"_sj, page, names.send);
  r.cancel = Button("キャンセル"_sj, page, names.cancel);
  r.clip = Button("予約ｺﾏﾝﾄﾞをｸﾘｯﾌﾟﾎﾞｰﾄﾞへ"_sj, page, names.clip);
  auto* buttons = Row(column);
  buttons->addWidget(r.send);
  buttons->addWidget(r.cancel);
  buttons->addStretch();
  buttons->addWidget(r.clip);
  r.progress = Progress(page, names.progress);
  // The progress bar gets its own line under the buttons.
  column->addWidget(r.progress);
  return r;
}

}  // namespace

// ---------------------------------------------------------------------------
// Start-up

TForm1::TForm1(TForm1Environment environment, QWidget* parent)
    : QMainWindow(parent), env_(std::move(environment)) {
  // The order matters: GuardTextInput needs every line edit to exist, ConnectHandlers needs every
  // control, and FormCreate fills controls that the earlier steps built.
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Kestrune"));
  CreateMenus();
  CreateStatusBar();
  CreatePages();
  GuardTextInput();
  ConnectHandlers();
  CenterOnScreen();
  CreateMailComponents();
  FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::FormCreate() {
  TSettingsLoad load;
  // A throwing load is treated exactly like a reported fatal error.
  try {
    load = LoadSettings(env_.SettingsPath);
  } catch (const std::exception& e) {
    load.FatalError = e.what();
  }
  if (load.FatalError) {
    // The file is there but unread: end before anything could overwrite it.
    startup_failed_ = true;
    Dialogs().ShowError(*load.FatalError);
    return;
  }
  // Non-fatal messages are shown one by one, and start-up continues with whatever settings were
  // loaded.
  for (const auto& message : load.Messages) {
    Dialogs().ShowError(message);
  }
  // Settings go into the controls first, because ApplyProfiles reads the profile boxes and
  // recorder_no_.
  ShowSettings(load.Settings);
  ApplyProfiles();
  // Guarded, so a throwing channel load shows an error and does not stop start-up.
  Guarded([this] { LoadChannelFile(); });
  PresetDateAndTime();
}

void TForm1::CreateMenus() {
  QMenu* file = menuBar()->addMenu(ToUi("ﾌｧｲﾙ(&F)"_sj));
  file->setObjectName(QStringLiteral("File1"));
  cho1 = Named(file->addAction(ToUi("CHﾌｧｲﾙ読込(&O)"_sj)), "cho1");
  chS1 = Named(file->addAction(ToUi("CHﾌｧｲﾙ保存(&S)"_sj)), "chS1");
  file->addSeparator();
  Exit1 = Named(file->addAction(ToUi("終了(&X)"_sj)), "Exit1");

  MnuChg = Named(menuBar()->addMenu(ToUi("機種切替(&C)"_sj)), "MnuChg");
  MnuRDGroup = new QActionGroup(this);
  MnuRDGroup->setExclusive(true);
  // Item texts stay empty until ApplyProfiles names them. The group keeps exactly one recorder
  // item checked at a time.
  for (int n = 0; n < kRecorderCount; ++n) {
    QAction* item = MnuChg->addAction(QString());
    // The name ends with the recorder number, from 1 upward; MnuRD1Click reads that last digit.
    item->setObjectName(QStringLiteral("MnuRD%1").arg(n + 1));
    item->setCheckable(true);
    MnuRDGroup->addAction(item);
    MnuRD[static_cast<size_t>(n)] = item;
  }

  QMenu* help = menuBar()->addMenu(ToUi("ﾍﾙﾌﾟ(&H)"_sj));
  help->setObjectName(QStringLiteral("Help1"));
  About1 = Named(help->addAction(ToUi("ﾊﾞｰｼﾞｮﾝ情報(&A)"_sj)), "About1");
}

void TForm1::CreateStatusBar() {
  StatusBar1 = Named(new QStatusBar(this), "StatusBar1");
  setStatusBar(StatusBar1);
  for (size_t panel = 0; panel < status_panels_.size(); ++panel) {
    auto* label = new QLabel(StatusBar1);
    label->setObjectName(QStringLiteral("StatusPanel%1").arg(panel));
    // The first panel takes one share of the spare width and every later panel takes two.
    StatusBar1->addWidget(label, panel == 0 ? 1 : 2);
    status_panels_[panel] = label;
  }
}

void TForm1::CreatePages() {
  PageControl1 = Named(new QTabWidget(this), "PageControl1");
  setCentralWidget(PageControl1);
  // Every page is built before the tabs are added; the tab order below is the order the pages are
  // shown in.
  Tbs1 = CreateClassicPage();
  Tbs2 = CreateExtendedPage();
  TbsMail = CreateMailPage();
  TbsPass = CreateProfilePage();
  TbsONTV = CreateChannelPage();
  PageControl1->addTab(Tbs1, ToUi("予約設定"_sj));
  // Both reservation tabs share one caption; ApplyProfiles keeps only one of them visible.
  PageControl1->addTab(Tbs2, ToUi("予約設定"_sj));
  PageControl1->addTab(TbsMail, ToUi("メール設定"_sj));
  PageControl1->addTab(TbsPass, ToUi("ﾊﾟｽﾜｰﾄﾞ設定"_sj));
  PageControl1->addTab(TbsONTV, ToUi("ON TV JAPAN 設定"_sj));
  PageControl1->setCurrentWidget(Tbs1);
}

QWidget* TForm1::CreateClassicPage() {
  auto* page = Named(new QWidget, "Tbs1");
  auto* column = new QVBoxLayout(page);

  const ModeGroup modes =
      CreateModeGroup(page, {"GBmode", "ON TV"_sj, {"RB_GCODE", "RB_ETC", "RB_ONTV"}, "EdtGCODE"});
  RB_GCODE = modes.buttons[0];
  RB_ETC = modes.buttons[1];
  RB_ONTV = modes.buttons[2];
  EdtGCODE = modes.gcode;
  column->addWidget(modes.group);

  const SchedulePanel schedule = CreateSchedulePanel(
      page, {"Panel1", "CB_CH", "DateTimePicker1", {"CB_SH", "CB_SM", "CB_EH", "CB_EM"}});
  Panel1 = schedule.panel;
  CB_CH = schedule.channel;
  DateTimePicker1 = schedule.date;
  CB_SH = schedule.times[0];
  CB_SM = schedule.times[1];
  CB_EH = schedule.times[2];
  CB_EM = schedule.times[3];
  // The title row belongs to Panel1, so it is shown and hidden along with the schedule panel.
  LblTitle = Label("ﾀｲﾄﾙ"_sj, Panel1, "LblTitle");
  EdtTitle = Edit(Panel1, "EdtTitle", 32);
  schedule.grid->addWidget(LblTitle, 2, 0);
  // The title box spans columns 1 to 7, the full width under the time lists.
  schedule.grid->addWidget(EdtTitle, 2, 1, 1, 7);
  column->addWidget(Panel1);

  auto* groups = Row(column);
  GBrate = Named(new QGroupBox(ToUi("録画レート"_sj), page), "GBrate");
  auto* rateRow = new QHBoxLayout(GBrate);
  RB_LP = Radio("LP"_sj, GBrate, "RB_LP");
  RB_SP = Radio("SP"_sj, GBrate, "RB_SP");
  RB_MN = Radio("マニュアル"_sj, GBrate, "RB_MN");
  RB_SP->setChecked(true);
  CBrate = PickList(GBrate, "CBrate", ManualRateItems());
  // Editable without insertion, so typed text never adds an entry; SelectedRate accepts it only
  // when it matches an existing entry.
  CBrate->setEditable(true);
  CBrate->setInsertPolicy(QComboBox::NoInsert);
  CBrate->setCurrentIndex(-1);
  // Shown only while the manual rate button is checked (RB_LPClick).
  CBrate->hide();
  AddAll(rateRow, {RB_LP, RB_SP, RB_MN, CBrate});
  groups->addWidget(GBrate, 3);
  GBsound = Named(new QGroupBox(ToUi("音質"_sj), page), "GBsound");
  auto* soundRow = new QHBoxLayout(GBsound);
  RB_DD1 = Radio("DD1"_sj, GBsound, "RB_DD1");
  RB_DD2 = Radio("DD2"_sj, GBsound, "RB_DD2");
  RB_LPCM = Radio("LPCM"_sj, GBsound, "RB_LPCM");
  RB_DD1->setChecked(true);
  AddAll(soundRow, {RB_DD1, RB_DD2, RB_LPCM});
  groups->addWidget(GBsound, 2);

  const SendRow send =
      CreateSendRow(page, column, {"ButtonSend", "BtnCancel", "BtnClip1", "ProgressBar2"});
  ButtonSend = send.send;
  BtnCancel = send.cancel;
  BtnClip1 = send.clip;
  ProgressBar2 = send.progress;

  Memo1 = Named(new QPlainTextEdit(page), "Memo1");
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  // The memo stays hidden; it holds the last composed command, which the clipboard buttons copy.
  Memo1->hide();
  column->addWidget(Memo1);
  column->addStretch();
  return page;
}

QWidget* TForm1::CreateExtendedPage() {
  auto* page = Named(new QWidget, "Tbs2");
  auto* column = new QVBoxLayout(page);

  auto* titleRow = Row(column);
  titleRow->addWidget(Label("予約タイトル名"_sj, page, "LblTitle2"));
  EdtTitle2 = Edit(page, "EdtTitle2", 32);
  titleRow->addWidget(EdtTitle2, 1);

  const ModeGroup modes = CreateModeGroup(
      page, {"GBmode2", "予約状況"_sj, {"RB_GCODE2", "RB_ETC2", "RB_NAVI"}, "EdtGCODE2"});
  RB_GCODE2 = modes.buttons[0];
  RB_ETC2 = modes.buttons[1];
  RB_NAVI = modes.buttons[2];
  EdtGCODE2 = modes.gcode;
  column->addWidget(modes.group);

  const SchedulePanel schedule = CreateSchedulePanel(
      page, {"Panel2", "CB_CH2", "DateTimePicker2", {"CB_SH2", "CB_SM2", "CB_EH2", "CB_EM2"}});
  Panel2 = schedule.panel;
  CB_CH2 = schedule.channel;
  DateTimePicker2 = schedule.date;
  CB_SH2 = schedule.times[0];
  CB_SM2 = schedule.times[1];
  CB_EH2 = schedule.times[2];
  CB_EM2 = schedule.times[3];
  column->addWidget(Panel2);

  Panel4 = Named(new QFrame(page), "Panel4");
  auto* listRow = new QHBoxLayout(Panel4);
  ChbLine = Named(new QCheckBox(ToUi("行を短く"_sj), Panel4), "ChbLine");
  ChbDeep = Named(new QCheckBox(ToUi("詳細情報"_sj), Panel4), "ChbDeep");
  CmbCnt = PickList(Panel4, "CmbCnt", {"", "1", "2", "3", "4", "5", "6", "7", "8", "9"});
  listRow->addWidget(ChbLine);
  listRow->addWidget(ChbDeep);
  listRow->addWidget(Label("ﾒｰﾙ1件の予約情報数"_sj, Panel4));
  listRow->addWidget(CmbCnt);
  listRow->addStretch();
  Panel4->hide();
  column->addWidget(Panel4);

  auto* groups = Row(column);
  GBrate2 = Named(new QGroupBox(ToUi("録画レート"_sj), page), "GBrate2");
  auto* rateRow = new QHBoxLayout(GBrate2);
  RB_LP2 = Radio("LP"_sj, GBrate2, "RB_LP2");
  RB_SP2 = Radio("SP"_sj, GBrate2, "RB_SP2");
  RB_MN2 = Radio("ﾏﾆｭｱﾙ"_sj, GBrate2, "RB_MN2");
  // Left empty here; ApplyProfiles fills it to suit the model family.
  CBrate2 = Named(new QComboBox(GBrate2), "CBrate2");
  CBrate2->setEditable(true);
  CBrate2->setInsertPolicy(QComboBox::NoInsert);
  CBrate2->hide();
  // Hidden or shown by ApplyProfiles, depending on the family's A1A2 trait.
  RB_A1 = Radio("A1"_sj, GBrate2, "RB_A1");
  RB_A2 = Radio("A2"_sj, GBrate2, "RB_A2");
  AddAll(rateRow, {RB_LP2, RB_SP2, RB_MN2, CBrate2, RB_A1, RB_A2});
  groups->addWidget(GBrate2, 3);
  GBsound2 = Named(new QGroupBox(ToUi("音質"_sj), page), "GBsound2");
  auto* soundRow = new QHBoxLayout(GBsound2);
  RB_M1 = Radio("M1"_sj, GBsound2, "RB_M1");
  RB_M2 = Radio("M2"_sj, GBsound2, "RB_M2");
  RB_LPCM2 = Radio("LPCM"_sj, GBsound2, "RB_LPCM2");
  RB_M1->setChecked(true);
  AddAll(soundRow, {RB_M1, RB_M2, RB_LPCM2});
  groups->addWidget(GBsound2, 2);

  auto* options = Row(column);
  Panel3 = Named(new QFrame(page), "Panel3");
  auto* form3 = new QFormLayout(Panel3);
  // The media entries depend on the family, so ApplyProfiles fills this list.
  CB_Media = PickList(Panel3, "CB_Media", {});
  CB_Gokan = PickList(Panel3, "CB_Gokan", {"", "切"_sj, "主音声"_sj, "副音声"_sj});
  CB_Gamenhi = PickList(Panel3, "CB_Gamenhi", {"", "4:3", "16:9"});
  CB_HighRate = PickList(Panel3, "CB_HighRate", {"", "切"_sj, "入"_sj});
  CB_Chapt = PickList(Panel3, "CB_Chapt", {"", "切"_sj, "入"_sj});
  form3->addRow(ToUi("記録先"_sj), CB_Media);
  form3->addRow(ToUi("DVD互換"_sj), CB_Gokan);
  form3->addRow(ToUi("記録時画面比"_sj), CB_Gamenhi);
  form3->addRow(ToUi("高ﾚｰﾄ節約"_sj), CB_HighRate);
  form3->addRow(ToUi("無音部分ﾁｬﾌﾟﾀｰ分割"_sj), CB_Chapt);
  // Panels 3, 4 and 5 start hidden; RB_GCODE2Click shows them by mode and family.
  Panel3->hide();
  options->addWidget(Panel3, 1, Qt::AlignTop);
  Panel5 = Named(new QFrame(page), "Panel5");
  auto* form5 = new QFormLayout(Panel5);
  CB_Line = PickList(Panel5, "CB_Line", {"", "ｽﾃﾚｵ"_sj, "Ｌ"_sj, "Ｒ"_sj, "主+副"_sj});
  CB_DVDChapt =
      PickList(Panel5, "CB_DVDChapt", {"", "切"_sj, "5分"_sj, "10分"_sj, "15分"_sj, "20分"_sj});
  CB_SoundChapt = PickList(Panel5, "CB_SoundChapt", {"", "切"_sj, "入"_sj});
  CB_W = PickList(Panel5, "CB_W", {"", "R1", "R2"});
  Lbl_W = Label("Ｗ録"_sj, Panel5, "Lbl_W");
  form5->addRow(ToUi("ﾗｲﾝ音声選択"_sj), CB_Line);
  form5->addRow(ToUi("DVD-Video時ﾁｬﾌﾟﾀｰ分割"_sj), CB_DVDChapt);
  form5->addRow(ToUi("音声連動自動ﾁｬﾌﾟﾀｰ分割"_sj), CB_SoundChapt);
  form5->addRow(Lbl_W, CB_W);
  Panel5->hide();
  options->addWidget(Panel5, 1, Qt::AlignTop);

  const SendRow send =
      CreateSendRow(page, column, {"ButtonSend2", "BtnCancel2", "BtnClip2", "ProgressBar1"});
  ButtonSend2 = send.send;
  BtnCancel2 = send.cancel;
  BtnClip2 = send.clip;
  ProgressBar1 = send.progress;
  column->addStretch();
  return page;
}

QWidget* TForm1::CreateMailPage() {
  auto* page = Named(new QWidget, "TbsMail");
  auto* form = new QFormLayout(page);
  EditHost = Edit(page, "EditHost");
  Edit1 = Edit(page, "Edit1");
  EditUserName = Edit(page, "EditUserName");
  // The settings file stores the POP password as three digits per byte and reads
  // back at most 2047 bytes of a value: 682 bytes, 341 characters when every one of
  // them takes two. A longer password would come back cut short.
  constexpr int kPopPasswordMaxChars = 341;
  Edit2 = Edit(page, "Edit2", kPopPasswordMaxChars);
  Edit2->setEchoMode(QLineEdit::Password);
  Edit2->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));  // "*"
  JPName = Edit(page, "JPName");
  EditFrom = Edit(page, "EditFrom");
  CheckBox1 = Named(new QCheckBox(ToUi("POP before SMTP が必要"_sj), page), "CheckBox1");
  EditTo = Edit(page, "EditTo");
  EditCC = Edit(page, "EditCC");
  EditSubject = Edit(page, "EditSubject");
  auto* note = Label("↑↑↑↑↑↑↑↑↑普通のメーラーの設定と同じです↑↑↑↑↑↑↑↑↑↑↑"_sj, page, "LblNote");
  auto* subjectLabel = Label("メールタイトル"_sj, page, "LblSubject");

  form->addRow(ToUi("SMTPサーバー"_sj), EditHost);
  form->addRow(ToUi("POPサーバー"_sj), Edit1);
  form->addRow(ToUi("ユーザーID"_sj), EditUserName);
  form->addRow(ToUi("パスワード"_sj), Edit2);
  form->addRow(ToUi("名前(省略可)"_sj), JPName);
  form->addRow(ToUi("メールアドレス(差出人)"_sj), EditFrom);
  form->addRow(QString(), CheckBox1);
  form->addRow(note);
  form->addRow(ToUi("予約メールアドレス(送付先)"_sj), EditTo);
  form->addRow(ToUi("Cc"_sj), EditCC);
  form->addRow(subjectLabel, EditSubject);
  // The subject comes from the settings file only.
  subjectLabel->hide();
  EditSubject->hide();

  CheckBox1->setToolTip(ToUi("送信にPOP認証が必要な場合チェックします"_sj));
  EditFrom->setToolTip(ToUi("基本的にアドレスのみを入力します"_sj));
  JPName->setToolTip(ToUi("基本的に日本語の名前のみを入力します"_sj));
  const QString recipients = ToUi(
      "山田太郎<taro@example.jp>,鈴木花子<hanako@example.jp>\n等の様に日本語を含む複数アドレス可。"_sj);
  EditTo->setToolTip(recipients);
  EditCC->setToolTip(recipients);

  // The name is typed in Japanese: keep the input method on for it. Qt offers no way
  // to pick the Hiragana mode itself; the boxes that take addresses ask for Latin.
  JPName->setAttribute(Qt::WA_InputMethodEnabled, true);
  JPName->setInputMethodHints(Qt::ImhNone);
  for (QLineEdit* ascii : {EditHost, Edit1, EditUserName, EditFrom}) {
    ascii->setInputMethodHints(Qt::ImhPreferLatin | Qt::ImhNoAutoUppercase);
  }
  return page;
}

QWidget* TForm1::CreateProfilePage() {
  auto* page = Named(new QWidget, "TbsPass");
  auto* column = new QVBoxLayout(page);
  auto* grid = new QGridLayout;
  column->addLayout(grid);
  grid->addWidget(Label("名称(メニューに表示)"_sj, page), 0, 1);
  grid->addWidget(Label("メール予約パスワード"_sj, page), 0, 2);
  grid->addWidget(Label("機  種"_sj, page), 0, 3);
  for (int n = 0; n < kRecorderCount; ++n) {
    const auto i = static_cast<size_t>(n);
    const std::string suffix = std::to_string(n + 1);
    grid->addWidget(Label(suffix, page), n + 1, 0);
    // The number suffix runs from 1 while the array index runs from 0, so EdtMenuN1 is
    // EdtMenuN[0].
    EdtMenuN[i] = Edit(page, ("EdtMenuN" + suffix).c_str());
    EdtPass[i] = Edit(page, ("EdtPass" + suffix).c_str());
    CmbKisyu[i] = PickList(page, ("CmbKisyu" + suffix).c_str(), ModelFamilyItems());
    grid->addWidget(EdtMenuN[i], n + 1, 1);
    grid->addWidget(EdtPass[i], n + 1, 2);
    grid->addWidget(CmbKisyu[i], n + 1, 3);
  }
  auto* bottom = Row(column);
  bottom->addWidget(Label("９台まで登録できます"_sj, page, "LblCount"));
  bottom->addStretch();
  BtnSetMenu = Button("設定反映"_sj, page, "BtnSetMenu");
  bottom->addWidget(BtnSetMenu);
  column->addStretch();
  return page;
}

QWidget* TForm1::CreateChannelPage() {
  auto* page = Named(new QWidget, "TbsONTV");
  auto* column = new QVBoxLayout(page);
  // Three columns: channel, channel name, channel code, as TableOfGrid reads them.
  SrgONTV = Named(new QTableWidget(static_cast<int>(TChannelTable::kInitialRowCount), 3, page),
                  "SrgONTV");
  SrgONTV->setHorizontalHeaderLabels({ToUi("CH"_sj), ToUi("CH名"_sj), ToUi("ﾁｬﾝﾈﾙｺｰﾄﾞ"_sj)});
  SrgONTV->verticalHeader()->hide();
  SrgONTV->verticalHeader()->setMinimumSectionSize(kGridRowHeight);
  SrgONTV->verticalHeader()->setDefaultSectionSize(kGridRowHeight);
  SrgONTV->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  SrgONTV->setColumnWidth(0, kGridChannelWidth);
  SrgONTV->setColumnWidth(1, kGridNameWidth);
  SrgONTV->setColumnWidth(2, kGridNameWidth);
  // The delegate is owned by the grid and applies the same CP932 guard and hint as the other text
  // boxes.
  SrgONTV->setItemDelegate(new TCellDelegate(
      [this](QWidget* box, const QString& hint) { ShowInputHint(box, hint); }, SrgONTV));
  column->addWidget(SrgONTV, 1);
  auto* buttons = Row(column);
  buttons->addStretch();
  BtnLoad = Button("読込"_sj, page, "BtnLoad");
  BtnSave = Button("保存"_sj, page, "BtnSave");
  buttons->addWidget(BtnLoad);
  buttons->addWidget(BtnSave);
  return page;
}

void TForm1::GuardTextInput() {
  const app::TRefusalHint hint = [this](QWidget* box, const QString& text) {
    ShowInputHint(box, text);
  };
  // Only line edits that exist at this point are guarded. Grid editors are created later and get
  // the guard through TCellDelegate.
  for (QLineEdit* box : findChildren<QLineEdit*>()) {
    // The date pickers' own boxes take digits only and have their own checks.
    if (qobject_cast<QAbstractSpinBox*>(box->parent()) == nullptr) {
      app::GuardSjisInput(box, hint);
    }
  }
}

void TForm1::ConnectHandlers() {
  // Wraps a handler so any exception becomes an error dialog instead of leaving the slot.
  auto guarded = [this](void (TForm1::*handler)()) {
    return [this, handler] { Guarded([this, handler] { (this->*handler)(); }); };
  };
  connect(cho1, &QAction::triggered, this, guarded(&TForm1::cho1Click));
  connect(chS1, &QAction::triggered, this, guarded(&TForm1::chS1Click));
  // Exit is not wrapped, since closing runs through closeEvent, which guards FormClose itself.
  connect(Exit1, &QAction::triggered, this, [this] { Exit1Click(); });
  connect(About1, &QAction::triggered, this, guarded(&TForm1::About1Click));
  for (QAction* item : MnuRD) {
    // One handler serves every recorder item and is told which item fired.
    connect(item, &QAction::triggered, this,
            [this, item] { Guarded([this, item] { MnuRD1Click(item); }); });
  }
  connect(BtnSetMenu, &QPushButton::clicked, this, guarded(&TForm1::BtnSetMenuClick));

  // A1 and A2 share the LP/SP handlers, which only hide the manual rate box while it is unchecked.
  // All three mode buttons of the second tab share one handler.
  const std::pair<QRadioButton*, void (TForm1::*)()> radios[] = {
      {RB_LP, &TForm1::RB_LPClick},       {RB_SP, &TForm1::RB_SPClick},
      {RB_MN, &TForm1::RB_MNClick},       {RB_LP2, &TForm1::RB_LP2Click},
      {RB_A1, &TForm1::RB_LP2Click},      {RB_SP2, &TForm1::RB_SP2Click},
      {RB_A2, &TForm1::RB_SP2Click},      {RB_MN2, &TForm1::RB_MN2Click},
      {RB_GCODE, &TForm1::RB_GCODEClick}, {RB_ETC, &TForm1::RB_ETCClick},
      {RB_ONTV, &TForm1::RB_ONTVClick},   {RB_GCODE2, &TForm1::RB_GCODE2Click},
      {RB_ETC2, &TForm1::RB_GCODE2Click}, {RB_NAVI, &TForm1::RB_GCODE2Click},
  };
  for (const auto& [button, handler] : radios) {
    connect(button, &QRadioButton::toggled, this, [this, handler = handler](bool checked) {
      // toggled fires for the button being unchecked as well; running only on the newly checked
      // one avoids a second call per click.
      if (checked) {
        (this->*handler)();
      }
    });
  }

  connect(BtnClip1, &QPushButton::clicked, this, guarded(&TForm1::BtnClip1Click));
  connect(BtnClip2, &QPushButton::clicked, this, guarded(&TForm1::BtnClip2Click));
  connect(ButtonSend, &QPushButton::clicked, this, guarded(&TForm1::ButtonSendClick));
  connect(ButtonSend2, &QPushButton::clicked, this, guarded(&TForm1::ButtonSend2Click));
  connect(BtnCancel, &QPushButton::clicked, this, guarded(&TForm1::BtnCancelClick));
  // Both cancel buttons run the same handler.
  connect(BtnCancel2, &QPushButton::clicked, this, guarded(&TForm1::BtnCancelClick));
  connect(BtnLoad, &QPushButton::clicked, this, guarded(&TForm1::BtnLoadClick));
  connect(BtnSave, &QPushButton::clicked, this, guarded(&TForm1::BtnSaveClick));
}

void TForm1::CenterOnScreen() {
  // Fixed start size. Without a primary screen the window keeps Qt's default position.
  resize(620, 520);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
  }
}

void TForm1::ShowSettings(const TAppSettings& s) {
  app::SetSjisText(EditHost, s.SmtpHost);
  app::SetSjisText(Edit1, s.PopHost);
  app::SetSjisText(EditUserName, s.UserId);
  app::SetSjisText(Edit2, s.PopPassword);
  app::SetSjisText(JPName, s.SenderName);
  app::SetSjisText(EditFrom, s.SenderAddress);
  app::SetSjisText(EditCC, s.CcAddress);
  CheckBox1->setChecked(s.PopBeforeSmtp);
  app::SetSjisText(EditTo, s.ReservationAddress);
  app::SetSjisText(EditSubject, s.Subject);
  for (size_t i = 0; i < s.Profiles.size(); ++i) {
    const TRecorderProfile& profile = s.Profiles[i];
    app::SetSjisText(EdtMenuN[i], profile.MenuName);
    app::SetSjisText(EdtPass[i], profile.Password);
    const bool known = profile.ModelFamily >= 0 && profile.ModelFamily < kModelFamilyCount;
    // An out-of-range family leaves the list with no selection, and GatherSettings then saves -1.
    CmbKisyu[i]->setCurrentIndex(known ? profile.ModelFamily : -1);
  }
  // A hand-edited number outside 1..9 names no recorder; the first one is the safe pick.
  recorder_no_ = (s.RecorderNo >= 1 && s.RecorderNo <= kRecorderCount) ? s.RecorderNo : 1;
}

void TForm1::PresetDateAndTime() {
  const platform::LocalDateTime now = Now();
  const QDate today(now.Year, now.Month, now.Day);
  DateTimePicker1->setDate(today);
  DateTimePicker2->setDate(today);
  for (QComboBox* hour : {CB_SH, CB_EH, CB_SH2, CB_EH2}) {
    hour->setCurrentIndex(now.Hour);
  }
  for (QComboBox* minute : {CB_SM, CB_EM, CB_SM2, CB_EM2}) {
    minute->setCurrentIndex(now.Minute);
  }
}

// ---------------------------------------------------------------------------
// Recorder profiles

void TForm1::ApplyProfiles() {
  for (int n = 0; n < kRecorderCount; ++n) {
    const auto i = static_cast<size_t>(n);
    // The menu text comes from the box, not the saved settings, so unsaved name edits show after
    // "設定反映". For example, name "Den" for the first recorder becomes "Den(&1)".
    MnuRD[i]->setText(EdtMenuN[i]->text() + QStringLiteral("(&%1)").arg(n + 1));
  }
  // recorder_no_ is kept within 1 to kRecorderCount by ShowSettings and MnuRD1Click, so this index
  // stays in range.
  const auto current = static_cast<size_t>(recorder_no_ - 1);
  reservation_password_ = app::SjisText(EdtPass[current]);
  MnuRD[current]->setChecked(true);
  setWindowTitle(ToUi("Kestrune【"_sj) + EdtMenuN[current]->text() + ToUi("】"_sj));
  // Family 0 uses the classic tab. Any other value, including -1 for none picked, uses the
  // extended tab.
  model_family_ = CmbKisyu[current]->currentIndex();
  if (model_family_ == 0) {
    OfferReservationTab(Tbs1, Tbs2);
  } else {
    OfferReservationTab(Tbs2, Tbs1);
  }

  const TFamilyTraits traits = TraitsOf(model_family_);
  // Positions are 0 blank, 1 HDD, 2 DVD and, for families with AB sides, 3 AB面. The selection is
  // cleared, so the media position reads 0 until the user picks one.
  std::vector<std::string> media{"", "HDD", "DVD"};
  if (traits.AbSide) {
    media.push_back("AB面"_sj);
  }
  CB_Media->clear();
  for (const auto& item : media) {
    CB_Media->addItem(ToUi(item));
  }
  CB_Media->setCurrentIndex(-1);

  CBrate2->clear();
  RB_A1->hide();
  RB_A2->hide();
  if (traits.A1A2) {
    // "1.0" goes in front of the common rates, so a family with A1/A2 gets 39 entries. The rate is
    // read by its text, so the shifted positions do not matter.
    CBrate2->addItem(QStringLiteral("1.0"));
    RB_A1->show();
    RB_A2->show();
  }
  for (const auto& item : ManualRateItems()) {
    CBrate2->addItem(ToUi(item));
  }
  CBrate2->setCurrentIndex(-1);

  Lbl_W->setVisible(traits.WRecording);
  CB_W->setVisible(traits.WRecording);
  // Re-applies mode visibility, since Panel5's visibility depends on the family just chosen.
  RB_GCODE2Click();
}

void TForm1::OfferReservationTab(QWidget* offered, QWidget* withdrawn) {
  // The offered tab is shown and made current before the other is hidden, so the tab being hidden
  // is never the current one.
  PageControl1->setTabVisible(PageControl1->indexOf(offered), true);
  if (PageControl1->currentWidget() == withdrawn) {
    PageControl1->setCurrentWidget(offered);
  }
  PageControl1->setTabVisible(PageControl1->indexOf(withdrawn), false);
}

void TForm1::MnuRD1Click(QAction* sender) {
  // Re-checks the item that fired, in case the trigger toggled it.
  sender->setChecked(true);
  const QString name = sender->objectName();
  // The last character of "MnuRD3" gives 3. A name without a trailing digit in range leaves the
  // current recorder unchanged.
  const int digit = name.isEmpty() ? 0 : name.back().digitValue();
  if (digit < 1 || digit > kRecorderCount) {
    return;
  }
  recorder_no_ = digit;
  ApplyProfiles();
}

void TForm1::BtnSetMenuClick() {
  ApplyProfiles();
}

// ---------------------------------------------------------------------------
// Option buttons

void TForm1::RB_LPClick() {
  // LP, SP and manual all share this one check of whether the manual button is on.
  CBrate->setVisible(RB_MN->isChecked());
}
void TForm1::RB_SPClick() {
  RB_LPClick();
}
void TForm1::RB_MNClick() {
  RB_LPClick();
}
void TForm1::RB_LP2Click() {
  CBrate2->setVisible(RB_MN2->isChecked());
}
void TForm1::RB_SP2Click() {
  RB_LP2Click();
}
void TForm1::RB_MN2Click() {
  RB_LP2Click();
}

void TForm1::RB_GCODEClick() {
  // G-code mode shows only the G-code box and the rate and sound groups, with the schedule panel
  // hidden.
  EdtGCODE->setVisible(RB_GCODE->isChecked());
  Panel1->setVisible(RB_ETC->isChecked());
  GBrate->setVisible(RB_GCODE->isChecked());
  GBsound->setVisible(RB_GCODE->isChecked());
}

void TForm1::RB_ETCClick() {
  EdtGCODE->setVisible(RB_GCODE->isChecked());
  Panel1->setVisible(RB_ETC->isChecked());
  // Manual mode hides the title row within the schedule panel; the ON TV handler shows it again.
  LblTitle->hide();
  EdtTitle->hide();
  GBrate->setVisible(RB_ETC->isChecked());
  GBsound->setVisible(RB_ETC->isChecked());
}

void TForm1::RB_ONTVClick() {
  EdtGCODE->setVisible(RB_GCODE->isChecked());
  // ON TV mode shows the schedule panel with its title row, but hides the rate and sound groups.
  Panel1->setVisible(RB_ONTV->isChecked());
  LblTitle->show();
  EdtTitle->show();
  GBrate->setVisible(RB_GCODE->isChecked());
  GBsound->setVisible(RB_GCODE->isChecked());
}

void TForm1::RB_GCODE2Click() {
  const bool manual = RB_ETC2->isChecked();
  EdtGCODE2->setVisible(RB_GCODE2->isChecked());
  Panel2->setVisible(manual);
  Panel3->setVisible(manual);
  Panel4->setVisible(RB_NAVI->isChecked());
  // Families 2 and above add the line and chapter options, and only in manual mode. For example,
  // family 1 in manual mode shows Panels 2 and 3 but not 5.
  Panel5->setVisible(model_family_ >= 2 && manual);
  GBrate2->setVisible(!RB_NAVI->isChecked());
  GBsound2->setVisible(!RB_NAVI->isChecked());
}

// ---------------------------------------------------------------------------
// Compositions and the clipboard

std::optional<std::string> TForm1::ComposeClassicCommand() {
  // The memo is cleared first, so a failed composition leaves no stale command to copy.
  SetMemo1({});
  // The classic composition also gets the channel grid's table; the extended one does not.
  const TComposeResult result = ::ComposeClassicCommand(
      ReadClassicRequest(*this), reservation_password_, TableOfGrid(SrgONTV), Now());
  if (!result.Ok) {
    ShowCompositionError(result.Message, FocusFor(result.Focus, {EdtGCODE, CB_CH, DateTimePicker1,
                                                                 CB_SH, EdtTitle}));
    return std::nullopt;
  }
  SetMemo1(result.Command);
  // Callers only test whether a value came back; the command itself is in memo1_text_.
  return result.Summary;
}

std::optional<std::string> TForm1::ComposeExtendedCommand() {
  SetMemo1({});
  const TComposeResult result =
      ::ComposeExtendedCommand(ReadExtendedRequest(*this), reservation_password_, Now());
  if (!result.Ok) {
    ShowCompositionError(result.Message, FocusFor(result.Focus, {EdtGCODE2, CB_CH2, DateTimePicker2,
                                                                 CB_SH2, EdtTitle2}));
    return std::nullopt;
  }
  SetMemo1(result.Command);
  return result.Summary;
}

void TForm1::ShowCompositionError(const std::string& message, QWidget* focus) {
  Dialogs().ShowError(message);
  if (focus != nullptr) {
    focus->setFocus(Qt::OtherFocusReason);
  }
}

void TForm1::SetMemo1(const std::string& text) {
  // The bytes are kept apart from the widget so that copying and Memo1Lines use exactly the
  // composed bytes.
  memo1_text_ = text;
  Memo1->setPlainText(ToUi(text));
}

// A line break at the very end adds no empty line, as a memo control counts them.
std::vector<std::string> TForm1::Memo1Lines() const {
  std::vector<std::string> lines;
  size_t start = 0;
  // Lines split only at CRLF, so a lone LF stays inside a line. For example, "a\r\n\r\nb\r\n"
  // gives "a", "" and "b", and an empty text gives no lines.
  while (start < memo1_text_.size()) {
    const size_t end = memo1_text_.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(memo1_text_.substr(start));
      break;
    }
    lines.push_back(memo1_text_.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

void TForm1::CopyMemo1ToClipboard() {
  Memo1->selectAll();
  // The clipboard gets the stored bytes decoded again, not the memo widget's text.
  QGuiApplication::clipboard()->setText(ToUi(memo1_text_));
}

void TForm1::BtnClip1Click() {
  if (ComposeClassicCommand()) {
    CopyMemo1ToClipboard();
  }
}

void TForm1::BtnClip2Click() {
  if (ComposeExtendedCommand()) {
    CopyMemo1ToClipboard();
  }
}

void TForm1::About1Click() {
  Dialogs().ShowInformation("バージョン:1.31"_sj);
}

void TForm1::Exit1Click() {
  close();
}

// ---------------------------------------------------------------------------
// Channel table

void TForm1::LoadChannelFile() {
  // Headers and the two name widths are set again on every load, so a reload restores them.
  SrgONTV->setHorizontalHeaderLabels({ToUi("CH"_sj), ToUi("CH名"_sj), ToUi("ﾁｬﾝﾈﾙｺｰﾄﾞ"_sj)});
  SrgONTV->setColumnWidth(1, kGridNameWidth);
  SrgONTV->setColumnWidth(2, kGridNameWidth);
  const TChannelLoadResult result =
      ::LoadChannelFile(env_.ChannelPath, TableOfGrid(SrgONTV), ChannelEntries(CB_CH));
  if (!result.Ok) {
    // On failure neither the grid nor the channel lists change.
    Dialogs().ShowError(result.Message);
    return;
  }
  ShowTableInGrid(SrgONTV, result.Table);
  // Without the file the grid still takes the result's table, but the channel lists keep their
  // entries. When the lists are set, both lose their selection.
  if (result.FileFound) {
    SetChannelEntries(CB_CH, result.Entries);
    SetChannelEntries(CB_CH2, result.Entries);
  }
}

bool TForm1::SaveChannelFile() {
  const TChannelSaveResult result = ::SaveChannelFile(env_.ChannelPath, TableOfGrid(SrgONTV));
  if (!result.Ok) {
    Dialogs().ShowError(result.Message);
    return false;
  }
  // Status panel 0 reports the save; errors go to a dialog instead.
  SetStatusText(0, "保存完了"_sj);
  return true;
}

void TForm1::cho1Click() {
  // The channel tab is brought forward so the reloaded grid is visible.
  PageControl1->setCurrentWidget(TbsONTV);
  LoadChannelFile();
}

// A save is always followed by a load, so the lists show what the file now holds.
bool TForm1::SaveCommand() {
  PageControl1->setCurrentWidget(TbsONTV);
  if (!SaveChannelFile()) {
    return false;
  }
  cho1Click();
  return true;
}

void TForm1::chS1Click() {
  SaveCommand();
}

void TForm1::BtnLoadClick() {
  cho1Click();
}

void TForm1::BtnSaveClick() {
  if (SaveCommand()) {
    cho1Click();
  }
}

// ---------------------------------------------------------------------------
// Status bar, errors, shut-down

void TForm1::SetStatusText(int panel, const std::string& text) {
  // at() throws for a panel number outside the bar; inside a guarded handler that becomes an error
  // dialog.
  status_panels_.at(static_cast<size_t>(panel))->setText(ToUi(text));
}

std::string TForm1::StatusText(int panel) const {
  return FromUi(status_panels_.at(static_cast<size_t>(panel))->text());
}

void TForm1::ShowInputHint(QWidget* box, const QString& hint) {
  status_panels_[1]->setText(hint);
  // The hint goes both to status panel 1 and to a tooltip at the box's lower-left corner.
  QToolTip::showText(box->mapToGlobal(QPoint(0, box->height())), hint, box);
}

void TForm1::Guarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    // Every exception ends here, after its dialog; nothing is rethrown to Qt.
    Dialogs().ShowError(e.what());
  } catch (...) {
    Dialogs().ShowError("予期しないエラーが発生しました。"_sj);
  }
}

TAppSettings TForm1::GatherSettings() const {
  TAppSettings s;
  s.SmtpHost = app::SjisText(EditHost);
  s.PopHost = app::SjisText(Edit1);
  s.UserId = app::SjisText(EditUserName);
  s.PopPassword = app::SjisText(Edit2);
  s.SenderName = app::SjisText(JPName);
  s.SenderAddress = app::SjisText(EditFrom);
  s.PopBeforeSmtp = CheckBox1->isChecked();
  s.ReservationAddress = app::SjisText(EditTo);
  s.CcAddress = app::SjisText(EditCC);
  s.Subject = app::SjisText(EditSubject);
  for (size_t i = 0; i < s.Profiles.size(); ++i) {
    s.Profiles[i].MenuName = app::SjisText(EdtMenuN[i]);
    s.Profiles[i].Password = app::SjisText(EdtPass[i]);
    // An unpicked family is saved as -1, which ShowSettings turns back into no selection.
    s.Profiles[i].ModelFamily = CmbKisyu[i]->currentIndex();
  }
  s.RecorderNo = recorder_no_;
  return s;
}

bool TForm1::FormClose() {
  // This returns true to let the window close. A failed start-up must not overwrite the settings
  // file, and a close that already finished must not save twice.
  if (startup_failed_ || closing_done_) {
    return true;
  }
  if (const auto error = SaveSettings(env_.SettingsPath, GatherSettings())) {
    Dialogs().ShowError(*error);
    // Offer to stay, so the user can free the folder and close again.
    if (Dialogs().Confirm("設定を保存できませんでした。このまま終了しますか？"_sj) ==
        TDialogs::TAnswer::No) {
      return false;
    }
    closing_done_ = true;
    return true;
  }
  // The channel file is written from the grid only when it does not exist yet, so an existing file
  // is never overwritten on close.
  if (!platform::PathExists(env_.ChannelPath)) {
    SaveChannelFile();
  }
  closing_done_ = true;
  return true;
}

void TForm1::closeEvent(QCloseEvent* event) {
  // Defaults to closing, so if FormClose throws, the error is shown and the window still closes.
  bool close = true;
  Guarded([&] { close = FormClose(); });
  if (close) {
    event->accept();
  } else {
    event->ignore();
  }
}
