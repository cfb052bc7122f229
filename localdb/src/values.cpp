/*
 * Implements the scalar value layer of a small SQL Server-style engine: the tagged Value type and
 * its accessors, SQL type descriptors with precedence and decimal result rules, conversion between
 * types, datetime parsing, formatting and arithmetic, and UTF-8 text helpers including LIKE.
 * Conversions funnel through convertValue, which picks a parser or formatter from the target base
 * type and the source type and builds the result with the Value factories; the text branches of
 * asInt and asFloat call back into it. Datetimes are day counts from 1900-01-01 kept on a
 * 1/300-second tick grid by roundDateTime, makeDays and splitDays. Errors are thrown as SqlError
 * through raise, and abortsBatch tells the caller which error numbers end the batch.
 */
#include "values.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace localdb {

// ---------------------------------------------------------------------------------------------
// Value (public interface)

Value Value::Bit(bool b) {
  // Bit keeps its flag in the integer slot as exactly 0 or 1, so asInt gives 0 or 1 and asText
  // gives "0" or "1".
  Value v;
  v.type_ = Type::Bit;
  v.int_ = b ? 1 : 0;
  return v;
}
// The caller picks the tag, so one factory builds Int and BigInt values; the number is stored as
// given, and the smallint, tinyint or int range is checked only by checkIntRange inside
// convertValue.
Value Value::Int(int64_t i, Type t) {
  Value v;
  v.type_ = t;
  v.int_ = i;
  return v;
}
Value Value::Float(double d) {
  Value v;
  v.type_ = Type::Float;
  v.float_ = d;
  return v;
}
// If fromDouble yields nothing, the value falls back to zero at the requested scale instead of
// raising.
Value Value::Numeric(double d, int scale) {
  return Numeric(Decimal::fromDouble(d, scale).value_or(Decimal(0, scale)));
}
Value Value::Numeric(Decimal d) {
  Value v;
  v.type_ = Type::Numeric;
  v.decimal_ = d;
  return v;
}
Value Value::Text(std::string s) {
  Value v;
  v.type_ = Type::NVarChar;
  v.text_ = std::move(s);
  return v;
}
// Rounding here keeps every stored datetime on the 1/300-second tick grid, so a datetime produced
// by arithmetic lands on the same grid as one parsed from text.
Value Value::DateTime(double days) {
  Value v;
  v.type_ = Type::DateTime;
  v.float_ = roundDateTime(days);
  return v;
}

// Null reads as 0 rather than failing; each branch below applies its own rounding rule.
int64_t Value::asInt() const {
  switch (type_) {
    case Type::Null:
      return 0;
    case Type::Bit:
    case Type::Int:
    case Type::BigInt:
      return int_;
    case Type::Float:
      // Float truncates toward zero: 2.7 gives 2 and -2.7 gives -2.
      return static_cast<int64_t>(std::trunc(float_));
    case Type::Numeric: {
      bool overflow = false;
      // The overflow flag is dropped here; only convertValue's Numeric-to-integer path turns it
      // into error 8115.
      return decimal_.truncatedToInt(overflow);
    }
    case Type::DateTime:
      // A datetime rounds half up to the nearest whole day: 1.5 (noon of 1900-01-02) gives 2, and
      // 1.49 gives 1.
      return static_cast<int64_t>(std::floor(float_ + 0.5));
    case Type::NVarChar:
      // Text takes the full BigInt conversion with default date settings, so text that is not an
      // integer raises 245 instead of reading as 0.
      return convertValue(*this, SqlType::of(Type::BigInt), DateSettings{}).int_;
  }
  return 0;
}

// Same cases as asInt, but a datetime keeps its fraction of a day, e.g. 1.5 for noon of
// 1900-01-02.
double Value::asFloat() const {
  switch (type_) {
    case Type::Null:
      return 0;
    case Type::Bit:
    case Type::Int:
    case Type::BigInt:
      return static_cast<double>(int_);
    case Type::Numeric:
      return decimal_.toDouble();
    case Type::Float:
    case Type::DateTime:
      return float_;
    case Type::NVarChar:
      return convertValue(*this, SqlType::of(Type::Float), DateSettings{}).float_;
  }
  return 0;
}

std::string Value::asText() const {
  switch (type_) {
    case Type::Null:
      return {};
    case Type::Bit:
    case Type::Int:
    case Type::BigInt:
      return std::to_string(int_);
    case Type::Float: {
      char buf[40];
      // %.15g keeps up to 15 significant digits, so 0.1 reads back as "0.1"; convertValue to
      // nvarchar uses formatFloat's 6 digits instead.
      std::snprintf(buf, sizeof buf, "%.15g", float_);
      return buf;
    }
    case Type::Numeric:
      return decimal_.text();
    case Type::DateTime:
      // Style 121 gives the "yyyy-mm-dd hh:mi:ss.mmm" form.
      return formatDateTime(float_, 121);
    case Type::NVarChar:
      return text_;
  }
  return {};
}

// Integers go through fromInt; Float, DateTime and text go through fromDouble or parse and are
// normalized. A failed conversion yields a default Decimal rather than an error.
Decimal Value::asDecimal() const {
  switch (type_) {
    case Type::Numeric:
      return decimal_;
    case Type::Bit:
    case Type::Int:
    case Type::BigInt:
      return Decimal::fromInt(int_);
    case Type::Null:
      return Decimal();
    default: {
      std::optional<Decimal> d =
          type_ == Type::NVarChar ? Decimal::parse(text_) : Decimal::fromDouble(float_);
      return d ? d->normalized() : Decimal();
    }
  }
}

// Only messages with severity above 10 count as errors; severity 10 and below are informational
// and do not set the flag.
bool BatchResult::hasError() const {
  return std::any_of(messages.begin(), messages.end(),
                     [](const Message& m) { return m.severity > 10; });
}

// ---------------------------------------------------------------------------------------------
// Types

SqlType SqlType::of(Type t) {
  // Fills the default descriptor for a base type: numeric defaults to precision 38 and scale 6,
  // nvarchar to length -1 (no limit), and Null borrows the name "int".
  SqlType s;
  s.base = t;
  switch (t) {
    case Type::Bit:
      s.name = "bit";
      break;
    case Type::Int:
      s.name = "int";
      break;
    case Type::BigInt:
      s.name = "bigint";
      break;
    case Type::Float:
      s.name = "float";
      break;
    case Type::Numeric:
      s.name = "numeric";
      s.precision = 38;
      s.scale = 6;
      break;
    case Type::NVarChar:
      s.name = "nvarchar";
      s.length = -1;
      break;
    case Type::DateTime:
      s.name = "datetime";
      break;
    case Type::Null:
      s.name = "int";
      break;
  }
  return s;
}

// An empty name falls back to the default name of the base type.
std::string SqlType::typeName() const { return name.empty() ? of(base).name : name; }

