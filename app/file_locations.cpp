/*
 * Decides where the settings file and channel file live, and makes that place ready.
 * ChooseFileLocations picks the folder beside the executable for a portable or writable
 * uninstalled copy, and the user's configuration folder otherwise. PrepareFileLocations then
 * creates the configuration folder and copies the files from beside the program into it once.
 * FileLocationsForSettings handles a settings file named by the user. WindowStatePath and
 * UserStateFolder place the window-state file. Failures throw std::runtime_error with a CP932
 * message that names the path and the reason.
 */
#include "app/file_locations.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QStandardPaths>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "app/settings.h"
#include "platform/codepage.h"
#include "platform/exe_path.h"
#include "platform/file_io.h"
#include "platform/fixed_text.h"
#include "platform/reason_text.h"

namespace {

// "/usr/bin/kestrune" gives "/usr/bin". A path without a slash gives "." (the current folder). A
// slash at position 0 keeps "/", so "/kestrune" gives "/" rather than an empty string.
std::string FolderOf(std::string_view path) {
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) {
    return ".";
  }
  return std::string(path.substr(0, slash == 0 ? 1 : slash));
}

// "/usr/bin/kestrune.ini" gives "kestrune.ini". A path without a slash comes back whole.
std::string NameOf(std::string_view path) {
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

[[noreturn]] void Fail(const std::string& path, const std::string& what,
                       const std::string& reason) {
  // The message is the path as shown to the user, then what failed, then the reason on a line of
  // its own.
  throw std::runtime_error(platform::PathForMessage(path) + what + "\n" + reason);
}

// Like `mkdir -p`, but each folder it makes is the user's alone: the settings file
// inside holds the POP password.
void MakeFolders(const std::string& folder) {
  // Tries each prefix that ends before a slash. The search starts at 1 so that a leading slash
  // does not give an empty prefix: "/a/b" tries "/a", then "/a/b" once find returns npos. EEXIST
  // is accepted so that existing parents pass, and 0700 applies only to folders made here.
  for (std::size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
    const std::string part = folder.substr(0, end);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      Fail(folder, " を作成できません"_sj, platform::ReasonText(errno));
    }
    if (end == std::string::npos) {
      break;
    }
  }
  struct stat st {};
  // mkdir also reports EEXIST for a plain file of that name. stat confirms that the final path
  // really is a folder.
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    Fail(folder, " を作成できません"_sj, platform::ReasonText(ENOTDIR));
  }
}

// Copies `from` to `to` unless `to` exists already: after the first start the copy in
// the configuration folder is the user's, and the file beside the program is left alone.
void CopyOnce(const std::string& from, const std::string& to, unsigned mode) {
  // A destination that exists is never overwritten, whatever it holds.
  if (platform::PathExists(to)) {
    return;
  }
  const platform::ReadResult read = platform::ReadWholeFile(from);
  // Nothing beside the program means nothing to copy; that is not an error.
  if (read.Status == platform::ReadStatus::kMissing) {
    return;
  }
  if (read.Status != platform::ReadStatus::kOk) {
    Fail(from, " を読み込めません"_sj, read.Error);
  }
  const platform::WriteResult written = platform::WriteFileAtomically(to, read.Bytes, mode);
  if (!written.Ok) {
    Fail(to, " に書き込めません"_sj, written.Error);
  }
}

}  // namespace

std::vector<std::string> InstalledProgramFolders() {
  // ChooseFileLocations compares against these by exact string equality, so "/usr/bin/" would not
  // match.
  return {KESTRUNE_INSTALL_BINDIR, "/usr/bin", "/usr/local/bin", "/bin"};
}

