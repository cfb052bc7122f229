// vardex-localdb-server: serves a localdb data folder over TDS, so that SQL Server clients (the
// system's ODBC path, FreeTDS's tsql) run against the embedded engine.
//
//   VARDEX_LOCALDB_LOGIN=name VARDEX_LOCALDB_PASSWORD=secret
//   vardex-localdb-server --data <folder> --port <n> [--address 127.0.0.1]
//
// The one SQL login comes from the environment; there is no built-in password. Port 0 picks a
// free port. The first line on standard output names the address and port it listens on.
// SIGTERM or SIGINT ends it.
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "listener.h"

namespace {

int usage(const std::string& why) {
  std::cerr << "vardex-localdb-server: " << why << "\n"
            << "usage: vardex-localdb-server --data <folder> --port <n> [--address <ip>]\n"
            << "       with VARDEX_LOCALDB_LOGIN and VARDEX_LOCALDB_PASSWORD in the environment\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string data, address = "127.0.0.1", port;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (i + 1 >= argc) return usage("switch " + a + " needs a value");
    if (a == "--data")
      data = argv[++i];
    else if (a == "--port")
      port = argv[++i];
    else if (a == "--address")
      address = argv[++i];
    else
      return usage("unknown switch " + a);
  }
  if (data.empty() || port.empty()) return usage("give --data and --port");
  const char* login = std::getenv("VARDEX_LOCALDB_LOGIN");
  const char* password = std::getenv("VARDEX_LOCALDB_PASSWORD");
  if (!login || !*login || !password || !*password)
    return usage("set VARDEX_LOCALDB_LOGIN and VARDEX_LOCALDB_PASSWORD");
  char* end = nullptr;
  const long portNumber = std::strtol(port.c_str(), &end, 10);
  if (*end || portNumber < 0 || portNumber > 65535) return usage("a wrong port " + port);

  // A client takes a socket and the files of its database: a thousand clients need more
  // descriptors than a process is given by default.
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
  }

  // Signals go to one thread that waits for them; every other thread has them blocked.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  try {
    localdb::tds::Listener listener(localdb::Server::open(data), {login, password}, address,
                                    static_cast<uint16_t>(portNumber));
    std::cout << "vardex-localdb-server: listening on " << address << ":" << listener.port()
              << std::endl;
    std::thread signalWaiter([&] {
      int signal = 0;
      sigwait(&stopSignals, &signal);
      listener.stop();
    });
    listener.run();
    signalWaiter.join();
  } catch (const std::exception& e) {
    std::cerr << "vardex-localdb-server: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
