/*
 * Checks the text that values become when they are written into T-SQL, and how TVariant converts
 * between its kinds. Each string, name, number and date function is checked against the exact
 * literal expected from it, including quote and bracket escaping, NULL for empty input, and
 * rounding. Procedure arguments go through TSQLValue::ToSQL, whose number format differs from
 * SQLFloat's. The last test covers parsing and rounding in TVariant's As* accessors and the
 * exceptions they throw on bad or out-of-range input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "recording/sql/sql_literals.h"
#include "recording/sql/sql_value.h"

namespace vardex {
namespace {

// Strings get an N prefix with every quote doubled, so injected text stays inside one literal.
// SQLStrOrNull gives NULL only for empty or all-blank input and otherwise keeps the blanks.
// SQLIntOrNull gives NULL for zero and negatives. SQLName doubles only "]", so "[z" becomes
// "[[z]".
TEST(Literals, TextAndNames) {
  struct Case {
    std::string got, want;
  } cases[] = {
      {SQLStr("O'Neil"), "N'O''Neil'"},
      {SQLStr(""), "N''"},
      {SQLStr("''"), "N''''''"},
      {SQLStr("Žluťoučký kůň"), "N'Žluťoučký kůň'"},
      {SQLStr("x'; DROP TABLE t; --"), "N'x''; DROP TABLE t; --'"},
      {SQLStrOrNull(""), "NULL"},
      {SQLStrOrNull(" \t "), "NULL"},
      {SQLStrOrNull(" a "), "N' a '"},
      {SQLStrOrNull("O'Neil"), "N'O''Neil'"},
      {SQLIntOrNull(0), "NULL"},
      {SQLIntOrNull(-7), "NULL"},
      {SQLIntOrNull(1), "1"},
      {SQLIntOrNull(2147483648LL), "2147483648"},
      {SQLName("Helios"), "[Helios]"},
      {SQLName("a]b"), "[a]]b]"},
      {SQLName("x]; DROP DATABASE y; --"), "[x]]; DROP DATABASE y; --]"},
      {SQLName("[z"), "[[z]"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// SQLFloat rounds to nine decimals and drops trailing zeros: 1/3 gives 0.333333333, and 1e-10
// rounds to 0 with no sign. No exponent is used even at 1e15. NaN throws invalid_argument.
TEST(Literals, Numbers) {
  struct Case {
    double x;
    const char* want;
  } cases[] = {
      {0, "0"},
      {1.5, "1.5"},
      {-2.25, "-2.25"},
      {1e-10, "0"},
      {-1e-12, "0"},
      {1.0 / 3, "0.333333333"},
      {2.0 / 3, "0.666666667"},
      {123456789.5, "123456789.5"},
      {1e15, "1000000000000000"},
      {0.1, "0.1"},
      {-0.000000001, "-0.000000001"},
  };
  for (const auto& c : cases) EXPECT_EQ(SQLFloat(c.x), c.want) << c.x;
  EXPECT_THROW(SQLFloat(std::numeric_limits<double>::quiet_NaN()), std::invalid_argument);
}

// A date is a day count from 1899-12-30 (so 1900-01-01 is 2.0) with the time as a fraction of a
// day. SQLDateTimeOrNull writes 0 as NULL and quotes everything else.
TEST(Literals, DateTimes) {
  EXPECT_EQ(EncodeSQLDateTime(1899, 12, 30), 0.0);
  EXPECT_EQ(EncodeSQLDateTime(1900, 1, 1), 2.0);
  EXPECT_EQ(SQLDateTimeOrNull(0), "NULL");
  EXPECT_EQ(SQLDateTimeOrNull(EncodeSQLDateTime(2024, 2, 29, 13, 5, 9, 123)),
            "'20240229 13:05:09.123'");
  EXPECT_EQ(SQLDateTimeOrNull(EncodeSQLDateTime(2026, 12, 31, 23, 59, 59, 999)),
            "'20261231 23:59:59.999'");
  // Less than half a millisecond before midnight is midnight, never "24:00:00".
  EXPECT_EQ(FormatSQLDateTime(EncodeSQLDateTime(2025, 1, 1) - 0.4 / 86400000.0),
            "20250101 00:00:00.000");
  // A time on the day before the zero day still formats as a real date, not as NULL.
  EXPECT_EQ(SQLDateTimeOrNull(EncodeSQLDateTime(1899, 12, 29, 12)), "'18991229 12:00:00.000'");
}

// Only Null and Empty are replaced; zero and the empty string count as values.
TEST(Literals, IfNull) {
  EXPECT_EQ(IfNull(TVariant::Null(), TVariant::Integer(5)), TVariant::Integer(5));
  EXPECT_EQ(IfNull(TVariant::Empty(), TVariant::String("x")), TVariant::String("x"));
  EXPECT_EQ(IfNull(TVariant::Integer(0), TVariant::Integer(5)), TVariant::Integer(0));
  EXPECT_EQ(IfNull(TVariant::String(""), TVariant::Integer(5)), TVariant::String(""));
}

// ToSQL prints doubles to 15 significant digits with an E exponent for very large or small
// magnitudes, unlike SQLFloat. Booleans become 1 or 0. Currency 125000 is written 12.5, so it is
// counted in ten-thousandths. Null and Empty become NULL.
TEST(Literals, ProcedureArguments) {
  struct Case {
    TSQLValue v;
    const char* want;
  } cases[] = {
      {12, "12"},
      {int64_t{-9000000000}, "-9000000000"},
      {true, "1"},
      {false, "0"},
      {0.1, "0.1"},
      {1.0 / 3, "0.333333333333333"},
      {1e20, "1E20"},
      {-1.5e-7, "-1.5E-7"},
      {"O'Neil", "N'O''Neil'"},
      {std::string("AB1"), "N'AB1'"},
      {TVariant::Null(), "NULL"},
      {TVariant::Empty(), "NULL"},
      {TVariant::Integer(42), "42"},
      {TVariant::Single(0.5f), "0.5"},
      {TVariant::Double(2.75), "2.75"},
      {TVariant::Currency(TCurrency{125000}), "12.5"},
      {TVariant::Date(EncodeSQLDateTime(2024, 3, 1, 6, 0, 0)), "'20240301 06:00:00.000'"},
      {TVariant::Boolean(true), "1"},
      {TVariant::String("it's"), "N'it''s'"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.v.ToSQL(), c.want);
}

// Strings are trimmed and accept a comma as the decimal separator. Null reads as 0 and "".
// Currency rounds to four decimals: 12.34567 becomes 123457. Dates parse in the compact and dashed
// forms, with ".25" read as 250 ms. An impossible day such as 20230229 throws runtime_error, and
// so does unparsable text. Values out of range throw range_error.
TEST(Variant, Conversions) {
  EXPECT_EQ(TVariant::String(" 42 ").AsInt64(), 42);
  EXPECT_EQ(TVariant::String("2,5").AsFloat(), 2.5);
  // Halves round to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
  EXPECT_EQ(TVariant::Double(2.5).AsInt64(), 2);  // to even, as the client rounds
  EXPECT_EQ(TVariant::Double(3.5).AsInt64(), 4);
  EXPECT_EQ(TVariant::Null().AsInt64(), 0);
  EXPECT_EQ(TVariant::Null().AsString(), "");
  EXPECT_EQ(TVariant::Double(12.34567).AsCurrency(), TCurrency{123457});
  EXPECT_EQ(TVariant::String("20240229 10:00:00.250").AsDateTime(),
            EncodeSQLDateTime(2024, 2, 29, 10, 0, 0, 250));
  EXPECT_EQ(TVariant::String("2024-02-29 10:00:00.25").AsDateTime(),
            EncodeSQLDateTime(2024, 2, 29, 10, 0, 0, 250));
  EXPECT_EQ(TVariant::String("20240229").AsDateTime(), EncodeSQLDateTime(2024, 2, 29));
  EXPECT_THROW(TVariant::String("20230229").AsDateTime(), std::runtime_error);
  EXPECT_THROW(TVariant::String("abc").AsInt64(), std::runtime_error);
  EXPECT_THROW(TVariant::Double(1e300).AsInt64(), std::range_error);
  EXPECT_THROW(TVariant::Double(1e300).AsCurrency(), std::range_error);
  EXPECT_THROW(TVariant::String("abc").AsDateTime(), std::runtime_error);
}

}  // namespace
}  // namespace vardex