// Byte-wise lowercase; the unsigned char cast keeps bytes above 0x7F a defined argument for
// tolower.
static std::string lower(std::string_view s) {
  std::string r(s);
  for (auto& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

// Builds a descriptor from a declared type name, case-insensitively, with a1 and a2 as its two
// arguments. Negative values stand for absent arguments, and for string types -2 marks a
// declaration with no length. Unknown names raise 2715.
SqlType makeType(std::string_view rawName, int a1, int a2) {
  std::string n = lower(rawName);
  SqlType t;
  t.name = n;
  if (n == "int" || n == "smallint" || n == "tinyint" || n == "integer") {
    t.base = Type::Int;
    // smallint and tinyint keep their own names because checkIntRange and decimalPrecision tell
    // them apart by name; integer is renamed int.
    t.name = n == "integer" ? "int" : n;
  } else if (n == "bigint") {
    t.base = Type::BigInt;
  } else if (n == "bit") {
    t.base = Type::Bit;
  } else if (n == "float" || n == "real") {
    t.base = Type::Float;
  } else if (n == "numeric" || n == "decimal" || n == "money" || n == "smallmoney") {
    t.base = Type::Numeric;
    // money and smallmoney keep their names, with fixed precision 19 and scale 4, so decimalResult
    // and commonDecimal can detect money operands; decimal is renamed numeric.
    if (n == "money" || n == "smallmoney") {
      t.precision = 19;
      t.scale = 4;
    } else {
      // numeric(10,2) keeps its arguments; a bare numeric becomes precision 18, scale 0.
      t.precision = a1 >= 1 ? a1 : 18;
      t.scale = a2 >= 0 ? a2 : 0;
      t.name = "numeric";
    }
  } else if (n == "nvarchar" || n == "varchar" || n == "nchar" || n == "char" || n == "sysname" ||
             n == "ntext" || n == "text" || n == "uniqueidentifier") {
    t.base = Type::NVarChar;
    // Only char and nchar are padded with blanks on conversion; the other string types keep the
    // length of their text.
    t.fixed = n == "nchar" || n == "char";
    if (n == "sysname") {
      // sysname becomes nvarchar(128).
      t.length = 128;
      t.name = "nvarchar";
    } else if (n == "uniqueidentifier") {
      // uniqueidentifier is held as 36-character text under its own name.
      t.length = 36;
    } else if (n == "ntext" || n == "text") {
      t.length = -1;
    } else {
      t.length = a1 == -2 ? 1 : a1;  // nvarchar without length is nvarchar(1) in a declaration
    }
  } else if (n == "datetime" || n == "smalldatetime" || n == "date" || n == "datetime2") {
    // All four date and time names share one representation; no precision or range differences
    // between them are kept.
    t.base = Type::DateTime;
  } else {
    raise(2715,
          "Column, parameter, or variable: Cannot find data type " + std::string(rawName) + ".");
  }
  return t;
}

// The higher rank wins when two operand types differ: int with nvarchar gives int, float with
// numeric gives float; Null ranks lowest, so any typed side wins.
int typePrecedence(Type t) {
  switch (t) {
    case Type::DateTime:
      return 7;
    case Type::Float:
      return 6;
    case Type::Numeric:
      return 5;
    case Type::BigInt:
      return 4;
    case Type::Int:
      return 3;
    case Type::Bit:
      return 2;
    case Type::NVarChar:
      return 1;
    case Type::Null:
      return 0;
  }
  return 0;
}

// A decimal that holds both: the larger scale and the larger count of digits before the point.
static SqlType commonDecimal(const SqlType& a, const SqlType& b) {
  // Only numeric operands carry a scale; integers count as scale 0 with their digits from
  // decimalPrecision. numeric(5,2) with numeric(10,4) gives s=4 and p=4+max(3,6)=10; int with
  // numeric(5,2) gives s=2 and p=2+max(10,3)=12.
  const int s1 = a.base == Type::Numeric ? a.scale : 0, s2 = b.base == Type::Numeric ? b.scale : 0;
  const int s = std::max(s1, s2);
  const int p = std::min(Decimal::kMaxPrecision,
                         s + std::max(decimalPrecision(a) - s1, decimalPrecision(b) - s2));
  // Two money operands stay money; money with numeric or with an integer becomes plain numeric
  // here.
  if (a.name == b.name && a.name == "money") return a;
  return makeType("numeric", p, s);
}

// Operands of the same base merge their attributes; otherwise the side with the higher precedence
// supplies the result type.
SqlType resultOfPrecedence(const SqlType& a, const SqlType& b) {
  if (a.base == b.base) {
    SqlType r = a;
    if (a.base == Type::Numeric) r = commonDecimal(a, b);
    if (a.base == Type::NVarChar) {
      // A -1 (unlimited) length on either side wins, otherwise the longer one does, and the result
      // is always variable-length nvarchar: char(3) with nvarchar(5) gives nvarchar(5).
      r.length = (a.length < 0 || b.length < 0) ? -1 : std::max(a.length, b.length);
      r.fixed = false;
      r.name = "nvarchar";
    }
    return r;
  }
  SqlType r = typePrecedence(a.base) >= typePrecedence(b.base) ? a : b;
  // When numeric wins against an integer side, the integer's digits are folded in through
  // commonDecimal so the result can hold both, unless the winning side is money.
  if (r.base == Type::Numeric && (a.isInteger() || b.isInteger())) {
    if (r.name == "money") return r;
    return commonDecimal(a, b);
  }
  return r;
}

// Never returns; the severity and state defaults come from the declaration.
void raise(int number, std::string text, int severity, int state) {
  throw SqlError{number, severity, state, std::move(text)};
}

// Several errors raised in this file (241, 242, 245, 8114, 8115, 2715, 155) are listed and so end
// the batch; others raised here, such as 8134, 8152, 529 and 517, return false and let the batch
// go on.
bool abortsBatch(int number) {
  switch (number) {
    case 241:
    case 242:
    case 245:
    case 8114:
    case 8115:
    case 208:
    case 207:
    case 137:
    case 102:
    case 156:
    case 2812:
    case 201:
    case 8144:
    case 266:
    case 155:
    case 2715:
    case 174:
    case 195:
    case 4121:
    case 3609:
      return true;
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------------------------
// Numbers

int decimalPrecision(const SqlType& t) {
  // Digits an operand contributes to decimal typing: bit 1, and tinyint 3, smallint 5, int 10,
  // bigint 19 unless a precision is set; a numeric uses its precision; anything else, Float
  // included, counts as the maximum.
  switch (t.base) {
    case Type::Bit:
      return 1;
    case Type::Int:
      if (t.precision > 0) return t.precision;  // a constant: its digits
      return t.name == "smallint" ? 5 : t.name == "tinyint" ? 3 : 10;
    case Type::BigInt:
      return t.precision > 0 ? t.precision : 19;
    case Type::Numeric:
      return t.precision > 0 ? t.precision : Decimal::kMaxPrecision;
    default:
      return Decimal::kMaxPrecision;
  }
}

// Result type of a numeric arithmetic operator, built from both operands' precision p and scale s,
// with integers counted as scale 0.
SqlType decimalResult(char op, const SqlType& a, const SqlType& b) {
  const int p1 = decimalPrecision(a), s1 = a.base == Type::Numeric ? a.scale : 0;
  const int p2 = decimalPrecision(b), s2 = b.base == Type::Numeric ? b.scale : 0;
  int p = 0, s = 0;
  switch (op) {
    case '+':
    case '-':
      s = std::max(s1, s2);
      // numeric(5,2) + numeric(10,4): s=4 and p=max(3,6)+4+1=11, where the extra digit holds a
      // carry.
      p = std::max(p1 - s1, p2 - s2) + s + 1;
      break;
    case '*':
      s = s1 + s2;
      // numeric(5,2) * numeric(10,4): s=6 and p=16.
      p = p1 + p2 + 1;
      break;
    case '/':
      // Division keeps at least 6 decimals: numeric(10,2) / numeric(5,1) gives s=max(6,2+5+1)=8
      // and p=10-2+1+8=17.
      s = std::max(6, s1 + p2 + 1);
      p = p1 - s1 + s2 + s;
      break;
    default:  // %
      s = std::max(s1, s2);
      // Modulo takes the smaller integer part plus s.
      p = std::min(p1 - s1, p2 - s2) + s;
      break;
  }
  if (p > Decimal::kMaxPrecision) {
    // The digits before the point are kept; the scale gives way, down to 6 digits at least.
    s = std::max(std::min(s, 6), Decimal::kMaxPrecision - (p - s));
    p = Decimal::kMaxPrecision;
  }
  // The guards keep precision at least 1 and the scale never above the precision.
  SqlType t = makeType("numeric", std::max(p, 1), std::min(s, std::max(p, 1)));
  // Money is kept only when neither operand is named numeric; money mixed with numeric uses the
  // computed numeric type.
  if ((a.name == "money" || b.name == "money") && a.name != "numeric" && b.name != "numeric") {
    t = makeType("money");  // money with money or an integer stays money
  }
  return t;
}

// Applies the operator at the result type's scale and precision; any Decimal operation that
// returns nothing is reported as overflow 8115.
Decimal decimalArithmetic(char op, const Decimal& a, const Decimal& b, const SqlType& result) {
  const int p = decimalPrecision(result), s = result.scale;
  std::optional<Decimal> r;
  switch (op) {
    case '+':
      r = Decimal::add(a, b, s, p);
      break;
    case '-':
      r = Decimal::subtract(a, b, s, p);
      break;
    case '*':
      r = Decimal::multiply(a, b, s, p);
      break;
    default:
      // Both / and % check the divisor first, so dividing by zero raises 8134 rather than an
      // overflow.
      if (b.sign() == 0) raise(8134, "Divide by zero error encountered.");
      r = op == '/' ? Decimal::divide(a, b, s, p) : Decimal::modulo(a, b, s, p);
  }
  if (!r) raise(8115, "Arithmetic overflow error converting expression to data type numeric.");
  return *r;
}

// Zero is 0x80. A positive value is 0x81, its exponent E (value = 0.d1d2... * 10^E) plus 128,
// and its digits without trailing zeros as '0'..'9'. A negative value is 0x7F and the same
// bytes complemented, closed by 0xFF so that a longer digit string sorts first.
std::string decimalKey(const Decimal& d) {
  // Worked: 12.5 (mantissa 125, scale 1) gives digits "125" and exponent 3-1=2, so the key is
  // 0x81, 130, then '1', '2', '5'.
  if (d.sign() == 0) return std::string(1, '\x80');
  std::string digits = Decimal(d.sign() < 0 ? -d.mantissa() : d.mantissa(), 0).text();
  const int exponent = static_cast<int>(digits.size()) - d.scale();
  // Trailing zeros are dropped so equal values at different scales share a key: 1.50 (150, scale
  // 2) and 1.5 (15, scale 1) both become exponent 1 and digits "15".
  digits.erase(digits.find_last_not_of('0') + 1);
  std::string key;
  key.reserve(digits.size() + 3);
  const bool negative = d.sign() < 0;
  key += static_cast<char>(negative ? 0x7F : 0x81);
  const auto flip = [negative](int byte) {
    return static_cast<char>(negative ? 255 - byte : byte);
  };
  key += flip(exponent + 128);
  for (char c : digits) key += flip(static_cast<unsigned char>(c));
  // Worked: -1.5 and -1.55 share 0x7F, the flipped exponent and the flipped '1' and '5'; next,
  // -1.5 has 0xFF while -1.55 has 255-'5', which is smaller, so in byte order -1.55 sorts first.
  if (negative) key += static_cast<char>(0xFF);
  return key;
}

// Reverses decimalKey, returning nullopt for malformed input: a wrong marker byte, fewer than
// three bytes, a negative key without its 0xFF end, non-digit bytes, too many digits, or an
// exponent out of range.
std::optional<Decimal> decimalFromKey(const unsigned char* p, size_t n) {
  if (n == 1 && p[0] == 0x80) return Decimal();
  if (n < 3 || (p[0] != 0x81 && p[0] != 0x7F)) return std::nullopt;
  const bool negative = p[0] == 0x7F;
  if (negative && p[n - 1] != 0xFF) return std::nullopt;
  const size_t end = negative ? n - 1 : n;
  const auto flip = [negative](unsigned char byte) { return negative ? 255 - byte : byte; };
  const int exponent = flip(p[1]) - 128;
  const int count = static_cast<int>(end - 2);
  if (count > Decimal::kMaxPrecision) return std::nullopt;
  Int128 m = 0;
  for (size_t i = 2; i < end; ++i) {
    int digit = flip(p[i]) - '0';
    if (digit < 0 || digit > 9) return std::nullopt;
    m = m * 10 + digit;
  }
  if (exponent > Decimal::kMaxPrecision || count - exponent > Decimal::kMaxPrecision)
    return std::nullopt;
  // A negative scale means the digits stop before the point: 1500 has key digits "15" and exponent
  // 4, so scale is -2 and the loop restores mantissa 1500 at scale 0.
  int scale = count - exponent;
  for (; scale < 0; ++scale) m *= 10;
  return Decimal(negative ? -m : m, scale);
}

// Formats floats for conversion to nvarchar with 6 significant digits: 1234567.0 prints as
// "1.23457e+06" and becomes "1.23457e+006".
std::string formatFloat(double d) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.6g", d);
  std::string s = buf;
  auto e = s.find('e');
  if (e != std::string::npos) {  // SQL Server writes three exponent digits: 1.23457e+006
    // mant keeps everything through the exponent's sign, exp only its digits, which are then
    // left-padded to three.
    std::string mant = s.substr(0, e + 2);
    std::string exp = s.substr(e + 2);
    while (exp.size() < 3) exp = "0" + exp;
    s = mant + exp;
  }
  return s;
}

// isspace trims tabs and line breaks as well as blanks, unlike textLength and compareText, which
// look only at spaces.
static std::string trimBlanks(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

// Parses a signed decimal integer with no point or exponent: "1.5" fails, and so does a lone sign.
// On false, convertValue raises 245.
static bool parseInteger(std::string_view s, int64_t& out) {
  std::string t = trimBlanks(s);
  if (t.empty()) {
    out = 0;  // '' converts to 0
    return true;
  }
  size_t i = 0;
  bool neg = false;
  if (t[i] == '+' || t[i] == '-') neg = t[i++] == '-';
  if (i >= t.size()) return false;
  int64_t v = 0;
  for (; i < t.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(t[i]))) return false;
    // Stops before v*10+digit could pass INT64_MAX; too many digits return false, which surfaces
    // as a conversion error rather than an overflow.
    if (v > (INT64_MAX - 9) / 10) return false;
    v = v * 10 + (t[i] - '0');
  }
  out = neg ? -v : v;
  return true;
}

// Checks the trimmed text for sign, digits, an optional point and an optional exponent, then lets
// strtod compute the value. At least one digit is needed before or after the point: ".5" and "5."
// pass, "." fails. Empty text fails here, unlike in parseInteger.
static bool parseDecimal(std::string_view s, double& out, bool allowExponent) {
  std::string t = trimBlanks(s);
  if (t.empty()) return false;
  size_t i = 0;
  if (t[i] == '+' || t[i] == '-') ++i;
  bool digits = false;
  while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, digits = true;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, digits = true;
  }
  if (!digits) return false;
  // The exponent needs at least one digit: "1e" and "1e+" fail.
  if (allowExponent && i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    bool ed = false;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ed = true;
    if (!ed) return false;
  }
  // Anything left over, such as in "12abc", or an exponent when allowExponent is false, fails.
  if (i != t.size()) return false;
  out = std::strtod(t.c_str(), nullptr);
  return true;
}

static std::string quoteForMessage(const Value& v) { return v.asText(); }

// The message always names nvarchar as the source; both callers reach it only from text.
static void conversionFailed(const Value& v, const SqlType& to) {
  raise(245, "Conversion failed when converting the nvarchar value '" + quoteForMessage(v) +
                 "' to data type " + to.typeName() + ".");
}

static void overflow(const SqlType& to) {
  raise(8115,
        "Arithmetic overflow error converting expression to data type " + to.typeName() + ".");
}

// Default covers Numeric and Null; it only feeds the numeric overflow message, which a null never
// reaches.
static std::string sourceTypeName(const Value& v) {
  switch (v.type()) {
    case Type::NVarChar:
      return "nvarchar";
    case Type::Float:
      return "float";
    case Type::DateTime:
      return "datetime";
    case Type::Bit:
      return "bit";
    case Type::BigInt:
      return "bigint";
    case Type::Int:
      return "int";
    default:
      return "numeric";
  }
}

// Only the Int base is checked, with bounds picked by name: smallint -32768..32767, tinyint
// 0..255, int the 32-bit range. 300 into tinyint raises 8115.
static int64_t checkIntRange(int64_t v, const SqlType& to) {
  if (to.base == Type::Int) {
    int64_t lo = INT32_MIN, hi = INT32_MAX;
    if (to.name == "smallint") lo = INT16_MIN, hi = INT16_MAX;
    if (to.name == "tinyint") lo = 0, hi = 255;
    if (v < lo || v > hi) overflow(to);
  }
  return v;
}

// Converts v to type to, raising the SQL error for each failure; a null converts to null for every
// target. style is the datetime display style, negative meaning the default; truncateError decides
// whether cutting non-blank text raises 8152.
Value convertValue(const Value& v, const SqlType& to, const DateSettings& ds, int style,
                   bool truncateError) {
  if (v.isNull()) return Value();
  Type from = v.type();
  switch (to.base) {
    case Type::Null:
      // A Null target type leaves the value untouched.
      return v;
    case Type::Bit:
      if (from == Type::NVarChar) {
        // Text to bit accepts 'true' and 'false' in any case, otherwise a number without exponent:
        // "0.0" gives 0, "2" gives 1, "1e3" raises 245.
        std::string t = lower(trimBlanks(v.asText()));
        if (t == "true") return Value::Bit(true);
        if (t == "false") return Value::Bit(false);
        double d;
        if (!parseDecimal(t, d, false)) conversionFailed(v, to);
        return Value::Bit(d != 0);
      }
      if (from == Type::DateTime)
        raise(529, "Explicit conversion from data type datetime to bit is not allowed.");
      // Numeric tests the decimal's sign directly instead of going through double.
      if (from == Type::Numeric) return Value::Bit(v.asDecimal().sign() != 0);
      return Value::Bit(v.asFloat() != 0);
    case Type::Int:
    case Type::BigInt: {
      int64_t r = 0;
      // Text must be a plain integer: "1.5" raises 245, while the float 1.5 truncates to 1.
      if (from == Type::NVarChar) {
        if (!parseInteger(v.asText(), r)) conversionFailed(v, to);
      } else if (from == Type::Numeric) {
        bool tooBig = false;
        r = v.asDecimal().truncatedToInt(tooBig);
        if (tooBig) overflow(to);
      } else if (from == Type::Float) {
        double d = std::trunc(v.asFloat());
        // Written as a negation so that NaN, which fails both comparisons, also raises overflow.
        if (!(d > -9.3e18 && d < 9.3e18)) overflow(to);
        r = static_cast<int64_t>(d);
      } else {
        // Bit, Int, BigInt and DateTime go through asInt, so a datetime rounds to the nearest day.
        r = v.asInt();
      }
      return Value::Int(checkIntRange(r, to), to.base);
    }
    case Type::Float: {
      // Text to float allows an exponent, so "1e3" gives 1000; bad text raises 8114.
      if (from == Type::NVarChar) {
        double d;
        if (!parseDecimal(v.asText(), d, true))
          raise(8114, "Error converting data type nvarchar to float.");
        return Value::Float(d);
      }
      return Value::Float(v.asFloat());
    }
    case Type::Numeric: {
      // A target without a precision gets the maximum.
      const int precision = to.precision > 0 ? to.precision : Decimal::kMaxPrecision;
      std::optional<Decimal> d;
      if (from == Type::NVarChar) {
        double ignored;
        // The syntax check runs first, without exponent, so "1e5" raises 8114; the double it
        // computes is discarded, and Decimal::parse produces the value at the target scale.
        if (!parseDecimal(v.asText(), ignored, false))
          raise(8114, "Error converting data type nvarchar to numeric.");
        d = Decimal::parse(v.asText(), to.scale);
      } else if (from == Type::Float || from == Type::DateTime) {
        d = Decimal::fromDouble(v.asFloat(), to.scale);
      } else {
        d = v.asDecimal();
      }
      // Fits the value to the target's scale and precision; a failure here or in the step before
      // raises 8115 naming the source type.
      if (d) d = d->rescaled(to.scale, precision);
      if (!d)
        raise(8115, "Arithmetic overflow error converting " + sourceTypeName(v) +
                        " to data type numeric.");
      return Value::Numeric(*d);
    }
    case Type::NVarChar: {
      std::string s;
      // Datetime text uses the requested style, or style 0 (the "Mon dd yyyy hh:miAM" form) when
      // none is given.
      if (from == Type::DateTime)
        s = formatDateTime(v.asFloat(), style < 0 ? 0 : style);
      else if (from == Type::Float)
        s = formatFloat(v.asFloat());
      else
        s = v.asText();
      // Length counts code points: bytes of the form 10xxxxxx continue a character and are not
      // counted. "héllo" into nvarchar(3) cuts at byte 4 and keeps "hél". A length of 0 or -1
      // skips both cutting and padding.
      if (to.length > 0) {
        int64_t n = 0;
        size_t cut = s.size();
        for (size_t i = 0; i < s.size(); ++i) {
          if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (n == to.length) {
              cut = i;
              break;
            }
            ++n;
          }
        }
        if (cut < s.size()) {
          if (truncateError) {
            // Trailing blanks may be cut without an error, as SQL Server does.
            if (s.find_first_not_of(' ', cut) != std::string::npos)
              raise(8152, "String or binary data would be truncated.");
          }
          s.resize(cut);
        } else if (to.fixed) {
          s.append(static_cast<size_t>(to.length - n), ' ');
        }
      }
      return Value::Text(std::move(s));
    }
    case Type::DateTime:
      // Text parses under the given date settings, so "01/02/2024" means January 2 under mdy and
      // February 1 under dmy.
      if (from == Type::NVarChar) return Value::DateTime(parseDateTime(v.asText(), ds));
      if (from == Type::Bit)
        raise(529, "Explicit conversion from data type bit to datetime is not allowed.");
      // Other sources are read as day counts: int 1 becomes 1900-01-02.
      return Value::DateTime(v.asFloat());
  }
  return v;
}

