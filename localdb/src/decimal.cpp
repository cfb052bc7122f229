/*
 * Fixed-point decimals held as a signed 128-bit mantissa and a scale. Arithmetic first widens
 * operands to 256-bit unsigned magnitudes with a separate sign and works exactly. `finish` then
 * brings each result to the requested scale, rounding half away from zero or truncating, and
 * rejects any magnitude that reaches 10^precision. Division is long division, one decimal digit at
 * a time. Modulo is bitwise restoring division. Parsing reads the text digit by digit and rounds
 * away any digits past maxScale.
 */
#include "localdb/decimal.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace localdb {

namespace {

__extension__ typedef unsigned __int128 U128;

// 256 bits hold the exact product of two mantissas and a mantissa brought to twice the scale.
struct U256 {
  // Limbs are least significant first: w[0] holds the low 64 bits.
  uint64_t w[4] = {0, 0, 0, 0};
};

// A signed wide value as sign and magnitude.
struct Wide {
  bool negative = false;
  U256 magnitude;
};

U256 fromU128(U128 v) {
  U256 r;
  r.w[0] = static_cast<uint64_t>(v);
  r.w[1] = static_cast<uint64_t>(v >> 64);
  return r;
}

// Keeps only the two low limbs; anything in w[2] and w[3] is dropped.
U128 toU128(const U256& a) { return (static_cast<U128>(a.w[1]) << 64) | a.w[0]; }

int compareWide(const U256& a, const U256& b) {
  for (int i = 3; i >= 0; --i)
    if (a.w[i] != b.w[i]) return a.w[i] < b.w[i] ? -1 : 1;
  return 0;
}

bool isZero(const U256& a) { return (a.w[0] | a.w[1] | a.w[2] | a.w[3]) == 0; }

U256 add(const U256& a, const U256& b) {
  U256 r;
  U128 carry = 0;
  for (int i = 0; i < 4; ++i) {
    U128 s = static_cast<U128>(a.w[i]) + b.w[i] + carry;
    r.w[i] = static_cast<uint64_t>(s);
    carry = s >> 64;
  }
  return r;
}

// When a limb underflows, the 128-bit difference wraps and its high half becomes nonzero, which
// sets the borrow; for example, 0 - 1 gives a high half of all ones.
U256 subtract(const U256& a, const U256& b) {  // a >= b
  U256 r;
  uint64_t borrow = 0;
  for (int i = 0; i < 4; ++i) {
    U128 d = static_cast<U128>(a.w[i]) - b.w[i] - borrow;
    r.w[i] = static_cast<uint64_t>(d);
    borrow = (d >> 64) != 0 ? 1 : 0;
  }
  return r;
}

// a*k + carry never exceeds 128 bits, since (2^64-1)^2 + (2^64-1) < 2^128; on overflow, `a` is
// left holding the truncated product.
bool multiplySmall(U256& a, uint64_t k) {  // false on overflow
  U128 carry = 0;
  for (int i = 0; i < 4; ++i) {
    U128 p = static_cast<U128>(a.w[i]) * k + carry;
    a.w[i] = static_cast<uint64_t>(p);
    carry = p >> 64;
  }
  return carry == 0;
}

// Works from the top limb down; rem < d < 2^64, so rem<<64 | limb fits in 128 bits; d must be
// nonzero.
uint64_t divideSmall(U256& a, uint64_t d) {  // returns the remainder
  U128 rem = 0;
  for (int i = 3; i >= 0; --i) {
    U128 cur = (rem << 64) | a.w[i];
    a.w[i] = static_cast<uint64_t>(cur / d);
    rem = cur % d;
  }
  return static_cast<uint64_t>(rem);
}

U256 multiply(U128 a, U128 b) {
  const uint64_t x[2] = {static_cast<uint64_t>(a), static_cast<uint64_t>(a >> 64)};
  const uint64_t y[2] = {static_cast<uint64_t>(b), static_cast<uint64_t>(b >> 64)};
  U256 r;
  for (int i = 0; i < 2; ++i) {
    U128 carry = 0;
    for (int j = 0; j < 2; ++j) {
      // (2^64-1)^2 plus two 64-bit addends is at most 2^128-1, so p cannot overflow.
      U128 p = static_cast<U128>(x[i]) * y[j] + r.w[i + j] + carry;
      r.w[i + j] = static_cast<uint64_t>(p);
      carry = p >> 64;
    }
    r.w[i + 2] = static_cast<uint64_t>(carry);
  }
  return r;
}

// 10^19 is the largest power of ten below 2^64, so each factor fits one limb.
constexpr uint64_t kPow10[20] = {1ULL,
                                 10ULL,
                                 100ULL,
                                 1000ULL,
                                 10000ULL,
                                 100000ULL,
                                 1000000ULL,
                                 10000000ULL,
                                 100000000ULL,
                                 1000000000ULL,
                                 10000000000ULL,
                                 100000000000ULL,
                                 1000000000000ULL,
                                 10000000000000ULL,
                                 100000000000000ULL,
                                 1000000000000000ULL,
                                 10000000000000000ULL,
                                 100000000000000000ULL,
                                 1000000000000000000ULL,
                                 10000000000000000000ULL};

// Multiplies in steps of at most 10^19; for example, k=25 uses 10^19 and then 10^6, and k <= 0
// changes nothing.
bool multiplyPow10(U256& a, int k) {
  for (; k > 0; k -= 19)
    if (!multiplySmall(a, kPow10[std::min(k, 19)])) return false;
  return true;
}

// Divides by 10^k, rounding half away from zero unless `truncate`: only the first digit cut off
// decides.
void dividePow10(U256& a, int k, bool truncate) {
  if (k <= 0) return;
  // Divides by 10^(k-1) so that the last cut digit stays for the rounding test; for example, 12355
  // with k=2 gives 1235, then 123 with remainder 5, so the result is 124.
  for (int rest = k - 1; rest > 0; rest -= 19) divideSmall(a, kPow10[std::min(rest, 19)]);
  if (divideSmall(a, 10) >= 5 && !truncate) a = add(a, fromU128(1));
}

U256 pow10(int k) {
  U256 r = fromU128(1);
  multiplyPow10(r, k);
  return r;
}

U128 magnitude(Int128 m) { return m < 0 ? static_cast<U128>(-m) : static_cast<U128>(m); }

// A scale below d.scale() leaves the magnitude unchanged; for example, 1.5 (15, scale 1) widened
// to scale 3 gives 1500.
Wide widen(const Decimal& d, int scale) {
  Wide w{d.mantissa() < 0, fromU128(magnitude(d.mantissa()))};
  multiplyPow10(w.magnitude, scale - d.scale());  // never more than 76 digits
  return w;
}

// The wide value at `fromScale` brought to `toScale` and checked against `precision`.
std::optional<Decimal> finish(Wide w, int fromScale, int toScale, int precision, bool truncate) {
  if (toScale >= fromScale) {
    // Scaling up can overflow 256 bits, which fails the whole operation.
    if (!multiplyPow10(w.magnitude, toScale - fromScale)) return std::nullopt;
  } else {
    dividePow10(w.magnitude, fromScale - toScale, truncate);
  }
  // For example, with precision 5, a magnitude of 123456 is rejected.
  if (compareWide(w.magnitude, pow10(precision)) >= 0) return std::nullopt;
  Int128 m = static_cast<Int128>(toU128(w.magnitude));
  return Decimal(w.negative ? -m : m, toScale);
}

// With opposite signs, the smaller magnitude is subtracted from the larger, and the sum takes the
// larger one's sign; equal magnitudes give zero carrying a's sign.
Wide addWide(const Wide& a, const Wide& b) {
  if (a.negative == b.negative) return {a.negative, add(a.magnitude, b.magnitude)};
  if (compareWide(a.magnitude, b.magnitude) >= 0)
    return {a.negative, subtract(a.magnitude, b.magnitude)};
  return {b.negative, subtract(b.magnitude, a.magnitude)};
}

// Only space, tab, CR and LF are stripped.
std::string trimmed(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n'))
    --e;
  return std::string(s.substr(b, e - b));
}

}  // namespace

