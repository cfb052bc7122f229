// Bookings under load: a plant of N workers, each at a terminal and a workplace of his own with
// an operation of his own, on the embedded database; the real service (the program vardex, in a
// child process) and N simulated terminals (in this process). The service reaches the database in
// process, or as in a plant, through FreeTDS's ODBC driver from vardex-localdb-server (a child
// process on a loopback port); by default each plant runs on both, and a table compares them. Every
// worker loops: log in, start his operation by its bar code, log in again, end it with a count of
// pieces that is new for him each time (so that every booking can be told from the others in the
// database).
//
// Reports, per N: confirmed bookings per second; the time from the worker's confirmation to the
// screen that confirms the booking (median, 99th percentile, max); the service's CPU (share of one
// core while the workers book, and per booking) and memory (resident now and at its peak). Then
// the database hangs: a connection of this process holds its write lock while half the workers
// confirm a start, and the other half's terminals start afresh; it reports how long those took to
// their login screens (sessions that wait on the database must not hold them back) and whether
// the waiting bookings land once the lock is gone. Then, with the service stopped, it checks the
// recording table and the host's wage records against what the terminals confirmed: every booking
// exactly once, none missing, none extra, every start closed by its end, every end with its own
// wage record.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host_db/generated_plant.h"
#include "plant_setup.h"
#include "plant_worker.h"
#include "platform/process.h"
#include "recording/sql/sql.h"
#include "recording/sql/testing/localdb_backend.h"
#include "service_process.h"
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
    "usage: vardex_booking_load [--terminals N[,N...]] [--backend inprocess|odbc|both]\n"
    "                           [--seconds S] [--port PORT] [--keep]\n"
    "  --terminals  terminal counts, one run each (default 50,200)\n"
    "  --backend    the database in the service's process, through ODBC over TDS, or both\n"
    "               one after the other (default both)\n"
    "  --seconds    how long the workers start new cycles in each run (default 30)\n"
    "  --port       the terminal port (default: chosen from the process id)\n"
    "  --keep       keep each run's data folder and service log\n";

using vardex::testing::TSQLBackend;

