// Window messages between two windows of one class in one desktop session.
#include "desktop/window_message.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace vardex {
namespace {

TEST(WindowMessage, ASecondWindowOfAClassFindsTheFirstAndLeavesItsSocket) {
  QTemporaryDir runtime;
  ASSERT_TRUE(runtime.isValid());
  setenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit().constData(), 1);

  TWindowMessageServer first;
  std::vector<int> received;
  QObject::connect(&first, &TWindowMessageServer::Received, [&](int m) { received.push_back(m); });
  ASSERT_TRUE(first.Listen("TSpravceVardex"));
  {
    TWindowMessageServer second;
    EXPECT_FALSE(second.Listen("TSpravceVardex"));
    EXPECT_TRUE(PostWindowMessage("TSpravceVardex", kWmRestore));
  }
  EXPECT_TRUE(QTest::qWaitFor([&] { return received == std::vector<int>{kWmRestore}; }));
  EXPECT_TRUE(WindowExists("TSpravceVardex"));
  EXPECT_FALSE(PostWindowMessage("TManagerVardex", kWmServiceRemoved));

  // A socket left behind by a window that has ended is taken over.
  QFile stale(WindowMessageSocketPath("TManagerVardex"));
  ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
  stale.close();
  TWindowMessageServer tray;
  EXPECT_TRUE(tray.Listen("TManagerVardex"));
  EXPECT_TRUE(WindowExists("TManagerVardex"));
}

}  // namespace
}  // namespace vardex

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
