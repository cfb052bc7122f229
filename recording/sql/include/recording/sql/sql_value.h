// Values that travel between the system and the database: procedure arguments, output slots of
// SELECT and the variant that a column of a result row is read into.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "strini/date_time.h"  // TDateTime: days since 30 December 1899; 0 means "no date"

namespace vardex {

// Fixed point with four decimals, as the server's money type.
struct TCurrency {
  int64_t Scaled = 0;  // value times 10000

  static TCurrency FromDouble(double d);
  double AsDouble() const { return static_cast<double>(Scaled) / 10000.0; }
  friend bool operator==(const TCurrency&, const TCurrency&) = default;
};

enum class TVarType {
  vtNull,
  vtEmpty,
  vtInteger,
  vtSingle,
  vtDouble,
  vtCurrency,
  vtDate,
  vtBoolean,
  vtString
};

// A value of any kind a column or an argument can hold. Default-constructed it is Null.
class TVariant {
 public:
  TVariant() = default;
  static TVariant Null() { return TVariant(); }
  static TVariant Empty();
  static TVariant Integer(int64_t i);
  static TVariant Single(float f);
  static TVariant Double(double d);
  static TVariant Currency(TCurrency c);
  static TVariant Date(TDateTime d);
  static TVariant Boolean(bool b);
  static TVariant String(std::string s);

  TVarType Type() const { return FType; }
  bool IsNull() const { return FType == TVarType::vtNull; }
  bool IsNullOrEmpty() const { return FType == TVarType::vtNull || FType == TVarType::vtEmpty; }

  // Conversions as a client reads a column: Null and Empty give 0, false or "".
  int64_t AsInt64() const;  // raises for a text that is no integer
  double AsFloat() const;   // raises for a text that is no number
  TCurrency AsCurrency() const;
  bool AsBoolean() const;
  TDateTime AsDateTime() const;
  std::string AsString() const;  // numbers with "." as decimal separator

  friend bool operator==(const TVariant&, const TVariant&) = default;

 private:
  TVarType FType = TVarType::vtNull;
  int64_t FInt = 0;   // integer, boolean, currency (scaled)
  double FFloat = 0;  // single, double, date
  std::string FText;
};

// One argument of a procedure call (ExecProcSQL); the kind decides how it is written as text.
class TSQLValue {
 public:
  TSQLValue(int32_t i) : FValue(i) {}
  TSQLValue(int64_t i) : FValue(i) {}
  TSQLValue(bool b) : FValue(b) {}
  TSQLValue(double d) : FValue(d) {}
  TSQLValue(const char* s) : FValue(std::string(s)) {}
  TSQLValue(std::string s) : FValue(std::move(s)) {}
  TSQLValue(std::string_view s) : FValue(std::string(s)) {}
  TSQLValue(TVariant v) : FValue(std::move(v)) {}

  // The argument as it is placed into the call text.
  std::string ToSQL() const;

 private:
  std::variant<int32_t, int64_t, bool, double, std::string, TVariant> FValue;
};

using TSQLValues = std::vector<TSQLValue>;

// One output slot of TSQL::SELECT, pointing at the caller's variable.
using TSQLSlot = std::variant<double*, TCurrency*, TVariant*, int64_t*>;
using TSQLSlots = std::vector<TSQLSlot>;

}  // namespace vardex
