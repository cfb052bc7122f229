// Figures a module keeps about its own work: counters, gauges, histograms and counts per error
// number. Any thread moves them without a lock (relaxed atomics: each figure is exact, a set of
// figures read together is not a snapshot); whoever reports them reads them at any time.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace vardex {

// Only ever grows.
class TCounter {
 public:
  void Add(uint64_t n = 1) { FValue.fetch_add(n, std::memory_order_relaxed); }
  uint64_t Value() const { return FValue.load(std::memory_order_relaxed); }

 private:
  std::atomic<uint64_t> FValue{0};
};

// Goes up and down.
class TGauge {
 public:
  void Set(int64_t v) { FValue.store(v, std::memory_order_relaxed); }
  void Add(int64_t n) { FValue.fetch_add(n, std::memory_order_relaxed); }
  int64_t Value() const { return FValue.load(std::memory_order_relaxed); }

 private:
  std::atomic<int64_t> FValue{0};
};

// Durations counted into buckets with fixed upper bounds (in seconds, ascending); one more
// bucket takes what lies above the last bound.
class THistogram {
 public:
  static constexpr size_t kMaxBounds = 16;

  struct TSnapshot {
    std::vector<double> Bounds;        // seconds
    std::vector<uint64_t> Cumulative;  // per bound: observations at or below it
    uint64_t Count = 0;                // all observations, the last bucket included
    double Sum = 0;                    // seconds
  };

  // Bounds beyond kMaxBounds are ignored.
  explicit THistogram(std::initializer_list<double> boundsSeconds) {
    for (double b : boundsSeconds) {
      if (FBoundCount == kMaxBounds) break;
      FBounds[FBoundCount] = static_cast<int64_t>(b * 1e9);
      FBoundsSeconds[FBoundCount++] = b;
    }
  }

  void Observe(std::chrono::nanoseconds d) {
    const int64_t ns = std::max<int64_t>(d.count(), 0);
    size_t i = 0;
    while (i < FBoundCount && ns > FBounds[i]) ++i;
    FBuckets[i].fetch_add(1, std::memory_order_relaxed);
    FSumNs.fetch_add(static_cast<uint64_t>(ns), std::memory_order_relaxed);
  }

  // The count is the sum of the buckets read, so that it always equals the last cumulative
  // figure, as readers of a histogram expect.
  TSnapshot Snapshot() const {
    TSnapshot s;
    uint64_t running = 0;
    for (size_t i = 0; i < FBoundCount; ++i) {
      running += FBuckets[i].load(std::memory_order_relaxed);
      s.Bounds.push_back(FBoundsSeconds[i]);
      s.Cumulative.push_back(running);
    }
    s.Count = running + FBuckets[FBoundCount].load(std::memory_order_relaxed);
    s.Sum = static_cast<double>(FSumNs.load(std::memory_order_relaxed)) / 1e9;
    return s;
  }

 private:
  std::array<int64_t, kMaxBounds> FBounds{};
  std::array<double, kMaxBounds> FBoundsSeconds{};
  size_t FBoundCount = 0;
  std::array<std::atomic<uint64_t>, kMaxBounds + 1> FBuckets{};
  std::atomic<uint64_t> FSumNs{0};
};

// Bounds for a person waiting on a screen or a thread on a connection: 1 ms to 30 s.
inline constexpr std::initializer_list<double> kWaitBounds = {
    0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10, 30};

// Counts per error number, for at most kSlots different numbers; the numbers that come after
// the table is full are counted together (Other). A number takes its slot on its first count.
class TErrorCounts {
 public:
  static constexpr size_t kSlots = 32;

  void Add(int32_t number) {
    for (TSlot& s : FSlots) {
      int32_t key = s.Number.load(std::memory_order_acquire);
      if (key == kFree) {
        if (s.Number.compare_exchange_strong(key, number, std::memory_order_acq_rel) ||
            key == number) {
          s.Count.fetch_add(1, std::memory_order_relaxed);
          return;
        }
      }
      if (key == number) {
        s.Count.fetch_add(1, std::memory_order_relaxed);
        return;
      }
    }
    FOther.Add();
  }

  // Calls f(number, count) for every number counted so far.
  template <typename F>
  void ForEach(F&& f) const {
    for (const TSlot& s : FSlots) {
      const int32_t key = s.Number.load(std::memory_order_acquire);
      if (key == kFree) break;
      f(key, s.Count.load(std::memory_order_relaxed));
    }
  }
  uint64_t Other() const { return FOther.Value(); }

 private:
  static constexpr int32_t kFree = INT32_MIN;
  struct TSlot {
    std::atomic<int32_t> Number{kFree};
    std::atomic<uint64_t> Count{0};
  };
  std::array<TSlot, kSlots> FSlots{};
  TCounter FOther;
};

}  // namespace vardex
