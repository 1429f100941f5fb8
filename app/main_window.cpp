#include "app/main_window.h"

#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QScreen>
#include <QSessionManager>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolTip>
#include <cstdio>
#include <exception>

#include "app/channel_table_page.h"
#include "app/mail_settings_page.h"
#include "app/recorders_page.h"
#include "app/reservation_page.h"
#include "app/text_edge.h"
#include "app/widgets.h"
#include "kestrune_version.h"
#include "platform/codepage.h"
#include "platform/file_io.h"
#include "platform/fixed_text.h"
#include "reservation/channel_file.h"
#include "reservation/compose.h"

namespace app {

MainWindow::MainWindow(MainWindowEnvironment environment, QWidget* parent)
    : QMainWindow(parent), env_(std::move(environment)) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Kestrune"));
  setAcceptDrops(true);
  QCoreApplication::instance()->installEventFilter(this);
  sendWorkflow_ = std::make_unique<SendWorkflow>(static_cast<SendWorkflow::Window&>(*this));
  createMenus();
  createStatusBar();
  createPages();
  connectPages();
  centerOnScreen();
  restoreWindowState();
  startUp();
  // The session may end without a close: what the user set must be on the disk first.
  // Interaction is not allowed there, and the session is never cancelled.
  connect(qApp, &QGuiApplication::commitDataRequest, this,
          [this](QSessionManager&) { saveWithoutQuestions(); });
}

MainWindow::~MainWindow() = default;

// FormCreate: settings, profiles, channel table, date and time, in this order.
void MainWindow::startUp() {
  const TSettingsLoad load = LoadSettings(env_.SettingsPath);
  if (load.FatalError) {
    // The file is there but unread: end before anything could overwrite it.
    startupFailed_ = true;
    dialogs().ShowError(*load.FatalError);
    return;
  }
  for (const auto& message : load.Messages) {
    dialogs().ShowError(message);
  }
  stationChannels_ = load.Settings.StationChannels;
  refreshForgetStations();
  mailPage_->showSettings(load.Settings);
  recordersPage_->showProfiles(load.Settings.Profiles);
  // A hand-edited number outside 1..9 names no recorder; the first one is the safe pick.
  const int recorder = load.Settings.RecorderNo;
  recorderNo_ = (recorder >= 1 && recorder <= kRecorderCount) ? recorder : 1;
  applyProfiles();
  guarded([this] { loadChannelFile(); });
  for (ReservationPage* page : {classicPage_, extendedPage_}) {
    page->presetDateAndTime(now());
  }
}

void MainWindow::createMenus() {
  QMenu* file = menuBar()->addMenu(ToUi("ﾌｧｲﾙ(&F)"_sj));
  file->setObjectName(QStringLiteral("File1"));
  openProgramAction_ =
      Named(file->addAction(ToUi("番組情報ファイルを開く(&P)…"_sj)), "OpenProgram1");
  openProgramAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  forgetStationsAction_ =
      Named(file->addAction(ToUi("放送局とチャンネルの対応を消去(&R)…"_sj)), "ForgetStations1");
  file->addSeparator();
  loadChannelsAction_ = Named(file->addAction(ToUi("CHﾌｧｲﾙ読込(&O)"_sj)), "cho1");
  saveChannelsAction_ = Named(file->addAction(ToUi("CHﾌｧｲﾙ保存(&S)"_sj)), "chS1");
  file->addSeparator();
  exitAction_ = Named(file->addAction(ToUi("終了(&X)"_sj)), "Exit1");
  exitAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

  QMenu* recorders = Named(menuBar()->addMenu(ToUi("機種切替(&C)"_sj)), "MnuChg");
  recorderMenu_ = recorders;
  auto* group = new QActionGroup(this);
  group->setExclusive(true);
  for (int n = 0; n < kRecorderCount; ++n) {
    QAction* item = recorders->addAction(QString());
    item->setObjectName(QStringLiteral("MnuRD%1").arg(n + 1));
    item->setCheckable(true);
    group->addAction(item);
    recorderItems_[static_cast<size_t>(n)] = item;
  }

  QMenu* help = menuBar()->addMenu(ToUi("ﾍﾙﾌﾟ(&H)"_sj));
  help->setObjectName(QStringLiteral("Help1"));
  aboutAction_ = Named(help->addAction(ToUi("ﾊﾞｰｼﾞｮﾝ情報(&A)"_sj)), "About1");

  const auto guardedSlot = [this](void (MainWindow::*handler)()) {
    return [this, handler] { guarded([this, handler] { (this->*handler)(); }); };
  };
  connect(loadChannelsAction_, &QAction::triggered, this,
          guardedSlot(&MainWindow::onLoadChannelFile));
  connect(saveChannelsAction_, &QAction::triggered, this,
          [this] { guarded([this] { onSaveChannelFile(); }); });
  connect(openProgramAction_, &QAction::triggered, this,
          guardedSlot(&MainWindow::onOpenProgramFile));
  connect(forgetStationsAction_, &QAction::triggered, this,
          guardedSlot(&MainWindow::onForgetStations));
  connect(exitAction_, &QAction::triggered, this, [this] { close(); });
  connect(aboutAction_, &QAction::triggered, this, guardedSlot(&MainWindow::showAbout));
  for (QAction* item : recorderItems_) {
    connect(item, &QAction::triggered, this,
            [this, item] { guarded([this, item] { onRecorderChosen(item); }); });
  }
}

