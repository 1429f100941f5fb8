// Kestrune: create the main window, run its message loop until it closes.
#include <QApplication>
#include <exception>

#include "app/main_window.h"
#include "app/dialogs.h"
#include "app/settings.h"
#include "platform/clock.h"
#include "platform/event_pump.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  application.setApplicationName(QStringLiteral("Kestrune"));
  // The mail clients wait for servers on this thread; they keep the window alive
  // through this pump.
  platform::SetEventPump([] { QCoreApplication::processEvents(); });

  std::string settingsPath;
  try {
    settingsPath = SettingsPath();
  } catch (const std::exception& e) {
    MakeMessageBoxDialogs()->ShowError(e.what());
    return 1;
  }

  app::MainWindowEnvironment environment{settingsPath, ChannelFilePath(settingsPath),
                                         MakeMessageBoxDialogs(), &platform::NowLocal};
  app::MainWindow form(std::move(environment));
  if (form.startupFailed()) {
    return 1;
  }
  form.show();
  return application.exec();
}
