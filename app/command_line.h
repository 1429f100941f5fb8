// The command line: parsed before the window exists, so --help and --version work
// on a machine without a display.
#pragma once

#include <QStringList>
#include <optional>
#include <string>

#include "app/file_locations.h"

struct TCommandLine {
  std::optional<TFileLocations> Settings;  // --settings FILE: that file, its channel file beside it
  bool PrintPaths = false;                 // --print-paths: say where the files are, then end
  // FILE: a program file to fill the reservation from, as an absolute path (the file
  // system's bytes), so that another process can open it too.
  std::optional<std::string> ProgramFile;
};

// What to do after parsing: start with `Run`, or print `Out` and `Err` and end with
// `ExitCode` (0 after --help and --version, 2 for a command line we cannot follow).
struct TCommandLineOutcome {
  std::optional<TCommandLine> Run;
  int ExitCode = 0;
  std::string Out;  // for standard output (UTF-8)
  std::string Err;  // for standard error (UTF-8)
};

// `arguments` as QCoreApplication::arguments() gives them, program first. Qt's own
// window options (-session ID, -style S, -platform P, -reverse, ...) are passed over:
// the window library takes them when it starts. Needs an
// application object whose name and version are set: --version prints them.
TCommandLineOutcome ParseCommandLine(const QStringList& arguments);
