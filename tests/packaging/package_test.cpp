// The Debian package as CPack builds it from this build tree: what a fresh system
// needs beside the program is in its control fields, and the files land where a
// distribution looks for them.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <map>
#include <string>

#include "tests/packaging/program_process.h"
#include "tests/support/temp_dir.h"

namespace {

using packagingtest::TProgramRun;
using packagingtest::TRunResult;
using testsupport::TempDir;

// Runs a tool by name with the system environment, to its end within the 60-second bound of
// RunToEnd. A tool that cannot start gives a default TRunResult: Started false, ExitCode -1 and
// empty output.
TRunResult RunTool(const QString& program, const QStringList& arguments) {
  TProgramRun run;
  run.Command = {program};
  run.Arguments = arguments;
  return packagingtest::RunToEnd(run);
}

// "Field: value" lines of a control file; continuation lines are left out.
std::map<std::string, std::string> ControlFields(const std::string& control) {
  std::map<std::string, std::string> fields;
  for (const QString& line : QString::fromStdString(control).split('\n')) {
    const qsizetype colon = line.indexOf(':');
    // A line indented by a space is a continuation, and a colon at index 0 leaves no name, so both
    // are skipped. Only the first colon splits, so "Depends: a (>= 1:2)" gives "Depends" -> "a (>=
    // 1:2)". A field seen twice keeps its later value.
    if (colon > 0 && !line.startsWith(' ')) {
      fields[line.left(colon).toStdString()] = line.mid(colon + 1).trimmed().toStdString();
    }
  }
  return fields;
}

// The relations of a Depends or Recommends field, each an alternatives group with
// version constraints dropped: "a (>= 1), b | c" gives {"a", "b | c"}.
QStringList Relations(const std::string& field) {
  QStringList groups;
  for (const QString& group : QString::fromStdString(field).split(',', Qt::SkipEmptyParts)) {
    QStringList names;
    for (const QString& alternative : group.split('|')) {
      // section(' ', 0, 0) keeps the text up to the first space, so "a (>= 1)" gives "a". Joining
      // with " | " turns "b|c" into "b | c", so spacing in the field does not matter.
      names << alternative.trimmed().section(' ', 0, 0);
    }
    groups << names.join(QStringLiteral(" | "));
  }
  return groups;
}

// The package is built once for the whole suite, and every test reads that one .deb through the
// static members.
class Package : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    output_ = new TempDir();
    // cpack reads the build tree's CPackConfig.cmake, and both its working folder (-B) and its
    // output prefix point into the temporary folder, so the .deb is looked for only there.
    const TRunResult built =
        RunTool(QStringLiteral("cpack"),
                {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                 QStringLiteral(KESTRUNE_BUILD_DIR "/CPackConfig.cmake"), QStringLiteral("-B"),
                 QString::fromStdString(output_->Path()), QStringLiteral("-D"),
                 QString::fromStdString("CPACK_OUTPUT_FILE_PREFIX=" + output_->Path())});
    // Standard output and standard error together are the message shown when no package came out.
    log_ = built.Out + built.Err;
    // If several .deb files appear, the last name Names lists is kept.
    for (const std::string& name : output_->Names()) {
      if (name.ends_with(".deb")) {
        deb_ = output_->File(name);
      }
    }
  }
  static void TearDownTestSuite() {
    delete output_;
    output_ = nullptr;
  }
  // ASSERT in SetUp stops each test before its body, so a failed build reports cpack's log instead
  // of running dpkg-deb on an empty path.
  void SetUp() override { ASSERT_FALSE(deb_.empty()) << log_; }

  // dpkg-deb -f with only the package prints every control field. EXPECT is used because gtest's
  // ASSERT needs a void function, so a failure still returns whatever was printed.
  static std::string Fields() {
    const TRunResult fields =
        RunTool(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), QString::fromStdString(deb_)});
    EXPECT_EQ(fields.ExitCode, 0) << fields.Err;
    return fields.Out;
  }

  static TempDir* output_;
  static std::string deb_;
  static std::string log_;
};

