/*
 * Gives tests one database folder, used either in process or through a child server reached over
 * ODBC on loopback. For Odbc, Start forks and execs the server with the login in its environment,
 * reads its first stdout line to learn the port, and keeps the pid. Kill and Stop signal the
 * child, reap it and clear the pid, so Start can run again. The first start passes port 0, and
 * later ones pass the port read before. The destructor stops any running server.
 */
#include "recording/sql/testing/localdb_backend.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace vardex::testing {

namespace {

constexpr const char* kLogin = "vardex_test";
constexpr const char* kPassword = "Zkušební heslo;1}";

// VARDEX_BIN is used when set and non-empty. Otherwise the bin folder beside the directory of the
// running executable is used, found through the Linux /proc/self/exe link.
std::string ServerProgram() {
  const char* bin = std::getenv("VARDEX_BIN");
  std::filesystem::path dir =
      bin && *bin
          ? std::filesystem::path(bin)
          : std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin";
  return (dir / "vardex-localdb-server").string();
}

}  // namespace

std::string BackendName(TSQLBackend b) { return b == TSQLBackend::Odbc ? "Odbc" : "InProcess"; }

TLocalDBBackend::TLocalDBBackend(TSQLBackend kind, std::filesystem::path folder)
    : FKind(kind), FFolder(std::move(folder)) {
  if (FKind == TSQLBackend::Odbc) Start();
}

TLocalDBBackend::~TLocalDBBackend() { Stop(); }

std::string TLocalDBBackend::Server() const {
  // The in-process form is "(localdb)\" followed by the folder path.
  if (FKind == TSQLBackend::InProcess) return "(localdb)\\" + FFolder.string();
  // Host and port are joined with a comma. The port is the one read at the last Start, and 0
  // before any start.
  return "127.0.0.1," + std::to_string(FPort);
}

std::string TLocalDBBackend::UserName() const { return NTAuthority() ? "" : kLogin; }
std::string TLocalDBBackend::Password() const { return NTAuthority() ? "" : kPassword; }

bool TLocalDBBackend::Open(TSQL& sql, const std::string& database, std::string& error,
                           const std::string& application) const {
  return sql.OpenSQLServer(application, error, Server(), database, UserName(), Password(),
                           NTAuthority());
}

void TLocalDBBackend::Start() {
  // Does nothing in process, or while a server is already running.
  if (FKind != TSQLBackend::Odbc || FPid > 0) return;
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe");
  const std::string program = ServerProgram();
  const std::string port = std::to_string(FPort);
  pid_t pid = ::fork();
  // In the child, stdout is tied to the pipe so the parent can read the listening line.
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    // A test may have lowered its own descriptor limit; the server keeps the usual one.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
      // The soft descriptor limit is raised to the hard limit before exec.
      limit.rlim_cur = limit.rlim_max;
      ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    ::setenv("VARDEX_LOCALDB_LOGIN", kLogin, 1);
    ::setenv("VARDEX_LOCALDB_PASSWORD", kPassword, 1);
    ::execl(program.c_str(), program.c_str(), "--data", FFolder.c_str(), "--port", port.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  // The first line names the port: "vardex-localdb-server: listening on 127.0.0.1:<port>".
  std::string line;
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(out[0]);
  // The port is the text after the last colon. If exec fails or the child exits without writing,
  // read sees end of file, the line has no colon and Start throws.
  const size_t colon = line.rfind(':');
  if (pid < 0 || colon == std::string::npos) {
    // The failed child is reaped so it does not linger as a zombie.
    if (pid > 0) ::waitpid(pid, nullptr, 0);
    throw std::runtime_error("vardex-localdb-server did not start: " + program + " " + line);
  }
  FPid = pid;
  // FPort is kept after Kill or Stop, so the next Start asks for the same port.
  FPort = std::stoi(line.substr(colon + 1));
}

void TLocalDBBackend::Kill() {
  // Does nothing when no server is running, so repeated calls and the destructor after Kill do no
  // harm.
  if (FPid <= 0) return;
  ::kill(FPid, SIGKILL);
  ::waitpid(FPid, nullptr, 0);
  // Clearing the pid lets Start launch the server again.
  FPid = -1;
}

void TLocalDBBackend::Stop() {
  if (FPid <= 0) return;
  ::kill(FPid, SIGTERM);
  ::waitpid(FPid, nullptr, 0);
  // The child has been reaped by now, so the next Start forks a fresh process.
  FPid = -1;
}

}  // namespace vardex::testing