struct Options {
  std::vector<int> counts{50, 200};
  std::vector<TSQLBackend> backends{TSQLBackend::InProcess, TSQLBackend::Odbc};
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

// A database that hangs: a connection of this process holds its write lock while every other
// worker confirms the start of his operation, so that their sessions wait on the database; the
// terminals of the workers in between start afresh meanwhile. Their login screens must not wait
// for the sessions that wait. Reports how long they took, then releases the lock and reports
// whether the bookings that waited landed; they count as confirmed from then on.
void MeasureHang(const std::string& server,
                 const std::vector<termsim::SimulatedTerminal*>& terminals,
                 const std::vector<hostdb::GeneratedLine>& lines,
                 const std::vector<int>& workplaceIds, std::vector<WorkerResult>& results) {
  const size_t count = terminals.size();
  std::vector<std::unique_ptr<PlantWorker>> waiting(count);
  std::atomic<int> notReady{0};
  {
    std::vector<std::jthread> threads;
    for (size_t k = 0; k < count; k += 2) {
      threads.emplace_back([&, k] {
        try {
          if (!terminals[k]->WaitUntil(AtLogin, kScreenWait)) throw std::runtime_error("no login");
          waiting[k] =
              std::make_unique<PlantWorker>(*terminals[k], lines[k], workplaceIds[k], kScreenWait);
          waiting[k]->TakeCurrentScreen();
          waiting[k]->ToStartConfirmation();
        } catch (const std::exception&) {
          waiting[k].reset();
          ++notReady;
        }
      });
    }
  }
  TSQL locker;
  OpenPlantDatabase(locker, server, kDatabase, kApplication);
  locker.ExecSQL("BEGIN TRAN");
  locker.ExecSQL("UPDATE dbo.TabCPraco SET Nazev = Nazev");
  int sent = 0;
  for (auto& w : waiting) {
    if (w) {
      w->SendStartConfirmation();
      ++sent;
    }
  }
  std::this_thread::sleep_for(1s);  // their handlers are on the database by now

  std::vector<double> toLogin;
  std::mutex mu;
  int missing = 0;
  {
    std::vector<std::jthread> threads;
    for (size_t k = 1; k < count; k += 2) {
      threads.emplace_back([&, k] {
        const int forms = terminals[k]->State().forms_shown;
        const auto t0 = Clock::now();
        terminals[k]->Fresh();
        const bool shown = terminals[k]->WaitUntil(
            [&](const termsim::TerminalState& s) { return s.forms_shown > forms && AtLogin(s); },
            kScreenWait);
        std::lock_guard lock(mu);
        if (shown) {
          toLogin.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        } else {
          ++missing;
        }
      });
    }
  }
  std::printf(
      "  database hanging with %d sessions waiting on it: %zu terminals started afresh, at their "
      "login screen after median %.1f ms, p99 %.1f ms, max %.1f ms; %d without it\n",
      sent, toLogin.size(), Percentile(toLogin, 0.5), Percentile(toLogin, 0.99),
      Percentile(toLogin, 1.0), missing);

  locker.ExecSQL("ROLLBACK TRAN");
  int landed = 0;
  for (size_t k = 0; k < count; ++k) {
    if (!waiting[k]) continue;
    try {
      waiting[k]->WaitFor("Operace byla zahájena.");
      ++results[k].starts;
      ++landed;
    } catch (const std::exception& e) {
      results[k].failure = e.what();  // may or may not have been booked
    }
  }
  std::printf("  after the lock: %d of %d waiting bookings confirmed (%d workers not ready)\n",
              landed, sent, notReady.load());
}

// One line of the closing table.
struct RunSummary {
  int count = 0;
  TSQLBackend backend = TSQLBackend::InProcess;
  double perSecond = 0, p99 = 0, firstsP99 = 0, cpuPerBooking = 0;
  size_t faults = 0;
};

RunSummary RunPlant(int count, TSQLBackend backend, int phase, const Options& options) {
  const bool odbc = backend == TSQLBackend::Odbc;
  std::printf("N=%d, %s\n", count,
              odbc ? "the service through ODBC over TDS" : "the database in the service's process");
  RunSummary summary{count, backend};
  std::string pattern = (std::filesystem::temp_directory_path() / "vardex-load.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  const std::filesystem::path dir = pattern;
  // This process makes, holds and checks the plant's data in process; the service may reach the
  // same data folder through the TDS server.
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
      workplaceIds.push_back(WorkplaceId(sql, lines.back()));
      termsim::TerminalConfig config;
      config.address = "127." + std::to_string(150 + phase) + "." + std::to_string(k / 250) + "." +
                       std::to_string(k % 250 + 1);
      config.port = static_cast<uint16_t>(port);
      terminals.push_back(&simulator.Add(config));
      ListTerminal(sql, config.address, "Linka " + std::to_string(k + 1));
    }
  }
  std::optional<vardex::testing::TLocalDBBackend> tds;
  if (odbc) {
    tds.emplace(TSQLBackend::Odbc, dir / "data");
    WriteServiceSettings(registry, tds->Server(), kDatabase, port, 15, 0, tds->UserName(),
                         tds->Password());
  } else {
    WriteServiceSettings(registry, server, kDatabase, port, 15);
  }
  std::printf("  plant of %d workers made in %.1f s\n", count,
              std::chrono::duration<double>(Clock::now() - setup0).count());

