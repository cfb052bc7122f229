// Booking latency with and without a flood on the metrics port: a plant of N workers on the
// embedded database, the real service (the program vardex, in a child process) with its metrics
// page on, and N simulated terminals. The workers book (log in, start, log in, end) for S seconds
// twice: once undisturbed, once while 1000 bad requests (wrong method, no version, garbage, huge
// headers, half requests left open) are thrown at the metrics port from four threads. Reports
// the confirmation-to-screen latency of both rounds, what became of the flood's requests, and
// whether the page answers a good request afterwards. Figures only; nothing is asserted.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host_db/generated_plant.h"
#include "plant_setup.h"
#include "plant_worker.h"
#include "platform/process.h"
#include "recording/sql/sql.h"
#include "service_process.h"
#include "termsim/simulator.h"

namespace {

using namespace vardex;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using asio::ip::tcp;

constexpr const char* kDatabase = "Vyroba";
constexpr const char* kApplication = "VardexMetricsFlood";
constexpr int kFloodRequests = 1000;

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t index = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

// The status line of the answer, or empty when the connection closed without one.
std::string Exchange(uint16_t port, const std::string& request) {
  asio::io_context io;
  tcp::socket s(io);
  asio::error_code ec;
  s.connect({asio::ip::make_address("127.0.0.1"), port}, ec);
  if (ec) return "connect: " + ec.message();
  asio::write(s, asio::buffer(request), ec);
  std::string all;
  std::array<char, 4096> buf;
  while (!ec) all.append(buf.data(), s.read_some(asio::buffer(buf), ec));
  return all.substr(0, all.find("\r\n"));
}

struct Round {
  std::vector<double> latencies;
  int bookings = 0, stopped = 0;
};

Round Book(std::vector<std::unique_ptr<PlantWorker>>& workers, double seconds) {
  Round r;
  std::vector<WorkerResult> results(workers.size());
  const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(seconds));
  {
    std::vector<std::jthread> threads;
    for (size_t k = 0; k < workers.size(); ++k) {
      threads.emplace_back([&, k] {
        const WorkerResult before = workers[k]->result();
        const WorkerResult after = workers[k]->Run(until);
        results[k].latencies_ms.assign(after.latencies_ms.begin() + before.latencies_ms.size(),
                                       after.latencies_ms.end());
        results[k].starts = after.starts - before.starts;
        results[k].ends.resize(after.ends.size() - before.ends.size());
        results[k].failure = after.failure;
      });
    }
  }
  for (const WorkerResult& w : results) {
    r.latencies.insert(r.latencies.end(), w.latencies_ms.begin(), w.latencies_ms.end());
    r.bookings += w.starts + static_cast<int>(w.ends.size());
    r.stopped += !w.failure.empty();
  }
  return r;
}

void Report(const char* label, const Round& r, double seconds) {
  std::printf(
      "  %s: %d bookings in %.0f s, confirmation to screen median %.1f ms, p99 %.1f ms, max %.1f "
      "ms; %d workers stopped\n",
      label, r.bookings, seconds, Percentile(r.latencies, 0.5), Percentile(r.latencies, 0.99),
      Percentile(r.latencies, 1.0), r.stopped);
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int count = argc > 1 ? std::atoi(argv[1]) : 20;
  const double seconds = argc > 2 ? std::atof(argv[2]) : 20;
  if (count < 1 || count > 250 || seconds <= 0) {
    std::fprintf(stderr, "usage: vardex_metrics_flood [terminals (1-250, default 20)] [seconds]\n");
    return 2;
  }
  std::string pattern = (std::filesystem::temp_directory_path() / "vardex-flood.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  const std::filesystem::path dir = pattern;
  try {
    const std::string server = "(localdb)\\" + (dir / "data").string();
    const std::string registry = (dir / "registry.ini").string();
    const int port = 20000 + getpid() % 30000;
    const uint16_t metricsPort = static_cast<uint16_t>(port + 1);

    CreatePlantDatabase(server, kDatabase, kApplication, hostdb::GeneratedPlantScript(count));
    termsim::Simulator simulator;
    std::vector<std::unique_ptr<PlantWorker>> workers;
    {
      TSQL sql;
      OpenPlantDatabase(sql, server, kDatabase, kApplication);
      for (int k = 0; k < count; ++k) {
        const hostdb::GeneratedLine line = hostdb::GeneratedPlantLine(k);
        termsim::TerminalConfig config;
        config.address = "127.170.0." + std::to_string(k + 1);
        config.port = static_cast<uint16_t>(port);
        termsim::SimulatedTerminal& t = simulator.Add(config);
        ListTerminal(sql, config.address, "Linka " + std::to_string(k + 1));
        workers.push_back(std::make_unique<PlantWorker>(t, line, WorkplaceId(sql, line), 30s));
      }
    }
    WriteServiceSettings(registry, server, kDatabase, port, 15, metricsPort);
    ServiceProcess service(ProgramFolder() + "/vardex", dir, registry);
    for (auto& w : workers) {
      if (!w->terminal().WaitUntil(AtLogin, 120s)) throw std::runtime_error("no login screen");
    }
    std::printf("N=%d, metrics on 127.0.0.1:%u\n", count, metricsPort);

    const Round quiet = Book(workers, seconds);
    Report("undisturbed", quiet, seconds);

    // Every fifth request is half a request left open until the flood is over: those hold the
    // listener's connections until its time-out, and the others find them taken.
    std::atomic<int> next{0}, answered{0}, closed{0};
    asio::io_context io;
    std::mutex heldMu;
    std::vector<std::unique_ptr<tcp::socket>> held;
    std::vector<std::jthread> flood;
    for (int f = 0; f < 4; ++f) {
      flood.emplace_back([&] {
        const std::string bad[] = {"BREW /pot HTTP/1.1\r\n\r\n", "GET /metrics\r\n\r\n",
                                   std::string(20000, 'x'), "\x16\x03\x01 garbage\r\n\r\n"};
        for (int i; (i = next++) < kFloodRequests;) {
          if (i % 5 == 4) {
            auto s = std::make_unique<tcp::socket>(io);
            asio::error_code ec;
            s->connect({asio::ip::make_address("127.0.0.1"), metricsPort}, ec);
            asio::write(*s, asio::buffer(std::string("GET /metr")), ec);
            std::lock_guard lock(heldMu);
            held.push_back(std::move(s));
            continue;
          }
          const std::string status = Exchange(metricsPort, bad[i % 5]);
          (status.empty() ? closed : answered)++;
        }
      });
    }
    const auto flood0 = Clock::now();
    const Round flooded = Book(workers, seconds);
    flood.clear();
    const double floodSeconds = std::chrono::duration<double>(Clock::now() - flood0).count();
    held.clear();
    Report("metrics port flooded", flooded, seconds);
    std::printf(
        "  flood: %d bad requests in %.1f s (%d refused with an answer, %d closed without one, "
        "%d half requests held open)\n",
        kFloodRequests, floodSeconds, answered.load(), closed.load(), kFloodRequests / 5);
    std::string status;
    for (int i = 0; i < 100 && status != "HTTP/1.1 200 OK"; ++i) {
      status = Exchange(metricsPort, "GET /metrics HTTP/1.1\r\n\r\n");
      if (status != "HTTP/1.1 200 OK") std::this_thread::sleep_for(100ms);
    }
    std::printf("  afterwards a good request gets: %s\n", status.c_str());
    service.Stop();
  } catch (const std::exception& e) {
    std::printf("failed: %s\n", e.what());
    std::filesystem::remove_all(dir);
    return 1;
  }
  std::filesystem::remove_all(dir);
  return 0;
}
