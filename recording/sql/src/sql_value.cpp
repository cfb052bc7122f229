/*
 * Implements the tagged variant: each factory sets a type tag and fills one of three stores, the
 * integer store (integer, boolean, and currency scaled by 10000), the float store (single, double,
 * date) or the text store. The As* converters switch on the tag. Conversions to integers go
 * through RoundToInt64, and text is trimmed and parsed, with a comma taken as the decimal point.
 * TSQLValue::ToSQL turns the alternative it holds into an SQL literal, and for a variant it
 * follows the variant's tag.
 */
#include "recording/sql/sql_value.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "recording/sql/sql_literals.h"
#include "text_util.h"

namespace vardex {

namespace {

// Rounded to even, as the client converts; a value outside 64 bits is refused, not wrapped.
int64_t RoundToInt64(double d) {
  const double r = std::nearbyint(d);
  // The negated test also rejects NaN. The upper bound is exclusive because 2^63 does not fit in
  // int64_t, while -2^63 does.
  if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0))
    throw std::range_error("Value out of range for a 64-bit integer");
  return static_cast<int64_t>(r);
}

}  // namespace

// Four decimals are kept as a scaled integer: 1.23456 becomes 12345.6, which rounds to 12346.
TCurrency TCurrency::FromDouble(double d) { return TCurrency{RoundToInt64(d * 10000.0)}; }

TVariant TVariant::Empty() {
  TVariant v;
  v.FType = TVarType::vtEmpty;
  return v;
}
TVariant TVariant::Integer(int64_t i) {
  TVariant v;
  v.FType = TVarType::vtInteger;
  v.FInt = i;
  return v;
}
TVariant TVariant::Single(float f) {
  TVariant v;
  v.FType = TVarType::vtSingle;
  v.FFloat = f;
  return v;
}
TVariant TVariant::Double(double d) {
  TVariant v;
  v.FType = TVarType::vtDouble;
  // Double, Single and Date share the float store, so only the tag tells them apart.
  v.FFloat = d;
  return v;
}
TVariant TVariant::Currency(TCurrency c) {
  TVariant v;
  v.FType = TVarType::vtCurrency;
  v.FInt = c.Scaled;
  return v;
}
TVariant TVariant::Date(TDateTime d) {
  TVariant v;
  v.FType = TVarType::vtDate;
  v.FFloat = d;
  return v;
}
TVariant TVariant::Boolean(bool b) {
  TVariant v;
  v.FType = TVarType::vtBoolean;
  // A boolean is stored as 1 or 0, so AsInt64 and AsFloat read it as a number.
  v.FInt = b ? 1 : 0;
  return v;
}
TVariant TVariant::String(std::string s) {
  TVariant v;
  v.FType = TVarType::vtString;
  v.FText = std::move(s);
  return v;
}

namespace {

[[noreturn]] void CastError(const std::string& text, const char* to) {
  throw std::runtime_error("Could not convert variant of value '" + text + "' into type " + to);
}

double TextToFloat(const std::string& text) {
  std::string t(Trim(text));
  for (char& c : t) {
    // A comma is taken as the decimal point, so "3,5" reads as 3.5.
    if (c == ',') c = '.';
  }
  char* end = nullptr;
  errno = 0;
  double d = std::strtod(t.c_str(), &end);
  // Empty text, any trailing character and an out-of-range value all throw through CastError,
  // which quotes the untrimmed text.
  if (t.empty() || end != t.c_str() + t.size() || errno == ERANGE) CastError(text, "Double");
  return d;
}

}  // namespace

int64_t TVariant::AsInt64() const {
  switch (FType) {
    case TVarType::vtNull:
    case TVarType::vtEmpty:
      return 0;
    case TVarType::vtInteger:
    case TVarType::vtBoolean:
      return FInt;
    case TVarType::vtCurrency:
      // With rounding to even, a stored 25000 (2.5) gives 2 and a stored 35000 (3.5) gives 4.
      return RoundToInt64(static_cast<double>(FInt) / 10000.0);
    case TVarType::vtSingle:
    case TVarType::vtDouble:
    case TVarType::vtDate:
      return RoundToInt64(FFloat);
    case TVarType::vtString: {
      std::string t(Trim(FText));
      char* end = nullptr;
      errno = 0;
      // Whole-number text is tried first so it keeps full 64-bit precision, for example
      // 9007199254740993, which a double cannot hold.
      long long i = std::strtoll(t.c_str(), &end, 10);
      if (!t.empty() && end == t.c_str() + t.size() && errno != ERANGE) return i;
      // Text such as "2.5" or "1,5" falls to the float path and is rounded, here to 2.
      return RoundToInt64(TextToFloat(FText));
    }
  }
  // Reached only when the tag holds a value outside the enumerators.
  return 0;
}

