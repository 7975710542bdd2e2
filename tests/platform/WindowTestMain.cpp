// GoogleTest main for window tests: a headless QApplication, numbers in the C locale.
#include <gtest/gtest.h>

#include <QApplication>

#include "platform/App.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  zelvor::UseCNumbers();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
