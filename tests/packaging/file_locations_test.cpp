// Where the settings and channel files live, with real folders and an injected
// writability check (root can write anywhere, so only injection shows the fallback
// in a test run as root; installed_program_test runs the real check as a real user).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "app/file_locations.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::TempDir;

unsigned ModeOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return 0;
  }
  return st.st_mode & 07777;
}

std::string MessageOf(const TFileLocationInputs& inputs) {
  try {
    PrepareFileLocations(inputs);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

// An installed program in bin/ (not writable, as the check says) and a user whose
// configuration folder does not exist yet.
class InstalledLocations : public ::testing::Test {
 protected:
  InstalledLocations() {
    ::mkdir(dir_.File("bin").c_str(), 0755);
    inputs_.ExecutablePath = dir_.File("bin/kestrune");
    inputs_.ConfigFolder = dir_.File("home/.config/kestrune");
    inputs_.CanWrite = [this](const std::string& folder) {
      asked_ = folder;
      return programFolderWritable_;
    };
  }

  TempDir dir_;
  TFileLocationInputs inputs_;
  bool programFolderWritable_ = false;
  std::string asked_;
};

TEST_F(InstalledLocations, WritableProgramFolderKeepsTheFilesBesideTheProgram) {
  programFolderWritable_ = true;
  const TFileLocations locations = PrepareFileLocations(inputs_);
  EXPECT_EQ(asked_, dir_.File("bin"));
  EXPECT_EQ(locations.SettingsPath, dir_.File("bin/kestrune.INI"));
  EXPECT_EQ(locations.ChannelPath, dir_.File("bin/kestrune.ch"));
  EXPECT_EQ(ModeOf(dir_.File("home")), 0u) << "the configuration folder was made";
}

TEST_F(InstalledLocations, ReadOnlyProgramFolderUsesAPrivateConfigurationFolder) {
  const TFileLocations locations = PrepareFileLocations(inputs_);
  EXPECT_EQ(locations.SettingsPath, dir_.File("home/.config/kestrune/kestrune.INI"));
  EXPECT_EQ(locations.ChannelPath, dir_.File("home/.config/kestrune/kestrune.ch"));
  EXPECT_EQ(ModeOf(dir_.File("home/.config/kestrune")), 0700u);
  EXPECT_EQ(ModeOf(dir_.File("home/.config")), 0700u);
  // Nothing to copy: the program creates the files when it closes.
  EXPECT_EQ(ModeOf(locations.SettingsPath), 0u);
  EXPECT_EQ(ModeOf(locations.ChannelPath), 0u);
}

// Root can write anywhere: where the program lies decides, unless a marker says portable.
TEST_F(InstalledLocations, InstalledFolderOrPortableMarkerDecidesBeforeWritability) {
  programFolderWritable_ = true;
  const std::string beside = dir_.File("bin/kestrune.INI");
  const std::string config = dir_.File("home/.config/kestrune/kestrune.INI");
  const struct {
    const char* name;
    bool installedFolder;
    bool marker;
    std::string settings;
  } rows[] = {
      {"WritableInstallFolderIsStillInstalled", true, false, config},
      {"MarkerMakesAnInstalledCopyPortable", true, true, beside},
      {"WritableCopyElsewhereIsPortable", false, false, beside},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    inputs_.InstallFolders = {"/nowhere/bin"};
    if (row.installedFolder) {
      inputs_.InstallFolders.push_back(dir_.File("bin"));
    }
    ::unlink(dir_.File("bin/kestrune.portable").c_str());
    if (row.marker) {
      dir_.Write("bin/kestrune.portable", "");
    }
    EXPECT_EQ(ChooseFileLocations(inputs_).SettingsPath, row.settings);
  }
  // The system's folders count as installed whatever the build's prefix was.
  const std::vector<std::string> folders = InstalledProgramFolders();
  EXPECT_NE(std::find(folders.begin(), folders.end(), "/usr/bin"), folders.end());
}

TEST_F(InstalledLocations, TheFileNamesFollowTheProgramsName) {
  inputs_.ExecutablePath = dir_.File("bin/resv.bin");
  const TFileLocations locations = ChooseFileLocations(inputs_);
  EXPECT_EQ(locations.SettingsPath, dir_.File("home/.config/kestrune/resv.INI"));
  EXPECT_EQ(locations.ChannelPath, dir_.File("home/.config/kestrune/resv.ch"));
}

TEST_F(InstalledLocations, ChoosingTouchesNothing) {
  ChooseFileLocations(inputs_);
  EXPECT_EQ(ModeOf(dir_.File("home")), 0u);
}

TEST_F(InstalledLocations, FilesBesideTheProgramAreCopiedOnceAndTheSettingsKeptPrivate) {
  const std::string settings = "[MAIL]\r\nSMTP=beside.example\r\n";
  const std::string channels = "1,NHK,011\r\n";
  dir_.Write("bin/kestrune.INI", settings);
  ::chmod(dir_.File("bin/kestrune.INI").c_str(), 0644);
  dir_.Write("bin/kestrune.ch", channels);

  const TFileLocations locations = PrepareFileLocations(inputs_);
  EXPECT_EQ(dir_.Read("home/.config/kestrune/kestrune.INI"), settings);
  EXPECT_EQ(dir_.Read("home/.config/kestrune/kestrune.ch"), channels);
  EXPECT_EQ(ModeOf(locations.SettingsPath), 0600u) << "the settings hold the POP password";

  // From now on the copies are the user's: a changed file beside the program is not
  // copied again over what the user saved.
  dir_.Write("bin/kestrune.INI", "[MAIL]\r\nSMTP=changed.example\r\n");
  dir_.Write("bin/kestrune.ch", "2,ETV,012\r\n");
  PrepareFileLocations(inputs_);
  EXPECT_EQ(dir_.Read("home/.config/kestrune/kestrune.INI"), settings);
  EXPECT_EQ(dir_.Read("home/.config/kestrune/kestrune.ch"), channels);
}

TEST_F(InstalledLocations, EachFileIsCopiedOnlyWhenTheUserHasNone) {
  ::mkdir(dir_.File("home").c_str(), 0700);
  ::mkdir(dir_.File("home/.config").c_str(), 0700);
  ::mkdir(dir_.File("home/.config/kestrune").c_str(), 0700);
  dir_.Write("home/.config/kestrune/kestrune.INI", "[MAIL]\r\nSMTP=mine.example\r\n");
  dir_.Write("bin/kestrune.INI", "[MAIL]\r\nSMTP=beside.example\r\n");
  dir_.Write("bin/kestrune.ch", "1,NHK,011\r\n");

  PrepareFileLocations(inputs_);
  EXPECT_EQ(dir_.Read("home/.config/kestrune/kestrune.INI"), "[MAIL]\r\nSMTP=mine.example\r\n");
  EXPECT_EQ(dir_.Read("home/.config/kestrune/kestrune.ch"), "1,NHK,011\r\n");
}

// Messages are CP932: "を作成できません", "を読み込めません", each naming the path.
TEST_F(InstalledLocations, FailuresNameThePathAndStopBeforeAnythingIsCopied) {
  struct Row {
    std::string Name;
    std::string Setup;  // what is in the way
    std::string Path;   // named in the message
    std::string Text;
  };
  const std::string cannotCreate =
      "\x82\xf0\x8d\xec\x90\xac\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1";
  const std::string cannotRead = "\x82\xf0\x93\xc7\x82\xdd\x8d\x9e\x82\xdf\x82\xdc\x82\xb9\x82\xf1";
  for (const Row& row : {
           Row{"ConfigurationFolderBlockedByAFile", "file", dir_.File("home/.config/kestrune"),
               cannotCreate},
           Row{"SettingsBesideTheProgramIsAFolder", "folder", dir_.File("bin/kestrune.INI"),
               cannotRead},
       }) {
    SCOPED_TRACE(row.Name);
    TempDir dir;
    ::mkdir(dir.File("bin").c_str(), 0755);
    inputs_.ExecutablePath = dir.File("bin/kestrune");
    inputs_.ConfigFolder = dir.File("home/.config/kestrune");
    if (row.Setup == "file") {
      ::mkdir(dir.File("home").c_str(), 0700);
      dir.Write("home/.config", "not a folder");
    } else {
      ::mkdir(dir.File("bin/kestrune.INI").c_str(), 0755);
      dir.Write("bin/kestrune.ch", "1,NHK,011\r\n");
    }
    const std::string message = MessageOf(inputs_);
    const std::string path = row.Path.substr(dir_.Path().size());  // under either folder
    EXPECT_NE(message.find(path), std::string::npos) << message;
    EXPECT_NE(message.find(row.Text), std::string::npos) << message;
    EXPECT_NE(message.find('\n'), std::string::npos) << "no reason on a second line";
    EXPECT_EQ(ModeOf(dir.File("home/.config/kestrune/kestrune.ch")), 0u);
  }
}

TEST_F(InstalledLocations, UnknownConfigurationFolderIsAnError) {
  inputs_.ConfigFolder.clear();
  EXPECT_THROW(ChooseFileLocations(inputs_), std::runtime_error);
  programFolderWritable_ = true;  // ...but only when it is needed
  EXPECT_NO_THROW(ChooseFileLocations(inputs_));
}

// The real check creates a file: access() would let root through a read-only folder.
TEST(CanCreateFileIn, TriesTheFolderAndLeavesNothingBehind) {
  TempDir dir;
  EXPECT_TRUE(CanCreateFileIn(dir.Path()));
  EXPECT_TRUE(dir.Names().empty());
  EXPECT_FALSE(CanCreateFileIn(dir.File("missing")));
  dir.Write("file", "x");
  EXPECT_FALSE(CanCreateFileIn(dir.File("file")));
  EXPECT_FALSE(CanCreateFileIn("/proc")) << "refused to everyone, root included";
}

TEST(SettingsFolder, IsTheFolderOfTheSettingsFile) {
  EXPECT_EQ(SettingsFolder("/home/u/.config/kestrune/kestrune.INI"), "/home/u/.config/kestrune");
  EXPECT_EQ(SettingsFolder("/kestrune.INI"), "/");
}

}  // namespace