// Converts with the default datetime style (-1), passing truncateError through.
Value storeValue(const Value& v, const SqlType& to, const DateSettings& ds, bool truncateError) {
  return convertValue(v, to, ds, -1, truncateError);
}

// ---------------------------------------------------------------------------------------------
// Dates

static int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Days since 1970-01-01 in the proleptic Gregorian calendar. The year is shifted to start in
  // March so the leap day falls last; an era is 400 years of 146097 days, and 719468 moves the
  // origin from 0000-03-01 to 1970-01-01.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

static void civilFromDays(int64_t z, int& y, int& m, int& d) {
  // Inverse of daysFromCivil: splits a day count into era, year of era and a March-based day of
  // year, then maps back to a January-based month.
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

// Every stored day count is relative to 1900-01-01: day 0 is that date and negative days are
// earlier.
static const int64_t kEpoch = daysFromCivil(1900, 1, 1);
// 300 ticks per second, a resolution of about 3.33 ms.
static constexpr double kTicksPerDay = 86400.0 * 300.0;

double roundDateTime(double days) {
  double day = std::floor(days);
  double ticks = std::round((days - day) * kTicksPerDay);
  return day + ticks / kTicksPerDay;
}

double makeDays(int y, int m, int d, int hh, int mi, int ss, int ms) {
  double day = static_cast<double>(daysFromCivil(y, m, d) - kEpoch);
  // Milliseconds times 0.3 gives ticks: 12:00:00.002 is 43200002 ms, or 12960000.6 ticks, rounded
  // to 12960001.
  double ticks = std::round((hh * 3600000.0 + mi * 60000.0 + ss * 1000.0 + ms) * 0.3);
  return day + ticks / kTicksPerDay;
}

void splitDays(double days, int& y, int& m, int& d, int& hh, int& mi, int& ss, int& ms) {
  double day = std::floor(days);
  int64_t ticks = static_cast<int64_t>(std::llround((days - day) * kTicksPerDay));
  // A time that rounds up to a full day rolls over to midnight of the next day.
  if (ticks >= static_cast<int64_t>(kTicksPerDay)) {
    day += 1;
    ticks = 0;
  }
  civilFromDays(static_cast<int64_t>(day) + kEpoch, y, m, d);
  // Ticks back to milliseconds, rounded to the nearest: 1 tick gives 3 ms, 2 give 7, 3 give 10, so
  // milliseconds end in 0, 3 or 7.
  int64_t msTotal = (ticks * 10 + 1) / 3;
  hh = static_cast<int>(msTotal / 3600000);
  mi = static_cast<int>(msTotal / 60000 % 60);
  ss = static_cast<int>(msTotal / 1000 % 60);
  ms = static_cast<int>(msTotal % 1000);
}

static bool validDate(int y, int m, int d) {
  // Accepts only years 1753 to 9999 with Gregorian leap years: 1900-02-29 fails, 2000-02-29
  // passes.
  if (y < 1753 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
  static const int dim[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int max = dim[m - 1];
  if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) max = 29;
  return d <= max;
}

// Text that cannot be parsed; declared noreturn because raise always throws.
[[noreturn]] static void badDate() {
  raise(241, "Conversion failed when converting date and/or time from character string.");
}
// Text that parses but names an invalid or out-of-range date.
[[noreturn]] static void dateOutOfRange() {
  raise(242,
        "The conversion of a nvarchar data type to a datetime data type resulted in an "
        "out-of-range value.");
}

// Parses h:m[:s][.fff] with an optional am/pm suffix: "2:30pm" gives 14:30, "12am" gives 0:00,
// "10" alone fails, and each part has at most two digits.
static bool parseTime(std::string_view t, int& hh, int& mi, int& ss, int& ms) {
  hh = mi = ss = ms = 0;
  std::string s = lower(trimBlanks(t));
  bool pm = false, am = false;
  if (s.size() >= 2 && (s.ends_with("am") || s.ends_with("pm"))) {
    pm = s.ends_with("pm");
    am = !pm;
    s = trimBlanks(s.substr(0, s.size() - 2));
  }
  int parts[3] = {0, 0, 0};
  int n = 0;
  size_t i = 0;
  while (i < s.size() && n < 3) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    int v = 0, digits = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
      v = v * 10 + (s[i++] - '0'), ++digits;
    if (digits > 2) return false;
    parts[n++] = v;
    if (i < s.size() && s[i] == ':') {
      ++i;
      continue;
    }
    break;
  }
  // A single number counts as a time only when it carries am or pm.
  if (n < 2 && !(n == 1 && (am || pm))) return false;
  if (i < s.size() && (s[i] == '.' || s[i] == ':')) {
    ++i;
    int frac = 0, digits = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
      // Only the first three fraction digits count, padded on the right: ".5" is 500 ms and
      // ".1234" is 123 ms.
      if (digits < 3) frac = frac * 10 + (s[i] - '0'), ++digits;
      ++i;
    }
    while (digits < 3) frac *= 10, ++digits;
    ms = frac;
  }
  if (i != s.size()) return false;
  hh = parts[0];
  mi = parts[1];
  ss = parts[2];
  if (pm && hh < 12) hh += 12;
  if (am && hh == 12) hh = 0;
  // The range check runs after the am/pm adjustment, so "25:00" fails.
  return hh < 24 && mi < 60 && ss < 60;
}

