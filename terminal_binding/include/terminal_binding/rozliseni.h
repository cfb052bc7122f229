// Display geometry of a terminal and what follows from it.
#pragma once

#include <optional>

namespace vardex {

enum TRozliseniTerminalu {
  rtNULL,  // not known; as an argument of WriteToDisplay: the terminal's own geometry
  rt4x20,  // character display without fonts
  rt8x21,  // 128 x 64 pixel graphic display, font 0
  rt5x16,  // graphic display, font 1
  rt4x14,  // graphic display, font 2
};

int PocetRadku(TRozliseniTerminalu r);
int PocetSloupcu(TRozliseniTerminalu r);
bool PodporaDiakritiky(TRozliseniTerminalu r);
// The font chosen at form start and before display text; none for displays without fonts.
std::optional<int> CisloFontu(TRozliseniTerminalu r);

}  // namespace vardex
