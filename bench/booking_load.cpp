// Bookings under load: a plant of N workers, each at a terminal and a workplace of his own with
// an operation of his own, on the embedded database; the real service (the program vardex, in a
// child process) and N simulated terminals (in this process). Every worker loops: log in, start
// his operation by its bar code, log in again, end it with a count of pieces that is new for him
// each time (so that every booking can be told from the others in the database).
//
// Reports, per N: confirmed bookings per second; the time from the worker's confirmation to the
// screen that confirms the booking (median, 99th percentile, max); the service's CPU (share of one
// core while the workers book, and per booking) and memory (resident now and at its peak). Then,
// with the service stopped, it checks the recording table and the host's wage records against
// what the terminals confirmed: every booking exactly once, none missing, none extra, every start
// closed by its end, every end with its own wage record.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host_db/generated_plant.h"
#include "plant_setup.h"
#include "platform/process.h"
#include "recording/sql/sql.h"
#include "termsim/simulator.h"

namespace {

using namespace vardex;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kDatabase = "Vyroba";
constexpr const char* kApplication = "VardexLoad";
// A screen that has not come by then never comes: the worker stops and the run reports it.
constexpr auto kScreenWait = 30s;

const char* const kUsage =
    "usage: vardex_booking_load [--terminals N[,N...]] [--seconds S] [--port PORT] [--keep]\n"
    "  --terminals  terminal counts, one run each (default 50,200)\n"
    "  --seconds    how long the workers start new cycles in each run (default 30)\n"
    "  --port       the terminal port (default: chosen from the process id)\n"
    "  --keep       keep each run's data folder and service log\n";

struct Options {
  std::vector<int> counts{50, 200};
  double seconds = 30;
  int port = 0;
  bool keep = false;
};

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t index = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

// The program vardex in a child process, with its own settings file and event store. Stopped as
// the service manager stops it (SIGTERM), killed when it does not end.
class ServiceProcess {
 public:
  ServiceProcess(const std::filesystem::path& dir, const std::string& registry) {
    const std::string program = ProgramFolder() + "/vardex";
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string s = *e;
      if (s.rfind("VARDEX_REGISTRY=", 0) != 0 && s.rfind("VARDEX_EVENTLOG=", 0) != 0)
        env.push_back(s);
    }
    env.push_back("VARDEX_REGISTRY=" + registry);
    env.push_back("VARDEX_EVENTLOG=" + (dir / "eventlog").string());
    std::vector<char*> envp;
    for (std::string& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = (dir / "service.log").string();
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};
    const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error(program + " cannot be started");
  }
  ~ServiceProcess() { Stop(); }
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  pid_t pid() const { return pid_; }

  // CPU seconds the service has used so far.
  double CpuSeconds() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i == 14 || i == 15) ticks += std::stod(field);  // utime, stime
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  // A line of /proc/PID/status such as "VmRSS", in MiB.
  double MemoryMiB(const std::string& key) const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind(key + ":", 0) == 0) return std::stod(line.substr(key.size() + 1)) / 1024;
    }
    return 0;
  }

  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 600 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(100ms);
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      std::printf("  the service did not stop within a minute: killed\n");
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// What one worker's terminal confirmed.
struct WorkerResult {
  int starts = 0;
  std::vector<int> ends;  // the pieces of each confirmed end
  std::vector<double> latencies_ms;
  std::string failure;  // where the worker stopped, when a screen never came
};

int Counter(const termsim::TerminalState& s) { return s.forms_shown + s.change_sets + s.displays; }

// The text on one row, or across rows as a word-wrapped message shows it.
bool HasText(const termsim::TerminalState& s, const std::string& text) {
  std::string joined;
  for (const std::string& row : s.rows) {
    if (row.find(text) != std::string::npos) return true;
    const size_t begin = row.find_first_not_of(' ');
    if (begin == std::string::npos) continue;
    joined +=
        (joined.empty() ? "" : " ") + row.substr(begin, row.find_last_not_of(' ') - begin + 1);
  }
  return joined.find(text) != std::string::npos;
}

// A worker at his terminal: acts on forms and waits for the screens they lead to.
class Worker {
 public:
  Worker(termsim::SimulatedTerminal& t, hostdb::GeneratedLine line, int workplaceId)
      : t_(t), line_(std::move(line)), workplace_(std::to_string(workplaceId)) {}