bool CanCreateFileIn(const std::string& folder) {
  std::string probe = folder + "/.kestrune-write-test-XXXXXX";
  // mkstemp replaces XXXXXX with a unique suffix and creates the file exclusively, so no existing
  // file is touched. The probe is removed at once.
  const int fd = ::mkstemp(probe.data());
  if (fd < 0) {
    return false;
  }
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

TFileLocations ChooseFileLocations(const TFileLocationInputs& inputs) {
  const std::string besideProgram = SettingsPathFor(inputs.ExecutablePath);
  const std::string programFolder = FolderOf(inputs.ExecutablePath);
  // Whether root could write there says nothing: `sudo kestrune` on an installed
  // system must not leave passwords beside /usr/bin/kestrune.
  const bool installed = std::find(inputs.InstallFolders.begin(), inputs.InstallFolders.end(),
                                   programFolder) != inputs.InstallFolders.end();
  // The marker wins even inside an install folder. Without it, a writable folder counts only
  // outside the install folders.
  if (platform::PathExists(programFolder + "/" + kPortableMarker) ||
      (!installed && inputs.CanWrite(programFolder))) {
    return {besideProgram, ChannelFilePath(besideProgram)};
  }
  if (inputs.ConfigFolder.empty()) {
    throw std::runtime_error(
        "設定を保存するフォルダーがわかりません（HOME が設定されていません）"_sj);
  }
  // The configuration folder gets the same file name the program would use beside itself.
  const std::string settings = inputs.ConfigFolder + "/" + NameOf(besideProgram);
  return {settings, ChannelFilePath(settings)};
}

TFileLocations PrepareFileLocations(const TFileLocationInputs& inputs) {
  TFileLocations locations = ChooseFileLocations(inputs);
  const std::string besideProgram = SettingsPathFor(inputs.ExecutablePath);
  // Settings kept beside the program need no folder and no copy.
  if (locations.SettingsPath != besideProgram) {
    MakeFolders(inputs.ConfigFolder);
    // The settings hold the POP password, so owner-only. The channel file gets 0644.
    CopyOnce(besideProgram, locations.SettingsPath, 0600);
    CopyOnce(ChannelFilePath(besideProgram), locations.ChannelPath, 0644);
  }
  return locations;
}

TFileLocationInputs CurrentFileLocationInputs() {
  TFileLocationInputs inputs;
  inputs.ExecutablePath = platform::ExecutablePath();
  inputs.ConfigFolder =
      QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
          .toStdString();
  return inputs;
}

TFileLocations FileLocationsForSettings(const std::string& settingsFile) {
  std::string path = settingsFile;
  if (!path.starts_with('/')) {
    // A relative path is joined to the current folder; a failing getcwd throws. The resize drops
    // the unused zero bytes of the 4096-byte buffer.
    std::string cwd(4096, '\0');
    if (::getcwd(cwd.data(), cwd.size()) == nullptr) {
      throw std::runtime_error(std::string("getcwd: ") + platform::ReasonText(errno));
    }
    cwd.resize(std::strlen(cwd.c_str()));
    // A current folder of "/" gives "/x.ini" rather than "//x.ini".
    path = (cwd == "/" ? cwd : cwd + "/") + path;
  }
  TFileLocations locations{path, ChannelFilePath(path)};
  // "x.ch" would be its own channel file: each save would overwrite the other.
  if (locations.ChannelPath == locations.SettingsPath || path.ends_with('/')) {
    // Carries the argument as the user typed it. A trailing slash names a folder, not a file.
    throw std::invalid_argument(settingsFile);
  }
  return locations;
}

std::string SettingsFolder(std::string_view settingsPath) {
  return FolderOf(settingsPath);
}

std::string WindowStatePath(const TFileLocations& locations, const std::string& executablePath,
                            const std::string& stateFolder) {
  // Only settings beside the program keep the state beside them; a --settings file elsewhere uses
  // the state folder.
  if (locations.SettingsPath == SettingsPathFor(executablePath)) {
    return FolderOf(locations.SettingsPath) + "/kestrune.window-state";
  }
  return stateFolder.empty() ? std::string() : stateFolder + "/window-state";
}

std::string UserStateFolder() {
  // XDG_STATE_HOME counts only as an absolute path; a relative one is ignored.
  const char* stateHome = std::getenv("XDG_STATE_HOME");
  if (stateHome != nullptr && stateHome[0] == '/') {
    return std::string(stateHome) + "/kestrune";
  }
  const char* home = std::getenv("HOME");
  // HOME, like XDG_STATE_HOME, counts only when absolute.
  if (home != nullptr && home[0] == '/') {
    return std::string(home) + "/.local/state/kestrune";
  }
  return {};
}
