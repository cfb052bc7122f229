/*
 * Adds display-aware steps between callers and a TVentra X, using the terminal record T. A started
 * form gets the font for the record's geometry, display text goes out in pieces of whole UTF-8
 * characters, the yes/no line and form rules are sized to the geometry, and version texts are cut
 * at a NUL. A -200 answer to a font choice lowers T's geometry to rt4x20; later calls then find no
 * font for it and skip font steps.
 */
#include "terminal_binding/ventra_terminal.h"

#include <algorithm>

namespace vardex {
namespace {

constexpr int32_t kNoGraphicDisplay = -200;

// Splits UTF-8 text into pieces of at most n characters; an empty text is one empty piece.
std::vector<std::string> Pieces(const std::string& s, int n) {
  std::vector<std::string> out;
  size_t start = 0, pos = 0;
  int chars = 0;
  while (pos < s.size()) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so only other bytes count and a cut
    // always falls before a lead byte. With n = 40, 41 ASCII letters are cut before the 41st.
    if ((static_cast<unsigned char>(s[pos]) & 0xC0) != 0x80) {
      if (chars == n) {
        out.push_back(s.substr(start, pos - start));
        start = pos;
        chars = 0;
      }
      ++chars;
    }
    ++pos;
  }
  // The last piece is always added, so an empty text gives one empty piece and thus one empty
  // write.
  out.push_back(s.substr(start));
  return out;
}

void CutAtNul(std::string& s) {
  const auto nul = s.find('\0');
  if (nul != std::string::npos) s.resize(nul);
}

}  // namespace

int32_t TVentraTerminal::BeginForm(int32_t id, int32_t fid, int32_t flags) {
  const int32_t result = X->BeginForm(id, fid, flags);
  if (result == 0) FormChooseFont(id, T->FRozliseniTerminalu);
  return result;
}

int32_t TVentraTerminal::FormChooseFont(int32_t id, TRozliseniTerminalu TypRozl) {
  const auto font = CisloFontu(TypRozl);
  if (!font) return -1;
  const int32_t result = X->FormChooseFont(id, *font);
  if (result == kNoGraphicDisplay) T->FRozliseniTerminalu = rt4x20;
  return result;
}

int32_t TVentraTerminal::WriteToDisplay(int32_t id, const std::string& str, bool aClear,
                                        TRozliseniTerminalu aRozliseni) {
  const TRozliseniTerminalu geometry =
      aRozliseni == rtNULL ? T->FRozliseniTerminalu.load() : aRozliseni;
  // The font batch runs only when there is a font and StartDisplayCommands answers 0; the results
  // of the next two calls are ignored.
  if (const auto font = CisloFontu(geometry); font && X->StartDisplayCommands(id) == 0) {
    X->DisplayChooseFont(id, *font, 0);
    X->SendDisplayCommands(id);
  }
  if (aClear) X->WriteToDisplay(id, "\x1bt\x1bh");
  int32_t result = 0;
  // Only the last piece's result is returned; the results of the clear and of the font batch are
  // not.
  for (const std::string& piece : Pieces(str, kWriteToDisplayPiece)) {
    result = X->WriteToDisplay(id, piece);
  }
  return result;
}

void TVentraTerminal::FormPutLine(int32_t id, int32_t aRadek) {
  X->FormStartDisplayCommands(id);
  const int32_t y = aRadek * 64 / PocetRadku(T->FRozliseniTerminalu);
  X->DisplayFillRect(id, 0, y - 1, 128, y, 0);
}

void TVentraTerminal::FormPut_OneLineDotaz_Ano_Ne(int32_t id) {
  X->FormPutText(id, "  ");
  X->FormPutButton(id, 1, "1:ANO", 160);
  X->FormKeybCommand(id, 49, 1, 160);
  X->FormPutText(id, std::string(std::max(PocetSloupcu(T->FRozliseniTerminalu) - 18, 0), ' '));
  X->FormPutButton(id, 2, "2:NE ", 160);
  X->FormKeybCommand(id, 50, 2, 160);
  X->FormPutText(id, "  ");
}

int32_t TVentraTerminal::GetTerminalVersion(int32_t id, std::string& ver, std::string& verdat) {
  const int32_t result = X->GetTerminalVersion(id, ver, verdat);
  CutAtNul(ver);
  CutAtNul(verdat);
  return result;
}

}  // namespace vardex
