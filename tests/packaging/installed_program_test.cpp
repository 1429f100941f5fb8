// The installed program: this build installed into a staging prefix with
// `cmake --install`, its launcher entry and metainfo checked by the distribution's
// validators, and the program itself started offscreen as an unprivileged user with
// a fresh HOME, closed by SIGTERM, as a desktop session would.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "reservation/program_file.h"
#include "tests/packaging/program_process.h"
#include "tests/support/temp_dir.h"

namespace {

using packagingtest::TProgramRun;
using packagingtest::TRunResult;
using testsupport::TempDir;

constexpr char kAppId[] = "io.github.kestrune.Kestrune";

struct FileInfo {
  bool Exists = false;
  unsigned Mode = 0;
  uid_t Owner = 0;
};

FileInfo Stat(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return {};
  }
  return {true, st.st_mode & 07777u, st.st_uid};
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TRunResult RunTool(const QString& program, const QStringList& arguments) {
  TProgramRun run;
  run.Command = {program};
  run.Arguments = arguments;
  return packagingtest::RunToEnd(run);
}

// One staging install for the whole suite; each test gets its own user HOME.
class InstalledProgram : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    staging_ = new TempDir();
    // The user the program runs as must reach the installed tree.
    ::chmod(staging_->Path().c_str(), 0755);
    const TRunResult install =
        RunTool(QStringLiteral("cmake"),
                {QStringLiteral("--install"), QStringLiteral(KESTRUNE_BUILD_DIR),
                 QStringLiteral("--prefix"), QString::fromStdString(staging_->File("usr"))});
    install_output_ = install.Out + install.Err;
    installed_ = install.Finished && install.ExitCode == 0;
    // Root writes anywhere, so root runs the program as "nobody"; anyone else cannot
    // write a 0555 folder, which is what /usr/bin is to them.
    if (::geteuid() == 0) {
      run_as_ = {QStringLiteral("setpriv"), QStringLiteral("--reuid=nobody"),
                 QStringLiteral("--regid=nogroup"), QStringLiteral("--clear-groups"),
                 QStringLiteral("--")};
      const passwd* nobody = ::getpwnam("nobody");
      const group* nogroup = ::getgrnam("nogroup");
      user_ = nobody != nullptr ? nobody->pw_uid : 65534;
      group_ = nogroup != nullptr ? nogroup->gr_gid : 65534;
    } else {
      ::chmod(staging_->File("usr/bin").c_str(), 0555);
      user_ = ::geteuid();
      group_ = ::getegid();
    }
  }
  static void TearDownTestSuite() {
    ::chmod(staging_->File("usr/bin").c_str(), 0755);
    delete staging_;
    staging_ = nullptr;
  }

  InstalledProgram() {
    ::chmod(home_parent_.Path().c_str(), 0755);
    ::mkdir(Home().c_str(), 0700);
    [[maybe_unused]] const int ignored = ::chown(Home().c_str(), user_, group_);
  }

  void SetUp() override { ASSERT_TRUE(installed_) << install_output_; }

  std::string Home() const { return home_parent_.File("home"); }
  std::string ConfigFile(const std::string& name) const {
    return Home() + "/.config/kestrune/" + name;
  }
  static std::string Installed(const std::string& path) { return staging_->File("usr/" + path); }

  // The installed program as the user, offscreen, with only HOME to find its folder by.
  TProgramRun Program(QStringList arguments = {}) const {
    TProgramRun run;
    run.Command = run_as_;
    run.Command << QString::fromStdString(Installed("bin/kestrune"));
    run.Arguments = std::move(arguments);
    run.Environment.insert(QStringLiteral("HOME"), QString::fromStdString(Home()));
    run.Environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    run.Environment.remove(QStringLiteral("XDG_CONFIG_HOME"));
    run.Environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    run.Environment.remove(QStringLiteral("XDG_STATE_HOME"));
    return run;
  }

  // Places files beside the installed program, as a portable copy or an administrator
  // would have left them; bin/ is the user's to read only.
  void PutBesideProgram(const std::string& name, const std::string& bytes) {
    ::chmod(Installed("bin").c_str(), 0755);
    staging_->Write("usr/bin/" + name, bytes);
    ::chmod(Installed("bin/" + name).c_str(), 0644);
    beside_.push_back(Installed("bin/" + name));
    if (::geteuid() != 0) {
      ::chmod(Installed("bin").c_str(), 0555);
    }
  }
  ~InstalledProgram() override {
    ::chmod(Installed("bin").c_str(), 0755);
    for (const std::string& path : beside_) {
      ::unlink(path.c_str());
    }
    if (::geteuid() != 0) {
      ::chmod(Installed("bin").c_str(), 0555);
    }
  }

  static void ExpectClosedInOrder(const TRunResult& run) {
    ASSERT_TRUE(run.Started);
    ASSERT_TRUE(run.Finished) << "still running after SIGTERM\n" << run.Err;
    EXPECT_FALSE(run.Crashed) << "SIGTERM ended it unsaved\n" << run.Err;
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
  }

  static inline TempDir* staging_ = nullptr;
  static inline bool installed_ = false;
  static inline std::string install_output_;
  static inline QStringList run_as_;
  static inline uid_t user_ = 0;
  static inline gid_t group_ = 0;
  TempDir home_parent_;
  std::vector<std::string> beside_;
};

