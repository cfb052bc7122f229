// An exact decimal number as SQL Server's decimal/numeric holds it: an integer mantissa of at
// most 38 digits and a scale, the number of its digits after the point. Arithmetic is exact in
// a wider integer and rounds (or cuts) only to the scale of the result.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace localdb {

// 10^38 - 1 needs 127 bits: the compiler's 128-bit integer holds every mantissa.
__extension__ typedef __int128 Int128;

class Decimal {
 public:
  static constexpr int kMaxPrecision = 38;

  Decimal() = default;
  // |mantissa| must be below 10^38 and scale within 0..38.
  Decimal(Int128 mantissa, int scale) : mantissa_(mantissa), scale_(scale) {}
  static Decimal fromInt(int64_t i) { return Decimal(i, 0); }
  // "[+-]digits[.digits]" (blanks around allowed), rounded half away from zero to at most
  // `maxScale` digits after the point; nullopt when no such text or more than 38 digits
  // before the point.
  static std::optional<Decimal> parse(std::string_view text, int maxScale = kMaxPrecision);
  // The shortest digits that give `d` back, rounded to `maxScale`; nullopt when not finite or
  // of more than 38 digits before the point.
  static std::optional<Decimal> fromDouble(double d, int maxScale = kMaxPrecision);

  Int128 mantissa() const { return mantissa_; }
  int scale() const { return scale_; }
  int sign() const { return mantissa_ < 0 ? -1 : mantissa_ > 0 ? 1 : 0; }
  int digits() const;        // of the mantissa, at least 1
  std::string text() const;  // "-12.340": every digit of the scale
  double toDouble() const;
  int64_t truncatedToInt(bool& overflow) const;  // toward zero; overflow beyond int64
  int compare(const Decimal& other) const;       // -1, 0, 1 by value, whatever the scales
  // The same value without trailing zeros after the point.
  Decimal normalized() const;

  // The value at `scale`, rounded half away from zero (or cut toward zero); nullopt when the
  // result does not fit `precision` digits.
  std::optional<Decimal> rescaled(int scale, int precision = kMaxPrecision,
                                  bool truncate = false) const;
  // ROUND(x, places [, 1]): rounded at `places` digits after the point (negative: before it),
  // keeping the scale.
  std::optional<Decimal> roundedAt(int places, bool truncate, int precision) const;

  // Exact results brought to the result's scale (rounded; division cut) and checked against its
  // precision; nullopt on overflow. `divide` and `modulo` need a divisor that is not zero.
  static std::optional<Decimal> add(const Decimal& a, const Decimal& b, int scale, int precision);
  static std::optional<Decimal> subtract(const Decimal& a, const Decimal& b, int scale,
                                         int precision);
  static std::optional<Decimal> multiply(const Decimal& a, const Decimal& b, int scale,
                                         int precision);
  static std::optional<Decimal> divide(const Decimal& a, const Decimal& b, int scale,
                                       int precision);
  static std::optional<Decimal> modulo(const Decimal& a, const Decimal& b, int scale,
                                       int precision);

 private:
  Int128 mantissa_ = 0;
  int scale_ = 0;
};

}  // namespace localdb
