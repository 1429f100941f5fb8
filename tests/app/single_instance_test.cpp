// One window per settings file: the hand-over of a program file from a later start to
// the running window, over a real local socket in a private runtime folder; the later
// start is the real program, run as its own process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/dialogs.h"
#include "app/main_window.h"
#include "app/settings.h"
#include "app/single_instance.h"
#include "tests/app/event_wait.h"
#include "tests/app/quiet_dialogs.h"
#include "tests/support/program_samples.h"
#include "tests/support/temp_dir.h"

namespace {

using app::THandOver;

using TNoDialogs = testsupport::QuietDialogs;

// A socket file whose Kestrune is gone: bound, never listened on, never removed.
void LeaveStaleSocket(const QString& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const QByteArray name = path.toLocal8Bit();
  ASSERT_LT(static_cast<std::size_t>(name.size()), sizeof address.sun_path);
  std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
  ASSERT_TRUE(QFileInfo::exists(path));
}

class SingleInstanceTest : public ::testing::Test {
 protected:
  SingleInstanceTest()
      : socket_(app::InstanceSocketPath(QString::fromStdString(runtime_.Path()),
                                        settings_.File("kestrune.INI"))) {}

  // A later start's request, sent without waiting: the server answers from this
  // thread's event loop.
  std::unique_ptr<QLocalSocket> SendOpen(const std::string& path) {
    auto client = std::make_unique<QLocalSocket>();
    client->connectToServer(socket_);
    EXPECT_TRUE(client->waitForConnected(2000));
    client->write(QByteArray("OPEN ") + QByteArray::fromStdString(path) + '\0');
    client->flush();
    return client;
  }

  // Collects what a server passes on.
  app::InstanceServer::Receiver Collect() {
    return [this](const std::string& path) { received_.push_back(path); };
  }

