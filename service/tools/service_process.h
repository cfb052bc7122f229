// The program vardex in a child process, with its own settings file and event store, for the
// load benchmark and the tests that stop, kill and start the real service.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace vardex {

class ServiceProcess {
 public:
  // Starts `program` with the settings file `registry`; its event store and its log (standard
  // output and error, appended) are kept in `folder`. With `user` (a user id; the caller is root)
  // it runs as that user and its group, as its unit runs it. Throws when it cannot be started.
  ServiceProcess(const std::string& program, const std::filesystem::path& folder,
                 const std::string& registry, std::optional<uid_t> user = std::nullopt);
  ~ServiceProcess() { Stop(); }
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  pid_t pid() const { return pid_; }

  // Stops it as the service manager does (SIGTERM); kills it when it has not ended within a
  // minute. Answers false when it had to be killed.
  bool Stop();
  // Ends it at once, as a power cut does: nothing of its own stop sequence runs.
  void Kill();

  // Waits up to `limit` for it to end by itself: its exit code, 128 + the signal that ended it,
  // or -1 when it still runs.
  int WaitForEnd(std::chrono::milliseconds limit);
  // It has not ended since it was started.
  bool Running() const;
  // CPU seconds it has used so far.
  double CpuSeconds() const;
  // A line of /proc/PID/status such as "VmRSS", in MiB.
  double MemoryMiB(const std::string& key) const;

 private:
  pid_t pid_ = -1;
};

}  // namespace vardex
