#include "recording/sql/sql_literals.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "text_util.h"

namespace vardex {

namespace {

constexpr int64_t kMsPerDay = 86400000;
// Day 0 of TDateTime (30 December 1899) counted from 1 January 1970.
constexpr int64_t kUnixEpochDays = 25569;

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (m <= 2));
}

}  // namespace

std::string SQLStr(std::string_view s) {
  std::string r = "N'";
  r.reserve(s.size() + 3);
  for (char c : s) {
    if (c == '\'') r += '\'';
    r += c;
  }
  r += '\'';
  return r;
}

std::string SQLStrOrNull(std::string_view s) {
  return detail::Trim(s).empty() ? std::string("NULL") : SQLStr(s);
}

std::string SQLIntOrNull(int64_t i) { return i <= 0 ? std::string("NULL") : std::to_string(i); }

std::string SQLDateTimeOrNull(TDateTime d) {
  if (d == 0) return "NULL";
  return "'" + FormatSQLDateTime(d) + "'";
}

std::string SQLFloat(double x) {
  if (!std::isfinite(x)) throw std::invalid_argument("SQLFloat: not a finite number");
  char buf[400];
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
  int64_t days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) +
                 kUnixEpochDays;
  int64_t ms = ((static_cast<int64_t>(hour) * 60 + minute) * 60 + second) * 1000 + msec;
  return static_cast<double>(days) + static_cast<double>(ms) / kMsPerDay;
}

std::string FormatSQLDateTime(TDateTime d) {
  if (!std::isfinite(d)) throw std::invalid_argument("Not a valid date-time");
  int64_t total = std::llround(d * kMsPerDay);
  int64_t days = total / kMsPerDay;
  int64_t ms = total % kMsPerDay;
  if (ms < 0) ms += kMsPerDay, --days;
  int y, m, dd;
  CivilFromDays(days - kUnixEpochDays, y, m, dd);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", y, m, dd,
                static_cast<int>(ms / 3600000), static_cast<int>(ms / 60000 % 60),
                static_cast<int>(ms / 1000 % 60), static_cast<int>(ms % 1000));
  return buf;
}

TDateTime LocalNow() {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  int ms = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  return EncodeSQLDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                           tm.tm_sec, ms);
}

}  // namespace vardex
