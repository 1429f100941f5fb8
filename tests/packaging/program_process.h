// Runs the kestrune program as a separate process, the way a user or a desktop
// session does: to its end, or until it is ready and then asked to close by SIGTERM.
#pragma once

#include <QProcessEnvironment>
#include <QStringList>
#include <string>

namespace packagingtest {

struct TRunResult {
  bool Started = false;
  bool Finished = false;  // false: still running at the time limit, then killed
  bool Crashed = false;   // ended by a signal
  int ExitCode = -1;
  std::string Out;
  std::string Err;
};

struct TProgramRun {
  QStringList Command;  // a prefix such as setpriv ... followed by the program
  QStringList Arguments;
  QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
};

// Runs to the end, bounded by 60 s.
TRunResult RunToEnd(const TProgramRun& run);

// Starts the program, waits (bounded) until it has its SIGTERM handler in place, sends
// SIGTERM and waits (bounded) for the end. The handler is the program's first act, so
// a process that catches SIGTERM is one that will close in order.
TRunResult RunThenTerminate(const TProgramRun& run);

}  // namespace packagingtest
