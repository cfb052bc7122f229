/*
 * Builds the exposition page as text appended to FText in call order: a family call writes its
 * HELP and TYPE lines, and each Sample writes one line of name, labels and value after it. A
 * histogram sample expands into one cumulative bucket line per bound, a +Inf bucket, a sum and a
 * count. Label values and help text are escaped, and numbers are formatted by Number.
 */
#include "metrics/exposition.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vardex {
namespace {

// Backslash and newline are always escaped; a double quote is escaped only when quotes is set, as
// for label values, because help text is not quoted.
void AppendEscaped(std::string& out, std::string_view text, bool quotes) {
  for (char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '"' && quotes) {
      out += "\\\"";
    } else {
      out += c;
    }
  }
}

// Integers as integers (counts are the usual case), everything else exactly enough to read back.
std::string Number(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  char buf[32];
  // Whole values below 1e15 print without a decimal point, so 42.0 gives 42; larger ones such as
  // 1e20 go through %g and give 1e+20.
  if (v == std::trunc(v) && std::fabs(v) < 1e15) {
    std::snprintf(buf, sizeof buf, "%.0f", v);
  } else {
    std::snprintf(buf, sizeof buf, "%.15g", v);
    // Fifteen significant digits are enough for most values, so 0.1 reads back exactly; when the
    // text does not parse back to v, seventeen digits are used.
    if (std::strtod(buf, nullptr) != v) std::snprintf(buf, sizeof buf, "%.17g", v);
  }
  return buf;
}

}  // namespace

void TExposition::Family(std::string_view name, std::string_view type, std::string_view help) {
  FText.append("# HELP ").append(name).append(" ");
  AppendEscaped(FText, help, false);
  FText.append("\n# TYPE ").append(name).append(" ").append(type).append("\n");
}

void TExposition::Counter(std::string_view name, std::string_view help) {
  Family(name, "counter", help);
}
void TExposition::Gauge(std::string_view name, std::string_view help) {
  Family(name, "gauge", help);
}
void TExposition::Histogram(std::string_view name, std::string_view help) {
  Family(name, "histogram", help);
}

void TExposition::Line(std::string_view name, TLabels labels, std::string_view extraName,
                       std::string_view extraValue, double value) {
  FText.append(name);
  bool first = true;
  auto label = [&](std::string_view n, std::string_view v) {
    FText.append(first ? "{" : ",").append(n).append("=\"");
    AppendEscaped(FText, v, true);
    FText.append("\"");
    first = false;
  };
  for (const auto& [n, v] : labels) label(n, v);
  if (!extraName.empty()) label(extraName, extraValue);
  // With no labels at all, no braces are written, e.g. up 1.
  if (!first) FText.append("}");
  FText.append(" ").append(Number(value)).append("\n");
}

void TExposition::Sample(std::string_view name, TLabels labels, double value) {
  Line(name, labels, {}, {}, value);
}

void TExposition::Sample(std::string_view name, TLabels labels, const THistogram::TSnapshot& h) {
  const std::string n(name);
  for (size_t i = 0; i < h.Bounds.size(); ++i)
    Line(n + "_bucket", labels, "le", Number(h.Bounds[i]), static_cast<double>(h.Cumulative[i]));
  // The +Inf bucket carries the total count, so it always equals the _count line.
  Line(n + "_bucket", labels, "le", "+Inf", static_cast<double>(h.Count));
  Line(n + "_sum", labels, {}, {}, h.Sum);
  Line(n + "_count", labels, {}, {}, static_cast<double>(h.Count));
}

}  // namespace vardex
