/*
 * Checks TExposition's text. Each family gets a HELP and a TYPE line, and help text and label
 * values are escaped. Numbers print in short form, and a histogram expands into cumulative
 * buckets, a sum and a count. WriteProcessFigures, run in this test process, must give all six
 * families and a plausible start time.
 */
#include "metrics/exposition.h"

#include <gtest/gtest.h>

#include "metrics/process_figures.h"

namespace vardex {
namespace {

TEST(ExpositionTest, FamiliesSamplesAndEscapes) {
  TExposition out;
  out.Counter("vardex_x_total", "Help with \\ and\nnewline.");
  out.Sample("vardex_x_total", {}, 3);
  // The expected text escapes the backslash, the quote and the newline in the label value, and
  // passes "ý" through unchanged.
  out.Sample("vardex_x_total", {{"database", "Vý\"ro\\ba\n"}, {"kind", "start"}}, 0.25);
  out.Gauge("vardex_g", "G.");
  out.Sample("vardex_g", {{"a", "b"}}, -1e300);
  EXPECT_EQ(out.Text(),
            "# HELP vardex_x_total Help with \\\\ and\\nnewline.\n"
            "# TYPE vardex_x_total counter\n"
            "vardex_x_total 3\n"
            "vardex_x_total{database=\"Vý\\\"ro\\\\ba\\n\",kind=\"start\"} 0.25\n"
            "# HELP vardex_g G.\n"
            "# TYPE vardex_g gauge\n"
            "vardex_g{a=\"b\"} -1e+300\n");
}

TEST(ExpositionTest, HistogramHasCumulativeBucketsSumAndCount) {
  // 500µs (0.0005 s) falls in the 0.001 bucket and 600ms only in +Inf. The buckets are cumulative,
  // so the counts are 1, 1 and 2, and the sum is 0.0005 + 0.6 = 0.6005.
  THistogram h{0.001, 0.5};
  h.Observe(std::chrono::microseconds(500));
  h.Observe(std::chrono::milliseconds(600));
  TExposition out;
  out.Histogram("vardex_h_seconds", "H.");
  out.Sample("vardex_h_seconds", {{"kind", "end"}}, h.Snapshot());
  EXPECT_EQ(out.Text(),
            "# HELP vardex_h_seconds H.\n"
            "# TYPE vardex_h_seconds histogram\n"
            "vardex_h_seconds_bucket{kind=\"end\",le=\"0.001\"} 1\n"
            "vardex_h_seconds_bucket{kind=\"end\",le=\"0.5\"} 1\n"
            "vardex_h_seconds_bucket{kind=\"end\",le=\"+Inf\"} 2\n"
            "vardex_h_seconds_sum{kind=\"end\"} 0.6005\n"
            "vardex_h_seconds_count{kind=\"end\"} 2\n");
}

TEST(ExpositionTest, ProcessFiguresAreThere) {
  TExposition out;
  WriteProcessFigures(out);
  // The leading "\n" and the trailing space make each name match only a sample line, not a HELP or
  // TYPE line or a longer name.
  for (const char* name :
       {"process_cpu_seconds_total ", "process_resident_memory_bytes ", "process_open_fds ",
        "process_max_fds ", "process_start_time_seconds ", "process_virtual_memory_bytes "})
    EXPECT_NE(out.Text().find(std::string("\n") + name), std::string::npos) << name;
  // Started within the last day, after 2020.
  const size_t at = out.Text().find("\nprocess_start_time_seconds ");
  ASSERT_NE(at, std::string::npos);
  // 28 is the length of "\nprocess_start_time_seconds ": 1 + 26 + 1.
  const double start = std::stod(out.Text().substr(at + 28));
  EXPECT_GT(start, 1.6e9);
  EXPECT_LT(start, static_cast<double>(time(nullptr)) + 1);
  EXPECT_GT(start, static_cast<double>(time(nullptr)) - 86400);
}

}  // namespace
}  // namespace vardex
