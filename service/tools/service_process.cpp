/*
 * Starts the service program as a child process with its own settings and event store, and stops,
 * kills, waits for and measures it through its pid. Stop and Kill reap the child and reset pid_ to
 * -1, after which every call except the /proc readers returns at once.
 */
#include "service_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace vardex {

ServiceProcess::ServiceProcess(const std::string& program, const std::filesystem::path& folder,
                               const std::string& registry, std::optional<uid_t> user) {
  // Inherited VARDEX_REGISTRY and VARDEX_EVENTLOG are dropped so the child sees only the values
  // appended here.
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string s = *e;
    if (s.rfind("VARDEX_REGISTRY=", 0) != 0 && s.rfind("VARDEX_EVENTLOG=", 0) != 0)
      env.push_back(s);
  }
  env.push_back("VARDEX_REGISTRY=" + registry);
  env.push_back("VARDEX_EVENTLOG=" + (folder / "eventlog").string());
  std::vector<char*> envp;
  for (std::string& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string log = (folder / "service.log").string();
  // The open must come before dup2, which points standard error at the same appended log.
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<std::string> args{program};
  if (user) {
    // setpriv changes the user and executes the program in place: the pid stays the service's.
    const std::string id = std::to_string(*user);
    args = {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--", program};
  }
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // posix_spawn does no PATH search, so program needs a path.
  const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    pid_ = -1;
    throw std::runtime_error(program + " cannot be started");
  }
}

bool ServiceProcess::Stop() {
  if (pid_ <= 0) return true;
  using namespace std::chrono_literals;
  kill(pid_, SIGTERM);
  int status = 0;
  // Polls 600 times at 100 ms, a minute; a child reaped inside the loop makes the next waitpid
  // answer -1, which still counts as stopped.
  for (int i = 0; i < 600 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(100ms);
  const bool stopped = waitpid(pid_, &status, WNOHANG) != 0;
  if (!stopped) Kill();
  pid_ = -1;
  return stopped;
}

void ServiceProcess::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

int ServiceProcess::WaitForEnd(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return -1;
  const auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  pid_t ended;
  while ((ended = waitpid(pid_, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (ended != pid_) return -1;
  pid_ = -1;
  // A child ended by SIGKILL (9) answers 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool ServiceProcess::Running() const {
  int status = 0;
  return pid_ > 0 && waitpid(pid_, &status, WNOHANG) == 0;
}

double ServiceProcess::CpuSeconds() const {
  std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
  std::string line;
  std::getline(stat, line);
  if (line.empty()) return 0;
  // The command name in parentheses may hold spaces, so fields are read after the last ")"; the
  // first of them is field 3, and utime and stime are in clock ticks, e.g. 250 at 100 per second
  // give 2.5.
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::stod(field);  // utime, stime
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double ServiceProcess::MemoryMiB(const std::string& key) const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  for (std::string line; std::getline(status, line);) {
    // "VmRSS:   123456 kB" reads 123456 kB, about 120.6 MiB; a missing key or process gives 0.
    if (line.rfind(key + ":", 0) == 0) return std::stod(line.substr(key.size() + 1)) / 1024;
  }
  return 0;
}

}  // namespace vardex
