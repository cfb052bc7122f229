// Literal functions: every statement the system sends is composed as text with these.
#pragma once

#include <string>
#include <string_view>

#include "recording/sql/sql_value.h"

namespace vardex {

// N'...' with every single quote doubled.
std::string SQLStr(std::string_view s);
// NULL when s is blank, else SQLStr(s) of the untrimmed s.
std::string SQLStrOrNull(std::string_view s);
// NULL when i <= 0, else decimal.
std::string SQLIntOrNull(int64_t i);
// NULL when d is 0, else 'yyyymmdd hh:nn:ss.zzz': a form the server reads the same under every
// DATEFORMAT (the session runs with dmy).
std::string SQLDateTimeOrNull(TDateTime d);
// "." as decimal separator, at most 9 decimals, no trailing zeros; 0 gives "0".
std::string SQLFloat(double x);
// A name from settings (a database name) as a quoted identifier: [name] with "]" doubled.
std::string SQLName(std::string_view name);
// v, or def when v is Null or Empty.
TVariant IfNull(const TVariant& v, const TVariant& def);

// Date-time helpers for the literal form 'yyyymmdd hh:nn:ss.zzz'.
TDateTime EncodeSQLDateTime(int year, int month, int day, int hour = 0, int minute = 0,
                            int second = 0, int msec = 0);
std::string FormatSQLDateTime(TDateTime d);  // without quotes
TDateTime LocalNow();

}  // namespace vardex
