// Reading what a worker typed, and writing numbers and names the way the screens show them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "strini/text.h"

namespace vardex::sezeni {

// The first n characters of a UTF-8 text.
std::string PrvnichZnaku(std::string_view s, size_t n);
// Number of characters of a UTF-8 text.
size_t PocetZnaku(std::string_view s);
// The text padded on the left with "0" to n characters.
std::string DoplnNulami(std::string_view s, size_t n);

// A quantity: trimmed, "0" when empty, the first "," read as ".", a decimal number not below 0.
std::optional<double> CtiMnozstvi(std::string_view text);
// A count: read as the quantity but as an integer, above 0.
std::optional<int32_t> CtiPocet(std::string_view text);
// A trimmed decimal integer (an identifier or a list index).
std::optional<int64_t> CtiCeleCislo(std::string_view text);
// A time typed as hours.minutes: whole hours of the value and, as minutes, the integer of up to 6
// characters after the first "." of the text (or the first ","). Seconds; nothing when they do
// not fit a 32-bit count.
std::optional<int32_t> HodinyMinuty(std::string_view text, double hodnota);
// Whole seconds of the value in the unit (60 for minutes, 3600 for hours); nothing when they do
// not fit a 32-bit count.
std::optional<int32_t> Sekundy(double hodnota, int aSekundJednotky);

// "0.#########": up to 9 decimals, no trailing zeros, a decimal point.
std::string FormatCislo(double x);
// The live quantity as the rows show it: cut (not rounded) to 3 decimals.
std::string FormatZiveKusy(double x);
// 1 / KVO rounded to an integer (halves to even), the default of the concurrent-operations box.
int32_t PocetSoubeznychZKVO(double kvo);

// Upper case of Latin letters, Czech ones included.
std::string VelkaPismena(std::string_view s);
// s begins with prefix, compared without regard to case.
bool ZacinaNa(std::string_view s, std::string_view prefix);

}  // namespace vardex::sezeni