// Accepts an optional sign, digits and at most one point, with at least one digit anywhere: "5."
// and ".5" parse, but "." fails, and so do "-", a second point and an exponent. For example,
// "-0012.345" with maxScale 2 collects "001234" at scale 2 and rounds up on the 5, giving -12.35.
std::optional<Decimal> Decimal::parse(std::string_view raw, int maxScale) {
  std::string t = trimmed(raw);
  size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  std::string digits;
  int scale = 0;
  bool any = false, point = false, cut = false, roundUp = false;
  for (; i < t.size(); ++i) {
    char c = t[i];
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') return std::nullopt;
    any = true;
    if (point && scale == maxScale) {
      if (!cut) roundUp = c >= '5';  // only the first digit cut off decides
      cut = true;
      continue;
    }
    if (point) ++scale;
    digits += c;
  }
  if (!any) return std::nullopt;
  // For all-zero digits, find_first_not_of returns npos; min then erases everything, leaving m =
  // 0.
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
  if (digits.size() > static_cast<size_t>(kMaxPrecision)) return std::nullopt;
  U128 m = 0;
  for (char c : digits) m = m * 10 + static_cast<unsigned>(c - '0');
  // Rounding can carry into an extra digit (a run of 9s), so the bound is checked again after it.
  if (roundUp) ++m;
  if (m >= toU128(pow10(kMaxPrecision))) return std::nullopt;
  Int128 v = static_cast<Int128>(m);
  return Decimal(negative ? -v : v, scale);
}

