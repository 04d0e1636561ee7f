// What the launcher's core needs of its main window: the long-lived state the
// window owns and the few window actions the core asks for. The window kit's
// main window derives from this; a headless stand-in does when there is none.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/core/app_settings.h"
#include "launcher/core/game_store.h"
#include "launcher/core/service_settings.h"

class MainFrameCore {
public:
    // Fills dataFolder, loads the game store and then the settings, and reads
    // the service settings.
    MainFrameCore();
    virtual ~MainFrameCore();
    MainFrameCore(const MainFrameCore&) = delete;
    MainFrameCore& operator=(const MainFrameCore&) = delete;

    GameStore games;
    AppSettings settings;
    std::filesystem::path dataFolder;
    std::string commandLine;       // the words after the program name, joined by spaces
    std::atomic<int> bUpdating{0}; // set while an update check runs
    ServiceSettings service;

    // The text of the version label "vertext"; the window hands it to its UI thread.
    virtual void SetVersionText(const std::string& text) = 0;
    // Ends the message loop (also when it has not started yet).
    virtual void PostQuit() = 0;
    // Restores the window, also from the notification area ("show" request).
    virtual void ShowRestored() = 0;

    // The running program's file.
    virtual std::filesystem::path ProgramPath() const;
    // Starts the updater with argv (argv[0] is the program to run), keeping
    // inheritedFd open in it; false when it could not be started.
    virtual bool StartUpdater(const std::vector<std::string>& argv, int inheritedFd);
};

// The launcher starts with its window hidden for the command lines "AUTORUN"
// (autostart) and "0" (restart after an update of a hidden launcher); the
// comparison is exact.
bool StartsHidden(const std::string& commandLine);
