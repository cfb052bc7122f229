/*
 * Writes process metrics for the current Linux process into an exposition, reading
 * /proc/self/stat, the btime line of /proc/stat, the entries of /proc/self/fd and the open-file
 * limit. Each family is written only when its source could be read, so a missing file drops those
 * figures instead of failing.
 */
#include "metrics/process_figures.h"

#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vardex {
namespace {

// The fields of /proc/self/stat after the command name, which may itself hold blanks and
// parentheses: field 3 (state) is the first.
std::vector<std::string> StatFields() {
  std::ifstream f("/proc/self/stat");
  std::string line;
  std::getline(f, line);
  // The last ')' is used because the command name itself may contain parentheses.
  const size_t end = line.rfind(')');
  std::vector<std::string> fields;
  if (end == std::string::npos) return fields;
  // The first token after ')' is field 3, so index i holds field i + 3: utime (field 14) is
  // stat[11] and rss (field 24) is stat[21].
  std::istringstream rest(line.substr(end + 1));
  for (std::string field; rest >> field;) fields.push_back(field);
  return fields;
}

// The boot time in seconds since the epoch (the "btime" line of /proc/stat); 0 when unknown.
double BootTime() {
  std::ifstream f("/proc/stat");
  for (std::string key; f >> key;) {
    if (key == "btime") {
      double t = 0;
      f >> t;
      return t;
    }
    // This skips the rest of a line whose key is not btime, for example the numbers after "cpu".
    f.ignore(1 << 20, '\n');
  }
  return 0;
}

}  // namespace

void WriteProcessFigures(TExposition& out) {
  const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  const std::vector<std::string> stat = StatFields();
  // utime, stime: fields 14, 15; starttime: 22; vsize: 23; rss (pages): 24.
  if (stat.size() >= 22 && ticks > 0) {
    out.Counter("process_cpu_seconds_total", "Total user and system CPU time spent in seconds.");
    out.Sample("process_cpu_seconds_total", {},
               (std::stod(stat[11]) + std::stod(stat[12])) / ticks);
    out.Gauge("process_virtual_memory_bytes", "Virtual memory size in bytes.");
    out.Sample("process_virtual_memory_bytes", {}, std::stod(stat[20]));
    out.Gauge("process_resident_memory_bytes", "Resident memory size in bytes.");
    out.Sample("process_resident_memory_bytes", {},
               std::stod(stat[21]) * static_cast<double>(sysconf(_SC_PAGESIZE)));
    if (const double boot = BootTime(); boot > 0) {
      out.Gauge("process_start_time_seconds",
                "Start time of the process since unix epoch in seconds.");
      // starttime counts ticks since boot, so a boot time of 1.7e9 plus 360000 ticks at 100 per
      // second gives 1.7e9 + 3600.
      out.Sample("process_start_time_seconds", {}, boot + std::stod(stat[19]) / ticks);
    }
  }
  std::error_code ec;
  double fds = 0;
  // Any error stops the count and leaves the family out instead of writing a partial number.
  for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end;
       it.increment(ec))
    ++fds;
  if (!ec) {
    out.Gauge("process_open_fds", "Number of open file descriptors.");
    out.Sample("process_open_fds", {}, fds);
  }
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    out.Gauge("process_max_fds", "Maximum number of open file descriptors.");
    // rlim_cur is the soft limit.
    out.Sample("process_max_fds", {}, static_cast<double>(limit.rlim_cur));
  }
}

}  // namespace vardex
