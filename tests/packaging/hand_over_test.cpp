// The real program twice, as a desktop starts it: a window runs, and a double-click on
// a program file starts the program again. That second start hands the file over and
// ends without a display; a start without a file brings the first window forward and
// ends too; a socket file left behind by a crash blocks nobody.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QThread>
#include <cstring>
#include <string>

#include "app/single_instance.h"
#include "tests/packaging/program_process.h"
#include "tests/support/program_samples.h"
#include "tests/support/temp_dir.h"

namespace {

using packagingtest::TProgramRun;
using packagingtest::TRunResult;

// A socket file whose program is gone: bound, never listened on, never removed.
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
}

// True once someone accepts connections at `path`, within `timeoutMs`.
bool Answers(const QString& path, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < timeoutMs) {
    QLocalSocket probe;
    probe.connectToServer(path);
    if (probe.waitForConnected(100)) {
      return true;
    }
    QThread::msleep(20);
  }
  return false;
}

class HandOverTest : public ::testing::Test {
 protected:
  HandOverTest()
      : settings_(folder_.File("kestrune.INI")),
        socket_(app::InstanceSocketPath(QString::fromStdString(runtime_.Path()), settings_)) {}

  // The program with these settings and this runtime folder; offscreen, or with no
  // display at all.
  TProgramRun Program(const QStringList& arguments, bool display = true) const {
    TProgramRun run;
    run.Command = {QStringLiteral(KESTRUNE_PROGRAM)};
    run.Arguments =
        QStringList{QStringLiteral("--settings"), QString::fromStdString(settings_)} + arguments;
    run.Environment.insert(QStringLiteral("XDG_RUNTIME_DIR"),
                           QString::fromStdString(runtime_.Path()));
    run.Environment.remove(QStringLiteral("DISPLAY"));
    run.Environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    run.Environment.insert(QStringLiteral("QT_QPA_PLATFORM"),
                           display ? QStringLiteral("offscreen") : QStringLiteral("xcb"));
    return run;
  }

  // A second start with a file: it must end at once, in order, having said nothing.
  void ExpectHandedOver(const std::string& file) const {
    QElapsedTimer clock;
    clock.start();
    const TRunResult second =
        packagingtest::RunToEnd(Program({QString::fromStdString(file)}, false));
    ASSERT_TRUE(second.Finished);
    EXPECT_FALSE(second.Crashed) << second.Err;
    EXPECT_EQ(second.ExitCode, 0) << second.Err;
    EXPECT_EQ(second.Err, "");
    EXPECT_LT(clock.elapsed(), 10000);
  }

  testsupport::TempDir runtime_;  // private (0700), as $XDG_RUNTIME_DIR is
  testsupport::TempDir folder_;
  std::string settings_;
  QString socket_;
};

TEST_F(HandOverTest, ALaterStartHandsItsFileToTheRunningProgramAndEnds) {
  LeaveStaleSocket(socket_);  // a crash's leftover
  const std::string file =
      folder_.Write("news.tvpi", testsupport::GoodProgramSample("Version1WithCrLf").Bytes);
  QProcess first;
  const TProgramRun run = Program({});
  first.setProcessEnvironment(run.Environment);
  first.start(run.Command.constFirst(), run.Arguments);
  ASSERT_TRUE(first.waitForStarted(10000));
  ASSERT_TRUE(Answers(socket_, 30000)) << first.readAllStandardError().toStdString();

  ExpectHandedOver(file);

  // A start without a file opens no window of its own: it ends at once, without a
  // display, and the first one still takes files.
  QElapsedTimer clock;
  clock.start();
  const TRunResult other = packagingtest::RunToEnd(Program({}, false));
  ASSERT_TRUE(other.Finished);
  EXPECT_FALSE(other.Crashed) << other.Err;
  EXPECT_EQ(other.ExitCode, 0) << other.Err;
  EXPECT_EQ(other.Err, "");
  EXPECT_LT(clock.elapsed(), 10000);
  ExpectHandedOver(file);

  ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
  ASSERT_TRUE(first.waitForFinished(30000));
  EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(first.exitCode(), 0);
  EXPECT_FALSE(QFileInfo::exists(socket_)) << "a program that ends in order takes its socket away";
}

// With no program running the file's own start opens it, and its window is the one
// later starts find. With no channel file the window asks which channel the station is
// (the built-in channels have no names): SIGTERM still closes it in order, settings
// saved, though the question's box waits in a loop of its own.
TEST_F(HandOverTest, WithNobodyRunningTheStartWithTheFileBecomesTheWindowAndStillCloses) {
  const std::string file =
      folder_.Write("news.tvpi", testsupport::GoodProgramSample("Version1WithCrLf").Bytes);
  QProcess first;
  const TProgramRun run = Program({QString::fromStdString(file)});
  first.setProcessEnvironment(run.Environment);
  first.start(run.Command.constFirst(), run.Arguments);
  ASSERT_TRUE(first.waitForStarted(10000));
  ASSERT_TRUE(Answers(socket_, 30000)) << first.readAllStandardError().toStdString();
  ExpectHandedOver(file);
  ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
  ASSERT_TRUE(first.waitForFinished(30000)) << "still waiting for an answer";
  EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(first.exitCode(), 0);
  EXPECT_NE(folder_.Read("kestrune.INI").find("ANGOUVER=2"), std::string::npos);
}

}  // namespace