  testsupport::TempDir runtime_;   // private, 0700, as $XDG_RUNTIME_DIR is
  testsupport::TempDir settings_;  // the settings file's folder
  QString socket_;
  std::vector<std::string> received_;
  int raised_ = 0;
};

TEST_F(SingleInstanceTest, OneSocketPerSettingsFileInTheRuntimeFolder) {
  EXPECT_EQ(QFileInfo(socket_).absolutePath().toStdString(), runtime_.Path());
  EXPECT_TRUE(QFileInfo(socket_).fileName().startsWith(QStringLiteral("kestrune-")));
  EXPECT_NE(socket_, app::InstanceSocketPath(QString::fromStdString(runtime_.Path()),
                                             settings_.File("other.INI")));
  EXPECT_EQ(socket_, app::InstanceSocketPath(QString::fromStdString(runtime_.Path()),
                                             settings_.File("kestrune.INI")));
  EXPECT_TRUE(app::InstanceSocketPath(QString(), "/x/kestrune.INI").isEmpty());
}

TEST_F(SingleInstanceTest, AFileHandedOverReachesTheReceiverOnceThereIsOne) {
  app::InstanceServer server;
  ASSERT_TRUE(server.listen(socket_));
  // Taken before the window exists: it waits for the receiver.
  const auto client = SendOpen("/guide/a b.tvpi");
  EXPECT_TRUE(apptest::RunEventsUntil([&] { return client->bytesAvailable() >= 3; }));
  EXPECT_EQ(client->readAll(), "OK\n");
  server.setReceiver(Collect());
  EXPECT_THAT(received_, testing::IsEmpty()) << "delivered from the event loop, not at once";
  EXPECT_TRUE(apptest::RunEventsUntil([&] { return !received_.empty(); }));
  EXPECT_EQ(received_, std::vector<std::string>{"/guide/a b.tvpi"});
}

TEST_F(SingleInstanceTest, AStaleSocketFileIsReplacedAndALiveOneIsNot) {
  LeaveStaleSocket(socket_);
  EXPECT_EQ(app::HandOverFile(socket_, "/a.tvpi", 2000), THandOver::NoInstance);
  app::InstanceServer first;
  ASSERT_TRUE(first.listen(socket_));
  app::InstanceServer second;
  EXPECT_FALSE(second.listen(socket_)) << "a running one keeps its socket";
  EXPECT_FALSE(second.isListening());
  // The second's look at the socket left the first answering.
  first.setReceiver(Collect());
  const auto client = SendOpen("/b.tvpi");
  EXPECT_TRUE(apptest::RunEventsUntil([&] { return !received_.empty(); }));
  EXPECT_EQ(received_, std::vector<std::string>{"/b.tvpi"});
  EXPECT_EQ(client->readAll(), "OK\n");
}

TEST_F(SingleInstanceTest, NobodyListeningAndNobodyAnsweringAreToldApartInTime) {
  EXPECT_EQ(app::HandOverFile(socket_, "/a.tvpi", 2000), THandOver::NoInstance);
  // Accepts (the system does, for a listening socket) but never answers.
  QLocalServer silent;
  ASSERT_TRUE(silent.listen(socket_));
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(app::HandOverFile(socket_, "/a.tvpi", 300), THandOver::NoAnswer);
  EXPECT_LT(clock.elapsed(), 2000);
}

TEST_F(SingleInstanceTest, WhatIsNoOpenRequestIsDroppedUnanswered) {
  app::InstanceServer server;
  ASSERT_TRUE(server.listen(socket_));
  server.setReceiver(Collect());
  for (const QByteArray& request :
       {QByteArray("CLOSE /a.tvpi") + '\0', QByteArray("OPEN ") + '\0', QByteArray(20000, 'x'),
        QByteArray("RAISE now") + '\0', QByteArray("RAIS") + '\0'}) {
    SCOPED_TRACE(request.left(16).toStdString());
    QLocalSocket client;
    client.connectToServer(socket_);
    ASSERT_TRUE(client.waitForConnected(2000));
    client.write(request);
    EXPECT_TRUE(
        apptest::RunEventsUntil([&] { return client.state() == QLocalSocket::UnconnectedState; }));
    EXPECT_EQ(client.readAll(), "");
  }
  apptest::RunEventsUntil([] { return false; }, 50);
  EXPECT_THAT(received_, testing::IsEmpty());
  EXPECT_EQ(raised_, 0);
}

TEST_F(SingleInstanceTest, ARaiseRequestIsAnsweredAndReachesTheRaiserOnceThereIsOne) {
  app::InstanceServer server;
  ASSERT_TRUE(server.listen(socket_));
  server.setReceiver(Collect());
  // Taken before the window exists: both wait for it, and come as one.
  for (int i = 0; i < 2; ++i) {
    QLocalSocket client;
    client.connectToServer(socket_);
    ASSERT_TRUE(client.waitForConnected(2000));
    client.write(QByteArray("RAISE") + '\0');
    EXPECT_TRUE(apptest::RunEventsUntil([&] { return client.bytesAvailable() >= 3; }));
    EXPECT_EQ(client.readAll(), "OK\n");
  }
  server.setRaiser([this] { ++raised_; });
  EXPECT_EQ(raised_, 0) << "delivered from the event loop, not at once";
  apptest::RunEventsUntil([] { return false; }, 50);
  EXPECT_EQ(raised_, 1);
  EXPECT_THAT(received_, testing::IsEmpty()) << "a raise is no file";
}

TEST_F(SingleInstanceTest, OnlyOneStartAtATimeDecides) {
  auto first = std::make_unique<app::InstanceLock>(socket_);
  ASSERT_TRUE(first->acquire(1000));
  app::InstanceLock second(socket_);
  EXPECT_FALSE(second.acquire(100));
  first.reset();
  EXPECT_TRUE(second.acquire(1000));
}

// The whole way: the real program started with a file while a window runs with the
// same settings ends at once, without a display, and the window shows the reservation.
TEST_F(SingleInstanceTest, ASecondStartOfTheProgramHandsItsFileToTheRunningWindow) {
  TAppSettings settings;
  settings.Profiles[0].ModelFamily = 1;
  ASSERT_EQ(SaveSettings(settings_.File("kestrune.INI"), settings), std::nullopt);
  settings_.Write("kestrune.ch", testsupport::SampleChannelFile());
  auto dialogs = std::make_unique<TNoDialogs>();
  TNoDialogs* shown = dialogs.get();
  app::MainWindow form(app::MainWindowEnvironment{settings_.File("kestrune.INI"),
                                                  settings_.File("kestrune.ch"), std::move(dialogs),
                                                  [] { return testsupport::kSampleNow; }});
  // As main() does it.
  app::InstanceServer server;
  ASSERT_TRUE(server.listen(socket_));
  server.setReceiver([&form](const std::string& path) { form.openProgramFile(path); });

  const std::string file = settings_.Write(
      "news.tvpi", testsupport::GoodProgramSample("EndPastMidnightAndHalfWidthKana").Bytes);
  QProcess second;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime_.Path()));
  environment.remove(QStringLiteral("DISPLAY"));
  environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  second.setProcessEnvironment(environment);
  second.start(
      QStringLiteral(KESTRUNE_PROGRAM),
      {QStringLiteral("--settings"), QString::fromStdString(settings_.File("kestrune.INI")),
       QString::fromStdString(file)});
  ASSERT_TRUE(second.waitForStarted(10000));
  // This thread is the running window's: its event loop answers while the second waits.
  EXPECT_TRUE(
      apptest::RunEventsUntil([&] { return second.state() == QProcess::NotRunning; }, 30000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
  EXPECT_EQ(second.readAllStandardError(), "");

  form.buildAllPages();
  auto* channel = form.findChild<QComboBox*>(QStringLiteral("CB_CH2"));
  ASSERT_NE(channel, nullptr);
  EXPECT_TRUE(apptest::RunEventsUntil(
      [&] { return channel->currentText() == QStringLiteral("7:テレビ東京"); }));
  auto* beginHour = form.findChild<QComboBox*>(QStringLiteral("CB_SH2"));
  ASSERT_NE(beginHour, nullptr);
  EXPECT_EQ(beginHour->currentText(), "23");
  EXPECT_THAT(shown->shown, testing::IsEmpty());
}

// A second start of the real program without a file, while a minimised window runs
// with the same settings: it ends at once, and the window is back in front.
TEST_F(SingleInstanceTest, ASecondStartWithoutAFileBringsTheRunningWindowForward) {
  app::MainWindow form(app::MainWindowEnvironment{
      settings_.File("kestrune.INI"), settings_.File("kestrune.ch"), std::make_unique<TNoDialogs>(),
      [] { return testsupport::kSampleNow; }});
  app::InstanceServer server;
  ASSERT_TRUE(server.listen(socket_));
  server.setRaiser([&form] { form.bringForward(); });
  form.showMinimized();
  ASSERT_TRUE(form.isMinimized());

  QProcess second;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime_.Path()));
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  second.setProcessEnvironment(environment);
  QElapsedTimer clock;
  clock.start();
  second.start(
      QStringLiteral(KESTRUNE_PROGRAM),
      {QStringLiteral("--settings"), QString::fromStdString(settings_.File("kestrune.INI"))});
  ASSERT_TRUE(second.waitForStarted(10000));
  EXPECT_TRUE(
      apptest::RunEventsUntil([&] { return second.state() == QProcess::NotRunning; }, 30000))
      << "opened a window of its own";
  EXPECT_LT(clock.elapsed(), 10000);
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
  EXPECT_TRUE(apptest::RunEventsUntil([&] { return !form.isMinimized(); }));
  EXPECT_TRUE(form.isVisible());
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(settings_.File("kestrune.INI"))))
      << "the second start wrote the settings";
}

}  // namespace
