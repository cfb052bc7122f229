/*
 * Checks three things. A histogram places each observation in the first bucket whose bound it does
 * not exceed. A histogram, a counter and error counts lose no update when four threads add at
 * once. Error numbers beyond the table's slots are counted together in Other.
 */
#include "counters/counters.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>
#include <vector>

namespace vardex {
namespace {

using namespace std::chrono_literals;

TEST(HistogramTest, ObservationsFallIntoTheBucketOfTheirUpperBound) {
  THistogram h{0.01, 0.1, 1};
  // On a bound counts as at or below it; above the last bound only in the count.
  for (std::chrono::nanoseconds d :
       {0ns, -5ns, 10000000ns, 11000000ns, 100000000ns, 1000000000ns, 2000000000ns})
    h.Observe(d);
  const THistogram::TSnapshot s = h.Snapshot();
  EXPECT_EQ(s.Bounds, (std::vector<double>{0.01, 0.1, 1}));
  // Bound 0.01 takes 0, -5 (counted as 0) and exactly 10 ms. Then 11 ms and 100 ms raise bound 0.1
  // to 5, and 1 s raises bound 1 to 6; 2 s shows only in Count.
  EXPECT_EQ(s.Cumulative, (std::vector<uint64_t>{3, 5, 6}));
  EXPECT_EQ(s.Count, 7u);
  EXPECT_NEAR(s.Sum, 0.010 + 0.011 + 0.1 + 1 + 2, 1e-9);
}

TEST(HistogramTest, ThreadsCountingAtOnceLoseNothing) {
  THistogram h(kWaitBounds);
  TCounter c;
  TErrorCounts e;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10000; ++i) {
        h.Observe(std::chrono::milliseconds(i % 50));
        c.Add();
        e.Add(t % 2 == 0 ? 547 : 1205);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(h.Snapshot().Count, 40000u);
  EXPECT_EQ(c.Value(), 40000u);
  std::map<int32_t, uint64_t> counts;
  e.ForEach([&](int32_t n, uint64_t v) { counts[n] += v; });
  EXPECT_EQ(counts, (std::map<int32_t, uint64_t>{{547, 20000}, {1205, 20000}}));
}

TEST(ErrorCountsTest, NumbersBeyondTheTableAreCountedTogether) {
  TErrorCounts e;
  // Numbers 0 to 34 arrive: 0 to 31 fill the 32 slots, and 32 to 34 go to Other. The later -1 also
  // goes to Other (4), while the second 0 finds its slot (2).
  for (int32_t n = 0; n < static_cast<int32_t>(TErrorCounts::kSlots) + 3; ++n) e.Add(n);
  e.Add(-1);
  e.Add(0);
  std::map<int32_t, uint64_t> counts;
  e.ForEach([&](int32_t n, uint64_t v) { counts[n] = v; });
  EXPECT_EQ(counts.size(), TErrorCounts::kSlots);
  EXPECT_EQ(counts[0], 2u);
  EXPECT_EQ(e.Other(), 4u);
}

}  // namespace
}  // namespace vardex