double parseDateTime(std::string_view text, const DateSettings& ds) {
  // Parses date and/or time text into a day count; empty text is day 0, 1900-01-01 at midnight.
  std::string s = trimBlanks(text);
  if (s.empty()) return 0;
  std::string datePart = s, timePart;
  auto tpos = s.find('T');
  bool iso = false;
  // The 'T' form is taken only with a '-' at index 4 and 'T' at index 8 or later, as in
  // "2024-01-02T10:00"; tpos >= 8 also guarantees that index 4 exists.
  if (tpos != std::string::npos && tpos >= 8 && s[4] == '-') {
    datePart = s.substr(0, tpos);
    timePart = s.substr(tpos + 1);
    iso = true;
  } else {
    auto sp = s.find(' ');
    if (sp != std::string::npos) {
      datePart = s.substr(0, sp);
      timePart = s.substr(sp + 1);
    } else if (s.find(':') != std::string::npos) {
      datePart.clear();
      timePart = s;
    }
  }
  int y = 1900, m = 1, d = 1;
  if (!datePart.empty()) {
    bool allDigits = std::all_of(datePart.begin(), datePart.end(), [](char c) {
      return std::isdigit(static_cast<unsigned char>(c));
    });
    if (allDigits) {
      // Eight digits read as yyyymmdd; six as yymmdd with a century pivot: "491231" is 2049-12-31
      // and "500101" is 1950-01-01. Other all-digit lengths raise 241.
      if (datePart.size() == 8) {
        y = std::stoi(datePart.substr(0, 4));
        m = std::stoi(datePart.substr(4, 2));
        d = std::stoi(datePart.substr(6, 2));
      } else if (datePart.size() == 6) {
        y = 2000 + std::stoi(datePart.substr(0, 2));
        if (y > 2049) y -= 100;
        m = std::stoi(datePart.substr(2, 2));
        d = std::stoi(datePart.substr(4, 2));
      } else {
        badDate();
      }
    } else {
      // Separated dates need a single kind of separator and exactly three parts of 1 to 4 digits
      // each: "2024-01/02" raises 241.
      std::vector<std::string> parts;
      std::string cur;
      char sep = 0;
      for (char c : datePart) {
        if (c == '-' || c == '/' || c == '.') {
          if (sep && c != sep) badDate();
          sep = c;
          parts.push_back(cur);
          cur.clear();
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
          cur += c;
        } else {
          badDate();
        }
      }
      parts.push_back(cur);
      if (parts.size() != 3) badDate();
      for (auto& p : parts)
        if (p.empty() || p.size() > 4) badDate();
      int p0 = std::stoi(parts[0]), p1 = std::stoi(parts[1]), p2 = std::stoi(parts[2]);
      const std::string& f = ds.dateFormat;
      if (parts[0].size() == 4) {
        y = p0;
        // With a leading four-digit year SQL Server reads y-d-m when the format puts the day
        // before the month (dmy, ydm), else y-m-d; the ISO T form is always y-m-d.
        if (!iso && (f == "dmy" || f == "ydm")) {
          d = p1;
          m = p2;
        } else {
          m = p1;
          d = p2;
        }
      } else {
        int yv;
        // The order comes from the date format; any format not listed reads month-day-year.
        if (f == "dmy") {
          d = p0, m = p1, yv = p2;
        } else if (f == "ymd") {
          yv = p0, m = p1, d = p2;
        } else if (f == "ydm") {
          yv = p0, d = p1, m = p2;
        } else if (f == "myd") {
          m = p0, yv = p1, d = p2;
        } else if (f == "dym") {
          d = p0, yv = p1, m = p2;
        } else {
          m = p0, d = p1, yv = p2;
        }
        // A year below 100 pivots at 50: 49 becomes 2049, 50 becomes 1950.
        if (yv < 100) yv += yv < 50 ? 2000 : 1900;
        y = yv;
      }
    }
  }
  int hh = 0, mi = 0, ss = 0, ms = 0;
  // Bad time text raises 241; a well-formed but impossible date such as 2023-02-29 raises 242.
  if (!timePart.empty() && !parseTime(timePart, hh, mi, ss, ms)) badDate();
  if (!validDate(y, m, d)) dateOutOfRange();
  return makeDays(y, m, d, hh, mi, ss, ms);
}

