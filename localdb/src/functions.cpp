// T-SQL functions and the case-insensitive collation, registered on every SQLite connection.
// Errors travel through SQLite as "#number#severity#text" and are turned back into SqlError.
#include <cmath>
#include <cstring>
#include <random>

#include "engine.h"

namespace localdb {

// The Type enum crosses into SQL as its plain integer value and typeFromCode reverses the cast, so
// the two must stay inverse: tsql_conv reads its type arguments back with typeFromCode.
int typeCode(Type t) { return static_cast<int>(t); }
Type typeFromCode(int c) { return static_cast<Type>(c); }

// Wraps the name in double quotes and doubles each embedded double quote, so a"b becomes "a""b"
// and can be spliced into SQL text as one identifier.
std::string quoteIdent(std::string_view s) {
  std::string r = "\"";
  for (char c : s) {
    if (c == '"') r += '"';
    r += c;
  }
  return r + "\"";
}

// Same scheme for string literals with single quotes: it's becomes 'it''s'.
std::string quoteText(std::string_view s) {
  std::string r = "'";
  for (char c : s) {
    if (c == '\'') r += '\'';
    r += c;
  }
  return r + "'";
}

// Maps a SQLite storage class to a Value with no declared type to go on: every INTEGER comes back
// as BigInt, a BLOB is read as a decimal key, a BLOB that decimalFromKey rejects becomes NULL, and
// NULL or any other class gives an empty Value.
Value fromSqlite(sqlite3_value* v) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
      return Value::Int(sqlite3_value_int64(v), Type::BigInt);
    case SQLITE_FLOAT:
      return Value::Float(sqlite3_value_double(v));
    case SQLITE_TEXT:
      return Value::Text(std::string(reinterpret_cast<const char*>(sqlite3_value_text(v)),
                                     static_cast<size_t>(sqlite3_value_bytes(v))));
    case SQLITE_BLOB: {
      std::optional<Decimal> d =
          decimalFromKey(static_cast<const unsigned char*>(sqlite3_value_blob(v)),
                         static_cast<size_t>(sqlite3_value_bytes(v)));
      return d ? Value::Numeric(*d) : Value();
    }
    default:
      return Value();
  }
}