TempDir* Package::output_ = nullptr;
std::string Package::deb_;
std::string Package::log_;

TEST_F(Package, ControlFieldsNameWhatAFreshSystemLacks) {
  const auto fields = ControlFields(Fields());
  // at() throws on a missing field, which fails the test. count is used where the field must be
  // absent.
  EXPECT_EQ(fields.at("Package"), "kestrune");
  EXPECT_EQ(fields.at("Version"), KESTRUNE_PROJECT_VERSION);
  EXPECT_EQ(fields.at("Section"), "utils");
  EXPECT_EQ(fields.count("Homepage"), 0u) << "no home page exists yet";
  const TRunResult architecture =
      RunTool(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")});
  // dpkg prints the architecture with a trailing newline, hence the appended "\n". The package
  // must match the machine that builds it.
  EXPECT_EQ(fields.at("Architecture") + "\n", architecture.Out);

  const QStringList depends = Relations(fields.at("Depends"));
  const struct {
    const char* group;
    const char* why;
  } needed[] = {
      {"ca-certificates", "TLS to a provider fails as untrusted without it"},
      {"fonts-noto-cjk | fonts-ipafont-gothic | fonts-vlgothic", "Japanese would be boxes"},
      {"qt6-qpa-plugins", "no window without a display plug-in"},
      {"libqt6widgets6", "found by dpkg-shlibdeps"},
      {"libc6", "found by dpkg-shlibdeps"},
  };
  // contains compares whole entries, so each group must match exactly, alternatives in the same
  // order. "libc6" would not be satisfied by "libc6-dev".
  for (const auto& relation : needed) {
    EXPECT_TRUE(depends.contains(QString::fromLatin1(relation.group)))
        << relation.group << " (" << relation.why << ") in " << fields.at("Depends");
  }
  // Recommends must hold exactly this one relation, nothing more.
  EXPECT_EQ(Relations(fields.at("Recommends")),
            QStringList{QStringLiteral("qt6-translations-l10n")});
}

TEST_F(Package, FilesLandWhereTheDistributionLooks) {
  const TRunResult listing =
      RunTool(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), QString::fromStdString(deb_)});
  ASSERT_EQ(listing.ExitCode, 0) << listing.Err;
  for (const char* path : {
           "./usr/bin/kestrune",
           "./usr/share/applications/io.github.kestrune.Kestrune.desktop",
           "./usr/share/metainfo/io.github.kestrune.Kestrune.metainfo.xml",
           "./usr/share/icons/hicolor/scalable/apps/io.github.kestrune.Kestrune.svg",
           "./usr/share/icons/hicolor/48x48/apps/io.github.kestrune.Kestrune.png",
           "./usr/share/doc/kestrune/copyright",
           "./usr/share/doc/kestrune/changelog.gz",
           "./usr/share/man/man1/kestrune.1.gz",
       }) {
    // The pattern is a space, the escaped path and a newline, so the path must be the whole last
    // column of a listing line: "./usr/bin/kestrune" does not match "./usr/bin/kestrune-x". escape
    // keeps the dots literal.
    EXPECT_TRUE(
        QString::fromStdString(listing.Out)
            .contains(QRegularExpression(QStringLiteral(" ") +
                                         QRegularExpression::escape(QString::fromLatin1(path)) +
                                         QStringLiteral("\n"))))
        << path;
  }
  // Root-owned and never writable by others, whatever the builder's umask.
  for (const QString& line : QString::fromStdString(listing.Out).split('\n', Qt::SkipEmptyParts)) {
    // A dpkg-deb -c line starts with a permission string such as "-rwxr-xr-x". Index 8 is the
    // write bit for others, and the owner/group column must read root/root.
    EXPECT_TRUE(line.contains(QStringLiteral(" root/root "))) << line.toStdString();
    EXPECT_NE(line.at(8), QChar('w')) << line.toStdString();
  }
}

}  // namespace
