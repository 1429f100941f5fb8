// Where the settings file and the channel file live.
//
// Beside the executable when a portable marker (kestrune.portable) lies beside it, or
// when it is not installed and its folder is writable: a build tree or a portable
// copy keeps its files with it, as it always has. An installed program (in the
// folder it was built to be installed in, or in a system folder such as /usr/bin,
// even when root could write there) keeps them in the user's configuration folder,
// ~/.config/kestrune/ (or $XDG_CONFIG_HOME/kestrune/), with the same names and formats.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The file whose presence beside the executable makes any copy portable.
inline constexpr char kPortableMarker[] = "kestrune.portable";

// The folders an installed kestrune runs from: the build's own install folder and the
// system's program folders.
std::vector<std::string> InstalledProgramFolders();

struct TFileLocations {
  std::string SettingsPath;  // the INI file
  std::string ChannelPath;   // the ".ch" file beside it
};

// True when a file can be created in `folder` (tried, then removed). Asking access()
// is not enough: root passes it for a read-only folder, and so does /sys.
bool CanCreateFileIn(const std::string& folder);

// What the choice depends on; tests give temporary folders and their own check.
struct TFileLocationInputs {
  std::string ExecutablePath;  // "/usr/bin/kestrune"
  std::string ConfigFolder;    // "/home/u/.config/kestrune"
  std::function<bool(const std::string& folder)> CanWrite = CanCreateFileIn;
  std::vector<std::string> InstallFolders = InstalledProgramFolders();
};

// Picks the folder, without touching it: beside the executable when it is marked
// portable, or lies outside `InstallFolders` and `CanWrite` says so; else the
// configuration folder. Throws std::runtime_error (CP932 message) when
// the configuration folder is needed but unknown.
TFileLocations ChooseFileLocations(const TFileLocationInputs& inputs);

// Picks the folder and makes it ready. In the configuration folder it creates the
// folder (private to the user: the settings hold passwords) and copies each file
// that exists beside the executable but not yet there, once: the settings file
// readable by its owner only. Throws std::runtime_error with a CP932 message naming
// the folder or file and the reason, for an error box before the window opens.
TFileLocations PrepareFileLocations(const TFileLocationInputs& inputs);

// The inputs of the running program: its own path and Qt's AppConfigLocation, which
// needs the application name set first. Throws std::runtime_error when the
// executable's path is unknown.
TFileLocationInputs CurrentFileLocationInputs();

// A settings file the user named (--settings FILE): made absolute against the current
// folder, the channel file beside it. Nothing is created or copied.
TFileLocations FileLocationsForSettings(const std::string& settingsFile);

// The window's size and place, kept apart from the settings file so that moving the
// window never rewrites it: beside the settings when they live beside the program (a
// portable copy takes its window with it), else in `stateFolder`. Empty when there is
// no state folder: the window then opens centred each time.
std::string WindowStatePath(const TFileLocations& locations, const std::string& executablePath,
                            const std::string& stateFolder);

// $XDG_STATE_HOME/kestrune, or ~/.local/state/kestrune; empty when neither is known.
std::string UserStateFolder();

// The folder that holds `settingsPath`, for the about box: "/home/u/.config/kestrune".
std::string SettingsFolder(std::string_view settingsPath);
