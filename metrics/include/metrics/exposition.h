// The Prometheus text exposition format (version 0.0.4), written by hand: the client library of
// the Prometheus project is not in Debian's archive, and the format is a few lines of text per
// figure. A family is declared once (HELP and TYPE), then its samples follow.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "counters/counters.h"

namespace vardex {

using TLabels = std::initializer_list<std::pair<std::string_view, std::string_view>>;

class TExposition {
 public:
  // A new family; names and label names are the caller's constants, label values any text.
  void Counter(std::string_view name, std::string_view help);
  void Gauge(std::string_view name, std::string_view help);
  void Histogram(std::string_view name, std::string_view help);

  // A sample of the family declared last.
  void Sample(std::string_view name, TLabels labels, double value);
  // The _bucket, _sum and _count samples of a histogram family.
  void Sample(std::string_view name, TLabels labels, const THistogram::TSnapshot& h);

  const std::string& Text() const { return FText; }

 private:
  void Family(std::string_view name, std::string_view type, std::string_view help);
  void Line(std::string_view name, TLabels labels, std::string_view extraName,
            std::string_view extraValue, double value);

  std::string FText;
};

}  // namespace vardex