TEST_F(InstalledProgram, FirstCloseWritesPrivateSettingsInTheUsersConfigurationFolder) {
  const TRunResult run = packagingtest::RunThenTerminate(Program());
  ExpectClosedInOrder(run);

  const FileInfo settings = Stat(ConfigFile("kestrune.INI"));
  ASSERT_TRUE(settings.Exists) << run.Err;
  EXPECT_EQ(settings.Mode, 0600u);
  EXPECT_EQ(settings.Owner, user_);
  EXPECT_TRUE(Stat(ConfigFile("kestrune.ch")).Exists);
  EXPECT_EQ(Stat(Home() + "/.config/kestrune").Mode, 0700u);
  // A complete settings file, not an empty one.
  const std::string bytes = ReadFile(ConfigFile("kestrune.INI"));
  EXPECT_NE(bytes.find("ANGOUVER=2"), std::string::npos) << bytes;
  EXPECT_FALSE(Stat(Installed("bin/kestrune.INI")).Exists);
  // The window's size and place are the user's state, not a setting.
  EXPECT_TRUE(Stat(Home() + "/.local/state/kestrune/window-state").Exists);
  EXPECT_EQ(bytes.find("geometry"), std::string::npos) << bytes;
}

// An error box at start-up waits in a loop of its own; the session's SIGTERM still ends
// the program at once and in order, and what the box is about is left as it was.
TEST_F(InstalledProgram, SigtermEndsTheProgramWhileAStartUpErrorBoxWaits) {
  const std::string config = Home() + "/.config";
  const struct {
    const char* what;
    std::function<void()> arrange;
  } cases[] = {
      {"the settings file is a folder",
       [&] { std::filesystem::create_directories(ConfigFile("kestrune.INI")); }},
      {"the configuration folder is a file",
       [&] {
         std::filesystem::create_directories(config);
         std::ofstream(config + "/kestrune") << "not a folder";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(config);
    c.arrange();
    QElapsedTimer clock;
    clock.start();
    ExpectClosedInOrder(packagingtest::RunThenTerminate(Program()));
    EXPECT_LT(clock.elapsed(), 20000);
    EXPECT_FALSE(Stat(ConfigFile("kestrune.ch")).Exists);
  }
}

// What the user set survives a restart: the first run's file is read back into the
// window and written again at the next close.
TEST_F(InstalledProgram, SettingsInTheConfigurationFolderSurviveARestart) {
  ExpectClosedInOrder(packagingtest::RunThenTerminate(Program()));
  const std::string first = ReadFile(ConfigFile("kestrune.INI"));
  ASSERT_NE(first.find("SMTP=\r\n"), std::string::npos) << first;

  // As if the user had typed a server and renamed recorder 1 before closing:
  // "1台目" becomes "居間" (living room), both CP932.
  std::string typed = first;
  typed.replace(typed.find("SMTP=\r\n"), 7, "SMTP=mail.example.org\r\n");
  const std::string defaultName = "MENUNAME1=1\x91\xe4\x96\xda\r\n";
  ASSERT_NE(typed.find(defaultName), std::string::npos) << typed;
  typed.replace(typed.find(defaultName), defaultName.size(), "MENUNAME1=\x8b\x8f\x8a\xd4\r\n");
  std::ofstream(ConfigFile("kestrune.INI"), std::ios::binary | std::ios::trunc) << typed;

  ExpectClosedInOrder(packagingtest::RunThenTerminate(Program()));
  const std::string second = ReadFile(ConfigFile("kestrune.INI"));
  EXPECT_EQ(second, typed);
  EXPECT_EQ(Stat(ConfigFile("kestrune.INI")).Mode, 0600u);
}

TEST_F(InstalledProgram, FilesBesideTheProgramAreCopiedToTheUserOnce) {
  PutBesideProgram("kestrune.INI", "[MAIL]\r\nSMTP=beside.example\r\nANGOUVER=2\r\n");
  PutBesideProgram("kestrune.ch", "1,NHK,011\r\n");

  ExpectClosedInOrder(packagingtest::RunThenTerminate(Program()));
  EXPECT_NE(ReadFile(ConfigFile("kestrune.INI")).find("SMTP=beside.example\r\n"),
            std::string::npos);
  EXPECT_EQ(Stat(ConfigFile("kestrune.INI")).Mode, 0600u) << "copied from a 0644 file";
  EXPECT_EQ(ReadFile(ConfigFile("kestrune.ch")), "1,NHK,011\r\n");

  PutBesideProgram("kestrune.INI", "[MAIL]\r\nSMTP=changed.example\r\nANGOUVER=2\r\n");
  ExpectClosedInOrder(packagingtest::RunThenTerminate(Program()));
  EXPECT_NE(ReadFile(ConfigFile("kestrune.INI")).find("SMTP=beside.example\r\n"),
            std::string::npos);
  // The installed copy is never written.
  EXPECT_EQ(ReadFile(Installed("bin/kestrune.INI")),
            "[MAIL]\r\nSMTP=changed.example\r\nANGOUVER=2\r\n");
}

TEST_F(InstalledProgram, SettingsOptionUsesThatFileAndTheChannelFileBesideIt) {
  const std::string folder = Home() + "/elsewhere";
  ::mkdir(folder.c_str(), 0700);
  [[maybe_unused]] const int ignored = ::chown(folder.c_str(), user_, group_);

  ExpectClosedInOrder(packagingtest::RunThenTerminate(
      Program({QStringLiteral("--settings"), QString::fromStdString(folder + "/study.ini")})));
  EXPECT_EQ(Stat(folder + "/study.ini").Mode, 0600u);
  EXPECT_TRUE(Stat(folder + "/study.ch").Exists);
  EXPECT_FALSE(Stat(Home() + "/.config").Exists);
}

TEST_F(InstalledProgram, PrintPathsNamesTheConfigurationFolderAndCreatesNothing) {
  const TRunResult run = packagingtest::RunToEnd(Program({QStringLiteral("--print-paths")}));
  ASSERT_TRUE(run.Finished);
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Out, ConfigFile("kestrune.INI") + "\n" + ConfigFile("kestrune.ch") + "\n");
  EXPECT_FALSE(Stat(Home() + "/.config").Exists);
}

// The launcher entry and the metainfo as the distribution's tools see them: no error,
// no warning, not even a hint.
TEST_F(InstalledProgram, LauncherEntryAndMetainfoValidateCleanly) {
  const std::string desktop = Installed(std::string("share/applications/") + kAppId + ".desktop");
  const TRunResult entry =
      RunTool(QStringLiteral("desktop-file-validate"), {QString::fromStdString(desktop)});
  ASSERT_TRUE(entry.Started) << "desktop-file-validate is missing";
  EXPECT_EQ(entry.ExitCode, 0);
  EXPECT_EQ(entry.Out + entry.Err, "");

  const std::string metainfo = Installed(std::string("share/metainfo/") + kAppId + ".metainfo.xml");
  const TRunResult info = RunTool(QStringLiteral("appstreamcli"),
                                  {QStringLiteral("validate"), QStringLiteral("--no-net"),
                                   QStringLiteral("--pedantic"), QString::fromStdString(metainfo)});
  ASSERT_TRUE(info.Started) << "appstreamcli is missing";
  EXPECT_EQ(info.ExitCode, 0) << info.Out << info.Err;
  EXPECT_EQ(info.Out.find("I:"), std::string::npos) << info.Out;
  // The tree as a whole: the metainfo's launchable names the installed .desktop file.
  const TRunResult tree = RunTool(QStringLiteral("appstreamcli"),
                                  {QStringLiteral("validate-tree"), QStringLiteral("--no-net"),
                                   QString::fromStdString(staging_->Path())});
  EXPECT_EQ(tree.ExitCode, 0) << tree.Out << tree.Err;

  // The release the metainfo announces is the program's own version.
  EXPECT_NE(
      ReadFile(metainfo).find(std::string("<release version=\"") + KESTRUNE_PROJECT_VERSION + "\""),
      std::string::npos);
}

// Every match of `pattern`'s first group in `text`, sorted.
QStringList Captured(const std::string& text, const QString& pattern) {
  QStringList found;
  auto matches = QRegularExpression(pattern).globalMatch(QString::fromStdString(text));
  while (matches.hasNext()) {
    found << matches.next().captured(1);
  }
  found.sort();
  return found;
}

// A downloaded or double-clicked program file opens Kestrune: the launcher entry takes
// a file and names the types the reader takes, and the type database package installed
// with the program builds into a database that knows them, in a prefix of its own.
TEST_F(InstalledProgram, ProgramFileTypesReachTheDesktop) {
  QStringList types;
  for (const std::string& type : ProgramFileTypes()) {
    types << QString::fromStdString(type);
  }
  types.sort();
  ASSERT_EQ(types.size(), 4);

  const std::string entry =
      ReadFile(Installed(std::string("share/applications/") + kAppId + ".desktop"));
  EXPECT_NE(entry.find("\nExec=kestrune %f\n"), std::string::npos) << entry;
  QStringList listed =
      Captured(entry, QStringLiteral("\nMimeType=(.*)\n")).value(0).split(';', Qt::SkipEmptyParts);
  listed.sort();
  EXPECT_EQ(listed, types);
  const std::string metainfo =
      ReadFile(Installed(std::string("share/metainfo/") + kAppId + ".metainfo.xml"));
  EXPECT_EQ(Captured(metainfo, QStringLiteral("<mediatype>([^<]*)</mediatype>")), types);

  const std::string package = Installed(std::string("share/mime/packages/") + kAppId + ".xml");
  EXPECT_EQ(Stat(package).Mode, 0644u);
  EXPECT_EQ(Captured(ReadFile(package), QStringLiteral("<mime-type type=\"([^\"]*)\"")), types);
  const TRunResult wellFormed = RunTool(
      QStringLiteral("xmllint"), {QStringLiteral("--noout"), QString::fromStdString(package)});
  ASSERT_TRUE(wellFormed.Started) << "xmllint is missing";
  EXPECT_EQ(wellFormed.ExitCode, 0);
  EXPECT_EQ(wellFormed.Out + wellFormed.Err, "");

  // update-mime-database ends with 0 even on a broken package and takes unknown elements
  // without a word: what it built is what tells.
  const TempDir prefix;
  ::mkdir(prefix.File("mime").c_str(), 0755);
  ::mkdir(prefix.File("mime/packages").c_str(), 0755);
  prefix.Write(std::string("mime/packages/") + kAppId + ".xml", ReadFile(package));
  TProgramRun update;
  update.Command = {QStringLiteral("update-mime-database")};
  update.Arguments = {QString::fromStdString(prefix.File("mime"))};
  update.Environment.insert(QStringLiteral("XDG_DATA_DIRS"), QString::fromStdString(prefix.Path()));
  const TRunResult built = packagingtest::RunToEnd(update);
  ASSERT_TRUE(built.Started) << "update-mime-database is missing";
  EXPECT_EQ(built.ExitCode, 0);
  EXPECT_EQ(built.Err, "");
  EXPECT_EQ(Captured(prefix.Read("mime/types"), QStringLiteral("(?m)^(.+)$")), types);
  EXPECT_EQ(Captured(prefix.Read("mime/globs2"), QStringLiteral("(?m)^\\d+:([^#\\n]+)$")),
            (QStringList{"application/x-tv-program-digital-info:*.tvpid",
                         "application/x-tv-program-info:*.tvpi"}));
  const QString textTypes =
      QStringList(types).join(QStringLiteral(" text/plain\n")) + QStringLiteral(" text/plain");
  EXPECT_EQ(Captured(prefix.Read("mime/subclasses"), QStringLiteral("(?m)^(.+)$")).join('\n'),
            textTypes);
  for (const QString& type : types) {
    SCOPED_TRACE(type.toStdString());
    const std::string described = prefix.Read("mime/" + type.toStdString() + ".xml");
    EXPECT_NE(described.find("<comment xml:lang=\"ja\">番組情報ファイル"), std::string::npos)
        << described;
    EXPECT_NE(prefix.Read("mime/magic").find("Content-type: " + type.toStdString()),
              std::string::npos);
  }
}

TEST_F(InstalledProgram, IconsAtEveryUsualSizeAndAsSvg) {
  for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
    SCOPED_TRACE(size);
    const std::string png = Installed("share/icons/hicolor/" + std::to_string(size) + "x" +
                                      std::to_string(size) + "/apps/" + kAppId + ".png");
    QImageReader reader(QString::fromStdString(png));
    EXPECT_EQ(reader.format(), "png");
    EXPECT_EQ(reader.size(), QSize(size, size));
  }
  const std::string svg =
      ReadFile(Installed(std::string("share/icons/hicolor/scalable/apps/") + kAppId + ".svg"));
  EXPECT_NE(svg.find("<svg"), std::string::npos);
}

