// Starting a game, opening its folder and running its uninstaller: programs
// are run from an argument vector (never through a shell), in the program's
// own folder, detached from the launcher.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>

// What a game button knows about its game: the program path and, for an
// installed game, its uninstall command (empty for a game added by hand).
struct GameCommands {
    std::string path;
    std::string uninstall;
};

// A button's user data: "path,uninstall" or "path" alone; split at the first comma.
GameCommands SplitGameData(const std::string& userData);
std::string JoinGameData(const std::string& path, const std::string& uninstall);

// The folder a program runs in: the text before its last '/', empty without one.
std::string WorkingFolderOf(const std::string& path);

// Starts a game: an executable file runs detached (no shell, argv = {path},
// its folder as working folder); any other file is opened with the desktop's
// handler. False when neither could be started.
bool StartProgram(const std::string& path);

// Hands a file, folder or address to the desktop's handler (xdg-open on
// $PATH, argv, no shell) and returns without waiting for it. False when there
// is no handler or it could not be started.
bool OpenWithDesktop(const std::string& target);

// Opens a folder with the desktop's handler. Tests replace the opener; the
// default runs xdg-open on the folder (argv, no shell). False on failure.
using FolderOpener = std::function<bool(const std::string& folder)>;
void SetFolderOpener(FolderOpener opener);
bool OpenFolder(const std::string& folder);

// The watch helper's name in ps.
inline constexpr char kUninstallWatchName[] = "uninstall-watch";

// An uninstaller started under a watch helper: the helper becomes the
// reaper of every process the uninstaller leaves behind and ends only once
// the uninstaller and all of its descendants are gone. Both run in a session
// of their own, away from the launcher's terminal.
class UninstallRun {
public:
    // Starts `command` (a program path, run with no arguments, in its own
    // folder). Started() tells whether the program could be executed.
    explicit UninstallRun(const std::string& command);
    ~UninstallRun();
    UninstallRun(const UninstallRun&) = delete;
    UninstallRun& operator=(const UninstallRun&) = delete;

    bool Started() const { return helper_ > 0; }
    // Blocks until the uninstaller and every process it started have ended.
    void Wait();

private:
    pid_t helper_ = -1;
};
