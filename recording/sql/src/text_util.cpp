/*
 * Text helpers for the layer: trimming of spaces and control bytes, ASCII upper-casing, general
 * float text with a capital E exponent, and parsing of SQL date-time text into TDateTime through
 * TryEncodeDateTime.
 */
#include "text_util.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "recording/sql/sql_literals.h"

namespace vardex::detail {

namespace {
// Every byte up to the space counts as blank, so tabs and newlines are trimmed. The cast keeps
// bytes from 0x80 up, such as UTF-8 sequences, from going negative and being trimmed.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }
}  // namespace

std::string TrimLeft(std::string_view s) {
  size_t b = 0;
  while (b < s.size() && IsBlank(s[b])) ++b;
  return std::string(s.substr(b));
}

std::string TrimRight(std::string_view s) {
  size_t e = s.size();
  while (e > 0 && IsBlank(s[e - 1])) --e;
  return std::string(s.substr(0, e));
}

std::string Upper(std::string_view s) {
  std::string r(s);
  for (char& c : r) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return r;
}

std::string GeneralFloat(double d) {
  if (!std::isfinite(d)) throw std::invalid_argument("Not a finite number");
  char buf[40];
  // 15 significant digits: 0.1 prints 0.1, and 1e20 prints 1e+20, which the code below turns into
  // 1E20.
  std::snprintf(buf, sizeof buf, "%.15g", d);
  std::string s(buf);
  size_t e = s.find('e');
  // Negative zero is written as 0.
  if (e == std::string::npos) return s == "-0" ? "0" : s;
  // 1e+20 -> 1E20, 1e-05 -> 1E-5
  std::string mant = s.substr(0, e);
  std::string exp = s.substr(e + 1);
  bool neg = !exp.empty() && exp[0] == '-';
  if (!exp.empty() && (exp[0] == '-' || exp[0] == '+')) exp.erase(0, 1);
  while (exp.size() > 1 && exp[0] == '0') exp.erase(0, 1);
  return mant + "E" + (neg ? "-" : "") + exp;
}

bool ParseSQLDateTime(std::string_view s, TDateTime& out) {
  std::string t(Trim(s));
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0, ms = 0, n = 0;
  // "yyyymmdd" or "yyyy-mm-dd", then optionally " hh:nn:ss[.zzz]"
  if (std::sscanf(t.c_str(), "%4d-%2d-%2d%n", &y, &mo, &d, &n) != 3 &&
      (n = 0, std::sscanf(t.c_str(), "%4d%2d%2d%n", &y, &mo, &d, &n) != 3))
    return false;
  // A time part is parsed only when text remains after the date, so a bare date means midnight.
  if (static_cast<size_t>(n) < t.size()) {
    int m = 0;
    if (std::sscanf(t.c_str() + n, " %2d:%2d:%2d%n", &h, &mi, &sec, &m) != 3) return false;
    std::string rest = t.substr(static_cast<size_t>(n + m));
    if (!rest.empty()) {
      // A fraction must be a dot and one to three characters. ".5" is padded to "500" and means
      // 500 ms, and ".05" becomes 50 ms.
      if (rest[0] != '.' || rest.size() > 4 || rest.size() < 2) return false;
      std::string frac = (rest.substr(1) + "00").substr(0, 3);
      for (char c : frac) {
        if (c < '0' || c > '9') return false;
      }
      ms = std::atoi(frac.c_str());
    }
  }
  // Range checks, such as month 13 or day 32, are left to TryEncodeDateTime, whose failure is
  // returned as false.
  return TryEncodeDateTime({y, mo, d, h, mi, sec, ms}, out);
}

}  // namespace vardex::detail