// One licence, said the same way wherever a distribution or a software centre reads it.
TEST_F(InstalledProgram, LicenceIsMitWhereverItIsStated) {
  const std::string metainfo =
      ReadFile(Installed(std::string("share/metainfo/") + kAppId + ".metainfo.xml"));
  EXPECT_NE(metainfo.find("<project_license>MIT</project_license>"), std::string::npos);
  const std::string copyright = ReadFile(Installed("share/doc/kestrune/copyright"));
  EXPECT_NE(copyright.find("\nLicense: MIT\n"), std::string::npos) << copyright;
  // The copyright file carries the LICENSE text itself, in its folded form.
  const auto words = [](const std::string& text) {
    return QString::fromStdString(text).simplified().replace(QStringLiteral(" . "),
                                                             QStringLiteral(" "));
  };
  const std::string licence = ReadFile(KESTRUNE_SOURCE_DIR "/LICENSE");
  const std::string permission = licence.substr(licence.find("Permission is hereby"));
  ASSERT_FALSE(permission.empty());
  EXPECT_TRUE(words(copyright).contains(words(permission))) << copyright;
  // No home page yet: no address that leads nowhere.
  EXPECT_EQ(metainfo.find("https://kestrune.example.org"), std::string::npos);
}

TEST_F(InstalledProgram, DocumentationADistributionAsksFor) {
  for (const std::string& path :
       {std::string("share/doc/kestrune/copyright"), std::string("share/doc/kestrune/changelog.gz"),
        std::string("share/man/man1/kestrune.1.gz")}) {
    SCOPED_TRACE(path);
    const FileInfo file = Stat(Installed(path));
    EXPECT_TRUE(file.Exists);
    EXPECT_EQ(file.Mode, 0644u);
  }
}

}  // namespace
