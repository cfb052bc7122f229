// Load benchmark of the terminal server library: N simulated terminals (in a child process, so
// that their work is not counted) connected to one library instance in this process.
//
// Reports, per N: the CPU time of this process while every terminal is connected and idle (per
// terminal and in all, as a share of one core), and the round trip from SendForm to the FormData
// event of the answer with 100 terminals active at once (median and 99th percentile). The
// simulated terminals answer every form as soon as it is shown.
//
// The round trip is measured twice: paced (each active terminal gets its next form MS after its
// last answer, starts spread over that pause) and saturated (every active terminal gets its next
// form as soon as it answered, so the figure includes queueing behind the other terminals).
// --help prints the options.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "termsim/simulator.h"
#include "ventra/Ventra.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kUsage =
    "Usage: vardex_terminal_load [--terminals N[,N...]] [--idle SECONDS] [--forms PER_TERMINAL]\n"
    "                            [--active COUNT] [--pause MS] [--port PORT]\n"
    "\n"
    "  --terminals  terminal counts, one phase each (default 100,500,2000)\n"
    "  --idle       seconds of idle CPU measurement per phase (default 10)\n"
    "  --forms      round trips per active terminal (default 50)\n"
    "  --active     terminals that answer forms at once (default 100)\n"
    "  --pause      ms between a terminal's answer and its next form, paced run (default 100)\n"
    "  --port       terminal port (default: chosen from the process id)\n";

struct Options {
  std::vector<int> counts{100, 500, 2000};
  double idle_seconds = 10;
  int forms = 50;  // round trips per active terminal
  int active = 100;
  int pause_ms = 100;  // between a terminal's answer and its next form in the paced run
  int port = 0;        // 0: chosen from the process id
};

std::string Address(int phase, int k) {
  return "127." + std::to_string(100 + phase) + "." + std::to_string(k / 250) + "." +
         std::to_string(k % 250 + 1);
}

// A child process that runs the simulated terminals of one phase. It is forked before this
// process starts any thread; it waits for a go byte, starts its terminals, reports ready, and
// ends when its command pipe closes.
class TerminalProcess {
 public:
  TerminalProcess(int phase, int count, int port) {
    int go[2], ready[2];
    if (pipe(go) != 0 || pipe(ready) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      // Keep only this child's own pipe ends: an inherited end of another child's pipe would keep
      // that child from seeing its pipe close.
      for (int fd = 3; fd < 1024; ++fd) {
        if (fd != go[0] && fd != ready[1]) close(fd);
      }
      RunChild(go[0], ready[1], phase, count, port);
      _exit(0);
    }
    close(go[0]);
    close(ready[1]);
    go_ = go[1];
    ready_ = ready[0];
  }
  ~TerminalProcess() {
    close(go_);
    close(ready_);
    int status = 0;
    waitpid(pid_, &status, 0);
  }

  // The CPU time the terminals have used so far, read from /proc.
  double CpuSeconds() const {
    std::FILE* f = std::fopen(("/proc/" + std::to_string(pid_) + "/stat").c_str(), "r");
    if (f == nullptr) return 0;
    char line[1024] = {};
    const bool read = std::fgets(line, sizeof(line), f) != nullptr;
    std::fclose(f);
    const char* fields = read ? std::strrchr(line, ')') : nullptr;
    unsigned long utime = 0, stime = 0;
    // After the command name: state and eleven more fields, then user and system time.
    if (fields == nullptr ||
        std::sscanf(fields + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime,
                    &stime) != 2) {
      return 0;
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }

  bool Start() {
    char c = 'g';
    if (write(go_, &c, 1) != 1) return false;
    return read(ready_, &c, 1) == 1 && c == 'r';
  }

 private:
  static void RunChild(int go, int ready, int phase, int count, int port) {
    char c = 0;
    if (read(go, &c, 1) != 1) return;
    try {
      termsim::Simulator simulator;
      for (int k = 0; k < count; ++k) {
        termsim::TerminalConfig config;
        config.address = Address(phase, k);
        config.port = static_cast<uint16_t>(port);
        config.auto_answer = true;
        simulator.Add(config);
      }
      c = 'r';
      if (write(ready, &c, 1) != 1) return;
      while (read(go, &c, 1) > 0) {
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "terminals: %s\n", e.what());
      c = 'e';
      if (write(ready, &c, 1) != 1) return;
    }
  }

  pid_t pid_ = -1;
  int go_ = -1;
  int ready_ = -1;
};

class Events : public ventra::IVentraEvents {
 public:
  void NewTerminal(int, const std::string&) override {}
  void TermState(int, int state) override {
    std::lock_guard lock(mutex_);
    connected_ += state == 0 ? -1 : 1;
    if (state == 0) ++losses_;
    changed_.notify_all();
  }
  void FormData(int id, int, int, const std::string&) override {
    std::lock_guard lock(mutex_);
    ++answers_[id];
    changed_.notify_all();
  }
  void TerminalData(int, int, int, const std::string&, int) override {}
  void TerminalInput(int, int) override {}