std::string formatDateTime(double days, int style) {
  int y, m, d, hh, mi, ss, ms;
  splitDays(days, y, m, d, hh, mi, ss, ms);
  char buf[64];
  // Styles 1 to 99 get 100 added, so 3 is read as 103; 0 and 100, like any style not listed, give
  // the default "Mon dd yyyy hh:miAM" form.
  switch (style % 100 == style ? style + (style == 0 ? 0 : 100) : style) {
    case 101:
      std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", m, d, y);
      break;
    case 103:
      std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", d, m, y);
      break;
    case 104:
      std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", d, m, y);
      break;
    case 108:
      std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", hh, mi, ss);
      break;
    case 112:
      std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
      break;
    case 120:
      std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, m, d, hh, mi, ss);
      break;
    case 121:
      std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", y, m, d, hh, mi, ss, ms);
      break;
    case 123:  // style 23
      std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
      break;
    case 126:
      std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", y, m, d, hh, mi, ss, ms);
      break;
    default: {
      static const char* mon[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
      // Hours 0 and 12 both print as 12.
      int h12 = hh % 12 == 0 ? 12 : hh % 12;
      std::snprintf(buf, sizeof buf, "%s %2d %04d %2d:%02d%s", mon[m - 1], d, y, h12, mi,
                    hh < 12 ? "AM" : "PM");
    }
  }
  return buf;
}

