// Self-update: the three checks against the service's getversion reply, the
// package download and check, and the updater mode that installs the package
// over the program and restarts it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

class MainFrameCore;

inline constexpr std::string_view kBuiltInVersion = "1.0.0.0";

// "版本: 1.0.0.0", the version label's text.
std::string VersionText();

// <data folder>/Patchs/QV_Tavolan.pak
std::filesystem::path PackagePath(const std::filesystem::path& dataFolder);

// MD5 of a file's bytes as 32 lower-case hex digits; empty when it cannot be read.
std::string FileMd5(const std::filesystem::path& file);

// The package exists, its MD5 equals digest exactly, it carries a valid
// signature of the built-in key for exactly this version, and what it installs
// is a program (not empty, ELF or "#!").
bool IsPackageGood(const std::filesystem::path& package, const std::string& digest,
                   const std::string& version);

// Each returns whether it handed over to the updater or found nothing to do.
// The start-up check waits at most two seconds for the service, since the
// main window is made after it. Every reply for which the package is good
// keeps its offer (version and MD5) beside the package, and any other reply,
// a failure word included, removes it; a question that gets no answer (no
// time left, no connection) leaves it. When the start-up question runs out of
// time, the check applies the package for the kept offer, after checking it
// as for a reply. A build without an update key downloads no package: the
// automatic check does nothing more, and the manual one shows its failure box.
bool CheckUpdateAtStartup(MainFrameCore& frame); // applies a complete package, never downloads
bool CheckUpdateAuto(MainFrameCore& frame);      // downloads only, when UpdateType allows
bool CheckUpdateManual(MainFrameCore& frame);    // downloads, applies and tells the user

// Starts the updater on the running program and ends the launcher. The
// updater installs the package only when it is still the checked offer: this
// version, this MD5.
void ApplyUpdate(MainFrameCore& frame, const std::string& version, const std::string& digest);

// Thread bodies: the automatic check shortly after start, and the menu's check.
int AutoUpdateThread(MainFrameCore& frame);
int MenuUpdateThread(MainFrameCore& frame);

// The updater mode: argv = program, wait descriptor, target program, show
// flag. Waits for the old launcher to end, reading the offer it passed on the
// descriptor, installs the package over the target (which must be this very
// program) when it passes the checks of IsPackageGood for that offer, and runs
// it with the flag. Returns only on failure (non-zero); nothing is changed then.
int RunUpdater(int argc, char** argv);
