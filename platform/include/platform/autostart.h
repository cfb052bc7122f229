// The machine's "Run" value "Vardex - Manager" (the tray manager starts at every logon) is an
// XDG autostart entry: writing the value writes the entry, deleting it deletes the file.
#pragma once

#include <string>

namespace vardex {

inline constexpr const char* kRunKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const char* kRunValueName = "Vardex - Manager";

// VARDEX_AUTOSTART_DIR when set and not empty, otherwise /etc/xdg/autostart.
std::string AutostartFolder();
std::string AutostartEntryPath(const std::string& folder);

// The entry that starts the program, as WriteAutostartEntry writes it; the program need not exist
// yet (a package lays out the entry before its files). Raises std::invalid_argument for anything
// but an absolute plain path.
std::string AutostartEntryText(const std::string& command);
// `command` is the program's full path, in double quotes or not; it must be an existing
// executable file. Raises std::invalid_argument for anything else, std::system_error when the
// file cannot be written.
void WriteAutostartEntry(const std::string& folder, const std::string& command);
// A missing entry is not an error.
void DeleteAutostartEntry(const std::string& folder);

}  // namespace vardex