// Current local time through localtime_r, with milliseconds taken from the same clock reading and
// rounded to ticks by makeDays.
double nowDays() {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  int ms = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  return makeDays(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  ms);
}

// Maps each datepart alias, case-insensitively, to its full name; datePart, dateDiff and dateAdd
// compare only full names, so their unit must pass through here first. "y" is dayofyear, "m"
// month, "n" minute and "w" weekday. Unknown units raise 155 with severity 15.
std::string canonicalDatePart(std::string_view unit) {
  std::string u = lower(unit);
  if (u == "year" || u == "yy" || u == "yyyy") return "year";
  if (u == "quarter" || u == "qq" || u == "q") return "quarter";
  if (u == "month" || u == "mm" || u == "m") return "month";
  if (u == "dayofyear" || u == "dy" || u == "y") return "dayofyear";
  if (u == "day" || u == "dd" || u == "d") return "day";
  if (u == "week" || u == "wk" || u == "ww") return "week";
  if (u == "weekday" || u == "dw" || u == "w") return "weekday";
  if (u == "hour" || u == "hh") return "hour";
  if (u == "minute" || u == "mi" || u == "n") return "minute";
  if (u == "second" || u == "ss" || u == "s") return "second";
  if (u == "millisecond" || u == "ms") return "millisecond";
  raise(155, "'" + std::string(unit) + "' is not a recognized datepart option.", 15);
}

