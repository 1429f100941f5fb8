// The command line: what each option does, in process, and that the real program
// answers --help and --version without a display and refuses what it cannot follow.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "tests/packaging/program_process.h"

namespace {

struct TCommandLineRow {
  std::string Name;
  QStringList Arguments;  // after the program's name
  // Expected: either the program runs with these settings paths (empty: the usual
  // place) and --print-paths flag, or it ends with this exit code.
  std::optional<int> ExitCode;
  std::string SettingsPath;
  std::string ChannelPath;
  bool PrintPaths = false;
  std::string OutContains;
  std::string ErrContains;
};

std::string Cwd() {
  return QDir::currentPath().toStdString();
}

std::vector<TCommandLineRow> CommandLineRows() {
  return {
      {"NoArgumentsStartsWithTheUsualFiles", {}, std::nullopt, "", "", false, "", ""},
      {"HelpListsEveryOption", {"--help"}, 0, "", "", false, "--settings <FILE>", ""},
      {"ShortHelp", {"-h"}, 0, "", "", false, "--print-paths", ""},
      {"VersionIsNameAndApplicationVersion",
       {"--version"},
       0,
       "",
       "",
       false,
       "kestrune 9.8.7-test\n",
       ""},
      {"UnknownOptionIsAUsageError",
       {"--bogus"},
       2,
       "",
       "",
       false,
       "",
       "kestrune: Unknown option 'bogus'.\nTry 'kestrune --help' for more information.\n"},
      {"UnknownOptionAfterAGoodOne",
       {"--print-paths", "-x"},
       2,
       "",
       "",
       false,
       "",
       "Unknown option 'x'"},
      {"HelpNamesTheProgramFile", {"--help"}, 0, "", "", false, "[FILE]", ""},
      {"TwoFilesAreAUsageError",
       {"a.tvpi", "b.tvpi"},
       2,
       "",
       "",
       false,
       "",
       "unexpected argument 'b.tvpi'"},
      {"SettingsWithoutAFile", {"--settings"}, 2, "", "", false, "", "Missing value after"},
      {"SettingsFileAndTheChannelFileBesideIt",
       {"--settings", "/srv/kestrune/home.INI"},
       std::nullopt,
       "/srv/kestrune/home.INI",
       "/srv/kestrune/home.ch",
       false,
       "",
       ""},
      {"SettingsInEqualsForm",
       {"--settings=/srv/a.b/noext"},
       std::nullopt,
       "/srv/a.b/noext",
       "/srv/a.b/noext.ch",
       false,
       "",
       ""},
      {"RelativeSettingsFileIsTakenFromTheCurrentFolder",
       {"--settings", "sub/mine.ini"},
       std::nullopt,
       Cwd() + "/sub/mine.ini",
       Cwd() + "/sub/mine.ch",
       false,
       "",
       ""},
      // Settings and channel file would be one file, each save destroying the other.
      {"SettingsFileThatIsItsOwnChannelFile",
       {"--settings", "/srv/table.ch"},
       2,
       "",
       "",
       false,
       "",
       "'/srv/table.ch' cannot be a settings file"},
      {"SettingsFolderIsNoFile", {"--settings", "/srv/"}, 2, "", "", false, "", "cannot be"},
      {"PrintPaths", {"--print-paths"}, std::nullopt, "", "", true, "", ""},
      // How X11 session restore and a user's theme choice start the program.
      {"QtsOwnOptionsArePassedOver",
       {"-session", "10d2e3f4a5b6", "-style=Fusion", "--reverse", "-platform", "offscreen",
        "--stylesheet", "a.qss", "--print-paths"},
       std::nullopt,
       "",
       "",
       true,
       "",
       ""},
      {"AQtOptionsValueIsNoProgramFile", {"-style", "Fusion"}, std::nullopt, "", "", false, "", ""},
  };
}

TEST(CommandLine, EachOptionAsTheTableSays) {
  for (const TCommandLineRow& row : CommandLineRows()) {
    SCOPED_TRACE(row.Name);
    const TCommandLineOutcome outcome =
        ParseCommandLine(QStringList{QStringLiteral("kestrune")} + row.Arguments);
    if (row.ExitCode) {
      EXPECT_FALSE(outcome.Run.has_value());
      EXPECT_EQ(outcome.ExitCode, *row.ExitCode);
    } else {
      ASSERT_TRUE(outcome.Run.has_value());
      EXPECT_EQ(outcome.Run->PrintPaths, row.PrintPaths);
      if (row.SettingsPath.empty()) {
        EXPECT_FALSE(outcome.Run->Settings.has_value());
      } else {
        ASSERT_TRUE(outcome.Run->Settings.has_value());
        EXPECT_EQ(outcome.Run->Settings->SettingsPath, row.SettingsPath);
        EXPECT_EQ(outcome.Run->Settings->ChannelPath, row.ChannelPath);
      }
    }
    EXPECT_NE(outcome.Out.find(row.OutContains), std::string::npos) << outcome.Out;
    EXPECT_NE(outcome.Err.find(row.ErrContains), std::string::npos) << outcome.Err;
    // Help and version go to standard output, complaints to standard error, never both.
    EXPECT_TRUE(outcome.Out.empty() || outcome.Err.empty());
    if (row.ExitCode == 2) {
      EXPECT_TRUE(outcome.Out.empty());
    }
  }
}

// One program file may follow the options: taken as an absolute path, since a running
// Kestrune in another folder may be the one to open it.
TEST(CommandLine, AFileIsTheProgramFileToOpen) {
  const struct {
    const char* name;
    QStringList arguments;
    std::string programFile;  // empty: refused as a usage error
    std::string errContains;
  } rows[] = {
      {"FromTheCurrentFolder", {"reservation.tvpi"}, Cwd() + "/reservation.tvpi", ""},
      {"AfterTheOptions",
       {"--settings", "/srv/kestrune/home.INI", "/srv/guide/news.tvpid"},
       "/srv/guide/news.tvpid",
       ""},
      {"NamedLikeAnOptionAfterDashDash", {"--", "-x.tvpi"}, Cwd() + "/-x.tvpi", ""},
      {"NamedLikeAQtOptionAfterDashDash", {"--", "-reverse"}, Cwd() + "/-reverse", ""},
      {"AfterQtsOwnOptions", {"-session", "abc", "x.tvpi"}, Cwd() + "/x.tvpi", ""},
      {"FileUrlIsItsLocalFile", {"file:///srv/guide/a%20b.tvpi"}, "/srv/guide/a b.tvpi", ""},
      {"RemoteUrlIsRefused",
       {"https://guide.example.org/a.tvpi"},
       "",
       "'https://guide.example.org/a.tvpi' is not a local file."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const TCommandLineOutcome outcome =
        ParseCommandLine(QStringList{QStringLiteral("kestrune")} + row.arguments);
    if (row.programFile.empty()) {
      EXPECT_FALSE(outcome.Run.has_value());
      EXPECT_EQ(outcome.ExitCode, 2);
      EXPECT_NE(outcome.Err.find(row.errContains), std::string::npos) << outcome.Err;
      continue;
    }
    ASSERT_TRUE(outcome.Run.has_value()) << outcome.Err;
    EXPECT_EQ(outcome.Run->ProgramFile.value_or(""), row.programFile);
  }
  const TCommandLineOutcome none = ParseCommandLine({QStringLiteral("kestrune")});
  ASSERT_TRUE(none.Run.has_value());
  EXPECT_FALSE(none.Run->ProgramFile.has_value());
}

// The real program, through its main(): Qt's window library would abort without a
// display, so these prove the command line is read before it starts.
packagingtest::TProgramRun WithoutDisplay(QStringList arguments) {
  packagingtest::TProgramRun run;
  run.Command = {QStringLiteral(KESTRUNE_PROGRAM)};
  run.Arguments = std::move(arguments);
  run.Environment.remove(QStringLiteral("DISPLAY"));
  run.Environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
  run.Environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  return run;
}

TEST(ProgramCommandLine, HelpAndVersionNeedNoDisplay) {
  const auto help = packagingtest::RunToEnd(WithoutDisplay({QStringLiteral("--help")}));
  ASSERT_TRUE(help.Finished);
  EXPECT_FALSE(help.Crashed) << help.Err;
  EXPECT_EQ(help.ExitCode, 0) << help.Err;
  EXPECT_EQ(help.Out.rfind("Usage: ", 0), 0u) << help.Out;
  EXPECT_NE(help.Out.find("--settings <FILE>"), std::string::npos) << help.Out;

  // The version written once, in CMake's project(VERSION).
  const auto version = packagingtest::RunToEnd(WithoutDisplay({QStringLiteral("--version")}));
  ASSERT_TRUE(version.Finished);
  EXPECT_EQ(version.ExitCode, 0) << version.Err;
  EXPECT_EQ(version.Out, std::string("kestrune ") + KESTRUNE_PROJECT_VERSION + "\n");
}

TEST(ProgramCommandLine, WrongCommandLineEndsWithStatusTwoBeforeAnyWindow) {
  for (const QStringList& arguments :
       {QStringList{QStringLiteral("--no-such-option")},
        QStringList{QStringLiteral("one.tvpi"), QStringLiteral("two.tvpi")},
        QStringList{QStringLiteral("--settings")}}) {
    SCOPED_TRACE(arguments.join(' ').toStdString());
    const auto result = packagingtest::RunToEnd(WithoutDisplay(arguments));
    ASSERT_TRUE(result.Finished);
    EXPECT_FALSE(result.Crashed) << result.Err;
    EXPECT_EQ(result.ExitCode, 2);
    EXPECT_NE(result.Err.find("Try 'kestrune --help'"), std::string::npos) << result.Err;
  }
}

// QApplication would abort (status 134) without a platform to show windows on.
TEST(ProgramCommandLine, WithoutAnyDisplaySaysSoAndEndsWithStatusOne) {
  packagingtest::TProgramRun run = WithoutDisplay({});
  run.Environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
  const auto result = packagingtest::RunToEnd(run);
  ASSERT_TRUE(result.Finished);
  EXPECT_FALSE(result.Crashed) << result.Err;
  EXPECT_EQ(result.ExitCode, 1) << result.Err;
  EXPECT_TRUE(result.Out.empty()) << result.Out;
  // In UTF-8 for the terminal, pointing to what works without a display.
  EXPECT_NE(result.Err.find("画面がないため"), std::string::npos) << result.Err;
  EXPECT_NE(result.Err.find("--print-paths"), std::string::npos) << result.Err;
}

// A build tree is writable: the files stay beside the program, as they always have.
TEST(ProgramCommandLine, PrintPathsInABuildTreeNamesTheFilesBesideTheProgram) {
  const auto result = packagingtest::RunToEnd(WithoutDisplay({QStringLiteral("--print-paths")}));
  ASSERT_TRUE(result.Finished);
  EXPECT_EQ(result.ExitCode, 0) << result.Err;
  const std::string program = KESTRUNE_PROGRAM;
  const std::string folder = program.substr(0, program.rfind('/'));
  EXPECT_EQ(result.Out, folder + "/kestrune.INI\n" + folder + "/kestrune.ch\n");
}

}  // namespace