  WorkerResult Run(Clock::time_point until) {
    try {
      for (int cycle = 1; Clock::now() < until; ++cycle) {
        LogIn("1:Zahájit operaci");
        Act("ZAHÁJENÍ OPERACE", [&] { t_.Button(1); });
        Act("ZAHÁJIT OPERACI ?", [&] { t_.Scan(line_.BarCode); });
        Confirm("Operace byla zahájena.", [&] { t_.Button(1); });
        ++result_.starts;
        LogIn("2:Ukončit operaci");
        Act("Dobré kusy", [&] { t_.Button(2); });
        Confirm("Operace byla ukončena.", [&] {
          t_.Type(std::to_string(cycle));
          t_.Enter();
        });
        result_.ends.push_back(cycle);
      }
    } catch (const std::exception& e) {
      result_.failure = e.what();
    }
    return std::move(result_);
  }

 private:
  void LogIn(const std::string& menu) {
    Act("pracovist", [&] {
      t_.Type(std::to_string(line_.Worker));
      t_.Enter();
    });
    Act(menu, [&] {
      t_.Type(workplace_);
      t_.Enter();
    });
  }
  // Waits for a form the service drew since the last action, does the action on it, and waits
  // for the screen that shows the text.
  template <class F>
  void Act(const std::string& text, F action) {
    WaitForForm();
    mark_ = Counter(t_.State());
    action();
    WaitFor(text);
  }
  template <class F>
  void Confirm(const std::string& text, F action) {
    WaitForForm();
    mark_ = Counter(t_.State());
    const auto t0 = Clock::now();
    action();
    WaitFor(text);
    result_.latencies_ms.push_back(
        std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    // The message stays until the service draws the next form.
    mark_ = Counter(t_.State());
  }
  void WaitForForm() {
    if (!t_.WaitUntil(
            [&](const termsim::TerminalState& s) { return s.form_active && Counter(s) > mark_; },
            kScreenWait)) {
      throw std::runtime_error("no form to act on; screen: " + ScreenText());
    }
  }
  void WaitFor(const std::string& text) {
    if (!t_.WaitUntil(
            [&](const termsim::TerminalState& s) { return Counter(s) > mark_ && HasText(s, text); },
            kScreenWait)) {
      throw std::runtime_error("\"" + text + "\" not shown; screen: " + ScreenText());
    }
  }
  std::string ScreenText() const {
    std::string s;
    for (const std::string& row : t_.Rows()) s += "|" + row;
    return s + "|";
  }

  termsim::SimulatedTerminal& t_;
  hostdb::GeneratedLine line_;
  std::string workplace_;
  int mark_ = -1;  // the first screen counts as drawn since the last action
  WorkerResult result_;
};

std::vector<std::vector<std::string>> Query(TSQL& sql, const std::string& select) {
  TSQLQuery q(sql);
  q.SetSQL(select);
  q.Open();
  std::vector<std::vector<std::string>> rows;
  for (q.First(); !q.Eof(); q.Next()) {
    std::vector<std::string> row;
    for (int i = 0; i < q.FieldCount(); ++i)
      row.push_back(q.Fields(i).IsNull() ? "" : q.Fields(i).AsString());
    rows.push_back(std::move(row));
  }
  return rows;
}

// Compares the database with what the terminals confirmed; prints every difference and returns
// their number. A worker who stopped on a missing screen may or may not have booked his last
// confirmation: his last booking is allowed either way.
int CheckBookings(TSQL& sql, const std::vector<hostdb::GeneratedLine>& lines,
                  const std::vector<WorkerResult>& results) {
  struct Booked {
    std::vector<int> startIds, openStarts;
    std::map<int, int> endsByPieces;  // pieces -> rows
    std::map<int, int> wageByPieces;  // pieces -> wage rows
    int endsWithoutWage = 0, wagesSharedOrForeign = 0;
  };
  std::map<int, Booked> booked;  // by personal number
  std::map<std::string, std::string> wageOwner;
  for (const auto& r : Query(sql,
                             "SELECT Z.Cislo, M.ID, CAST(M.kusy_odv AS int) FROM "
                             "dbo.TabPrikazMzdyAZmetky M JOIN dbo.TabCisZam Z ON Z.ID = M.IDZam")) {
    ++booked[std::stoi(r[0])].wageByPieces[std::stoi(r[2])];
    wageOwner[r[1]] = r[0] + "/" + r[2];
  }
  std::map<std::string, int> wageUses;
  for (const auto& r :
       Query(sql,
             "SELECT Z.Cislo, T.Akce, T.ID, ISNULL(T.IDKolegy, 0), CAST(ISNULL(T.KusyDobre, -1) "
             "AS int), ISNULL(T.IDMzdy, 0) FROM dbo.Norvik_TermETH T JOIN dbo.TabCisZam Z ON "
             "Z.ID = T.IDZam")) {
    Booked& b = booked[std::stoi(r[0])];
    if (r[1] == "10") {
      b.startIds.push_back(std::stoi(r[2]));
      if (std::stoi(r[3]) <= 0) b.openStarts.push_back(std::stoi(r[2]));
    } else if (r[1] == "11") {
      ++b.endsByPieces[std::stoi(r[4])];
      if (wageOwner[r[5]] != r[0] + "/" + r[4]) ++b.wagesSharedOrForeign;
      if (++wageUses[r[5]] > 1) ++b.wagesSharedOrForeign;
    }
  }
  int faults = 0;
  auto fault = [&](int worker, const std::string& what) {
    if (++faults <= 20) std::printf("  FAULT worker %d: %s\n", worker, what.c_str());
  };
  for (size_t k = 0; k < lines.size(); ++k) {
    const int worker = lines[k].Worker;
    const WorkerResult& w = results[k];
    Booked& b = booked[worker];
    const bool unsure = !w.failure.empty();
    const int starts = static_cast<int>(b.startIds.size());
    if (starts != w.starts && !(unsure && starts == w.starts + 1))
      fault(worker,
            std::to_string(starts) + " starts booked, " + std::to_string(w.starts) + " confirmed");
    std::map<int, int> confirmed;
    for (int pieces : w.ends) ++confirmed[pieces];
    const int next = static_cast<int>(w.ends.size()) + 1;  // the unsure end's pieces
    for (const auto* booking : {&b.endsByPieces, &b.wageByPieces}) {
      std::map<int, int> found = *booking;
      if (unsure && found.count(next) && found[next] == 1) found.erase(next);
      if (found != confirmed)
        fault(worker, std::string(booking == &b.endsByPieces ? "end rows" : "wage records") +
                          " differ from the confirmed ends (" + std::to_string(found.size()) +
                          " piece counts booked, " + std::to_string(confirmed.size()) +
                          " confirmed)");
    }
    const size_t open = b.openStarts.size();
    if (open > (unsure ? 1u : 0u)) fault(worker, std::to_string(open) + " starts left open");
    if (b.wagesSharedOrForeign > 0) fault(worker, "an end row without its own wage record");
  }
  for (const auto& [worker, b] : booked) {
    if (worker < lines.front().Worker || worker > lines.back().Worker)
      fault(worker, "bookings of a worker who never booked");
  }
  return faults;
}

void RunPlant(int count, int phase, const Options& options) {
  std::printf("N=%d\n", count);
  std::string pattern = (std::filesystem::temp_directory_path() / "vardex-load.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  const std::filesystem::path dir = pattern;
  const std::string server = "(localdb)\\" + (dir / "data").string();
  const std::string registry = (dir / "registry.ini").string();
  const int port = (options.port > 0 ? options.port : 20000 + getpid() % 30000) + phase;

  const auto setup0 = Clock::now();
  CreatePlantDatabase(server, kDatabase, kApplication, hostdb::GeneratedPlantScript(count));
  std::vector<hostdb::GeneratedLine> lines;
  std::vector<int> workplaceIds;
  termsim::Simulator simulator;
  std::vector<termsim::SimulatedTerminal*> terminals;
  {
    TSQL sql;
    OpenPlantDatabase(sql, server, kDatabase, kApplication);
    for (int k = 0; k < count; ++k) {
      lines.push_back(hostdb::GeneratedPlantLine(k));
      workplaceIds.push_back(std::stoi(Query(sql,
                                             "SELECT ID FROM dbo.TabCPraco WHERE Pracoviste "
                                             "= N'" +
                                                 lines.back().Workplace + "'")
                                           .at(0)
                                           .at(0)));
      termsim::TerminalConfig config;
      config.address = "127." + std::to_string(150 + phase) + "." + std::to_string(k / 250) + "." +
                       std::to_string(k % 250 + 1);
      config.port = static_cast<uint16_t>(port);
      terminals.push_back(&simulator.Add(config));
      ListTerminal(sql, config.address, "Linka " + std::to_string(k + 1));
    }
  }
  WriteServiceSettings(registry, server, kDatabase, port, 15);
  std::printf("  plant of %d workers made in %.1f s\n", count,
              std::chrono::duration<double>(Clock::now() - setup0).count());

  ServiceProcess service(dir, registry);
  const auto connect0 = Clock::now();
  int ready = 0;
  for (size_t k = 0; k < terminals.size(); ++k) {
    const bool atLogin = terminals[k]->WaitUntil(
        [](const termsim::TerminalState& s) { return s.form_active && HasText(s, "PŘIHLÁŠENÍ"); },
        120s);
    ready += atLogin;
    if (!atLogin) {
      const termsim::TerminalState s = terminals[k]->State();
      std::printf(
          "  terminal of worker %d without its login screen: %s, %d connections, %d "
          "greetings, %d forms, %d displays\n",
          lines[k].Worker, s.connected ? "connected" : "not connected", s.connections, s.greetings,
          s.forms_shown, s.displays);
    }
  }
  std::printf("  %d of %d terminals at the login screen %.1f s after the service started\n", ready,
              count, std::chrono::duration<double>(Clock::now() - connect0).count());

  std::vector<WorkerResult> results(count);
  const double cpu0 = service.CpuSeconds();
  const auto start = Clock::now();
  const auto until = start + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(options.seconds));
  {
    std::vector<std::jthread> workers;
    for (int k = 0; k < count; ++k) {
      workers.emplace_back(
          [&, k] { results[k] = Worker(*terminals[k], lines[k], workplaceIds[k]).Run(until); });
    }
  }
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  const double cpu = service.CpuSeconds() - cpu0;
  const double rss = service.MemoryMiB("VmRSS"), peak = service.MemoryMiB("VmHWM");

  std::vector<double> latencies;
  int bookings = 0, stopped = 0;
  for (int k = 0; k < count; ++k) {
    const WorkerResult& r = results[k];
    bookings += r.starts + static_cast<int>(r.ends.size());
    latencies.insert(latencies.end(), r.latencies_ms.begin(), r.latencies_ms.end());
    if (!r.failure.empty() && ++stopped <= 5)
      std::printf("  worker %d stopped: %s\n", lines[k].Worker, r.failure.c_str());
  }
  std::printf("  %d bookings confirmed in %.1f s: %.1f bookings/s; %d workers stopped early\n",
              bookings, wall, bookings / wall, stopped);
  std::printf(
      "  confirmation to confirmation screen: median %.1f ms, p99 %.1f ms, max %.1f ms (%zu)\n",
      Percentile(latencies, 0.5), Percentile(latencies, 0.99), Percentile(latencies, 1.0),
      latencies.size());
  std::printf(
      "  service: %.1f %% of one core while booking (%.2f ms CPU per booking), "
      "%.1f MiB resident, %.1f MiB at its peak\n",
      100 * cpu / wall, bookings > 0 ? 1000 * cpu / bookings : 0.0, rss, peak);

  service.Stop();
  TSQL sql;
  OpenPlantDatabase(sql, server, kDatabase, kApplication);
  const int faults = CheckBookings(sql, lines, results);
  std::printf("  database check: %s (%d differences)\n",
              faults == 0 ? "every confirmed booking exactly once, nothing extra" : "FAULTS",
              faults);
  sql.CloseSQLServer();
  if (options.keep) {
    std::printf("  data and service log kept in %s\n", dir.c_str());
  } else {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  Options options;
  try {
    for (int i = 1; i < argc; ++i) {
      const std::string arg = argv[i];
      const bool hasValue = i + 1 < argc;
      if (arg == "--help") {
        std::fputs(kUsage, stdout);
        return 0;
      } else if (arg == "--keep") {
        options.keep = true;
      } else if (arg == "--terminals" && hasValue) {
        options.counts.clear();
        std::stringstream list(argv[++i]);
        for (std::string item; std::getline(list, item, ',');)
          options.counts.push_back(std::stoi(item));
      } else if (arg == "--seconds" && hasValue) {
        options.seconds = std::stod(argv[++i]);
      } else if (arg == "--port" && hasValue) {
        options.port = std::stoi(argv[++i]);
      } else {
        std::fprintf(stderr, "unknown option %s\n%s", arg.c_str(), kUsage);
        return 2;
      }
    }
  } catch (const std::exception&) {
    std::fprintf(stderr, "bad option value\n%s", kUsage);
    return 2;
  }
  // Terminal addresses 127.150.x.y and up hold 250 terminals per third octet.
  for (size_t phase = 0; phase < options.counts.size(); ++phase) {
    try {
      RunPlant(options.counts[phase], static_cast<int>(phase), options);
    } catch (const std::exception& e) {
      std::printf("N=%d failed: %s\n", options.counts[phase], e.what());
      return 1;
    }
  }
  return 0;
}