static int weekdayOf(int64_t dayIndex, int dateFirst) {
  int mondayBased = static_cast<int>(((dayIndex % 7) + 7) % 7);  // 1900-01-01 was a Monday
  // With dateFirst 7 a Monday gives ((0+1-7+14)%7)+1 = 2, and with dateFirst 1 it gives 1; the +14
  // keeps the operand positive.
  return ((mondayBased + 1 - dateFirst + 14) % 7) + 1;
}

int datePart(std::string_view unit, double days, int dateFirst) {
  int y, m, d, hh, mi, ss, ms;
  splitDays(days, y, m, d, hh, mi, ss, ms);
  // Midnight of the date as a day index, used by dayofyear, weekday and week.
  int64_t dayIndex = static_cast<int64_t>(std::floor(makeDays(y, m, d)));
  if (unit == "year") return y;
  if (unit == "quarter") return (m - 1) / 3 + 1;
  if (unit == "month") return m;
  if (unit == "day") return d;
  if (unit == "dayofyear")
    return static_cast<int>(dayIndex - static_cast<int64_t>(makeDays(y, 1, 1))) + 1;
  if (unit == "weekday") return weekdayOf(dayIndex, dateFirst);
  // Week 1 holds January 1 and weeks start on dateFirst. If January 1 has weekday 3, January 5
  // gives (4+2)/7+1 = 1 and January 6 gives (5+2)/7+1 = 2.
  if (unit == "week") {
    int64_t jan1 = static_cast<int64_t>(makeDays(y, 1, 1));
    int w1 = weekdayOf(jan1, dateFirst);
    return static_cast<int>((dayIndex - jan1 + (w1 - 1)) / 7 + 1);
  }
  if (unit == "hour") return hh;
  if (unit == "minute") return mi;
  if (unit == "second") return ss;
  if (unit == "millisecond") return ms;
  // A unit that is not a canonical name gives 0.
  return 0;
}

// Counts unit boundaries crossed from a to b, not whole units elapsed: 2023-12-31 to 2024-01-01 is
// 1 year. Parts finer than the unit are ignored, and the result is negative when b is earlier.
int64_t dateDiff(std::string_view unit, double a, double b) {
  int y1, m1, d1, h1, mi1, s1, ms1, y2, m2, d2, h2, mi2, s2, ms2;
  splitDays(a, y1, m1, d1, h1, mi1, s1, ms1);
  splitDays(b, y2, m2, d2, h2, mi2, s2, ms2);
  int64_t day1 = static_cast<int64_t>(std::floor(makeDays(y1, m1, d1)));
  int64_t day2 = static_cast<int64_t>(std::floor(makeDays(y2, m2, d2)));
  if (unit == "year") return y2 - y1;
  if (unit == "quarter") return (y2 * 4 + (m2 - 1) / 3) - (y1 * 4 + (m1 - 1) / 3);
  if (unit == "month") return (y2 * 12 + m2) - (y1 * 12 + m1);
  if (unit == "day" || unit == "dayofyear" || unit == "weekday") return day2 - day1;
  if (unit == "week") {
    // Weeks here always start on Sunday: day -1 (1899-12-31) is a Sunday, so days -1..5 form week
    // 0 and 6..12 week 1; the negative branch floors, putting days -8..-2 in week -1.
    auto wk = [](int64_t day) { return day >= -1 ? (day + 1) / 7 : -((-day - 2) / 7) - 1; };
    return wk(day2) - wk(day1);
  }
  int64_t sec1 = day1 * 86400 + h1 * 3600 + mi1 * 60 + s1;
  int64_t sec2 = day2 * 86400 + h2 * 3600 + mi2 * 60 + s2;
  // Hour and minute ignore seconds, so 10:59:59 to 11:00:00 counts one hour.
  if (unit == "hour") return (day2 * 24 + h2) - (day1 * 24 + h1);
  if (unit == "minute") return (day2 * 1440 + h2 * 60 + mi2) - (day1 * 1440 + h1 * 60 + mi1);
  if (unit == "second") return sec2 - sec1;
  // Milliseconds come from the tick-rounded split, so they move in steps of 3 or 4 ms.
  if (unit == "millisecond") return (sec2 * 1000 + ms2) - (sec1 * 1000 + ms1);
  return 0;
}

// Adds n units to a datetime. Year, quarter and month add calendar months and clamp the day:
// January 31 plus one month gives February 28, or 29 in a leap year. A result outside the years
// 1753 to 9999 raises 517.
double dateAdd(std::string_view unit, int64_t n, double days) {
  if (unit == "year" || unit == "quarter" || unit == "month") {
    int y, m, d, hh, mi, ss, ms;
    splitDays(days, y, m, d, hh, mi, ss, ms);
    int64_t months = unit == "year" ? n * 12 : unit == "quarter" ? n * 3 : n;
    int64_t total = y * 12LL + (m - 1) + months;
    y = static_cast<int>(total / 12);
    // total is a month count from year 0, split back into year and month.
    m = static_cast<int>(total % 12) + 1;
    while (d > 28 && !validDate(y, m, d)) --d;
    if (!validDate(y, m, d))
      raise(517, "Adding a value to a 'datetime' column caused an overflow.");
    return makeDays(y, m, d, hh, mi, ss, ms);
  }
  // Smaller units become a fraction of a day; the sum is rounded to ticks and range checked. An
  // unknown unit adds nothing.
  double delta = 0;
  if (unit == "day" || unit == "dayofyear" || unit == "weekday")
    delta = static_cast<double>(n);
  else if (unit == "week")
    delta = 7.0 * static_cast<double>(n);
  else if (unit == "hour")
    delta = static_cast<double>(n) / 24.0;
  else if (unit == "minute")
    delta = static_cast<double>(n) / 1440.0;
  else if (unit == "second")
    delta = static_cast<double>(n) / 86400.0;
  else if (unit == "millisecond")
    delta = static_cast<double>(n) / 86400000.0;
  double r = roundDateTime(days + delta);
  // datetime runs from 1753-01-01 to 9999-12-31
  if (r < -53690.0 || r >= 2958464.0)
    raise(517, "Adding a value to a 'datetime' column caused an overflow.");
  return r;
}

// ---------------------------------------------------------------------------------------------
// Texts

