// The launcher's data folder and the small services around it: day stamps,
// the program chooser of the add-game dialog, the program's own path.
#pragma once

#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// $XDG_DATA_HOME/QV_Tavolan (default ~/.local/share/QV_Tavolan), not created.
std::filesystem::path DataFolderPath();

// The data folder, created with mode 0700 when missing, and "Patchs" inside it.
// Failures are not reported: later reads and writes there fail on their own.
std::filesystem::path GetDataFolder();

// Creates the data folder (0700) without "Patchs" and returns it; what the
// settings and the game store use.
std::filesystem::path EnsureDataFolder();

// The absolute folders of a colon-separated list in an environment variable
// ($PATH, $XDG_CONFIG_DIRS...), in order; `fallback` when it is unset or empty.
std::vector<std::string> FolderList(const char* variable, const char* fallback);

// $XDG_CONFIG_HOME (default ~/.config).
std::filesystem::path ConfigHome();

// The local date as eight digits, year, month and day: "20130305".
std::string TodayStamp();
std::string DayStamp(std::time_t when);

// The program chooser of the add-game dialog. The window kit installs the real
// dialog; without one the chooser answers as if the user cancelled.
using ExeChooser = std::function<std::string()>;
void SetExeChooser(ExeChooser chooser);
// The chosen program's path, or an empty string when the user cancels.
std::string ChooseExeFile();

// Full path of the running program (/proc/self/exe).
std::filesystem::path ProgramPath();
