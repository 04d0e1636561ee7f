#include "launcher/core/main_frame_core.h"

#include "launcher/core/child_process.h"
#include "launcher/core/data_folder.h"

MainFrameCore::MainFrameCore() {
    dataFolder = GetDataFolder();
    games.Load();
    settings.Load();
    service = LoadServiceSettings();
}

MainFrameCore::~MainFrameCore() = default;

std::filesystem::path MainFrameCore::ProgramPath() const {
    return ::ProgramPath();
}

bool MainFrameCore::StartUpdater(const std::vector<std::string>& argv, int inheritedFd) {
    if (argv.empty()) return false;
    // Its own session: it outlives the launcher it replaces.
    return StartChild({argv, {}, true, inheritedFd}) > 0;
}

bool StartsHidden(const std::string& commandLine) {
    return commandLine == "AUTORUN" || commandLine == "0";
}
