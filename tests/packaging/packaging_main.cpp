// The command-line and file-location tests need an application object with the
// program's name (the configuration folder and --version come from it); no display.
#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QCoreApplication application(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("kestrune"));
  QCoreApplication::setApplicationVersion(QStringLiteral("9.8.7-test"));
  return RUN_ALL_TESTS();
}
