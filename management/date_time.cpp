/*
 * Here TDateTime is one encoded value. Format splits it with DecodeDateTime before printing, and
 * each value built in this file goes through TryEncodeDateTime. EncodeMessageDateTime adds a cap
 * on the year. ParseItemDateTime shares the padding and digit rules of the field-based variant and
 * ends in that capped encoding.
 */
#include "management/date_time.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace vardex {
namespace {

// Digits at [pos, pos + n) as a number, or -1 when any of them is not a digit.
int Digits(std::string_view s, size_t pos, size_t n) {
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

// Passes all seven parts every time; the 64-character buffer leaves room for any of the four
// formats when the parts are in range.
std::string Format(const char* fmt, TDateTime t) {
  const DateTimeParts p = DecodeDateTime(t);
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, p.year, p.month, p.day, p.hour, p.minute, p.second,
                p.millisecond);
  return buf;
}

}  // namespace

TDateTime NowLocal() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t secs = system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&secs, &tm);
  const int ms =
      static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  TDateTime t = 0;
  // A leap second reported as 60 is clamped to 59 so encoding accepts it; if encoding still
  // refuses, t keeps its initial 0.
  TryEncodeDateTime({tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                     tm.tm_sec == 60 ? 59 : tm.tm_sec, ms},
                    t);
  return t;
}

std::optional<TDateTime> EncodeMessageDateTime(int year, int month, int day, int hour, int minute,
                                               int second, int msec) {
  TDateTime t = 0;
  // Years above 3999 are refused here, before the general encoder runs; the remaining range checks
  // are left to TryEncodeDateTime.
  if (year > 3999 || !TryEncodeDateTime({year, month, day, hour, minute, second, msec}, t)) {
    return std::nullopt;
  }
  return t;
}

// Unused trailing arguments of the format are harmless: snprintf ignores them.
std::string FormatItemDateTime(TDateTime t) {
  return Format("%04d%02d%02d %02d:%02d:%02d.%03d", t);
}
std::string FormatCompactDateTime(TDateTime t) { return Format("%04d%02d%02d %02d:%02d:%02d", t); }
std::string FormatKeyDateTime(TDateTime t) { return Format("%04d%02d%02d%02d%02d%02d%03d", t); }
std::string FormatDisplayDateTime(TDateTime t) {
  return Format("%04d-%02d-%02d %02d:%02d:%02d", t);
}

std::optional<TDateTime> ParseItemDateTime(std::string_view text) {
  std::string s(text);
  if (s.size() == 8) s += " 00:00:00.000";
  if (s.size() == 17) s += ".000";
  // Pads the same two shorter forms to 21 characters, then requires the colons at positions 11 and
  // 14 and the dot at 17.
  if (s.size() != 21 || s[11] != ':' || s[14] != ':' || s[17] != '.') return std::nullopt;
  const int year = Digits(s, 0, 4), month = Digits(s, 4, 2), day = Digits(s, 6, 2);
  const int hour = Digits(s, 9, 2), minute = Digits(s, 12, 2), second = Digits(s, 15, 2);
  const int msec = Digits(s, 18, 3);
  if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0 || msec < 0) {
    return std::nullopt;
  }
  return EncodeMessageDateTime(year, month, day, hour, minute, second, msec);
}

}  // namespace vardex
