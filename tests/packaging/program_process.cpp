/*
 * Starts a program as a child process through QProcess and waits on it with fixed bounds: 10 s to
 * start and 60 s to run. Start places the command prefix before the caller's arguments, and
 * Collect turns the ended or killed process into a TRunResult. RunThenTerminate polls /proc until
 * SIGTERM is caught before it sends one.
 */
#include "tests/packaging/program_process.h"

#include <signal.h>

#include <QFile>
#include <QProcess>
#include <cstdint>
#include <memory>

namespace packagingtest {
namespace {

constexpr int kStartMs = 10000;
constexpr int kRunMs = 60000;
constexpr int kPollMs = 20;

std::unique_ptr<QProcess> Start(const TProgramRun& run) {
  auto process = std::make_unique<QProcess>();
  process->setProcessEnvironment(run.Environment);
  QStringList arguments = run.Command.mid(1);
  arguments += run.Arguments;
  process->start(run.Command.constFirst(), arguments);
  return process;
}

TRunResult Collect(QProcess& process, bool finished) {
  TRunResult result;
  result.Started = true;
  result.Finished = finished;
  // A process still running at the limit is killed and given up to 10 s to end, so its exit status
  // and output can still be read.
  if (!finished) {
    process.kill();
    process.waitForFinished(kStartMs);
  }
  result.Crashed = process.exitStatus() == QProcess::CrashExit;
  result.ExitCode = process.exitCode();
  result.Out = process.readAllStandardOutput().toStdString();
  result.Err = process.readAllStandardError().toStdString();
  return result;
}

// The "SigCgt" mask of /proc/<pid>/status: the signals the process catches.
bool CatchesSigterm(qint64 pid) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) {
    return false;
  }
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("SigCgt:")) {
      bool ok = false;
      const std::uint64_t mask = line.mid(7).trimmed().toULongLong(&ok, 16);
      // The mask is hexadecimal, with bit n-1 for signal n. SIGTERM 15 is bit 14 (0x4000).
      return ok && (mask & (std::uint64_t{1} << (SIGTERM - 1))) != 0;
    }
  }
  return false;
}

}  // namespace

TRunResult RunToEnd(const TProgramRun& run) {
  auto process = Start(run);
  if (!process->waitForStarted(kStartMs)) {
    // A failed start returns the default result, with Started false.
    return {};
  }
  const bool finished = process->waitForFinished(kRunMs);
  return Collect(*process, finished);
}

TRunResult RunThenTerminate(const TProgramRun& run) {
  auto process = Start(run);
  if (!process->waitForStarted(kStartMs)) {
    return {};
  }
  // setpriv execs the program in the same process, so the pid stays the program's.
  for (int waited = 0; waited < kRunMs && !CatchesSigterm(process->processId());
       waited += kPollMs) {
    if (process->waitForFinished(kPollMs)) {
      return Collect(*process, true);  // ended before it could be asked to
    }
  }
  ::kill(static_cast<pid_t>(process->processId()), SIGTERM);
  const bool finished = process->waitForFinished(kRunMs);
  return Collect(*process, finished);
}

}  // namespace packagingtest
