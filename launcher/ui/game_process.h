// Starting a game, opening its folder and running its uninstaller: programs
// are run from an argument vector (never through a shell), in the program's
// own folder, detached from the launcher.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>

// What a game button knows about its game: the program path, and whether the
// user added the game by hand (forgotten on delete) or an installer listed it
// (its uninstall command runs on delete). The path and the command are kept
// apart, whole: either may hold any character a file name may.
struct GameCommands {
    std::string path;
    std::string uninstall; // installed games only
    bool addedByHand = false;
};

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

// Opens a folder with the desktop's opener (xdg-open on $PATH, argv, no
// shell, a session of its own). False when `folder` is not a folder or no
// opener could be started. Otherwise `ended` runs on a thread of its own once
// the opener has ended: with true when it opened the folder (exit status 0),
// false when it could not (3: nothing on this desktop opens folders). The
// opener may run the file manager itself and last as long as it, so the
// caller never waits for it. What the opener writes goes to a file in memory,
// not to the launcher's terminal (nor to a pipe, whose closing would end a
// file manager it left running): when the folder did not open, it becomes
// one line of the launcher's log, with the opener's exit status.
bool OpenFolderOnDesktop(const std::string& folder, std::function<void(bool opened)> ended);

// Opens a folder for the per-game menu: with OpenFolderOnDesktop, unless a
// test has set an opener of its own (which answers at once). False when
// nothing could be started. When the desktop's opener ends without having
// opened the folder, `notOpened` runs on the window layer's thread, unless
// AbandonFolderOpenings has run meanwhile.
using FolderOpener = std::function<bool(const std::string& folder)>;
void SetFolderOpener(FolderOpener opener);
bool OpenFolder(const std::string& folder, std::function<void()> notOpened = {});

// Quitting: openers still running are left to themselves, and what they tell
// when they end reaches nothing of the launcher (the window layer may be gone
// by then). Once this returns, no thread of theirs is handing anything to the
// window layer, and nothing they handed over before runs.
void AbandonFolderOpenings();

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
    // Why it could not be started (an errno value); 0 once it runs.
    int Error() const { return error_; }
    // Blocks until the uninstaller and every process it started have ended.
    void Wait();

private:
    pid_t helper_ = -1;
    int error_ = 0;
};
