/*
 * Translates a display geometry into its row count, column count, diacritics support and font
 * number. rtNULL and rt4x20 both get 4 x 20, no diacritics and no font.
 */
#include "terminal_binding/rozliseni.h"

namespace vardex {

int PocetRadku(TRozliseniTerminalu r) {
  switch (r) {
    case rt8x21:
      return 8;
    case rt5x16:
      return 5;
    // rt4x14 has no case of its own here, so its 4 rows also come from this default.
    default:
      return 4;
  }
}

int PocetSloupcu(TRozliseniTerminalu r) {
  switch (r) {
    case rt8x21:
      return 21;
    case rt5x16:
      return 16;
    case rt4x14:
      return 14;
    default:
      return 20;
  }
}

bool PodporaDiakritiky(TRozliseniTerminalu r) { return r == rt8x21 || r == rt5x16 || r == rt4x14; }

std::optional<int> CisloFontu(TRozliseniTerminalu r) {
  switch (r) {
    case rt8x21:
      return 0;
    case rt5x16:
      return 1;
    case rt4x14:
      return 2;
    default:
      return std::nullopt;
  }
}

}  // namespace vardex
