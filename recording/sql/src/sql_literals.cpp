/*
 * Turns values into SQL Server literal text: N-quoted strings with doubled quotes, bracketed
 * names, fixed-point floats and quoted date-times, with NULL for blank, non-positive or zero
 * input. Dates are built through TryEncodeDateTime, decoded through DecodeDateTime and written as
 * yyyymmdd hh:nn:ss.zzz.
 */
#include "recording/sql/sql_literals.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "text_util.h"

namespace vardex {

std::string SQLStr(std::string_view s) {
  std::string r = "N'";
  r.reserve(s.size() + 3);
  for (char c : s) {
    // Each quote is doubled, so O'Brien becomes N'O''Brien'.
    if (c == '\'') r += '\'';
    r += c;
  }
  r += '\'';
  return r;
}

std::string SQLStrOrNull(std::string_view s) {
  return Trim(s).empty() ? std::string("NULL") : SQLStr(s);
}

// Zero and negatives both become NULL, so 0 itself cannot be written through this helper.
std::string SQLIntOrNull(int64_t i) { return i <= 0 ? std::string("NULL") : std::to_string(i); }

std::string SQLDateTimeOrNull(TDateTime d) {
  if (d == 0) return "NULL";
  return "'" + FormatSQLDateTime(d) + "'";
}

std::string SQLFloat(double x) {
  if (!std::isfinite(x)) throw std::invalid_argument("SQLFloat: not a finite number");
  char buf[400];
  // Nine decimals, then trailing zeros are cut: 2.5 prints 2.500000000 and ends as 2.5, 3.0 ends
  // as 3 once the dot goes, and -1e-10 prints -0.000000000, ends as -0 and is mapped to 0.
  std::snprintf(buf, sizeof buf, "%.9f", x);
  std::string s(buf);
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  if (s == "-0") s = "0";
  return s;
}

std::string SQLName(std::string_view name) {
  std::string r = "[";
  for (char c : name) {
    if (c == ']') r += ']';
    r += c;
  }
  r += ']';
  return r;
}

TVariant IfNull(const TVariant& v, const TVariant& def) { return v.IsNullOrEmpty() ? def : v; }

TDateTime EncodeSQLDateTime(int year, int month, int day, int hour, int minute, int second,
                            int msec) {
  TDateTime d = 0;
  if (!TryEncodeDateTime({year, month, day, hour, minute, second, msec}, d))
    throw std::invalid_argument("Not a valid date-time");
  return d;
}

std::string FormatSQLDateTime(TDateTime d) {
  if (!std::isfinite(d)) throw std::invalid_argument("Not a valid date-time");
  const DateTimeParts p = DecodeDateTime(d);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d %02d:%02d:%02d.%03d", p.year, p.month, p.day, p.hour,
                p.minute, p.second, p.millisecond);
  return buf;
}

TDateTime LocalNow() {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  // localtime_r is the POSIX reentrant form, so calls from other threads do not share one result
  // buffer.
  localtime_r(&t, &tm);
  // The milliseconds come from the same clock reading as the seconds.
  int ms = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  return EncodeSQLDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                           tm.tm_sec, ms);
}

}  // namespace vardex
