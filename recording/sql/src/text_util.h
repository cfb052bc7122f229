// Small text helpers shared by the layer's implementation files.
#pragma once

#include <string>
#include <string_view>

#include "recording/sql/sql_value.h"
#include "strini/text.h"

namespace vardex::detail {

std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);
std::string Upper(std::string_view s);  // ASCII letters only
// Shortest general form, up to 15 significant digits, "." as separator, exponent as E-5 / E20.
std::string GeneralFloat(double d);
// 'yyyymmdd' or 'yyyy-mm-dd', then optionally ' hh:nn:ss[.zzz]'; without quotes.
bool ParseSQLDateTime(std::string_view s, TDateTime& out);

using vardex::Utf16ToUtf8;
using vardex::Utf8ToUtf16;

}  // namespace vardex::detail
