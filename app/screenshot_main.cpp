// Saves a picture of the main window for the README: a fresh folder, one sample
// recorder, the manual reservation tab (or the page numbered PAGE, from 0), in the
// default font or one of FONT_PT points (QT_SCALE_FACTOR=2 draws it at 2x).
// Usage: kestrune_screenshot OUT.png [PAGE [FONT_PT]]
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFont>
#include <QLineEdit>
#include <QPixmap>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <cstdio>

#include "app/main_window.h"
#include "app/settings.h"
#include "platform/clock.h"
#include "platform/fixed_text.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: kestrune_screenshot OUT.png [PAGE [FONT_PT]]\n");
    return 2;
  }
  if (argc == 4) {
    QFont font = QApplication::font();
    font.setPointSize(QString::fromLocal8Bit(argv[3]).toInt());
    QApplication::setFont(font);
  }
  QTemporaryDir folder;
  if (!folder.isValid()) {
    std::fprintf(stderr, "cannot create a temporary folder\n");
    return 1;
  }
  const std::string settingsPath = QDir(folder.path()).filePath("kestrune.INI").toStdString();
  TAppSettings sample;
  sample.Profiles[0].MenuName = "リビング"_sj;
  sample.Profiles[0].Password = "1234";
  sample.Profiles[0].ModelFamily = 4;
  if (const auto error = SaveSettings(settingsPath, sample)) {
    std::fprintf(stderr, "cannot write the sample settings\n");
    return 1;
  }
  app::MainWindow form({settingsPath, ChannelFilePath(settingsPath), MakeMessageBoxDialogs(),
                        [] { return platform::LocalDateTime{2026, 12, 24, 21, 0, 0, 0}; }});
  form.show();
  form.buildAllPages();
  const auto child = [&form](const char* name) {
    return form.findChild<QWidget*>(QString::fromLatin1(name));
  };
  qobject_cast<QRadioButton*>(child("RB_ETC2"))->setChecked(true);
  qobject_cast<QComboBox*>(child("CB_CH2"))->setCurrentIndex(0);
  qobject_cast<QLineEdit*>(child("EdtTitle2"))->setText(QString::fromUtf8("ニュース7"));
  qobject_cast<QComboBox*>(child("CB_EH2"))->setCurrentIndex(21);
  qobject_cast<QComboBox*>(child("CB_EM2"))->setCurrentIndex(30);
  if (argc >= 3) {
    qobject_cast<QTabWidget*>(child("PageControl1"))
        ->setCurrentIndex(QString::fromLocal8Bit(argv[2]).toInt());
  }
  QApplication::processEvents();
  if (!form.grab().save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