static uint32_t decode(std::string_view s, size_t& i) {
  // Reads one UTF-8 sequence at i and advances i past it. Continuation bytes are not checked, and
  // a sequence cut short by the end of the text yields the bits read so far.
  unsigned char c = static_cast<unsigned char>(s[i++]);
  if (c < 0x80) return c;
  int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
  // The lead byte keeps 5, 4 or 3 payload bits for 1, 2 or 3 extra bytes: C3 A9 gives (0x03 << 6)
  // | 0x29 = 0xE9.
  uint32_t cp = c & (0x3F >> extra);
  for (int k = 0; k < extra && i < s.size(); ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  return cp;
}

static void encode(uint32_t cp, std::string& out) {
  // Writes cp as one to four UTF-8 bytes chosen by its range, the inverse of decode.
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Simple lower-case fold for ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic capitals; every
// other code point maps to itself, and no locale is consulted.
static uint32_t foldCp(uint32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  // 0xD7, the multiplication sign, sits among the Latin-1 capitals and is skipped.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  if (c >= 0x100 && c <= 0x17F) {
    // In these Latin Extended-A runs an even code point is the capital and the next odd one its
    // small letter; in the two runs below, the odd one is the capital.
    if ((c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
      return (c % 2 == 0) ? c + 1 : c;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 1) ? c + 1 : c;
    // Ÿ (U+0178) folds to ÿ (U+00FF), outside its own block.
    if (c == 0x178) return 0xFF;
    return c;
  }
  // Cyrillic: U+0410..U+042F gain 0x20, U+0400..U+040F gain 0x50.
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  // Greek capitals Α..Ω gain 0x20.
  if (c >= 0x391 && c <= 0x3A9) return c + 0x20;
  return c;
}

// Upper-case counterpart of foldCp over the same blocks.
static uint32_t upperCp(uint32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 32 : c;
  // 0xF7, the division sign, is skipped; ß (0xDF) lies below the range and stays as it is.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F) {
    if ((c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
      return (c % 2 == 1) ? c - 1 : c;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 0) ? c - 1 : c;
    return c;
  }
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  // Final sigma (U+03C2) is left as it is.
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 0x20;
  return c;
}

// Case-insensitive three-way comparison over folded code points, returning -1, 0 or 1; trailing
// spaces after the common part are ignored, so "abc" equals "ABC  ".
int compareText(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    uint32_t x = foldCp(decode(a, i));
    uint32_t y = foldCp(decode(b, j));
    if (x != y) {
      // A string that ends in blanks equals the shorter one; compare the blank otherwise.
      return x < y ? -1 : 1;
    }
  }
  auto restBlank = [](std::string_view s, size_t k) {
    for (; k < s.size(); ++k)
      if (s[k] != ' ') return false;
    return true;
  };
  // Once one side runs out, the rest of the other must be all spaces for equality; "ab" against
  // "a" gives 1.
  if (i < a.size()) return restBlank(a, i) ? 0 : 1;
  if (j < b.size()) return restBlank(b, j) ? 0 : -1;
  return 0;
}

// Lower-cases UTF-8 text with foldCp, one code point at a time.
std::string foldCase(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) encode(foldCp(decode(s, i)), out);
  return out;
}

// Upper-cases UTF-8 text with upperCp, one code point at a time.
std::string upperCase(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) encode(upperCp(decode(s, i)), out);
  return out;
}

// Counts code points, leaving out trailing spaces only: "héllo  " gives 5.
int64_t textLength(std::string_view s) {
  size_t e = s.size();
  while (e > 0 && s[e - 1] == ' ') --e;
  int64_t n = 0;
  for (size_t i = 0; i < e; ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) ++n;
  return n;
}

// Copies count code points starting at the 0-based index start; positions outside the string add
// nothing, so "héllo" with start 1 and count 2 gives "él", and start -1 with count 3 gives "hé".
std::string utf8Substr(std::string_view s, int64_t start, int64_t count) {
  std::string out;
  int64_t idx = 0;
  for (size_t i = 0; i < s.size();) {
    size_t b = i;
    decode(s, i);
    if (idx >= start && idx < start + count) out.append(s.substr(b, i - b));
    ++idx;
  }
  return out;
}

// Folding both pattern and text makes LIKE case-insensitive.
static std::vector<uint32_t> codepoints(std::string_view s) {
  std::vector<uint32_t> r;
  for (size_t i = 0; i < s.size();) r.push_back(foldCp(decode(s, i)));
  return r;
}

// Backtracking matcher: pi and ti are positions in pattern and text, and esc is the escape code
// point, or negative for none. It returns true only if the text is used up exactly when the
// pattern ends.
static bool likeAt(const std::vector<uint32_t>& p, size_t pi, const std::vector<uint32_t>& t,
                   size_t ti, int esc) {
  while (pi < p.size()) {
    uint32_t c = p[pi];
    // The escape makes the next pattern code point literal; an escape as the last pattern code
    // point falls through to the ordinary rules.
    if (esc >= 0 && c == static_cast<uint32_t>(esc) && pi + 1 < p.size()) {
      if (ti >= t.size() || t[ti] != p[pi + 1]) return false;
      pi += 2, ++ti;
      continue;
    }
    // Consecutive % collapse into one; a trailing % matches any rest, otherwise each split point
    // of the remaining text is tried in turn.
    if (c == '%') {
      while (pi < p.size() && p[pi] == '%') ++pi;
      if (pi == p.size()) return true;
      for (size_t k = ti; k <= t.size(); ++k)
        if (likeAt(p, pi, t, k, esc)) return true;
      return false;
    }
    if (ti >= t.size()) return false;
    if (c == '_') {
      ++pi, ++ti;
      continue;
    }
    // Bracket class: ^ negates, x-y is an inclusive range, and a ] right after [ or [^ is a
    // member. A '-' before the closing ] is literal, so "[a-]" holds a and -.
    if (c == '[') {
      size_t q = pi + 1;
      bool neg = q < p.size() && p[q] == '^';
      if (neg) ++q;
      bool match = false;
      size_t start = q;
      while (q < p.size() && (p[q] != ']' || q == start)) {
        if (q + 2 < p.size() && p[q + 1] == '-' && p[q + 2] != ']') {
          if (t[ti] >= p[q] && t[ti] <= p[q + 2]) match = true;
          q += 3;
        } else {
          if (t[ti] == p[q]) match = true;
          ++q;
        }
      }
      if (q >= p.size()) {  // no closing bracket: a literal '['
        if (t[ti] != '[') return false;
        ++pi, ++ti;
        continue;
      }
      // Fails when membership equals negation: a member of a [^...] class, or a non-member of a
      // plain one.
      if (match == neg) return false;
      pi = q + 1, ++ti;
      continue;
    }
    if (c != t[ti]) return false;
    ++pi, ++ti;
  }
  // The pattern is used up, so the match holds only if the text is too.
  return ti == t.size();
}

// Matches the whole text against a LIKE pattern; a negative escape disables escaping.
bool likeMatch(std::string_view pattern, std::string_view text, int escape) {
  return likeAt(codepoints(pattern), 0, codepoints(text), 0, escape);
}

}  // namespace localdb
