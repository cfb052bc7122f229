/*
 * Holds a date-time as separate calendar fields and converts it to and from the fixed-width texts
 * of management items. Now reads the local clock. TryEncode is the single range check, and
 * ParseItemDateTime only splits text into numbers and hands them to it. The four formatters differ
 * just in which fields they print and with which separators.
 */
#include "management/date_time.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace management {
namespace {

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must already be 1 to 12, since it indexes the table directly; February gets 29 only in
// a leap year.
int DaysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeapYear(y) ? 29 : kDays[m - 1];
}

// Digits at [pos, pos + n) as a number, or -1 when any of them is not a digit.
int Digits(std::string_view s, size_t pos, size_t n) {
  // The caller must make sure pos + n fits in s; at most four digits are read, so v stays below
  // 10000.
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

}  // namespace

TDateTime TDateTime::Now() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t secs = system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&secs, &tm);
  // to_time_t drops the fraction, so the milliseconds come separately, as the epoch count modulo
  // 1000.
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  // tm counts years from 1900 and months from 0, hence the two offsets.
  return TDateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,          tm.tm_hour,
                   tm.tm_min,         tm.tm_sec,     static_cast<int>(ms)};
}

std::optional<TDateTime> TDateTime::TryEncode(int year, int month, int day, int hour, int minute,
                                              int second, int msec) {
  // The month test comes before DaysInMonth in this chain, so short-circuiting keeps the table
  // index in range; day 29 of month 2 fails unless the year is a leap year.
  if (year < 1 || year > 3999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month) || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      second < 0 || second > 59 || msec < 0 || msec > 999) {
    return std::nullopt;
  }
  return TDateTime{year, month, day, hour, minute, second, msec};
}

std::string FormatItemDateTime(const TDateTime& t) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d %02d:%02d:%02d.%03d", t.Year, t.Month, t.Day, t.Hour,
                t.Minute, t.Second, t.MSec);
  return buf;
}

std::string FormatCompactDateTime(const TDateTime& t) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d %02d:%02d:%02d", t.Year, t.Month, t.Day, t.Hour,
                t.Minute, t.Second);
  return buf;
}

std::string FormatKeyDateTime(const TDateTime& t) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d%03d", t.Year, t.Month, t.Day, t.Hour,
                t.Minute, t.Second, t.MSec);
  return buf;
}

std::string FormatDisplayDateTime(const TDateTime& t) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.Year, t.Month, t.Day, t.Hour,
                t.Minute, t.Second);
  return buf;
}

std::optional<TDateTime> ParseItemDateTime(std::string_view text) {
  std::string s(text);
  // An 8-character date gets midnight and a 17-character one gets zero milliseconds; either way
  // the text reaches 21 characters, e.g. 8 + 13 for " 00:00:00.000".
  if (s.size() == 8) s += " 00:00:00.000";
  if (s.size() == 17) s += ".000";
  if (s.size() != 21 || s[11] != ':' || s[14] != ':' || s[17] != '.') return std::nullopt;
  const int year = Digits(s, 0, 4), month = Digits(s, 4, 2), day = Digits(s, 6, 2);
  const int hour = Digits(s, 9, 2), minute = Digits(s, 12, 2), second = Digits(s, 15, 2);
  const int msec = Digits(s, 18, 3);
  // Digits returns -1 on any non-digit, so one negative part rejects the whole text.
  if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0 || msec < 0) {
    return std::nullopt;
  }
  return TDateTime::TryEncode(year, month, day, hour, minute, second, msec);
}

}  // namespace management