std::optional<Decimal> Decimal::fromDouble(double d, int maxScale) {
  if (!std::isfinite(d)) return std::nullopt;
  char buf[512];
  // Without a precision argument, to_chars writes the shortest round-trip digits in plain fixed
  // notation, with no exponent for parse to reject.
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  if (r.ec != std::errc()) return std::nullopt;
  return parse(std::string_view(buf, static_cast<size_t>(r.ptr - buf)), maxScale);
}

int Decimal::digits() const {
  U128 m = magnitude(mantissa_);
  int n = 1;
  while (m >= 10) m /= 10, ++n;
  return n;
}

std::string Decimal::text() const {
  U128 m = magnitude(mantissa_);
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
    m /= 10;
  } while (m != 0);
  // Left-pads with zeros so a digit always precedes the point; for example, mantissa -5 at scale 3
  // becomes "0005", then "0.005", then "-0.005".
  if (digits.size() <= static_cast<size_t>(scale_))
    digits.insert(0, static_cast<size_t>(scale_) + 1 - digits.size(), '0');
  if (scale_ > 0) digits.insert(digits.size() - static_cast<size_t>(scale_), 1, '.');
  return mantissa_ < 0 ? "-" + digits : digits;
}

double Decimal::toDouble() const { return std::strtod(text().c_str(), nullptr); }

int64_t Decimal::truncatedToInt(bool& overflow) const {
  Int128 v = mantissa_;
  // Int128 division truncates toward zero, so -7.9 (-79, scale 1) gives -7.
  for (int s = scale_; s > 0; s -= 19) v /= static_cast<Int128>(kPow10[std::min(s, 19)]);
  overflow = v > INT64_MAX || v < INT64_MIN;
  return overflow ? 0 : static_cast<int64_t>(v);
}

int Decimal::compare(const Decimal& o) const {
  if (scale_ == o.scale_) return mantissa_ < o.mantissa_ ? -1 : mantissa_ > o.mantissa_ ? 1 : 0;
  // Past this check both signs are equal, so a negative sign means both values are negative and
  // the magnitude order is reversed.
  if (sign() != o.sign()) return sign() < o.sign() ? -1 : 1;
  int s = std::max(scale_, o.scale_);
  // Both are widened to the larger scale; for example, 1.5 and 1.50 both become 150 and compare
  // equal.
  int c = compareWide(widen(*this, s).magnitude, widen(o, s).magnitude);
  return sign() < 0 ? -c : c;
}

Decimal Decimal::normalized() const {
  Decimal d = *this;
  while (d.scale_ > 0 && d.mantissa_ % 10 == 0) d.mantissa_ /= 10, --d.scale_;
  return d;
}

std::optional<Decimal> Decimal::rescaled(int scale, int precision, bool truncate) const {
  return finish(widen(*this, scale_), scale_, scale, precision, truncate);
}

