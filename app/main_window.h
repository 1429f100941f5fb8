// The main window: the menus, the status bar, the tab widget with its five pages,
// start-up and closing. It owns the pages and the send workflow and wires them
// together; what each page holds is behind the page's own accessors.
//
// Window state beside the pages: the current recorder (1..9), its model family and
// its mail-reservation password, taken when the profiles are applied.
#pragma once

#include <QMainWindow>
#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/dialogs.h"
#include "app/send_workflow.h"
#include "app/settings.h"
#include "platform/clock.h"
#include "reservation/program_file.h"
#include "reservation/station_match.h"

class QAction;
class QCloseEvent;
class QDragEnterEvent;
class QDropEvent;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QTabWidget;

namespace app {

class ChannelTablePage;
class MailSettingsPage;
class RecorderProfilesPage;
class ReservationPage;

// Where the window's outside world comes from; tests give temporary files, a
// fixed clock and dialogs they can answer.
struct MainWindowEnvironment {
  std::string SettingsPath;  // the INI file
  std::string ChannelPath;   // the ".ch" file
  std::unique_ptr<TDialogs> Dialogs;
  std::function<platform::LocalDateTime()> Clock;  // the local time
  // The window's size and place between runs; empty: not kept.
  std::string WindowStatePath = {};
};

class MainWindow : public QMainWindow, private SendWorkflow::Window {
 public:
  explicit MainWindow(MainWindowEnvironment environment, QWidget* parent = nullptr);
  ~MainWindow() override;

  // Set when the settings file existed but could not be read: the user has been
  // told, the window must not be used, and closing it saves nothing.
  bool startupFailed() const { return startupFailed_; }

  int recorderNo() const { return recorderNo_; }
  int modelFamily() const { return modelFamily_; }
  const std::string& reservationPassword() const { return reservationPassword_; }

  // Menu, caption, offered reservation page and model-dependent lists from the
  // profiles as the profiles page holds them.
  void applyProfiles();

  // Composes the page's command into the command buffer: the summary, or
  // std::nullopt after the error box has been shown and the focus moved.
  std::optional<std::string> composeCommand(ReservationPage& page) override;
  // Whether the mail settings can start a send; when not, the error box has said what
  // is missing and the focus is on its box on the mail page.
  bool mailSettingsReady() override;
  // The command buffer as CP932 bytes (CR LF between lines), and its lines.
  const std::string& commandText() const { return commandText_; }
  std::vector<std::string> commandLines() const override;

  // Status bar panels 0 and 1 (CP932 texts).
  std::string statusText(int panel) const;
  void setStatusText(int panel, const std::string& text) override;

  // The application's top-level error display: runs a handler that may reach a
  // file or the mail library and shows any exception in a modal box, so no
  // exception crosses Qt's event loop.
  void guarded(const std::function<void()>& handler);

  // The settings as the pages hold them now.
  TAppSettings gatherSettings() const override;

  // Shut-down: writes the settings and, when none exists, the channel file.
  // False when the user chose to stay after a failed save.
  bool formClose();

  // Saves as a close would, but asks nothing and shows no box: for the session manager
  // and the close signals, when nobody may be there to answer. The channel file is
  // written only when none exists; edits to an existing one are left to a close that
  // can ask about them. A failure goes to the standard error.
  void saveWithoutQuestions();
  // Saves without questions and closes; a box that waits meanwhile no longer counts.
  void closeWithoutQuestions();

  // Opens a program file: fills the reservation of the offered page from it, asking
  // which program and which channel where the file does not tell, and shows what it
  // refused. A file that comes while another is being opened waits its turn.
  void openProgramFile(const std::string& path);
  // Shows the window and brings it before the others: a later start, or a file to open.
  void bringForward();
  // The channels the user chose for stations, oldest first.
  const std::vector<TStationChannel>& rememberedStations() const { return stationChannels_; }

  SendWorkflow& sendWorkflow() { return *sendWorkflow_; }
  // Builds the pages not shown yet, for tools that walk every control.
  void buildAllPages();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  // A file dragged over an edit box is a file to open, not text to insert there.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // SendWorkflow::Window
  TDialogs& dialogs() override { return *env_.Dialogs; }
  ReservationPage& progressPage() override;
  std::function<platform::LocalDateTime()> clock() const override { return env_.Clock; }
  void setSendLocked(bool locked) override;
  platform::LocalDateTime now() const { return env_.Clock(); }

  void createMenus();
  void createStatusBar();
  void createPages();
  void connectPages();
  void startUp();
  void centerOnScreen();
  void restoreWindowState();
  void keepWindowState();
  void offerReservationPage(QWidget* offered, QWidget* withdrawn);
  void setCommandText(const std::string& text);
  void showInputHint(QWidget* box, const QString& hint);

  // Menu and page handlers.
  void onRecorderChosen(QAction* item);  // all nine recorder items
  void onCopyCommand(ReservationPage& page);
  void onSend(ReservationPage& page);
  void showAbout();
  void loadChannelFile();
  bool saveChannelFile();  // false when the file could not be written (the user was told)
  void onLoadChannelFile();
  bool onSaveChannelFile();
  void onChannelSaveClicked();
  void onOpenProgramFile();
  void onForgetStations();
  void openOneProgramFile(const std::string& path);
  std::optional<std::size_t> chooseProgram(const TProgramFile& file);
  std::optional<std::string> channelEntryFor(const TProgram& program);
  ReservationPage& offeredReservationPage();
  void refreshForgetStations();

  MainWindowEnvironment env_;
  std::unique_ptr<SendWorkflow> sendWorkflow_;

  QTabWidget* tabs_ = nullptr;                            // PageControl1
  ReservationPage* classicPage_ = nullptr;                // Tbs1
  ReservationPage* extendedPage_ = nullptr;               // Tbs2
  MailSettingsPage* mailPage_ = nullptr;                  // TbsMail
  RecorderProfilesPage* recordersPage_ = nullptr;         // TbsPass
  ChannelTablePage* channelPage_ = nullptr;               // TbsONTV
  QPlainTextEdit* commandBuffer_ = nullptr;               // Memo1, hidden
  std::array<QLabel*, 2> statusPanels_{};                 // StatusBar1's panels
  std::array<QAction*, kRecorderCount> recorderItems_{};  // MnuRD1..9
  QAction* loadChannelsAction_ = nullptr;                 // cho1
  QAction* saveChannelsAction_ = nullptr;                 // chS1
  QAction* exitAction_ = nullptr;                         // Exit1
  QAction* aboutAction_ = nullptr;                        // About1
  QAction* openProgramAction_ = nullptr;                  // OpenProgram1
  QAction* forgetStationsAction_ = nullptr;               // ForgetStations1
  QMenu* recorderMenu_ = nullptr;                         // MnuChg

  std::string commandText_;
  std::vector<std::string> channelEntries_;  // both pages' channel lists
  std::vector<TStationChannel> stationChannels_;
  std::deque<std::string> waitingProgramFiles_;
  bool openingProgramFile_ = false;
  int recorderNo_ = 1;
  int modelFamily_ = -1;
  std::string reservationPassword_;
  bool startupFailed_ = false;
  bool closingDone_ = false;
};

}  // namespace app