// Inverse of fromSqlite: bit and integer types leave as INTEGER, numeric as the BLOB key from
// decimalKey so the digits stay exact, float and datetime as the REAL from asFloat, and text as
// TEXT. SQLITE_TRANSIENT makes SQLite copy the bytes before the local strings are destroyed.
void toSqlite(sqlite3_context* ctx, const Value& v) {
  switch (v.type()) {
    case Type::Null:
      sqlite3_result_null(ctx);
      break;
    case Type::Bit:
    case Type::Int:
    case Type::BigInt:
      sqlite3_result_int64(ctx, v.asInt());
      break;
    case Type::Numeric: {
      std::string key = decimalKey(v.asDecimal());
      sqlite3_result_blob(ctx, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
      break;
    }
    case Type::Float:
    case Type::DateTime:
      sqlite3_result_double(ctx, v.asFloat());
      break;
    case Type::NVarChar: {
      std::string s = v.asText();
      sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
      break;
    }
  }
}

namespace {

// registerFunctions passes the Session as user data for every function, so this recovers the
// connection's session; it holds only for functions registered there.
Session* session(sqlite3_context* ctx) { return static_cast<Session*>(sqlite3_user_data(ctx)); }

// Packs an SqlError into "#number#severity#text" for sqlite3_result_error; only number, severity
// and text survive, e.g. number 8134 with severity 16 gives "#8134#16#Divide by zero error
// encountered.".
void fail(sqlite3_context* ctx, const SqlError& e) {
  std::string m = "#";
  m += std::to_string(e.number);
  m += '#';
  m += std::to_string(e.severity);
  m += '#';
  m += e.text;
  sqlite3_result_error(ctx, m.c_str(), static_cast<int>(m.size()));
}

// sqlite3_value_text is called before sqlite3_value_bytes so the byte count is that of the UTF-8
// form; a null pointer, as for a NULL value, yields an empty string.
std::string text(sqlite3_value* v) {
  const unsigned char* t = sqlite3_value_text(v);
  return t ? std::string(reinterpret_cast<const char*>(t),
                         static_cast<size_t>(sqlite3_value_bytes(v)))
           : std::string();
}

// A value read back with the type it had in T-SQL (REAL storage is float, numeric or datetime).
Value typed(sqlite3_value* v, Type t, int scale = 0) {
  // NULL storage is NULL whatever the declared type.
  if (sqlite3_value_type(v) == SQLITE_NULL) return Value();
  switch (t) {
    case Type::Bit:
      return Value::Bit(sqlite3_value_int64(v) != 0);
    case Type::Int:
    case Type::BigInt:
      // An INTEGER keeps the declared int or bigint type; any other storage falls through to
      // fromSqlite at the end.
      if (sqlite3_value_type(v) == SQLITE_INTEGER) return Value::Int(sqlite3_value_int64(v), t);
      break;
    case Type::Float:
      // Anything not TEXT, INTEGER included, is read as a double.
      if (sqlite3_value_type(v) != SQLITE_TEXT) return Value::Float(sqlite3_value_double(v));
      break;
    case Type::Numeric: {
      if (sqlite3_value_type(v) == SQLITE_FLOAT)  // as older files hold it
        return Value::Numeric(sqlite3_value_double(v), scale);
      // Text is left to fromSqlite as text, so the conversion that follows sees the original
      // string.
      if (sqlite3_value_type(v) == SQLITE_TEXT) break;
      // SQLite holds the value without its scale: the type gives it back.
      Decimal d = fromSqlite(v).asDecimal();
      // The declared scale pads the stored value back out: a key holding 1.5 read with scale 2
      // gives 1.50. If the rescale fails, value_or keeps the value as stored.
      return Value::Numeric(d.rescaled(std::max(scale, d.scale())).value_or(d));
    }
    case Type::DateTime:
      if (sqlite3_value_type(v) != SQLITE_TEXT) return Value::DateTime(sqlite3_value_double(v));
      break;
    case Type::NVarChar:
      if (sqlite3_value_type(v) == SQLITE_TEXT) return Value::Text(text(v));
      break;
    case Type::Null:
      break;
  }
  // Mismatched storage, such as text in an int column, is returned by its storage class.
  return fromSqlite(v);
}

double asDays(sqlite3_context* ctx, sqlite3_value* v) {
  // A date may arrive as TEXT, e.g. a string literal, parsed with the session's date settings;
  // anything else is taken as a day count in a double.
  if (sqlite3_value_type(v) == SQLITE_TEXT)
    return parseDateTime(text(v), session(ctx)->settings().dates);
  return sqlite3_value_double(v);
}

template <typename F>
void guarded(sqlite3_context* ctx, F&& f) {
  // SQLite calls these functions from C, so every exception is caught here and reported as a
  // function error: an SqlError keeps its number and severity, any other std::exception becomes
  // error 50000, severity 16, with what() as text.
  try {
    f();
  } catch (const SqlError& e) {
    fail(ctx, e);
  } catch (const std::exception& e) {
    fail(ctx, SqlError{50000, 16, 1, e.what()});
  }
}

bool anyNull(int argc, sqlite3_value** argv, int upto) {
  // Only the first min(argc, upto) arguments are checked, so optional trailing arguments such as
  // an escape character or start position do not force a NULL result.
  for (int i = 0; i < std::min(argc, upto); ++i)
    if (sqlite3_value_type(argv[i]) == SQLITE_NULL) return true;
  return false;
}

// A decimal operand: the engine's BLOB, an integer, or the REAL of an older file.
Decimal decimalArg(sqlite3_value* v) {
  // Integers convert exactly; decimal BLOB keys and text go through fromSqlite below.
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
      return Decimal::fromInt(sqlite3_value_int64(v));
    case SQLITE_FLOAT:
      // A double that Decimal cannot represent becomes a default-constructed Decimal.
      return Decimal::fromDouble(sqlite3_value_double(v)).value_or(Decimal());
    default: {
      Value x = fromSqlite(v);
      // Text is converted as a CAST to numeric with default date settings before its decimal is
      // taken.
      if (x.type() == Type::NVarChar)
        return convertValue(x, SqlType::of(Type::Numeric), DateSettings{}).asDecimal();
      return x.asDecimal();
    }
  }
}

void resultDecimal(sqlite3_context* ctx, const Decimal& d) {
  // Decimal results leave in the same BLOB key form toSqlite uses, so a following tsql_ function
  // reads them back through decimalArg.
  std::string key = decimalKey(d);
  sqlite3_result_blob(ctx, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
}

// tsql_decop(op, a, b, precision, scale): + - * / % of decimals, 'n' negates b, 'a' is ABS(b).
void fnDecOp(sqlite3_context* ctx, int, sqlite3_value** a) {
  guarded(ctx, [&] {
    // Only op, a and b are checked for NULL; precision and scale in a[3] and a[4] are read as
    // integers.
    if (anyNull(3, a, 3)) return sqlite3_result_null(ctx);
    // The operator is the first byte of a[0]; an empty string makes at(0) throw std::out_of_range,
    // which guarded reports as error 50000.
    const char op = static_cast<char>(text(a[0]).at(0));
    const SqlType result = makeType("numeric", sqlite3_value_int(a[3]), sqlite3_value_int(a[4]));
    const Decimal y = decimalArg(a[2]);
    if (op == 'n' || op == 'a') {
      // 'a' returns a non-negative y unchanged; otherwise the mantissa is negated at the same
      // scale, so 'n' on 2.50 gives -2.50 and 'a' on -2.50 gives 2.50. a[1] is not read on this
      // path.
      Decimal r = op == 'a' && y.sign() >= 0 ? y : Decimal(-y.mantissa(), y.scale());
      return resultDecimal(ctx, r);
    }
    // The other operators go to decimalArithmetic with the result type numeric(a[3], a[4]) built
    // above.
    resultDecimal(ctx, decimalArithmetic(op, decimalArg(a[1]), y, result));
  });
}

// tsql_decsum(x): SUM of decimals, exact; overflow beyond 38 digits is error 8115. SQLite's
// aggregate memory is aligned for 8 bytes only: the sum is copied in and out of it.
struct DecimalSum {
  // Set after the first non-NULL input is added; sqlite3_aggregate_context hands out zeroed
  // memory, so false until then.
  bool any = false;
  // Raw bytes of a Decimal, copied in and out with memcpy rather than used in place.
  unsigned char sum[sizeof(Decimal)];
};

void decSumStep(sqlite3_context* ctx, int, sqlite3_value** a) {
  guarded(ctx, [&] {
    // NULL inputs are skipped, as SUM skips them.
    if (sqlite3_value_type(a[0]) == SQLITE_NULL) return;
    auto* acc = static_cast<DecimalSum*>(sqlite3_aggregate_context(ctx, sizeof(DecimalSum)));
    // A null context means SQLite could not allocate it; bad_alloc is then reported by guarded as
    // error 50000.
    if (!acc) throw std::bad_alloc();
    Decimal sum;
    if (acc->any) std::memcpy(&sum, acc->sum, sizeof sum);
    Decimal x = decimalArg(a[0]);
    // The running sum is typed at maximum precision with the wider scale of the two operands:
    // adding 2.25 to 1.5 works at scale 2 and stores 3.75.
    SqlType t = makeType("numeric", Decimal::kMaxPrecision, std::max(sum.scale(), x.scale()));
    sum = decimalArithmetic('+', sum, x, t);
    std::memcpy(acc->sum, &sum, sizeof sum);
    acc->any = true;
  });
}

void decSumFinal(sqlite3_context* ctx) {
  auto* acc = static_cast<DecimalSum*>(sqlite3_aggregate_context(ctx, 0));
  // Size 0 allocates nothing; no context or no accepted input means SUM over no rows or only
  // NULLs, which is NULL.
  if (!acc || !acc->any) return sqlite3_result_null(ctx);
  Decimal sum;
  std::memcpy(&sum, acc->sum, sizeof sum);
  resultDecimal(ctx, sum);
}

// tsql_conv(x, fromType, fromScale, toType, length, precision, scale, fixed, truncateError, style)
void fnConv(sqlite3_context* ctx, int, sqlite3_value** a) {
  guarded(ctx, [&] {
    if (sqlite3_value_type(a[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    Type from = typeFromCode(sqlite3_value_int(a[1]));
    // Fast path for text into non-fixed nvarchar with no style (a negative a[9]): when the byte
    // count is within the target length, e.g. 'abc' into nvarchar(10) with 3 bytes, the argument
    // is returned as is without building a Value.
    if (from == Type::NVarChar && sqlite3_value_type(a[0]) == SQLITE_TEXT &&
        typeFromCode(sqlite3_value_int(a[3])) == Type::NVarChar && !sqlite3_value_int(a[7]) &&
        sqlite3_value_int(a[9]) < 0 && sqlite3_value_bytes(a[0]) <= sqlite3_value_int(a[4])) {
      return sqlite3_result_value(ctx, a[0]);  // fits: never more characters than bytes
    }
    SqlType to;
    to.base = typeFromCode(sqlite3_value_int(a[3]));
    to.length = sqlite3_value_int(a[4]);
    to.precision = sqlite3_value_int(a[5]);
    to.scale = sqlite3_value_int(a[6]);
    to.fixed = sqlite3_value_int(a[7]) != 0;
    // The target's name comes from the base type's standard SqlType, not from the call.
    to.name = SqlType::of(to.base).name;
    // The source is first restored to its T-SQL type with its source scale, so a numeric stored as
    // a key regains trailing zeros before conversion.
    Value v = typed(a[0], from, sqlite3_value_int(a[2]));
    // a[9] is passed as the style and a nonzero a[8] as the truncate-error flag.
    toSqlite(ctx, convertValue(v, to, session(ctx)->settings().dates, sqlite3_value_int(a[9]),
                               sqlite3_value_int(a[8]) != 0));
  });
}

void fnDiv(sqlite3_context* ctx, int, sqlite3_value** a) {
  guarded(ctx, [&] {
    if (anyNull(2, a, 2)) return sqlite3_result_null(ctx);
    // Integer division only when both operands are INTEGER: 7/2 gives 3, truncated toward zero by
    // C++; 7.0/2 takes the double path and gives 3.5.
    bool ints =
        sqlite3_value_type(a[0]) == SQLITE_INTEGER && sqlite3_value_type(a[1]) == SQLITE_INTEGER;
    if (ints) {
      int64_t d = sqlite3_value_int64(a[1]);
      // raise throws, and guarded turns the exception into the error result.
      if (d == 0) raise(8134, "Divide by zero error encountered.");
      return sqlite3_result_int64(ctx, sqlite3_value_int64(a[0]) / d);
    }
    double d = sqlite3_value_double(a[1]);
    if (d == 0) raise(8134, "Divide by zero error encountered.");
    sqlite3_result_double(ctx, sqlite3_value_double(a[0]) / d);
  });
}

void fnMod(sqlite3_context* ctx, int, sqlite3_value** a) {
  guarded(ctx, [&] {
    if (anyNull(2, a, 2)) return sqlite3_result_null(ctx);
    // Same split as division; both C++ % and fmod keep the dividend's sign, so -7 % 3 gives -1.
    if (sqlite3_value_type(a[0]) == SQLITE_INTEGER && sqlite3_value_type(a[1]) == SQLITE_INTEGER) {
      int64_t d = sqlite3_value_int64(a[1]);
      if (d == 0) raise(8134, "Divide by zero error encountered.");
      return sqlite3_result_int64(ctx, sqlite3_value_int64(a[0]) % d);
    }
    double d = sqlite3_value_double(a[1]);
    if (d == 0) raise(8134, "Divide by zero error encountered.");
    sqlite3_result_double(ctx, std::fmod(sqlite3_value_double(a[0]), d));
  });
}

void fnGetDate(sqlite3_context* ctx, int, sqlite3_value**) {
  // Registered as non-deterministic so SQLite evaluates each call afresh; the REAL is a day count
  // as asDays reads it.
  sqlite3_result_double(ctx, nowDays());
}

void fnDateDiff(sqlite3_context* ctx, int, sqlite3_value** a) {
  guarded(ctx, [&] {
    if (anyNull(3, a, 3)) return sqlite3_result_null(ctx);
    // a[0] is the datepart name the parser stored; both dates pass through asDays, so text and
    // stored datetimes mix.
    sqlite3_result_int64(ctx, dateDiff(text(a[0]), asDays(ctx, a[1]), asDays(ctx, a[2])));
  });
}

void fnDateAdd(sqlite3_context* ctx, int, sqlite3_value** a) {
  guarded(ctx, [&] {
    if (anyNull(3, a, 3)) return sqlite3_result_null(ctx);
    // The count is truncated toward zero: adding 1.9 days adds 1 and -1.9 adds -1.
    int64_t n = static_cast<int64_t>(std::trunc(sqlite3_value_double(a[1])));
    sqlite3_result_double(ctx, dateAdd(text(a[0]), n, asDays(ctx, a[2])));
  });
}

void fnDatePart(sqlite3_context* ctx, int, sqlite3_value** a) {
  guarded(ctx, [&] {
    if (anyNull(2, a, 2)) return sqlite3_result_null(ctx);
    // The session's DATEFIRST setting goes to datePart so weekday numbering follows it.
    sqlite3_result_int(
        ctx, datePart(text(a[0]), asDays(ctx, a[1]), session(ctx)->settings().dates.dateFirst));
  });
}

void fnLen(sqlite3_context* ctx, int, sqlite3_value** a) {
  if (sqlite3_value_type(a[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  sqlite3_result_int64(ctx, textLength(text(a[0])));
}

void resultText(sqlite3_context* ctx, const std::string& s) {
  sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

void fnUpper(sqlite3_context* ctx, int, sqlite3_value** a) {
  if (sqlite3_value_type(a[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  resultText(ctx, upperCase(text(a[0])));
}

void fnLower(sqlite3_context* ctx, int, sqlite3_value** a) {
  if (sqlite3_value_type(a[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  // LOWER uses foldCase, the same folding CHARINDEX applies to both its arguments.
  resultText(ctx, foldCase(text(a[0])));
}

void fnSubstring(sqlite3_context* ctx, int, sqlite3_value** a) {
  guarded(ctx, [&] {
    if (anyNull(3, a, 3)) return sqlite3_result_null(ctx);
    int64_t start = sqlite3_value_int64(a[1]);
    int64_t len = sqlite3_value_int64(a[2]);
    // A negative length is error 537; zero yields an empty string through the end > start test.
    if (len < 0) raise(537, "Invalid length parameter passed to the LEFT or SUBSTRING function.");
    // Positions are in characters: SUBSTRING('abcdef', -1, 4) gives end 3, start is clamped to 1,
    // and 2 characters 'ab' are returned.
    int64_t end = start + len;  // exclusive, 1-based
    if (start < 1) start = 1;
    resultText(ctx, end > start ? utf8Substr(text(a[0]), start - 1, end - start) : std::string());
  });
}

void fnRight(sqlite3_context* ctx, int, sqlite3_value** a) {
  guarded(ctx, [&] {
    if (anyNull(2, a, 2)) return sqlite3_result_null(ctx);
    std::string s = text(a[0]);
    int64_t n = sqlite3_value_int64(a[1]);
    if (n < 0) raise(536, "Invalid length parameter passed to the RIGHT function.");
    int64_t total = 0;
    // Counts characters by counting every byte that is not a UTF-8 continuation byte (10xxxxxx).
    for (char c : s)
      if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++total;
    // RIGHT('héllo', 2) has total 5, so it starts at character 3 and returns 'lo'; when n exceeds
    // total the start clamps to 0 and the whole string comes back.
    resultText(ctx, utf8Substr(s, std::max<int64_t>(0, total - n), n));
  });
}

void fnCharIndex(sqlite3_context* ctx, int argc, sqlite3_value** a) {
  if (anyNull(argc, a, 2)) return sqlite3_result_null(ctx);
  // Both sides are folded, so the search ignores case as far as foldCase does.
  std::string needle = foldCase(text(a[0])), hay = foldCase(text(a[1]));
  // A start below 1, or none, means the first character.
  int64_t start = argc > 2 ? std::max<int64_t>(1, sqlite3_value_int64(a[2])) : 1;
  // Character positions: convert the byte offset found back to characters.
  std::string prefix = utf8Substr(hay, 0, start - 1);
  // The prefix of start-1 characters gives the byte offset to search from: in 'aébc' with start 3
  // the prefix 'aé' is 3 bytes long.
  auto pos = hay.find(needle, prefix.size());
  // An empty needle returns 0 rather than a position.
  if (needle.empty() || pos == std::string::npos) return sqlite3_result_int(ctx, 0);
  int64_t chars = 0;
  // The byte offset found is turned back into a 1-based character position by counting lead bytes
  // before it.
  for (size_t i = 0; i < pos; ++i)
    if ((static_cast<unsigned char>(hay[i]) & 0xC0) != 0x80) ++chars;
  sqlite3_result_int64(ctx, chars + 1);
}

void fnReplicate(sqlite3_context* ctx, int, sqlite3_value** a) {
  if (anyNull(2, a, 2)) return sqlite3_result_null(ctx);
  std::string s = text(a[0]), r;
  int64_t n = sqlite3_value_int64(a[1]);
  // A negative count yields NULL; zero yields an empty string.
  if (n < 0) return sqlite3_result_null(ctx);
  // Copies stop once the result holds 100000 bytes or more, so the last copy may carry it somewhat
  // past that size.
  for (int64_t i = 0; i < n && r.size() < 100000; ++i) r += s;
  resultText(ctx, r);
}

void fnLike(sqlite3_context* ctx, int argc, sqlite3_value** a) {
  if (anyNull(argc, a, 2)) return sqlite3_result_null(ctx);
  // -1 means no escape; only the first byte of the escape argument is used, and a NULL or empty
  // escape means none.
  int esc = -1;
  if (argc > 2 && sqlite3_value_type(a[2]) != SQLITE_NULL) {
    std::string e = text(a[2]);
    if (!e.empty()) esc = static_cast<unsigned char>(e[0]);
  }
  sqlite3_result_int(ctx, likeMatch(text(a[0]), text(a[1]), esc) ? 1 : 0);
}

double roundTo(double d, int scale) {
  // Infinities and NaN pass through untouched.
  if (!std::isfinite(d)) return d;
  double p = std::pow(10.0, scale);
  double r = d * p;
  double a = std::fabs(r);
  double f = std::floor(a);
  // Rounds half away from zero with a tolerance scaled to the magnitude, so binary representation
  // error does not round down: 2.675 at scale 2 becomes 267.49999999999997, whose fraction passes
  // the test, giving 2.68.
  if (a - f >= 0.5 - 1e-9 * std::max(1.0, a)) f += 1;
  return std::copysign(f, r) / p;
}

// tsql_round(x, digits, truncate [, precision]): with a precision x is a decimal of that
// precision, rounded exactly.
void fnRound(sqlite3_context* ctx, int argc, sqlite3_value** a) {
  if (anyNull(2, a, 2)) return sqlite3_result_null(ctx);
  if (argc > 3) {
    return guarded(ctx, [&] {
      std::optional<Decimal> r = decimalArg(a[0]).roundedAt(
          sqlite3_value_int(a[1]), sqlite3_value_int(a[2]) != 0, sqlite3_value_int(a[3]));
      if (!r) raise(8115, "Arithmetic overflow error converting expression to data type numeric.");
      resultDecimal(ctx, *r);
    });
  }
  int d = sqlite3_value_int(a[1]);
  bool trunc = sqlite3_value_int(a[2]) != 0;
  double x = sqlite3_value_double(a[0]);
  double p = std::pow(10.0, d);
  // Truncation scales up by 1e-15 first so representation error does not lose a digit: 0.29 * 100
  // is 28.999999999999996, which becomes 29 rather than 28.
  double r = trunc ? std::trunc(x * p * (1 + 1e-15)) / p : roundTo(x, d);
  // Negative digits round to tens, hundreds and so on: ROUND(1250, -2) gives floor(12.5 + 0.5) *
  // 100 = 1300, and truncation gives 1200.
  if (d < 0) {
    double q = std::pow(10.0, -d);
    r = trunc ? std::trunc(x / q) * q : std::copysign(std::floor(std::fabs(x) / q + 0.5), x) * q;
  }
  // An INTEGER input returns an INTEGER, cutting any fraction.
  if (sqlite3_value_type(a[0]) == SQLITE_INTEGER)
    return sqlite3_result_int64(ctx, static_cast<int64_t>(r));
  sqlite3_result_double(ctx, r);
}

// FLOOR and CEILING of a decimal: cut toward zero, then one step down or up if anything was cut.
void decimalFloorCeiling(sqlite3_context* ctx, sqlite3_value* v, int direction) {
  Decimal x = decimalArg(v);
  // The third argument asks rescaled to truncate, giving the cut toward zero.
  Decimal r = x.rescaled(0, Decimal::kMaxPrecision, true).value();
  // One step only when digits were cut and the sign matches the direction: FLOOR(-2.5) cuts to -2
  // and steps to -3, while FLOOR(2.5) stays 2.
  if (x.compare(r) != 0 && (x.sign() < 0) == (direction < 0))
    r = Decimal(r.mantissa() + direction, 0);
  resultDecimal(ctx, r);
}

void fnFloor(sqlite3_context* ctx, int, sqlite3_value** a) {
  if (sqlite3_value_type(a[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  // Decimal keys take the exact path, an INTEGER is already whole and is returned as is, and
  // anything else is floored as a double.
  if (sqlite3_value_type(a[0]) == SQLITE_BLOB) return decimalFloorCeiling(ctx, a[0], -1);
  if (sqlite3_value_type(a[0]) == SQLITE_INTEGER) return sqlite3_result_value(ctx, a[0]);
  sqlite3_result_double(ctx, std::floor(sqlite3_value_double(a[0])));
}

void fnCeiling(sqlite3_context* ctx, int, sqlite3_value** a) {
  if (sqlite3_value_type(a[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  // Mirrors fnFloor with the direction +1.
  if (sqlite3_value_type(a[0]) == SQLITE_BLOB) return decimalFloorCeiling(ctx, a[0], 1);
  if (sqlite3_value_type(a[0]) == SQLITE_INTEGER) return sqlite3_result_value(ctx, a[0]);
  sqlite3_result_double(ctx, std::ceil(sqlite3_value_double(a[0])));
}

void fnPower(sqlite3_context* ctx, int, sqlite3_value** a) {
  if (anyNull(2, a, 2)) return sqlite3_result_null(ctx);
  // Computed in double; with an INTEGER base the result is truncated to an integer, so POWER(2,
  // -1) gives 0.
  double r = std::pow(sqlite3_value_double(a[0]), sqlite3_value_double(a[1]));
  if (sqlite3_value_type(a[0]) == SQLITE_INTEGER)
    return sqlite3_result_int64(ctx, static_cast<int64_t>(r));
  sqlite3_result_double(ctx, r);
}

void fnSign(sqlite3_context* ctx, int, sqlite3_value** a) {
  if (sqlite3_value_type(a[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  // Decimal keys take their sign from the Decimal; every other input is compared as a double.
  if (sqlite3_value_type(a[0]) == SQLITE_BLOB)
    return sqlite3_result_int(ctx, decimalArg(a[0]).sign());
  double x = sqlite3_value_double(a[0]);
  sqlite3_result_int(ctx, x > 0 ? 1 : x < 0 ? -1 : 0);
}

void fnNewId(sqlite3_context* ctx, int, sqlite3_value**) {
  // One generator per thread, seeded once from random_device, so threads never share generator
  // state.
  thread_local std::mt19937_64 rng{std::random_device{}()};
  uint64_t a = rng(), b = rng();
  char buf[40];
  // Prints 8-4-4-4-12 hex digits from 128 random bits, fixing the third group's first digit to 4
  // and the top bits of the fourth group to binary 10, the random (version 4) UUID layout; the 36
  // characters and terminator fit in 40 bytes.
  std::snprintf(buf, sizeof buf, "%08X-%04X-4%03X-%04X-%012llX", static_cast<unsigned>(a >> 32),
                static_cast<unsigned>((a >> 16) & 0xFFFF), static_cast<unsigned>(a & 0xFFF),
                static_cast<unsigned>(0x8000 | ((b >> 48) & 0x3FFF)),
                static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFULL));
  resultText(ctx, buf);
}

void fnObjectId(sqlite3_context* ctx, int argc, sqlite3_value** a) {
  guarded(ctx, [&] {
    if (sqlite3_value_type(a[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    // The type filter is empty when the second argument is absent or NULL.
    std::string type = argc > 1 && sqlite3_value_type(a[1]) != SQLITE_NULL ? text(a[1]) : "";
    int64_t id = session(ctx)->objectId(text(a[0]), type);
    // An id of 0 from the session means no such object and is reported as NULL.
    if (id == 0) return sqlite3_result_null(ctx);
    sqlite3_result_int64(ctx, id);
  });
}

void fnObjectName(sqlite3_context* ctx, int, sqlite3_value** a) {
  guarded(ctx, [&] {
    if (sqlite3_value_type(a[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    std::string n = session(ctx)->objectName(sqlite3_value_int64(a[0]));
    // An empty name from the session means no object with that id and is reported as NULL.
    if (n.empty()) return sqlite3_result_null(ctx);
    resultText(ctx, n);
  });
}

void fnColumnProperty(sqlite3_context* ctx, int, sqlite3_value** a) {
  guarded(ctx, [&] {
    if (anyNull(3, a, 3)) return sqlite3_result_null(ctx);
    // Whatever Value the session returns is encoded by storage type through toSqlite.
    toSqlite(ctx, session(ctx)->columnProperty(sqlite3_value_int64(a[0]), text(a[1]), text(a[2])));
  });
}

void fnIndexProperty(sqlite3_context* ctx, int, sqlite3_value** a) {
  guarded(ctx, [&] {
    if (anyNull(3, a, 3)) return sqlite3_result_null(ctx);
    toSqlite(ctx, session(ctx)->indexProperty(sqlite3_value_int64(a[0]), text(a[1]), text(a[2])));
  });
}

void fnIsNumeric(sqlite3_context* ctx, int, sqlite3_value** a) {
  // NULL is not numeric; any non-text storage, integers, REALs and decimal keys, counts as
  // numeric.
  if (sqlite3_value_type(a[0]) == SQLITE_NULL) return sqlite3_result_int(ctx, 0);
  if (sqlite3_value_type(a[0]) != SQLITE_TEXT) return sqlite3_result_int(ctx, 1);
  // Text counts as numeric when converting it to float raises no SqlError; the converted value is
  // discarded.
  try {
    convertValue(Value::Text(text(a[0])), SqlType::of(Type::Float), DateSettings{});
    sqlite3_result_int(ctx, 1);
  } catch (const SqlError&) {
    sqlite3_result_int(ctx, 0);
  }
}

void fnRaise(sqlite3_context* ctx, int, sqlite3_value** a) {
  // Lets SQL raise a T-SQL error: a[0] is the number, a[1] the severity, a[2] the text, and the
  // call always ends in an error result.
  fail(ctx, SqlError{sqlite3_value_int(a[0]), sqlite3_value_int(a[1]), 1, text(a[2])});
}

void fnUdf(sqlite3_context* ctx, int argc, sqlite3_value** a) {
  guarded(ctx, [&] {
    std::vector<Value> args;
    // The first two arguments are read as text for callFunction; the rest become Values by storage
    // class, so integers arrive as BigInt.
    for (int i = 2; i < argc; ++i) args.push_back(fromSqlite(a[i]));
    toSqlite(ctx, session(ctx)->callFunction(text(a[0]), text(a[1]), std::move(args)));
  });
}

int collate(void*, int la, const void* a, int lb, const void* b) {
  // The lengths are byte counts and the strings are not NUL-terminated, so each side is wrapped in
  // a string_view of exactly that size.
  return compareText(std::string_view(static_cast<const char*>(a), static_cast<size_t>(la)),
                     std::string_view(static_cast<const char*>(b), static_cast<size_t>(lb)));
}

}  // namespace

// Run once per connection before any SQL that calls tsql_ functions; s becomes every function's
// user data, so it must stay valid for as long as the connection can call them.
void registerFunctions(sqlite3* db, Session* s) {
  struct F {
    const char* name;
    int argc;
    void (*fn)(sqlite3_context*, int, sqlite3_value**);
    bool deterministic;
  };
  // A name listed with two argument counts is registered twice, and SQLite picks the entry by
  // argument count. Entries marked false read the clock, randomness or catalog state, so SQLite is
  // not told they are deterministic.
  static const F fns[] = {
      {"tsql_conv", 10, fnConv, true},
      {"tsql_div", 2, fnDiv, true},
      {"tsql_mod", 2, fnMod, true},
      {"tsql_getdate", 0, fnGetDate, false},
      {"tsql_datediff", 3, fnDateDiff, true},
      {"tsql_dateadd", 3, fnDateAdd, true},
      {"tsql_datepart", 2, fnDatePart, true},
      {"tsql_len", 1, fnLen, true},
      {"tsql_upper", 1, fnUpper, true},
      {"tsql_lower", 1, fnLower, true},
      {"tsql_substring", 3, fnSubstring, true},
      {"tsql_right", 2, fnRight, true},
      {"tsql_charindex", 2, fnCharIndex, true},
      {"tsql_charindex", 3, fnCharIndex, true},
      {"tsql_replicate", 2, fnReplicate, true},
      {"tsql_like", 2, fnLike, true},
      {"tsql_like", 3, fnLike, true},
      {"tsql_round", 3, fnRound, true},
      {"tsql_round", 4, fnRound, true},
      {"tsql_decop", 5, fnDecOp, true},
      {"tsql_floor", 1, fnFloor, true},
      {"tsql_ceiling", 1, fnCeiling, true},
      {"tsql_power", 2, fnPower, true},
      {"tsql_sign", 1, fnSign, true},
      {"tsql_newid", 0, fnNewId, false},
      {"tsql_object_id", 1, fnObjectId, false},
      {"tsql_object_id", 2, fnObjectId, false},
      {"tsql_object_name", 1, fnObjectName, false},
      {"tsql_columnproperty", 3, fnColumnProperty, false},
      {"tsql_indexproperty", 3, fnIndexProperty, false},
      {"tsql_isnumeric", 1, fnIsNumeric, true},
      {"tsql_raise", 3, fnRaise, false},
  };
  // Argument count -1 lets tsql_udf take any number of arguments. Return codes of these
  // registrations are not checked.
  sqlite3_create_function_v2(db, "tsql_udf", -1, SQLITE_UTF8, s, fnUdf, nullptr, nullptr, nullptr);
  for (const F& f : fns)
    sqlite3_create_function_v2(db, f.name, f.argc,
                               SQLITE_UTF8 | (f.deterministic ? SQLITE_DETERMINISTIC : 0), s, f.fn,
                               nullptr, nullptr, nullptr);
  // An aggregate: no scalar callback, only step and final.
  sqlite3_create_function_v2(db, "tsql_decsum", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, s, nullptr,
                             decSumStep, decSumFinal, nullptr);
  // Registers compareText under the collation name TSQL, with no user data.
  sqlite3_create_collation_v2(db, "TSQL", SQLITE_UTF8, nullptr, collate, nullptr);
}

}  // namespace localdb