// Rounds to `places` fractional digits but keeps the scale; for example, 12.345 with places 1
// gives 123, then 12300, which is 12.300. A negative `places` rounds to tens, hundreds and so on.
std::optional<Decimal> Decimal::roundedAt(int places, bool truncate, int precision) const {
  if (places >= scale_) return rescaled(scale_, precision);
  Wide w = widen(*this, scale_);
  int cut = scale_ - places;
  if (cut > 2 * kMaxPrecision) return Decimal(0, scale_);
  dividePow10(w.magnitude, cut, truncate);
  if (!multiplyPow10(w.magnitude, cut)) return std::nullopt;
  // At an unchanged scale, finish only checks the precision.
  return finish(w, scale_, scale_, precision, false);
}

std::optional<Decimal> Decimal::add(const Decimal& a, const Decimal& b, int scale, int precision) {
  int s = std::max(a.scale_, b.scale_);
  // For example, 1.5 + 0.25 is 150 + 25 = 175 at scale 2.
  return finish(addWide(widen(a, s), widen(b, s)), s, scale, precision, false);
}

std::optional<Decimal> Decimal::subtract(const Decimal& a, const Decimal& b, int scale,
                                         int precision) {
  return add(a, Decimal(-b.mantissa_, b.scale_), scale, precision);
}

std::optional<Decimal> Decimal::multiply(const Decimal& a, const Decimal& b, int scale,
                                         int precision) {
  Wide w{(a.mantissa_ < 0) != (b.mantissa_ < 0),
         localdb::multiply(magnitude(a.mantissa_), magnitude(b.mantissa_))};
  return finish(w, a.scale_ + b.scale_, scale, precision, false);
}

std::optional<Decimal> Decimal::divide(const Decimal& a, const Decimal& b, int scale,
                                       int precision) {
  // |a| * 10^(scale + b.scale - a.scale) / |b|, digit by digit: the quotient stops as soon as it
  // overflows, and the remainder never needs more than 39 digits.
  const U128 divisor = magnitude(b.mantissa_);
  const U256 wideDivisor = fromU128(divisor);
  U256 dividend = fromU128(magnitude(a.mantissa_));
  int shift = scale + b.scale_ - a.scale_;
  // A negative shift drops low digits of the dividend with truncation.
  if (shift < 0) dividePow10(dividend, -shift, true);
  const U128 n = toU128(dividend);
  U256 quotient = fromU128(n / divisor);
  U256 rem = fromU128(n % divisor);
  const U256 limit = pow10(precision);
  // Each step brings down a zero; because rem < divisor, the next digit is 0 to 9. For example,
  // 1/3 at scale 2 gives 3 and then 33, so the result is 0.33, truncated and never rounded.
  for (int k = 0; k < shift; ++k) {
    if (compareWide(quotient, limit) >= 0) return std::nullopt;
    multiplySmall(quotient, 10);
    multiplySmall(rem, 10);
    uint64_t digit = 0;
    while (compareWide(rem, wideDivisor) >= 0) rem = localdb::subtract(rem, wideDivisor), ++digit;
    quotient = localdb::add(quotient, fromU128(digit));
  }
  if (compareWide(quotient, limit) >= 0) return std::nullopt;
  Int128 q = static_cast<Int128>(toU128(quotient));
  return Decimal((a.mantissa_ < 0) != (b.mantissa_ < 0) ? -q : q, scale);
}

std::optional<Decimal> Decimal::modulo(const Decimal& a, const Decimal& b, int scale,
                                       int precision) {
  int s = std::max(a.scale_, b.scale_);
  Wide x = widen(a, s), y = widen(b, s);
  U256 rem;
  // Restoring division over all 256 bits of x keeps only the remainder; since rem < y, doubling it
  // cannot overflow.
  for (int bit = 255; bit >= 0; --bit) {
    multiplySmall(rem, 2);
    if ((x.magnitude.w[bit / 64] >> (bit % 64)) & 1) rem.w[0] |= 1;
    if (compareWide(rem, y.magnitude) >= 0) rem = localdb::subtract(rem, y.magnitude);
  }
  // The remainder takes the dividend's sign unless it is zero; for example, -7.5 % 2 works on 75 %
  // 20 = 15 at scale 1, giving -1.5.
  return finish({x.negative && !isZero(rem), rem}, s, scale, precision, false);
}

}  // namespace localdb
