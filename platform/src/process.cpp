/*
 * Starts other programs and answers questions about the current process. RunProgram spawns a
 * program, searched through PATH, with the current environment. It can collect the program's
 * standard output through a pipe and waits for it to end. IsAdministrator counts root, or
 * membership in sudo, wheel or admin, as administrator rights, taking the group names from
 * ProcessGroupNames.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <grp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

extern char** environ;

namespace vardex {

std::string ProgramFolder() {
  std::error_code ec;
  // On Linux, /proc/self/exe links to the running executable.
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) throw std::system_error(ec, "cannot find the program's own file");
  return exe.parent_path().string();
}

int RunProgram(const std::vector<std::string>& argv, std::string* output) {
  if (argv.empty()) return -1;
  std::vector<char*> args;
  // The strings in argv stay alive until the spawn returns, and posix_spawnp does not change them
  // despite its non-const signature.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  int pipe_fds[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  if (output != nullptr) {
    // Both pipe ends are close-on-exec, and only the dup2 copy survives in the child as its
    // stdout. Once the child exits, the read below therefore sees end of file.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
      ::posix_spawn_file_actions_destroy(&actions);
      return -1;
    }
    ::posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  }
  pid_t pid;
  const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  if (output != nullptr) {
    ::close(pipe_fds[1]);
    if (spawned == 0) {
      char buffer[4096];
      for (;;) {
        const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // A result of 0 means end of output; any other error also stops reading, and what was read
        // so far is kept.
        if (n <= 0) break;
        output->append(buffer, static_cast<size_t>(n));
      }
    }
    ::close(pipe_fds[0]);
  }
  if (spawned != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A killed child reports 128 plus the signal number, as shells do: SIGKILL (9) gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

std::vector<std::string> ProcessGroupNames() {
  // Sized from getgroups(0, nullptr), the number of supplementary groups, plus one slot. If the
  // second call fails, the list starts empty.
  std::vector<gid_t> gids(static_cast<size_t>(std::max(::getgroups(0, nullptr), 0)) + 1);
  const int n = ::getgroups(static_cast<int>(gids.size() - 1), gids.data());
  gids.resize(n < 0 ? 0 : static_cast<size_t>(n));
  // The effective group is added because getgroups may leave it out; sort and unique drop it again
  // if it was already listed.
  gids.push_back(::getegid());
  std::sort(gids.begin(), gids.end());
  gids.erase(std::unique(gids.begin(), gids.end()), gids.end());

  std::vector<std::string> names;
  std::vector<char> buffer(16384);
  for (gid_t gid : gids) {
    group entry;
    group* found = nullptr;
    int rc;
    // ERANGE means the buffer is too small for this group's entry, so the buffer doubles until the
    // entry fits.
    while ((rc = ::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found)) == ERANGE) {
      buffer.resize(buffer.size() * 2);
    }
    // A group id with no entry in the group database is skipped.
    if (rc == 0 && found != nullptr) names.emplace_back(found->gr_name);
  }
  return names;
}

bool IsAdministratorGroup(const std::string& group_name) {
  return group_name == "sudo" || group_name == "wheel" || group_name == "admin";
}

bool IsAdministrator() {
  if (::geteuid() == 0) return true;
  const auto names = ProcessGroupNames();
  return std::any_of(names.begin(), names.end(), IsAdministratorGroup);
}

}  // namespace vardex
