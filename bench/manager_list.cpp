// The manager window's terminal list under load: N terminals over D databases on the embedded
// database, and a stand-in service on its own thread that answers the window's state request (109)
// with every terminal's state and then reports state changes at a steady rate.
//
// Reports: the time from the window's start to its loaded list (SQL and rows), the time until the
// service's answer to 109 is shown for every terminal, and the UI thread's CPU while the state
// changes arrive (as a share of one core; a state change is a new state description and a new time
// of the last change, every tenth also a connection change). The window runs on Qt's offscreen
// platform unless a display is set, so painting is counted either way.
// --help prints the options.
#include <stdlib.h>
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "config/connection_settings.h"
#include "management/catalogue.h"
#include "management/net_message.h"
#include "manager/spravce_window.h"
#include "plant_setup.h"
#include "platform/machine_settings.h"
#include "recording/sql/sql.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kUsage =
    "Usage: vardex_manager_list [--terminals N] [--databases D] [--rate CHANGES_PER_SECOND]\n"
    "                           [--seconds S]\n"
    "\n"
    "  --terminals  terminals in all, spread evenly over the databases (default 2000)\n"
    "  --databases  databases of the plant (default 4)\n"
    "  --rate       state changes the service reports per second (default 200)\n"
    "  --seconds    length of the measured run of state changes (default 10)\n";

struct Options {
  int terminals = 2000;
  int databases = 4;
  int rate = 200;
  double seconds = 10;
};

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::string Address(int k) {
  return "127.77." + std::to_string(k / 250) + "." + std::to_string(k % 250 + 1);
}

// The service's side of one local manager connection: blocking sockets on two threads of its own.
class TStandInService {
 public:
  explicit TStandInService(std::vector<std::string> aIPs)
      : FIPs(std::move(aIPs)), FAcceptor(FIo, {asio::ip::make_address("127.0.0.1"), 0}) {
    FReader = std::thread([this] { Serve(); });
  }
  ~TStandInService() {
    FStop = true;
    asio::error_code ec;
    FAcceptor.close(ec);
    FSocket.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
    if (FReader.joinable()) FReader.join();
    if (FWriter.joinable()) FWriter.join();
  }
  uint16_t Port() const { return FAcceptor.local_endpoint().port(); }

  // Reports `aRate` state changes a second until told to stop.
  void StartChanges(int aRate) {
    FWriter = std::thread([this, aRate] {
      std::mt19937 rng(7);
      const auto step = std::chrono::nanoseconds(1'000'000'000LL / aRate);
      auto next = Clock::now();
      for (long n = 0; !FStop; ++n) {
        const std::string& ip = FIPs[rng() % FIPs.size()];
        Send(vardex::MsgPopisStavu(ip, "Přihlášen: pracovník " + std::to_string(n % 500) +
                                           "\rOperace " + std::to_string(n)));
        Send(vardex::MsgLastWorkingTime(ip, 46000.0 + static_cast<double>(n) / 86400.0));
        if (n % 10 == 0) Send(vardex::MsgConnected(ip, n % 20 == 0));
        next += step;
        std::this_thread::sleep_until(next);
      }
    });
  }

 private:
  void Send(const vardex::TOutMessage& m) {
    const std::string bytes =
        vardex::TNetMessage(m.MsgNo, m.Args, vardex::TTypKodovaniUD::tkUTF8).GetNetMessage(true);
    std::lock_guard lock(FWrite);
    asio::error_code ec;
    asio::write(FSocket, asio::buffer(bytes), ec);
  }
  void AnswerStateRequest() {
    for (const std::string& ip : FIPs) {
      Send(vardex::MsgPopisStavu(ip, "Čeká na přihlášení"));
      Send(vardex::MsgLastWorkingTime(ip, 46000.5));
      Send(vardex::MsgConnected(ip, true));
      Send(vardex::MsgVerzeTerm(ip, "3.12"));
      Send(vardex::MsgDatVerzeTerm(ip, "2024-05-02"));
    }
  }
  void Serve() {
    asio::error_code ec;
    FAcceptor.accept(FSocket, ec);
    while (!ec && !FStop) {
      std::string length(4, '\0');
      asio::read(FSocket, asio::buffer(length), ec);
      if (ec) break;
      std::string body(static_cast<size_t>(vardex::ReadLength(length)), '\0');
      asio::read(FSocket, asio::buffer(body), ec);
      if (ec) break;
      const vardex::TNetMessage m(body, nullptr, vardex::TTypKodovaniUD::tkUTF8);
      if (m.MsgNo() == vardex::nmStavVsechTerminalu) AnswerStateRequest();
    }
  }

  std::vector<std::string> FIPs;
  asio::io_context FIo;
  asio::ip::tcp::acceptor FAcceptor;
  asio::ip::tcp::socket FSocket{FIo};
  std::mutex FWrite;
  std::atomic<bool> FStop{false};
  std::thread FReader, FWriter;
};

bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || i + 1 >= argc) return false;
    const std::string v = argv[++i];
    if (a == "--terminals") {
      o.terminals = std::stoi(v);
    } else if (a == "--databases") {
      o.databases = std::stoi(v);
    } else if (a == "--rate") {
      o.rate = std::stoi(v);
    } else if (a == "--seconds") {
      o.seconds = std::stod(v);
    } else {
      return false;
    }
  }
  return o.terminals > 0 && o.databases > 0 && o.rate > 0 && o.seconds > 0;
}