double TVariant::AsFloat() const {
  switch (FType) {
    case TVarType::vtNull:
    case TVarType::vtEmpty:
      return 0;
    case TVarType::vtInteger:
    case TVarType::vtBoolean:
      return static_cast<double>(FInt);
    case TVarType::vtCurrency:
      return static_cast<double>(FInt) / 10000.0;
    case TVarType::vtSingle:
    case TVarType::vtDouble:
    case TVarType::vtDate:
      return FFloat;
    case TVarType::vtString:
      return TextToFloat(FText);
  }
  return 0;
}

TCurrency TVariant::AsCurrency() const {
  if (FType == TVarType::vtCurrency) return TCurrency{FInt};
  // An integer 7 becomes scaled 70000 exactly, without a pass through double; an integer above
  // about 9.2e14 overflows this multiplication.
  if (FType == TVarType::vtInteger) return TCurrency{FInt * 10000};
  // Every other type goes through AsFloat, so text is parsed and may throw.
  return TCurrency::FromDouble(AsFloat());
}

bool TVariant::AsBoolean() const {
  if (FType == TVarType::vtString) {
    // "true" and "false" match in any letter case. Any other text must parse as a number, and a
    // nonzero number counts as true.
    std::string t = detail::Upper(Trim(FText));
    if (t == "TRUE") return true;
    if (t == "FALSE") return false;
  }
  return AsFloat() != 0;
}

TDateTime TVariant::AsDateTime() const {
  if (FType == TVarType::vtString) {
    TDateTime d = 0;
    // Text must be in ParseSQLDateTime's format. Every other type hands over its AsFloat value
    // unchanged as the date value.
    if (!detail::ParseSQLDateTime(FText, d)) CastError(FText, "Date");
    return d;
  }
  return AsFloat();
}

std::string TVariant::AsString() const {
  switch (FType) {
    case TVarType::vtNull:
    case TVarType::vtEmpty:
      return "";
    case TVarType::vtInteger:
      return std::to_string(FInt);
    case TVarType::vtBoolean:
      return FInt ? "True" : "False";
    case TVarType::vtCurrency:
      // Currency is unscaled before formatting, so a stored 15000 prints 1.5.
      return detail::GeneralFloat(static_cast<double>(FInt) / 10000.0);
    case TVarType::vtSingle:
    case TVarType::vtDouble:
      return detail::GeneralFloat(FFloat);
    case TVarType::vtDate:
      return FormatSQLDateTime(FFloat);
    case TVarType::vtString:
      return FText;
  }
  return "";
}

std::string TSQLValue::ToSQL() const {
  struct Visitor {
    std::string operator()(int32_t i) const { return std::to_string(i); }
    std::string operator()(int64_t i) const { return std::to_string(i); }
    // Booleans become the bit literals 1 and 0.
    std::string operator()(bool b) const { return b ? "1" : "0"; }
    std::string operator()(double d) const { return detail::GeneralFloat(d); }
    std::string operator()(const std::string& s) const { return SQLStr(s); }
    std::string operator()(const TVariant& v) const {
      switch (v.Type()) {
        case TVarType::vtNull:
        case TVarType::vtEmpty:
          return "NULL";
        case TVarType::vtInteger:
          // AsString gives plain decimal digits for integers, which are valid SQL as they stand.
          return v.AsString();
        // A single is written like a double: its text form must not depend on the locale.
        case TVarType::vtSingle:
        case TVarType::vtDouble:
        case TVarType::vtCurrency:
          // Currency is written as a plain number, with no currency literal: a stored 15000 writes
          // 1.5.
          return detail::GeneralFloat(v.AsFloat());
        case TVarType::vtDate:
          // Dates are quoted in the unseparated yyyymmdd form.
          return "'" + FormatSQLDateTime(v.AsDateTime()) + "'";
        case TVarType::vtBoolean:
          return v.AsBoolean() ? "1" : "0";
        case TVarType::vtString:
          return SQLStr(v.AsString());
      }
      // Reached only for a tag outside the enumerators.
      return "NULL";
    }
  };
  return std::visit(Visitor{}, FValue);
}

}  // namespace vardex
