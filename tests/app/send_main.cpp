// The window tests need one QApplication for the whole run, created before any
// widget and destroyed after the last.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include "app/translations.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) {
    return RUN_ALL_TESTS();  // test discovery: no window, no display needed
  }
  // CTest sets this; a run by hand on a machine without a display works too.
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  app::UseJapanese();  // as the program does
  return RUN_ALL_TESTS();
}
