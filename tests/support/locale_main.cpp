// The main of the test binaries that also run under the user's locale: like the
// program (QApplication does the same), it takes the C library's locale from the
// environment, so a test sees what a user's process would.
#include <gtest/gtest.h>

#include <clocale>

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
