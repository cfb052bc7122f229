#include "platform/settings_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

namespace vardex {
namespace {

[[noreturn]] void Fail(int error, const std::string& what) {
  throw std::system_error(error, std::generic_category(), what);
}

pid_t ReadHolder(int fd) {
  char text[32] = {};
  const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  if (n <= 0) return 0;
  try {
    return static_cast<pid_t>(std::stol(std::string(text, static_cast<size_t>(n))));
  } catch (const std::exception&) {
    return 0;  // written by no service, or half written
  }
}

}  // namespace

SettingsLockHeld::SettingsLockHeld(const std::string& lock_path, pid_t holder)
    : std::runtime_error(lock_path + " is held by process " + std::to_string(holder)),
      lock_path_(lock_path),
      holder_(holder) {}

std::string SettingsLock::LockPath(const std::string& settings_path) {
  std::error_code ec;
  std::filesystem::path path = std::filesystem::weakly_canonical(settings_path, ec);
  if (ec) path = std::filesystem::absolute(settings_path);
  return path.string() + ".lock";
}

SettingsLock::SettingsLock(const std::string& settings_path) : path_(LockPath(settings_path)) {
  fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  // A folder this process may not write in may still hold the file, made by the installation.
  if (fd_ < 0 && (errno == EACCES || errno == EROFS))
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd_ < 0) Fail(errno, "cannot open " + path_);
  int rc;
  while ((rc = ::flock(fd_, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (rc != 0) {
    const int error = errno;
    const pid_t holder = ReadHolder(fd_);
    ::close(fd_);
    if (error == EWOULDBLOCK) throw SettingsLockHeld(path_, holder);
    Fail(error, "cannot lock " + path_);
  }
  // Who holds it, for the log of a second start; a file opened read-only simply says nothing.
  const std::string pid = std::to_string(::getpid()) + "\n";
  const bool noted = ::ftruncate(fd_, 0) == 0 &&
                     ::pwrite(fd_, pid.data(), pid.size(), 0) == static_cast<ssize_t>(pid.size());
  (void)noted;  // the lock holds without the note
}

SettingsLock::~SettingsLock() { ::close(fd_); }

}  // namespace vardex
