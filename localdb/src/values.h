// SQL types, errors with SQL Server's numbers, and the conversions between values that T-SQL
// makes implicitly and with CONVERT/CAST.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "localdb/localdb.h"

namespace localdb {

// A declared type: base kind plus length (characters, -1 for max), precision and scale.
struct SqlType {
  Type base = Type::Null;
  int length = 0;
  int precision = 0;
  int scale = 0;
  bool fixed = false;  // nchar/char: padded to length
  std::string name;    // as declared, for messages ("int", "nvarchar")

  static SqlType of(Type t);
  bool isText() const { return base == Type::NVarChar; }
  bool isNumber() const {
    return base == Type::Bit || base == Type::Int || base == Type::BigInt || base == Type::Float ||
           base == Type::Numeric;
  }
  bool isInteger() const { return base == Type::Bit || base == Type::Int || base == Type::BigInt; }
  std::string typeName() const;  // "nvarchar", "int", ... as in SQL Server's messages
};

// Parses a type name with its arguments ("nvarchar", {20}); throws 2715 for an unknown type.
SqlType makeType(std::string_view name, int arg1 = -2, int arg2 = -2);

// Precedence of SQL Server's data types for implicit conversion: the higher one wins.
int typePrecedence(Type t);
SqlType resultOfPrecedence(const SqlType& a, const SqlType& b);

// A run-time error as SQL Server raises it.
struct SqlError {
  int number = 0;
  int severity = 16;
  int state = 1;
  std::string text;
  int line = 0;  // set for syntax errors: the line of the offending token
};
[[noreturn]] void raise(int number, std::string text, int severity = 16, int state = 1);
// Whether SQL Server ends the whole batch on this error (otherwise only the statement).
bool abortsBatch(int number);

// Date settings of a session that conversions obey.
struct DateSettings {
  std::string dateFormat = "mdy";
  int dateFirst = 7;
};

// Value <-> text and number conversions with T-SQL's rules. `to` may have length 0 for "no limit".
Value convertValue(const Value& v, const SqlType& to, const DateSettings& ds, int style = -1,
                   bool truncateError = false);
Value storeValue(const Value& v, const SqlType& to, const DateSettings& ds,
                 bool truncateError);  // rounding/padding as a column or variable store

// datetime helpers: day numbers from 1900-01-01, rounded to SQL Server's 1/300 s ticks.
double roundDateTime(double days);
double makeDays(int y, int m, int d, int hh = 0, int mi = 0, int ss = 0, int ms = 0);
void splitDays(double days, int& y, int& m, int& d, int& hh, int& mi, int& ss, int& ms);
double parseDateTime(std::string_view text, const DateSettings& ds);  // throws 241/242
std::string formatDateTime(double days, int style);
double nowDays();
int datePart(std::string_view unit, double days, int dateFirst);
int64_t dateDiff(std::string_view unit, double a, double b);
double dateAdd(std::string_view unit, int64_t n, double days);
std::string canonicalDatePart(std::string_view unit);  // "dd" -> "day"; throws 155 if unknown

std::string formatFloat(double d);  // as SQL Server converts float to text

// Decimal arithmetic with SQL Server's rules. The precision of a number type as a decimal:
// int 10, bigint 19, smallint 5, tinyint 3, bit 1, numeric its own.
int decimalPrecision(const SqlType& t);
// The type of `a op b` (op one of + - * / %) when the result is decimal.
SqlType decimalResult(char op, const SqlType& a, const SqlType& b);
// The exact result at `result`'s scale (division cut, the others rounded); errors 8134 and 8115.
Decimal decimalArithmetic(char op, const Decimal& a, const Decimal& b, const SqlType& result);
// How SQLite holds a decimal: a BLOB whose bytes sort as the numbers do and that is the same for
// every scale of a value (1.5 and 1.50), so that SQLite's own comparison, ordering, indexes and
// DISTINCT work on it. Older files hold REAL values, which are read as their shortest digits.
std::string decimalKey(const Decimal& d);
std::optional<Decimal> decimalFromKey(const unsigned char* p, size_t n);

// Case-insensitive comparison of texts that ignores trailing blanks, as the host collation.
int compareText(std::string_view a, std::string_view b);
std::string foldCase(std::string_view s);
std::string upperCase(std::string_view s);
bool likeMatch(std::string_view pattern, std::string_view text, int escape = -1);
int64_t textLength(std::string_view s);  // characters, trailing blanks not counted
std::string utf8Substr(std::string_view s, int64_t start, int64_t count);  // 0-based start

}  // namespace localdb
