// Kestrune: read the command line, find the settings, create the main window and run
// its message loop until it closes.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QIcon>
#include <QPointer>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/command_line.h"
#include "app/dialogs.h"
#include "app/file_locations.h"
#include "app/main_window.h"
#include "app/settings.h"
#include "app/single_instance.h"
#include "app/translations.h"
#include "kestrune_version.h"
#include "platform/clock.h"
#include "platform/codepage.h"

namespace {

// The name the configuration folder (~/.config/kestrune), --version and the launcher
// entry go by.
constexpr char kApplicationName[] = "kestrune";
constexpr char kDesktopFileName[] = "io.github.kestrune.Kestrune";

void SetApplicationIdentity() {
  QCoreApplication::setApplicationName(QString::fromLatin1(kApplicationName));
  QCoreApplication::setApplicationVersion(QStringLiteral(KESTRUNE_VERSION));
}

// SIGTERM (a session ending, `kill`), SIGINT (Ctrl+C in a terminal) and SIGHUP (the
// terminal going away) save the settings and close the window, asking nothing: nobody
// may be there to answer. A handler may only write to a pipe; the window reads it in its event
// loop.
int close_signal_pipe[2] = {-1, -1};

void OnCloseSignal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t ignored = ::write(close_signal_pipe[1], &byte, 1);
  errno = saved;
}

// Installed first thing, so a signal that comes before the window exists waits in
// the pipe instead of ending the program unsaved.
void CatchCloseSignals() {
  if (::pipe2(close_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    return;  // the signals keep their default action
  }
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction previous {};
    ::sigaction(signal, nullptr, &previous);
    if (previous.sa_handler == SIG_IGN) {
      continue;  // started under nohup or in the background: stay deaf to it
    }
    struct sigaction action {};
    action.sa_handler = OnCloseSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, nullptr);
  }
}

void Print(std::FILE* stream, const std::string& text) {
  std::fputs(text.c_str(), stream);
  std::fflush(stream);
}

// Deciding who listens takes a running Kestrune a moment; a start that waits longer
// than this for the lock goes on alone.
constexpr int kInstanceLockMs = 5000;
// The running Kestrune answers from its event loop, also while a box waits for the user.
constexpr int kHandOverMs = 5000;

// The socket of the Kestrune that uses these settings; empty when there is no runtime
// folder or the settings file is not known yet (start-up will say why).
QString InstanceSocketFor(const TCommandLine& commandLine) {
  try {
    const TFileLocations locations = commandLine.Settings
                                         ? *commandLine.Settings
                                         : ChooseFileLocations(CurrentFileLocationInputs());
    return app::InstanceSocketPath(
        QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation), locations.SettingsPath);
  } catch (const std::exception&) {
    return {};
  }
}

