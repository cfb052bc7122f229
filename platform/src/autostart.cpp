/*
 * Writes and removes the desktop entry that starts the tray manager in every user's session at
 * logon. The folder is VARDEX_AUTOSTART_DIR or the system's XDG autostart folder, and the command
 * must be the absolute path of an existing executable that the entry's Exec line would not
 * interpret. Deleting an absent entry is not an error.
 */
#include "platform/autostart.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "strini/text_file.h"

namespace vardex {

std::string AutostartFolder() {
  const char* env = std::getenv("VARDEX_AUTOSTART_DIR");
  // An empty VARDEX_AUTOSTART_DIR counts as unset.
  return env != nullptr && *env != '\0' ? env : "/etc/xdg/autostart";
}

std::string AutostartEntryPath(const std::string& folder) {
  return folder + "/vardex-manager.desktop";
}

namespace {

std::string Unquoted(const std::string& command) {
  // Strips exactly one surrounding pair of double quotes, so "/opt/v/mgr" in quotes gives
  // /opt/v/mgr. A lone quote character is left in place and then refused by the character check.
  if (command.size() >= 2 && command.front() == '"' && command.back() == '"') {
    return command.substr(1, command.size() - 2);
  }
  return command;
}

}  // namespace

std::string AutostartEntryText(const std::string& command) {
  const std::string program = Unquoted(command);
  // Every user's session runs this at logon: only a plain path of a program, with none of the
  // characters that the entry's Exec line would interpret.
  for (unsigned char c : program) {
    if (c < ' ' || c == 0x7F || c == '"' || c == '\\' || c == '`' || c == '$' || c == '%') {
      throw std::invalid_argument("the autostart program holds characters that are not accepted");
    }
  }
  if (program.empty() || program.front() != '/') {
    throw std::invalid_argument("the autostart program is not an absolute path: " + program);
  }
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" +
         std::string(kRunValueName) +
         "\n"
         "Exec=\"" +
         program +
         "\"\n"
         "X-GNOME-Autostart-enabled=true\n";
}

void WriteAutostartEntry(const std::string& folder, const std::string& command) {
  const std::string text = AutostartEntryText(command);
  const std::string program = Unquoted(command);
  struct stat st;
  // This runs after AutostartEntryText, so the characters and the absolute path are already
  // checked. stat follows a link, so a link to an executable regular file passes.
  if (::stat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      ::access(program.c_str(), X_OK) != 0) {
    throw std::invalid_argument("the autostart program is not an executable file: " + program);
  }
  std::filesystem::create_directories(folder);
  WriteFileAtomically(AutostartEntryPath(folder), text, 0644);
}

void DeleteAutostartEntry(const std::string& folder) {
  std::error_code ec;
  // A missing entry sets no error code, so deleting twice succeeds.
  std::filesystem::remove(AutostartEntryPath(folder), ec);
  if (ec) throw std::system_error(ec, "cannot remove " + AutostartEntryPath(folder));
}

}  // namespace vardex
