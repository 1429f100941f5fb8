// The main window's side of program guide files: opening one (menu, drop, a later
// start's hand-over), choosing the program and the channel, filling the offered
// reservation page, and the remembered stations. Members of MainWindow, kept apart
// from the window's start-up, sending and closing.
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include "app/channel_table_page.h"
#include "app/main_window.h"
#include "app/reservation_page.h"
#include "app/text_edge.h"
#include "platform/codepage.h"
#include "platform/fixed_text.h"
#include "reservation/program_file.h"
#include "reservation/station_match.h"

namespace app {

namespace {

// The first local file a drag carries; empty when it carries none.
QString LocalFileOf(const QMimeData* data) {
  if (data == nullptr) {
    return {};
  }
  for (const QUrl& url : data->urls()) {
    if (url.isLocalFile()) {
      return url.toLocalFile();
    }
  }
  return {};
}

}  // namespace

void MainWindow::openProgramFile(const std::string& path) {
  waitingProgramFiles_.push_back(path);
  if (openingProgramFile_) {
    return;  // another file is asking its questions; this one follows it
  }
  openingProgramFile_ = true;
  while (!waitingProgramFiles_.empty()) {
    const std::string next = waitingProgramFiles_.front();
    waitingProgramFiles_.pop_front();
    guarded([this, &next] { openOneProgramFile(next); });
  }
  openingProgramFile_ = false;
}

void MainWindow::bringForward() {
  if (isMinimized()) {
    showNormal();
  } else if (!isVisible()) {
    show();
  }
  raise();
  activateWindow();
}

// Nothing on the page changes until every question has its answer: a refused file, a
// program in the past or a question cancelled leaves the reservation as it was.
void MainWindow::openOneProgramFile(const std::string& path) {
  bringForward();
  const TProgramFile file = LoadProgramFile(path);
  if (!file.Ok) {
    dialogs().ShowError(file.Message);
    return;
  }
  const std::optional<std::size_t> chosen = chooseProgram(file);
  if (!chosen) {
    return;
  }
  const TProgram& program = file.Programs[*chosen];
  if (const auto refusal = CheckProgramNotPast(program, now())) {
    dialogs().ShowError("この番組は予約できません。"_sj + "\n" + *refusal);
    return;
  }
  const std::optional<std::string> entry = channelEntryFor(program);
  if (!entry) {
    return;
  }
  ReservationPage& page = offeredReservationPage();
  page.showReservation({*entry, program.Date, program.BeginHour, program.BeginMinute,
                        program.EndHour, program.EndMinute, program.Title});
  tabs_->setCurrentWidget(&page);
  setStatusText(0, "番組情報を読み込みました。確かめて「送信開始」を押してください"_sj);
}

std::optional<std::size_t> MainWindow::chooseProgram(const TProgramFile& file) {
  if (file.Programs.size() == 1) {
    return 0;
  }
  std::vector<std::string> lines;
  for (const TProgram& program : file.Programs) {
    lines.push_back(ProgramListText(program));
  }
  const std::string text = file.Title.empty()
                               ? "予約する番組を選んでください。"_sj
                               : "「"_sj + file.Title + "」から予約する番組を選んでください。"_sj;
  return dialogs().ChooseFromList("番組の選択"_sj, text, lines, 0);
}

// The channel list entry for the program's station: remembered, or found by name, or
// asked of the user, whose answer is remembered for the next file from that station.
std::optional<std::string> MainWindow::channelEntryFor(const TProgram& program) {
  const TStationMatch match =
      MatchStation({program.StationName, program.Station}, channelEntries_, stationChannels_);
  if (match.Entry && match.Kind != TStationMatchKind::Several) {
    return channelEntries_[*match.Entry];
  }
  const std::string& station = program.ShownStation();
  const std::string question =
      (match.Kind == TStationMatchKind::Several
           ? "放送局「"_sj + station + "」に当たるチャンネルが複数あります。"_sj
           : "放送局「"_sj + station + "」のチャンネルが見つかりません。"_sj) +
      "\n" +
      "録画するチャンネルを選んでください（次からはこの放送局に同じチャンネルを使います）。"_sj;
  const std::optional<std::size_t> chosen = dialogs().ChooseFromList(
      "チャンネルの選択"_sj, question, channelEntries_, match.Entry.value_or(0));
  if (!chosen || *chosen >= channelEntries_.size()) {
    return std::nullopt;
  }
  const std::string entry = channelEntries_[*chosen];
  RememberStation(stationChannels_, station, ChannelOfItem(entry));
  refreshForgetStations();
  return entry;
}

ReservationPage& MainWindow::offeredReservationPage() {
  return ModelFamilyTraitsOf(modelFamily_).ClassicCommand ? *classicPage_ : *extendedPage_;
}

// "番組情報ファイルを開く…"
void MainWindow::onOpenProgramFile() {
  if (const auto path = dialogs().ChooseProgramFile()) {
    openProgramFile(*path);
  }
}

// "放送局とチャンネルの対応を消去…": every station is asked again from the next file on.
void MainWindow::onForgetStations() {
  const std::string question = "記憶している放送局とチャンネルの対応（"_sj +
                               std::to_string(stationChannels_.size()) + " 件）を消去しますか？"_sj;
  if (dialogs().Confirm(question) != TDialogs::TAnswer::Yes) {
    return;
  }
  stationChannels_.clear();
  refreshForgetStations();
  setStatusText(0, "放送局とチャンネルの対応を消去しました"_sj);
}

void MainWindow::refreshForgetStations() {
  forgetStationsAction_->setEnabled(!stationChannels_.empty());
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (!LocalFileOf(event->mimeData()).isEmpty()) {
    event->acceptProposedAction();
  }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) {
    return QMainWindow::eventFilter(watched, event);
  }
  auto* widget = qobject_cast<QWidget*>(watched);
  auto* drag = static_cast<QDropEvent*>(event);
  if (widget == nullptr || widget == this || !isAncestorOf(widget) ||
      LocalFileOf(drag->mimeData()).isEmpty()) {
    return QMainWindow::eventFilter(watched, event);
  }
  if (type == QEvent::Drop) {
    dropEvent(drag);
  } else {
    drag->acceptProposedAction();
  }
  return true;
}

// The file is opened once the drop is over: the application it came from waits for
// the drop to end, and must not wait on the boxes opening it may show.
void MainWindow::dropEvent(QDropEvent* event) {
  const QString file = LocalFileOf(event->mimeData());
  if (file.isEmpty()) {
    return;
  }
  event->acceptProposedAction();
  QTimer::singleShot(
      0, this, [this, path = QFile::encodeName(file).toStdString()] { openProgramFile(path); });
}

}  // namespace app