// QApplication aborts (SIGABRT) when it finds no platform to show windows on. Asked
// first, so that a start over ssh or from a cron job ends with a sentence instead.
bool PlatformAvailable(int argc, char* argv[]) {
  for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') {
      return true;
    }
  }
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "-platform" || argument == "--platform" || argument.starts_with("-platform=") ||
        argument.starts_with("--platform=")) {
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char* argv[]) {
  CatchCloseSignals();

  // QApplication needs a display; --help and --version must not, nor a start that
  // only hands its file to the running window.
  TCommandLine commandLine;
  QString instanceSocket;
  std::unique_ptr<app::InstanceLock> instanceLock;
  {
    QCoreApplication parsing(argc, argv);
    SetApplicationIdentity();
    const TCommandLineOutcome outcome = ParseCommandLine(QCoreApplication::arguments());
    Print(stdout, outcome.Out);
    Print(stderr, outcome.Err);
    if (!outcome.Run) {
      return outcome.ExitCode;
    }
    commandLine = *outcome.Run;
    if (commandLine.PrintPaths) {
      try {
        const TFileLocations locations = commandLine.Settings
                                             ? *commandLine.Settings
                                             : ChooseFileLocations(CurrentFileLocationInputs());
        Print(stdout, locations.SettingsPath + "\n" + locations.ChannelPath + "\n");
        return 0;
      } catch (const std::exception& e) {
        Print(stderr, platform::SjisToUtf8(e.what()) + "\n");
        return 1;
      }
    }
    instanceSocket = InstanceSocketFor(commandLine);
    if (!instanceSocket.isEmpty()) {
      // Held until this start listens or knows it will not.
      instanceLock = std::make_unique<app::InstanceLock>(instanceSocket);
      if (!instanceLock->acquire(kInstanceLockMs)) {
        instanceLock.reset();
      }
    }
    if (!instanceSocket.isEmpty() && commandLine.ProgramFile) {
      switch (app::HandOverFile(instanceSocket, *commandLine.ProgramFile, kHandOverMs)) {
        case app::THandOver::Taken:
          return 0;
        case app::THandOver::NoAnswer:
          // Better a second window with the file than no file at all.
          Print(stderr, "kestrune: the running Kestrune did not take the file; opening it here.\n");
          instanceLock.reset();
          break;
        case app::THandOver::NoInstance:
          break;
      }
    } else if (!instanceSocket.isEmpty()) {
      // A second window on the same settings would overwrite the first one's at
      // close; the user wants the window that is already there.
      if (app::AskToRaise(instanceSocket, kHandOverMs) == app::THandOver::Taken) {
        return 0;
      }
    }
  }

  if (!PlatformAvailable(argc, argv)) {
    Print(stderr,
          "kestrune: 画面がないため、ウィンドウを開けません（DISPLAY も WAYLAND_DISPLAY も"
          "設定されていません）。\n"
          "デスクトップから起動してください。画面がなくても、コマンドラインで --help、"
          "--version、--print-paths が使え、番組情報ファイルは起動中の Kestrune に渡せます。"
          "詳しくは kestrune --help を見てください。\n");
    return 1;
  }

  QApplication application(argc, argv);
  app::UseJapanese();
  SetApplicationIdentity();
  QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopFileName));
  QApplication::setWindowIcon(QIcon::fromTheme(QString::fromLatin1(kDesktopFileName)));

  // Listening before the window exists: a file handed over meanwhile waits for it.
  app::InstanceServer instanceServer;
  if (instanceLock) {
    instanceServer.listen(instanceSocket);
    instanceLock.reset();
  }

  // Read from the first box on: a box before the window (the settings cannot be
  // found or read) waits in a loop of its own, and a session that ends must end it.
  QPointer<app::MainWindow> shownWindow;
  bool closeSignalled = false;
  // Once a close signal came, every box ends as soon as it opens: the one that waits, and
  // those the code after it would still show (quit() alone ends no loop before exec()).
  QTimer closingBoxes;
  closingBoxes.setInterval(20);
  QObject::connect(&closingBoxes, &QTimer::timeout, &application, [] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (auto* box = qobject_cast<QDialog*>(widget); box != nullptr && box->isVisible()) {
        box->reject();
      }
    }
  });
  std::optional<QSocketNotifier> closeSignals;
  if (close_signal_pipe[0] >= 0) {
    closeSignals.emplace(close_signal_pipe[0], QSocketNotifier::Read);
    QObject::connect(&*closeSignals, &QSocketNotifier::activated, &application,
                     [&shownWindow, &closeSignalled, &closingBoxes] {
                       char bytes[16];
                       while (::read(close_signal_pipe[0], bytes, sizeof bytes) > 0) {
                       }
                       closeSignalled = true;
                       // Nobody may be there to answer a question: the window saves and
                       // closes without one, and every loop ends, a waiting box's too.
                       if (shownWindow) {
                         shownWindow->closeWithoutQuestions();
                       }
                       closingBoxes.start();
                       QCoreApplication::quit();
                     });
  }

  TFileLocations locations;
  try {
    locations = commandLine.Settings ? *commandLine.Settings
                                     : PrepareFileLocations(CurrentFileLocationInputs());
  } catch (const std::exception& e) {
    Print(stderr, platform::SjisToUtf8(e.what()) + "\n");
    MakeMessageBoxDialogs()->ShowError(e.what());
    // Ended by the session rather than by the user's OK: an ordinary end.
    return closeSignalled ? 0 : 1;
  }

  std::string windowState;
  try {
    windowState =
        WindowStatePath(locations, CurrentFileLocationInputs().ExecutablePath, UserStateFolder());
  } catch (const std::exception&) {
    // The program's own path is unknown: the window opens centred and is not
    // kept.
  }
  app::MainWindowEnvironment environment{locations.SettingsPath, locations.ChannelPath,
                                         MakeMessageBoxDialogs(), &platform::NowLocal, windowState};
  app::MainWindow form(std::move(environment));
  if (form.startupFailed()) {
    return closeSignalled ? 0 : 1;
  }
  if (closeSignalled) {
    // Came during start-up, before there was a window to close: close it now.
    form.closeWithoutQuestions();
    return 0;
  }
  shownWindow = &form;
  instanceServer.setReceiver([window = QPointer<app::MainWindow>(&form)](const std::string& path) {
    if (window) {
      window->openProgramFile(path);
    }
  });
  instanceServer.setRaiser([window = QPointer<app::MainWindow>(&form)] {
    if (window) {
      window->bringForward();
    }
  });
  form.show();
  if (commandLine.ProgramFile) {
    // Once the window is up, so that its boxes have a window to belong to.
    QTimer::singleShot(0, &form,
                       [&form, &commandLine] { form.openProgramFile(*commandLine.ProgramFile); });
  }
  return application.exec();
}