  bool WaitConnected(int count, std::chrono::seconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return connected_ >= count; });
  }
  int Answers(int id) {
    std::lock_guard lock(mutex_);
    return answers_[id];
  }
  bool WaitAnswers(int id, int count, std::chrono::seconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return answers_[id] >= count; });
  }
  int Losses() {
    std::lock_guard lock(mutex_);
    return losses_;
  }
  void Reset() {
    std::lock_guard lock(mutex_);
    connected_ = 0;
    losses_ = 0;
    answers_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int connected_ = 0;
  int losses_ = 0;
  std::map<int, int> answers_;
};

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t index = static_cast<size_t>(p * (values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

void RoundTrips(ventra::CVentraCtrl& control, Events& events, const std::vector<int>& ids,
                int count, int active, int forms, int pause_ms) {
  std::vector<std::vector<double>> times(active);
  std::vector<std::thread> workers;
  int failures = 0;
  std::mutex failures_mutex;
  auto rt_start = Clock::now();
  for (int k = 0; k < active; ++k) {
    workers.emplace_back([&, k] {
      int id = ids[k];
      if (pause_ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms * k / active));
      for (int n = 0; n < forms; ++n) {
        int before = events.Answers(id);
        bool ok = control.BeginForm(id, 1, 0) == 0 && control.FormPutText(id, "Dotaz c. 1") == 0 &&
                  control.FormPutButton(id, 1, "OK", 0) >= 0;
        auto t0 = Clock::now();
        ok = ok && control.SendForm(id, 0) == 0 && events.WaitAnswers(id, before + 1, 10s);
        auto t1 = Clock::now();
        if (!ok) {
          std::lock_guard lock(failures_mutex);
          ++failures;
          std::this_thread::sleep_for(20ms);  // e.g. -77 while the queue drains
          continue;
        }
        times[k].push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        if (pause_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
      }
    });
  }
  for (std::thread& w : workers) w.join();
  double rt_wall = std::chrono::duration<double>(Clock::now() - rt_start).count();
  std::vector<double> all_times;
  for (const auto& t : times) all_times.insert(all_times.end(), t.begin(), t.end());
  std::printf(
      "N=%d round trip SendForm -> FormData, %d active, %s: median %.3f ms, p99 %.3f ms, "
      "max %.3f ms (%zu answers in %.1f s, %d failed)\n",
      count, active,
      pause_ms > 0 ? ("paced " + std::to_string(pause_ms) + " ms").c_str() : "saturated",
      Percentile(all_times, 0.5), Percentile(all_times, 0.99), Percentile(all_times, 1.0),
      all_times.size(), rt_wall, failures);
}

void RunPhase(ventra::CVentraCtrl& control, Events& events, TerminalProcess& terminals, int phase,
              int count, int port, const Options& options) {
  events.Reset();
  if (!terminals.Start()) {
    std::printf("N=%d: the simulated terminals did not start\n", count);
    return;
  }
  control.SetPort(port);
  control.SetBroadcast(false);
  if (control.InitServer() != 0 || control.StartServer() != 0) {
    std::printf("N=%d: the server did not start\n", count);
    return;
  }
  std::vector<int> ids;
  for (int k = 0; k < count; ++k) ids.push_back(control.AddTerminal(Address(phase, k).c_str()));
  auto connect_start = Clock::now();
  bool all = events.WaitConnected(count, 120s);
  double connect_s = std::chrono::duration<double>(Clock::now() - connect_start).count();
  std::printf("N=%d: %s in %.2f s\n", count, all ? "all connected" : "NOT all connected",
              connect_s);

  std::this_thread::sleep_for(2s);  // let the greetings settle
  int losses0 = events.Losses();
  double cpu0 = CpuSeconds();
  double terminals_cpu0 = terminals.CpuSeconds();
  auto wall0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(options.idle_seconds));
  double cpu = CpuSeconds() - cpu0;
  double terminals_cpu = terminals.CpuSeconds() - terminals_cpu0;
  double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
  double share = 100.0 * cpu / wall;
  std::printf(
      "N=%d idle: %.3f %% of one core in all, %.5f %% per terminal (%.3f s CPU in %.1f s, %d "
      "connections lost)\n",
      count, share, share / count, cpu, wall, events.Losses() - losses0);
  std::printf("N=%d idle simulated terminals: %.3f %% of one core (goal at 2000: below 3 %%)\n",
              count, 100.0 * terminals_cpu / wall);

  int active = std::min(options.active, count);
  RoundTrips(control, events, ids, count, active, options.forms, options.pause_ms);
  RoundTrips(control, events, ids, count, active, options.forms, 0);
  control.StopServer();
}

// Every terminal costs a socket here and two in the terminal process: thousands of them need more
// descriptors than a session's usual soft limit.
void RaiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  Options options;
  for (int i = 1; i < argc; i += 2) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "%s needs a value\n%s", arg.c_str(), kUsage);
      return 2;
    }
    std::string value = argv[i + 1];
    if (arg == "--terminals") {
      options.counts.clear();
      std::stringstream list(value);
      for (std::string item; std::getline(list, item, ',');)
        options.counts.push_back(std::stoi(item));
    } else if (arg == "--idle") {
      options.idle_seconds = std::stod(value);
    } else if (arg == "--forms") {
      options.forms = std::stoi(value);
    } else if (arg == "--active") {
      options.active = std::stoi(value);
    } else if (arg == "--pause") {
      options.pause_ms = std::stoi(value);
    } else if (arg == "--port") {
      options.port = std::stoi(value);
    } else {
      std::fprintf(stderr, "unknown option %s\n%s", arg.c_str(), kUsage);
      return 2;
    }
  }
  RaiseDescriptorLimit();
  int port = options.port > 0 ? options.port : 20000 + getpid() % 30000;
  // Fork every terminal process before this process starts a thread.
  std::vector<std::unique_ptr<TerminalProcess>> processes;
  for (size_t phase = 0; phase < options.counts.size(); ++phase) {
    processes.push_back(
        std::make_unique<TerminalProcess>(static_cast<int>(phase), options.counts[phase], port));
  }
  Events events;
  ventra::CVentraCtrl control;
  control.Advise(&events);
  for (size_t phase = 0; phase < options.counts.size(); ++phase) {
    RunPhase(control, events, *processes[phase], static_cast<int>(phase), options.counts[phase],
             port, options);
    processes[phase].reset();
  }
  control.Unadvise(&events);
  return 0;
}
