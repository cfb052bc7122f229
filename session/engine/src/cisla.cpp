/*
 * Reads numbers the worker typed and writes numbers and names for the display. Counts and cuts
 * work on code points after UTF-8 decoding; parsers answer nothing when the whole trimmed text
 * does not parse or the value falls outside its range.
 */
#include "cisla.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "management/text_codec.h"

namespace vardex::sezeni {

std::string PrvnichZnaku(std::string_view s, size_t n) {
  const std::u32string u = DecodeUtf8(s);
  return u.size() <= n ? std::string(s) : EncodeUtf8(std::u32string_view(u).substr(0, n));
}

size_t PocetZnaku(std::string_view s) { return DecodeUtf8(s).size(); }

std::string DoplnNulami(std::string_view s, size_t n) {
  const size_t delka = PocetZnaku(s);
  return delka >= n ? std::string(s) : std::string(n - delka, '0') + std::string(s);
}

namespace {

// The text of a number as typed: trimmed, "0" when empty, the first "," as ".".
std::string Normalizuj(std::string_view text) {
  std::string t(Trim(text));
  if (t.empty()) t = "0";
  const size_t carka = t.find(',');
  if (carka != std::string::npos) t[carka] = '.';
  return t;
}

template <typename T>
std::optional<T> Cele(std::string_view t) {
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  T v{};
  const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
  return v;
}

std::optional<int32_t> Na32(double sekundy) {
  // The negated comparison also rejects NaN; the cast truncates.
  if (!(sekundy >= 0) || sekundy > std::numeric_limits<int32_t>::max()) return std::nullopt;
  return static_cast<int32_t>(sekundy);
}

}  // namespace

std::optional<double> CtiMnozstvi(std::string_view text) {
  std::string t = Normalizuj(text);
  std::string_view v = t;
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  double x = 0;
  const auto r = std::from_chars(v.data(), v.data() + v.size(), x, std::chars_format::fixed);
  if (v.empty() || r.ec != std::errc() || r.ptr != v.data() + v.size()) return std::nullopt;
  // from_chars accepts "inf" and "nan", which the finite check rejects.
  if (!std::isfinite(x) || x < 0) return std::nullopt;
  return x;
}

std::optional<int32_t> CtiPocet(std::string_view text) {
  // "" becomes "0" and is rejected as not above 0; "2,0" becomes "2.0" and fails because the
  // integer parse stops at ".".
  const std::optional<int32_t> n = Cele<int32_t>(Normalizuj(text));
  if (!n || *n <= 0) return std::nullopt;
  return n;
}

std::optional<int64_t> CtiCeleCislo(std::string_view text) { return Cele<int64_t>(Trim(text)); }

std::optional<int32_t> HodinyMinuty(std::string_view text, double hodnota) {
  const std::string t(Trim(text));
  size_t oddelovac = t.find('.');
  if (oddelovac == std::string::npos) oddelovac = t.find(',');
  int64_t minuty = 0;
  if (oddelovac != std::string::npos) {
    const std::string_view za = std::string_view(t).substr(oddelovac + 1, 6);
    if (!za.empty()) {
      const std::optional<int64_t> m = Cele<int64_t>(za);
      if (!m || *m < 0) return std::nullopt;
      minuty = *m;
    }
  }
  // "1.30" with value 1.3 gives 3600 + 1800 = 5400; "1.5" gives 5 minutes, 3900, and minutes are
  // not limited to 59.
  return Na32(std::trunc(hodnota) * 3600.0 + static_cast<double>(minuty) * 60.0);
}

std::optional<int32_t> Sekundy(double hodnota, int aSekundJednotky) {
  return Na32(std::trunc(hodnota * aSekundJednotky));
}

std::string FormatCislo(double x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.9f", x);
  std::string s = buf;
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  // -1e-10 prints as "-0.000000000", strips to "-0" and is written "0".
  if (s == "-0") s = "0";
  return s;
}

std::string FormatZiveKusy(double x) {
  // A small allowance keeps 2.675 (stored as 2.67499...) at 2.675.
  return FormatCislo(std::trunc(x * 1000.0 + (x >= 0 ? 1e-7 : -1e-7)) / 1000.0);
}

int32_t PocetSoubeznychZKVO(double kvo) {
  if (!(kvo > 0)) return 1;
  const double n = std::nearbyint(1.0 / kvo);  // the default rounding mode: halves to even
  // kvo 0.4 gives 2.5, rounded to 2; kvo 0.005 gives 200, capped at 99; kvo 3 gives 0, raised to
  // 1.
  if (!(n >= 1) || n > 99) return n > 99 ? 99 : 1;
  return static_cast<int32_t>(n);
}

namespace {

// Latin-1 letters move down by 32 except ÷, ÿ becomes U+0178, and in Latin Extended-A the pairing
// parity differs by range: č U+010D gives U+010C, ž U+017E gives U+017D.
char32_t Velke(char32_t c) {
  if (c >= U'a' && c <= U'z') return c - 32;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x137) return (c & 1) ? c - 1 : c;
  if (c >= 0x139 && c <= 0x148) return (c & 1) ? c : c - 1;
  if (c >= 0x14A && c <= 0x177) return (c & 1) ? c - 1 : c;
  if (c >= 0x179 && c <= 0x17E) return (c & 1) ? c : c - 1;
  return c;
}

}  // namespace

std::string VelkaPismena(std::string_view s) {
  std::u32string u = DecodeUtf8(s);
  for (char32_t& c : u) c = Velke(c);
  return EncodeUtf8(u);
}

bool ZacinaNa(std::string_view s, std::string_view prefix) {
  const std::u32string a = DecodeUtf8(s);
  const std::u32string b = DecodeUtf8(prefix);
  if (a.size() < b.size()) return false;
  for (size_t i = 0; i < b.size(); ++i) {
    if (Velke(a[i]) != Velke(b[i])) return false;
  }
  return true;
}

}  // namespace vardex::sezeni