  ServiceProcess service(ProgramFolder() + "/vardex", dir, registry);
  const auto connect0 = Clock::now();
  int ready = 0;
  for (size_t k = 0; k < terminals.size(); ++k) {
    const bool atLogin =
        terminals[k]->WaitUntil([](const termsim::TerminalState& s) { return AtLogin(s); }, 120s);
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
      workers.emplace_back([&, k] {
        results[k] = PlantWorker(*terminals[k], lines[k], workplaceIds[k], kScreenWait).Run(until);
      });
    }
  }
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  const double cpu = service.CpuSeconds() - cpu0;
  const double rss = service.MemoryMiB("VmRSS"), peak = service.MemoryMiB("VmHWM");

  // Every worker's first confirmation comes in the same tenth of a second, as at the start of a
  // shift; the database takes one writer at a time, so that wave is also given on its own.
  std::vector<double> latencies, firsts, later;
  int bookings = 0, stopped = 0;
  for (int k = 0; k < count; ++k) {
    const WorkerResult& r = results[k];
    bookings += r.starts + static_cast<int>(r.ends.size());
    latencies.insert(latencies.end(), r.latencies_ms.begin(), r.latencies_ms.end());
    if (!r.latencies_ms.empty()) {
      firsts.push_back(r.latencies_ms.front());
      later.insert(later.end(), r.latencies_ms.begin() + 1, r.latencies_ms.end());
    }
    if (!r.failure.empty() && ++stopped <= 5)
      std::printf("  worker %d stopped: %s\n", lines[k].Worker, r.failure.c_str());
  }
  std::printf("  %d bookings confirmed in %.1f s: %.1f bookings/s; %d workers stopped early\n",
              bookings, wall, bookings / wall, stopped);
  std::printf(
      "  confirmation to confirmation screen: median %.1f ms, p99 %.1f ms, max %.1f ms (%zu; "
      "goal: p99 below %d ms)\n",
      Percentile(latencies, 0.5), Percentile(latencies, 0.99), Percentile(latencies, 1.0),
      latencies.size(), odbc ? 150 : 100);
  std::printf(
      "    the workers' first confirmations, all at once: median %.1f ms, p99 %.1f ms (%zu); "
      "the later ones: median %.1f ms, p99 %.1f ms (%zu)\n",
      Percentile(firsts, 0.5), Percentile(firsts, 0.99), firsts.size(), Percentile(later, 0.5),
      Percentile(later, 0.99), later.size());
  std::printf(
      "  service: %.1f %% of one core while booking (%.2f ms CPU per booking; goal: at most 2 ms), "
      "%.1f MiB resident, %.1f MiB at its peak\n",
      100 * cpu / wall, bookings > 0 ? 1000 * cpu / bookings : 0.0, rss, peak);
  summary.perSecond = bookings / wall;
  summary.p99 = Percentile(latencies, 0.99);
  summary.firstsP99 = Percentile(firsts, 0.99);
  summary.cpuPerBooking = bookings > 0 ? 1000 * cpu / bookings : 0.0;

  MeasureHang(server, terminals, lines, workplaceIds, results);
  if (!service.Stop()) std::printf("  the service did not stop within a minute: killed\n");
  TSQL sql;
  OpenPlantDatabase(sql, server, kDatabase, kApplication);
  const std::vector<std::string> faults = CheckBookings(sql, lines, results);
  for (size_t i = 0; i < faults.size() && i < 20; ++i)
    std::printf("  FAULT %s\n", faults[i].c_str());
  std::printf("  database check: %s (%zu differences)\n",
              faults.empty() ? "every confirmed booking exactly once, nothing extra" : "FAULTS",
              faults.size());
  summary.faults = faults.size();
  sql.CloseSQLServer();
  tds.reset();
  if (options.keep) {
    std::printf("  data and service log kept in %s\n", dir.c_str());
  } else {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  return summary;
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
      } else if (arg == "--backend" && hasValue) {
        const std::string b = argv[++i];
        if (b == "inprocess") {
          options.backends = {TSQLBackend::InProcess};
        } else if (b == "odbc") {
          options.backends = {TSQLBackend::Odbc};
        } else if (b != "both") {
          throw std::invalid_argument(b);
        }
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
  std::vector<RunSummary> runs;
  for (int count : options.counts) {
    for (TSQLBackend backend : options.backends) {
      try {
        runs.push_back(RunPlant(count, backend, static_cast<int>(runs.size()), options));
      } catch (const std::exception& e) {
        std::printf("N=%d failed: %s\n", count, e.what());
        return 1;
      }
    }
  }
  std::printf("\n%6s  %-10s %11s %9s %15s %16s  %s\n", "N", "database", "bookings/s", "p99 ms",
              "first wave p99", "CPU ms/booking", "check");
  for (const RunSummary& r : runs) {
    std::printf("%6d  %-10s %11.1f %9.1f %15.1f %16.2f  %s\n", r.count,
                r.backend == TSQLBackend::Odbc ? "ODBC, TDS" : "in process", r.perSecond, r.p99,
                r.firstsP99, r.cpuPerBooking, r.faults == 0 ? "exactly once" : "FAULTS");
  }
  return 0;
}