// Runs the event loop until the condition holds or the bound has passed; it sleeps while there
// is nothing to do, as the window's own loop does.
bool RunUntil(const std::function<bool()>& done, std::chrono::seconds bound) {
  QTimer tick;  // wakes the loop to look at the condition and the bound
  tick.start(10);
  const auto end = Clock::now() + bound;
  while (!done()) {
    if (Clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

// Runs the event loop for this long.
void RunFor(std::chrono::milliseconds aTime) {
  QEventLoop loop;
  QTimer::singleShot(aTime, &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vardex;
  Options o;
  if (!ParseOptions(argc, argv, o)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");

  std::string folder = (std::filesystem::temp_directory_path() / "vardex-manager-list.XXXXXX");
  if (mkdtemp(folder.data()) == nullptr) return 1;
  const std::string registry = folder + "/registry.ini";
  setenv("VARDEX_REGISTRY", registry.c_str(), 1);
  const std::string server = "(localdb)\\" + folder + "/data";

  std::printf("Plant: %d terminals over %d databases ...\n", o.terminals, o.databases);
  std::fflush(stdout);
  std::vector<std::string> ips;
  std::string dbList;
  for (int d = 0; d < o.databases; ++d) {
    const std::string db = "Zavod" + std::to_string(d + 1);
    CreatePlantDatabase(server, db, "bench");
    TSQL sql;
    OpenPlantDatabase(sql, server, db, "bench");
    for (int k = d; k < o.terminals; k += o.databases) {
      ips.push_back(Address(k));
      ListTerminal(sql, ips.back(), "Terminál " + std::to_string(k + 1));
    }
    dbList += (dbList.empty() ? "" : ", ") + db;
  }
  TStandInService service(ips);
  WriteServiceSettings(registry, server, "Zavod1", 1, 15);
  WriteMachineValue(registry, kPripojeniKey, "DB", dbList);

  QApplication app(argc, argv);
  TSpravceOptions options;
  options.Port = service.Port();
  int loaded = 0;
  Clock::time_point listLoaded;
  {
    const auto start = Clock::now();
    TSpravceVardex window(options, true);
    QObject::connect(&window.Spravce(), &TSpravce::ListLoaded, [&] { listLoaded = Clock::now(); });
    QObject::connect(&window.Spravce(), &TSpravce::TerminalMessage, [&](TTerminal*, int no) {
      if (no == nmDatVerzeTerm) ++loaded;
    });
    window.show();
    const bool listed = RunUntil([&] { return listLoaded != Clock::time_point{}; }, 300s);
    const bool answered = RunUntil([&] { return loaded >= o.terminals; }, 300s);
    if (!listed || !answered || window.Spravce().Rows().Count() != o.terminals) {
      std::fprintf(stderr, "the list did not load: %d rows, %d answers\n",
                   window.Spravce().Rows().Count(), loaded);
      return 1;
    }
    const auto done = Clock::now();
    std::printf(
        "Load: list of %d rows in %.3f s; the service's state of every terminal after "
        "%.3f s in all\n",
        o.terminals, std::chrono::duration<double>(listLoaded - start).count(),
        std::chrono::duration<double>(done - start).count());

    service.StartChanges(o.rate);
    RunFor(1s);  // the rate settles
    const double cpu0 = ThreadCpuSeconds();
    const auto wall0 = Clock::now();
    RunFor(std::chrono::milliseconds(static_cast<int>(o.seconds * 1000)));
    const double cpu = ThreadCpuSeconds() - cpu0;
    const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
    std::printf(
        "State changes: %d a second for %.1f s: UI thread %.1f %% of a core (%.3f ms per "
        "change)\n",
        o.rate, wall, 100.0 * cpu / wall, 1000.0 * cpu / (wall * o.rate));
    std::printf("Goals: load under 1 s, UI thread under 20 %% of a core\n");
  }
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return 0;
}