void MainWindow::createStatusBar() {
  auto* bar = Named(new QStatusBar(this), "StatusBar1");
  setStatusBar(bar);
  for (size_t panel = 0; panel < statusPanels_.size(); ++panel) {
    auto* label = new QLabel(bar);
    label->setObjectName(QStringLiteral("StatusPanel%1").arg(panel));
    bar->addWidget(label, panel == 0 ? 1 : 2);
    statusPanels_[panel] = label;
  }
}

void MainWindow::createPages() {
  tabs_ = Named(new QTabWidget(this), "PageControl1");
  setCentralWidget(tabs_);
  const TRefusalHint hint = [this](QWidget* box, const QString& text) { showInputHint(box, text); };
  classicPage_ = new ReservationPage(ReservationKind::Classic, hint);
  extendedPage_ = new ReservationPage(ReservationKind::Extended, hint);
  mailPage_ = new MailSettingsPage(hint);
  recordersPage_ = new RecorderProfilesPage(hint);
  channelPage_ = new ChannelTablePage(hint);
  tabs_->addTab(classicPage_, ToUi("予約設定"_sj));
  tabs_->addTab(extendedPage_, ToUi("予約設定"_sj));
  tabs_->addTab(mailPage_, ToUi("メール設定"_sj));
  tabs_->addTab(recordersPage_, ToUi("ﾊﾟｽﾜｰﾄﾞ設定"_sj));
  tabs_->addTab(channelPage_, ToUi("ON TV JAPAN 設定"_sj));
  tabs_->setCurrentWidget(classicPage_);

  // The command buffer: the composed command of either reservation page, never shown.
  commandBuffer_ = Named(new QPlainTextEdit(this), "Memo1");
  commandBuffer_->setLineWrapMode(QPlainTextEdit::NoWrap);
  commandBuffer_->hide();
  channelEntries_ = BuiltInChannelEntries();
}

void MainWindow::connectPages() {
  for (ReservationPage* page : {classicPage_, extendedPage_}) {
    connect(page, &ReservationPage::sendRequested, this,
            [this, page] { guarded([this, page] { onSend(*page); }); });
    connect(page, &ReservationPage::cancelRequested, this,
            [this] { guarded([this] { sendWorkflow_->cancel(); }); });
    connect(page, &ReservationPage::copyRequested, this,
            [this, page] { guarded([this, page] { onCopyCommand(*page); }); });
  }
  connect(recordersPage_, &RecorderProfilesPage::applyRequested, this,
          [this] { guarded([this] { applyProfiles(); }); });
  connect(channelPage_, &ChannelTablePage::loadRequested, this,
          [this] { guarded([this] { onLoadChannelFile(); }); });
  connect(channelPage_, &ChannelTablePage::saveRequested, this,
          [this] { guarded([this] { onChannelSaveClicked(); }); });
}

