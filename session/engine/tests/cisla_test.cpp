// What a worker types, read as quantities, counts and times.
#include "cisla.h"

#include <gtest/gtest.h>

namespace vardex::sezeni {
namespace {

// Each case gives the text, its quantity and its count, where nullopt means rejected. Quantities
// take a comma decimal separator and surrounding spaces, and an empty text gives 0. Counts accept
// whole positive numbers only, so "0", "", "2,5" and "3." give none.
TEST(CislaTest, QuantitiesAndCounts) {
  struct {
    const char* Text;
    std::optional<double> Mnozstvi;
    std::optional<int32_t> Pocet;
  } pripady[] = {
      {"12", 12, 12},
      {" 2,5 ", 2.5, std::nullopt},
      {"", 0, std::nullopt},
      {"-1", std::nullopt, std::nullopt},
      {"1,5,0", std::nullopt, std::nullopt},
      {"abc", std::nullopt, std::nullopt},
      {"0", 0, std::nullopt},
      {"3.", 3, std::nullopt},
      {"inf", std::nullopt, std::nullopt},
      {"99999999999", 99999999999.0, std::nullopt},
  };
  for (const auto& p : pripady) {
    SCOPED_TRACE(p.Text);
    EXPECT_EQ(CtiMnozstvi(p.Text), p.Mnozstvi);
    EXPECT_EQ(CtiPocet(p.Text), p.Pocet);
  }
}

// Digits after the separator are read as minutes, not as a fraction: "1.5" and "1.05" are both
// 3900 seconds. Sekundy multiplies by the unit, so 1.5 × 3600 is 5400.
TEST(CislaTest, HoursAndMinutes) {
  struct {
    const char* Text;
    std::optional<int32_t> Sekund;
  } pripady[] = {
      {"1.5", 3600 + 5 * 60}, {"2,30", 2 * 3600 + 30 * 60}, {"0.45", 45 * 60},
      {"3", 3 * 3600},        {"1.05", 3600 + 5 * 60},      {"99999999", std::nullopt},
  };
  for (const auto& p : pripady) {
    SCOPED_TRACE(p.Text);
    const std::optional<double> h = CtiMnozstvi(p.Text);
    ASSERT_TRUE(h.has_value());
    EXPECT_EQ(HodinyMinuty(p.Text, *h), p.Sekund);
  }
  EXPECT_EQ(Sekundy(1.5, 3600), 5400);
  EXPECT_EQ(Sekundy(2.75, 60), 165);
}

// FormatZiveKusy cuts to three decimals instead of rounding (2.6789 gives "2.678"), and
// PocetSoubeznychZKVO inverts the ratio, giving 1 for zero.
TEST(CislaTest, NumbersAsTheScreensShowThem) {
  EXPECT_EQ(FormatCislo(20), "20");
  EXPECT_EQ(FormatCislo(2.5), "2.5");
  EXPECT_EQ(FormatZiveKusy(2.6789), "2.678");
  EXPECT_EQ(FormatZiveKusy(2.675), "2.675");
  EXPECT_EQ(PocetSoubeznychZKVO(0.5), 2);
  EXPECT_EQ(PocetSoubeznychZKVO(0.4), 2);  // 2.5 rounds to even
  EXPECT_EQ(PocetSoubeznychZKVO(0), 1);
  EXPECT_EQ(VelkaPismena("Dvořák Petr"), "DVOŘÁK PETR");
  EXPECT_EQ(VelkaPismena("Kučera ěščřžýáíéůúňťď"), "KUČERA ĚŠČŘŽÝÁÍÉŮÚŇŤĎ");
  EXPECT_TRUE(ZacinaNa("z01", "Z0"));
  EXPECT_FALSE(ZacinaNa("P01", "Z"));
  EXPECT_EQ(DoplnNulami("4711", 10), "0000004711");
  EXPECT_EQ(PrvnichZnaku("Příliš žluťoučký", 6), "Příliš");
}

}  // namespace
}  // namespace vardex::sezeni
