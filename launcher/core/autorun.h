// Starting with the session (an XDG autostart entry) and the firewall step.
#pragma once

#include <filesystem>
#include <string>

// $XDG_CONFIG_HOME/autostart/QV_Tavolan.desktop
std::filesystem::path AutoRunEntryPath();

// The Exec line's value: the program path quoted by the Desktop Entry rules,
// then " AUTORUN".
std::string AutoRunExecValue(const std::filesystem::path& program);

// 0 removes the entry, any other number writes it for the running program.
// Returns 0 on success or the errno of the failure; on failure nothing changes.
int SetAutoRun(int enable);
int SetAutoRun(int enable, const std::filesystem::path& program);

// True when the entry exists, parses, has an Exec key and is not hidden.
bool IsAutoRunSet();

// There is no per-program firewall to open here: the launcher listens only on a
// private local socket. Nothing is done; the result 1 means "no profile".
int AllowThroughFirewall(const std::string& name, const std::filesystem::path& program);
