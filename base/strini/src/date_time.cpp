/*
 * Converts between calendar parts and TDateTime by way of proleptic Gregorian day numbers counted
 * from 1970-01-01, shifted so that day zero becomes 0. Encoding rejects impossible parts before
 * any arithmetic. Decoding rounds the time of day to a whole millisecond and carries into the next
 * day when the rounding reaches midnight.
 */
#include "strini/date_time.h"

#include <cmath>
#include <cstdint>

namespace vardex {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Counting years from March puts the leap day at the end of a year. Each 400-year era has
  // exactly 146097 days, so the sum stays exact for years before zero as well.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (month <= 2));
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

const int64_t kDayZero = DaysFromCivil(1899, 12, 30);
constexpr int64_t kMsPerDay = 86400000;

}  // namespace

bool TryEncodeDateTime(const DateTimeParts& p, TDateTime& out) {
  // The month is range-checked before DaysInMonth is reached, because DaysInMonth indexes its
  // table by month.
  if (p.year < 1 || p.year > 9999 || p.month < 1 || p.month > 12 || p.day < 1 ||
      p.day > DaysInMonth(p.year, p.month) || p.hour < 0 || p.hour > 23 || p.minute < 0 ||
      p.minute > 59 || p.second < 0 || p.second > 59 || p.millisecond < 0 || p.millisecond > 999) {
    return false;
  }
  const int64_t days = DaysFromCivil(p.year, p.month, p.day) - kDayZero;
  const double fraction =
      static_cast<double>(((p.hour * 60 + p.minute) * 60 + p.second) * 1000 + p.millisecond) /
      kMsPerDay;
  // Before day zero the fraction still counts forward from midnight: -1.25 is 29 December 06:00.
  out = days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
  return true;
}

DateTimeParts DecodeDateTime(TDateTime value) {
  double whole = std::trunc(value);
  // The fraction is taken by magnitude, matching the encoding: -1.25 gives day -1 and 21600000 ms,
  // that is 06:00. A value such as 0.9999999999 rounds to 86400000 ms and becomes day 1 at 00:00.
  int64_t ms = std::llround(std::fabs(value - whole) * kMsPerDay);
  if (ms >= kMsPerDay) {  // rounding reached the next midnight
    ms -= kMsPerDay;
    whole += value >= 0 ? 1 : -1;
  }
  DateTimeParts p;
  CivilFromDays(static_cast<int64_t>(whole) + kDayZero, p.year, p.month, p.day);
  p.millisecond = static_cast<int>(ms % 1000);
  p.second = static_cast<int>(ms / 1000 % 60);
  p.minute = static_cast<int>(ms / 60000 % 60);
  p.hour = static_cast<int>(ms / 3600000);
  return p;
}

}  // namespace vardex
