// One service per machine settings file: the service holds an exclusive lock on a file beside its
// settings file ("registry.ini.lock" beside "registry.ini") for as long as it runs. The settings
// file itself cannot carry the lock because every write replaces it. The kernel releases the lock
// when the process ends in whatever way, so a crashed service never blocks the next start.
#pragma once

#include <sys/types.h>
#include <stdexcept>
#include <string>

namespace vardex {

// Another process holds the lock of the same settings file.
class SettingsLockHeld : public std::runtime_error {
 public:
  SettingsLockHeld(const std::string& lock_path, pid_t holder);
  const std::string& lock_path() const { return lock_path_; }
  // The holder's process id as it wrote it into the lock file; 0 when unknown.
  pid_t holder() const { return holder_; }

 private:
  std::string lock_path_;
  pid_t holder_;
};

class SettingsLock {
 public:
  // The lock file of a settings file; the same file whichever path names the settings file.
  static std::string LockPath(const std::string& settings_path);

  // Takes the lock without waiting. Raises SettingsLockHeld when another process holds it, and
  // std::system_error when the lock file cannot be opened or locked.
  explicit SettingsLock(const std::string& settings_path);
  ~SettingsLock();
  SettingsLock(const SettingsLock&) = delete;
  SettingsLock& operator=(const SettingsLock&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace vardex