void MainWindow::buildAllPages() {
  for (LazyPage* page : std::initializer_list<LazyPage*>{mailPage_, recordersPage_, channelPage_}) {
    page->ensureBuilt();
  }
  classicPage_->ensureAllSections();
  extendedPage_->ensureAllSections();
}

void MainWindow::centerOnScreen() {
  resize(620, 520);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
  }
}

// A missing or damaged file leaves the window centred: where it stood is a comfort,
// not something to bother the user about.
void MainWindow::restoreWindowState() {
  if (env_.WindowStatePath.empty()) {
    return;
  }
  QFile file(QFile::decodeName(QByteArray::fromStdString(env_.WindowStatePath)));
  if (file.open(QIODevice::ReadOnly)) {
    restoreGeometry(file.read(64 * 1024));
  }
}

// Written apart from the settings so that the INI file stays as the user left it.
// A failure costs only the window's place, so it is not reported.
void MainWindow::keepWindowState() {
  if (env_.WindowStatePath.empty()) {
    return;
  }
  const QString path = QFile::decodeName(QByteArray::fromStdString(env_.WindowStatePath));
  // Folders it makes are the user's alone, as the state folder's convention asks.
  const QString folder = QFileInfo(path).absolutePath();
  QStringList missing;
  for (QDir up(folder); !up.exists() && !up.isRoot(); up.setPath(QFileInfo(up.path()).path())) {
    missing.prepend(up.path());
  }
  for (const QString& made : missing) {
    QDir().mkdir(made, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
  QSaveFile file(path);
  if (file.open(QIODevice::WriteOnly)) {
    file.write(saveGeometry());
    file.commit();
  }
}

// ---------------------------------------------------------------------------
// Recorder profiles

void MainWindow::applyProfiles() {
  const RecorderProfilesPage::Profiles profiles = recordersPage_->profiles();
  for (size_t i = 0; i < profiles.size(); ++i) {
    recorderItems_[i]->setText(ToUi(profiles[i].MenuName) + QStringLiteral("(&%1)").arg(i + 1));
  }
  const auto current = static_cast<size_t>(recorderNo_ - 1);
  reservationPassword_ = profiles[current].Password;
  recorderItems_[current]->setChecked(true);
  setWindowTitle(ToUi("Kestrune【"_sj) + ToUi(profiles[current].MenuName) + ToUi("】"_sj));
  modelFamily_ = profiles[current].ModelFamily;
  if (ModelFamilyTraitsOf(modelFamily_).ClassicCommand) {
    offerReservationPage(classicPage_, extendedPage_);
  } else {
    offerReservationPage(extendedPage_, classicPage_);
  }
  extendedPage_->setModelFamily(modelFamily_);
}

// Exactly one reservation page has its tab at any time; another page stays shown.
void MainWindow::offerReservationPage(QWidget* offered, QWidget* withdrawn) {
  tabs_->setTabVisible(tabs_->indexOf(offered), true);
  if (tabs_->currentWidget() == withdrawn) {
    tabs_->setCurrentWidget(offered);
  }
  tabs_->setTabVisible(tabs_->indexOf(withdrawn), false);
}

void MainWindow::onRecorderChosen(QAction* item) {
  item->setChecked(true);
  const QString name = item->objectName();
  const int digit = name.isEmpty() ? 0 : name.back().digitValue();
  if (digit < 1 || digit > kRecorderCount) {
    return;
  }
  recorderNo_ = digit;
  applyProfiles();
}

// ---------------------------------------------------------------------------
// Compositions, the clipboard and sending

std::optional<std::string> MainWindow::composeCommand(ReservationPage& page) {
  setCommandText({});
  const TReservationRequest request = page.request();
  const TComposeResult result =
      page.kind() == ReservationKind::Classic
          ? ComposeClassicCommand(request, reservationPassword_, channelPage_->table(), now())
          : ComposeExtendedCommand(request, reservationPassword_, now());
  if (!result.Ok) {
    dialogs().ShowError(result.Message);
    page.focusInput(result.Focus);
    return std::nullopt;
  }
  setCommandText(result.Command);
  return result.Summary;
}

bool MainWindow::mailSettingsReady() {
  const std::optional<TMissingSetting> missing = MissingForSend(gatherSettings());
  if (!missing) {
    return true;
  }
  dialogs().ShowError(missing->Message);
  tabs_->setCurrentWidget(mailPage_);
  mailPage_->focusField(missing->Field);
  return false;
}

void MainWindow::setCommandText(const std::string& text) {
  commandText_ = text;
  commandBuffer_->setPlainText(ToUi(text));
}

// A line break at the very end adds no empty line, as a memo control counts them.
std::vector<std::string> MainWindow::commandLines() const {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < commandText_.size()) {
    const size_t end = commandText_.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(commandText_.substr(start));
      break;
    }
    lines.push_back(commandText_.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

void MainWindow::onCopyCommand(ReservationPage& page) {
  if (sendWorkflow_->sending()) {
    return;  // the command buffer belongs to nobody else while a send runs
  }
  if (composeCommand(page)) {
    commandBuffer_->selectAll();
    QGuiApplication::clipboard()->setText(ToUi(commandText_));
  }
}

void MainWindow::onSend(ReservationPage& page) {
  sendWorkflow_->send(page);
}

// The job was taken when the user confirmed; still, whatever would start another
// send, replace the command or change the recorder and the mail settings rests until
// the send is over, so what the window shows stays what is being sent.
void MainWindow::setSendLocked(bool locked) {
  for (ReservationPage* page : {classicPage_, extendedPage_}) {
    page->setSendLocked(locked);
  }
  recorderMenu_->setEnabled(!locked);
  mailPage_->setEnabled(!locked);
  recordersPage_->setEnabled(!locked);
}

ReservationPage& MainWindow::progressPage() {
  return tabs_->currentWidget() == classicPage_ ? *classicPage_ : *extendedPage_;
}

// The version, and where the settings live (beside the program, or the user's
// configuration folder for an installed one).
void MainWindow::showAbout() {
  dialogs().ShowInformation("バージョン:"_sj + KESTRUNE_VERSION + "\n" + "設定ファイル: "_sj +
                            platform::PathForMessage(env_.SettingsPath));
}

// ---------------------------------------------------------------------------
// Channel table

void MainWindow::loadChannelFile() {
  const TChannelLoadResult result =
      LoadChannelFile(env_.ChannelPath, channelPage_->table(), channelEntries_);
  if (!result.Ok) {
    dialogs().ShowError(result.Message);
    return;
  }
  channelPage_->showTable(result.Table);
  if (result.FileFound) {
    channelEntries_ = result.Entries;
    classicPage_->setChannelEntries(channelEntries_);
    extendedPage_->setChannelEntries(channelEntries_);
  }
}

bool MainWindow::saveChannelFile() {
  const TChannelSaveResult result = SaveChannelFile(env_.ChannelPath, channelPage_->table());
  if (!result.Ok) {
    dialogs().ShowError(result.Message);
    return false;
  }
  channelPage_->setModified(false);
  setStatusText(0, "保存完了"_sj);
  return true;
}

// "CHﾌｧｲﾙ読込" and "読込": show the table page and read the file into it.
void MainWindow::onLoadChannelFile() {
  tabs_->setCurrentWidget(channelPage_);
  loadChannelFile();
}

// "CHﾌｧｲﾙ保存": a save is always followed by a load, so the lists show what the
// file now holds.
bool MainWindow::onSaveChannelFile() {
  tabs_->setCurrentWidget(channelPage_);
  if (!saveChannelFile()) {
    return false;
  }
  onLoadChannelFile();
  return true;
}

// "保存" reads the file back once more after the menu command's own load.
void MainWindow::onChannelSaveClicked() {
  if (onSaveChannelFile()) {
    onLoadChannelFile();
  }
}

// ---------------------------------------------------------------------------
// Status bar, errors, shut-down

void MainWindow::setStatusText(int panel, const std::string& text) {
  statusPanels_.at(static_cast<size_t>(panel))->setText(ToUi(text));
}

std::string MainWindow::statusText(int panel) const {
  return FromUi(statusPanels_.at(static_cast<size_t>(panel))->text());
}

void MainWindow::showInputHint(QWidget* box, const QString& hint) {
  statusPanels_[1]->setText(hint);
  QToolTip::showText(box->mapToGlobal(QPoint(0, box->height())), hint, box);
}

void MainWindow::guarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    dialogs().ShowError(e.what());
  } catch (...) {
    dialogs().ShowError("予期しないエラーが発生しました。"_sj);
  }
}

TAppSettings MainWindow::gatherSettings() const {
  TAppSettings s;
  mailPage_->gatherInto(s);
  s.Profiles = recordersPage_->profiles();
  s.RecorderNo = recorderNo_;
  s.StationChannels = stationChannels_;
  return s;
}

bool MainWindow::formClose() {
  if (startupFailed_ || closingDone_) {
    return true;
  }
  // Without a channel file the close writes the table as it stands, edits included;
  // with one, unsaved edits would be lost: ask.
  if (channelPage_->isModified() && platform::PathExists(env_.ChannelPath)) {
    const TDialogs::TSaveAnswer answer =
        dialogs().AskSave("ON TV JAPAN 設定の変更を保存しますか？"_sj);
    if (closingDone_) {
      return true;  // a close signal saved and closed while the box waited
    }
    switch (answer) {
      case TDialogs::TSaveAnswer::Save:
        if (!saveChannelFile()) {
          return false;  // the user was told; stay, so the edits are not lost
        }
        break;
      case TDialogs::TSaveAnswer::Discard:
        channelPage_->revert();
        break;
      case TDialogs::TSaveAnswer::Cancel:
        return false;
    }
  }
  if (const auto error = SaveSettings(env_.SettingsPath, gatherSettings())) {
    dialogs().ShowError(*error);
    // Offer to stay, so the user can free the folder and close again.
    const TDialogs::TAnswer answer =
        dialogs().Confirm("設定を保存できませんでした。このまま終了しますか？"_sj);
    if (!closingDone_ && answer == TDialogs::TAnswer::No) {
      return false;
    }
    closingDone_ = true;
    return true;
  }
  if (!platform::PathExists(env_.ChannelPath)) {
    saveChannelFile();
  }
  closingDone_ = true;
  return true;
}

void MainWindow::saveWithoutQuestions() {
  if (startupFailed_ || closingDone_) {
    return;
  }
  const auto report = [](const std::string& message) {
    std::fputs(("kestrune: " + platform::SjisToUtf8(message) + "\n").c_str(), stderr);
    std::fflush(stderr);
  };
  if (const auto error = SaveSettings(env_.SettingsPath, gatherSettings())) {
    report(*error);
  }
  if (!platform::PathExists(env_.ChannelPath)) {
    const TChannelSaveResult saved = SaveChannelFile(env_.ChannelPath, channelPage_->table());
    if (saved.Ok) {
      channelPage_->setModified(false);
    } else {
      report(saved.Message);
    }
  }
}

void MainWindow::closeWithoutQuestions() {
  sendWorkflow_->abandon();
  saveWithoutQuestions();
  closingDone_ = true;
  close();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // A send in progress ends at its current wait and shows no more boxes, so the
  // process can end right after the window; the settings are saved as at any close,
  // the mail settings page unlocked first so they are what the user typed.
  sendWorkflow_->abandon();
  bool close = true;
  guarded([&] { close = formClose(); });
  if (close) {
    if (!startupFailed_) {
      keepWindowState();
    }
    event->accept();
  } else {
    event->ignore();
  }
}

}  // namespace app
