// The per-terminal wrapper over the terminal-server control. It binds the control's identifier and
// the display geometry of one terminal record, so that session code calls BeginForm(fid, flags)
// instead of BeginForm(id, fid, flags), and adds the composite operations: display text with the
// right font, the font choice at form start, a yes/no button line and a horizontal rule.
//
// Every operation exists twice: for the record's terminal, and with an explicit id first. Nothing
// here takes a lock: callers serialise the calls for one terminal with the terminal's lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "terminal_binding/rozliseni.h"
#include "terminal_binding/ventra.h"

namespace vardex {

// The part of a terminal record that its wrapper reads and writes: the control's identifier of the
// terminal (-1 until assigned) and the display geometry. Handler threads read both concurrently.
struct TTerminalBinding {
  std::atomic<int32_t> FIDTerm{-1};
  std::atomic<TRozliseniTerminalu> FRozliseniTerminalu{rtNULL};
};

class TVentraTerminal {
 public:
  static constexpr int kWriteToDisplayPiece = 40;

  TVentraTerminal(TVentra* aX, TTerminalBinding* aT) : X(aX), T(aT) {}

  TVentra* Control() const { return X; }
  int32_t IDTerm() const { return T->FIDTerm; }

  // Starts a form; when the control accepts it, chooses the font of the record's geometry.
  int32_t BeginForm(int32_t fid, int32_t flags) { return BeginForm(IDTerm(), fid, flags); }
  int32_t BeginForm(int32_t id, int32_t fid, int32_t flags);
  // -1 without sending anything for geometries without fonts; a control answer of -200 (no
  // graphic display) drops the record to 4 x 20.
  int32_t FormChooseFont(TRozliseniTerminalu TypRozl) { return FormChooseFont(IDTerm(), TypRozl); }
  int32_t FormChooseFont(int32_t id, TRozliseniTerminalu TypRozl);
  int32_t SendForm(int32_t active) { return SendForm(IDTerm(), active); }
  int32_t SendForm(int32_t id, int32_t active) { return X->SendForm(id, active); }
  int32_t FormPutText(const std::string& str) { return FormPutText(IDTerm(), str); }
  int32_t FormPutText(int32_t id, const std::string& str) { return X->FormPutText(id, str); }
  int32_t FormPutEditBox(int32_t size, const std::string& def, int32_t flags) {
    return FormPutEditBox(IDTerm(), size, def, flags);
  }
  int32_t FormPutEditBox(int32_t id, int32_t size, const std::string& def, int32_t flags) {
    return X->FormPutEditBox(id, size, def, flags);
  }
  int32_t FormPutButton(int32_t xresult, const std::string& str, int32_t flags) {
    return FormPutButton(IDTerm(), xresult, str, flags);
  }
  int32_t FormPutButton(int32_t id, int32_t xresult, const std::string& str, int32_t flags) {
    return X->FormPutButton(id, xresult, str, flags);
  }
  int32_t FormPutComboBox(int32_t active, const std::string& values, int32_t flags) {
    return FormPutComboBox(IDTerm(), active, values, flags);
  }
  int32_t FormPutComboBox(int32_t id, int32_t active, const std::string& values, int32_t flags) {
    return X->FormPutComboBox(id, active, values, flags);
  }
  int32_t FormPutSpecial(const std::string& str) { return FormPutSpecial(IDTerm(), str); }
  int32_t FormPutSpecial(int32_t id, const std::string& str) { return X->FormPutSpecial(id, str); }
  int32_t FormKeybCommand(int32_t key, int32_t index, int32_t flags) {
    return FormKeybCommand(IDTerm(), key, index, flags);
  }
  int32_t FormKeybCommand(int32_t id, int32_t key, int32_t index, int32_t flags) {
    return X->FormKeybCommand(id, key, index, flags);
  }
  int32_t FormOpen() { return FormOpen(IDTerm()); }
  int32_t FormOpen(int32_t id) { return X->FormOpen(id); }
  int32_t FormClose(int32_t flags, int32_t scrollto) {
    return FormClose(IDTerm(), flags, scrollto);
  }
  int32_t FormClose(int32_t id, int32_t flags, int32_t scrollto) {
    return X->FormClose(id, flags, scrollto);
  }
  int32_t FormSetEditBox(int32_t poz, const std::string& str) {
    return FormSetEditBox(IDTerm(), poz, str);
  }
  int32_t FormSetEditBox(int32_t id, int32_t poz, const std::string& str) {
    return X->FormSetEditBox(id, poz, str);
  }
  int32_t FormChangeComboBox(int32_t poz, int32_t select) {
    return FormChangeComboBox(IDTerm(), poz, select);
  }
  int32_t FormChangeComboBox(int32_t id, int32_t poz, int32_t select) {
    return X->FormChangeComboBox(id, poz, select);
  }
  std::string FormGetText(int32_t index) { return FormGetText(IDTerm(), index); }
  std::string FormGetText(int32_t id, int32_t index) { return X->FormGetText(id, index); }

  // Clears the display first when aClear, chooses the font of aRozliseni (rtNULL: the record's
  // geometry) and writes str in pieces of at most 40 characters; the answer of the last piece.
  int32_t WriteToDisplay(const std::string& str, bool aClear, TRozliseniTerminalu aRozliseni) {
    return WriteToDisplay(IDTerm(), str, aClear, aRozliseni);
  }
  int32_t WriteToDisplay(int32_t id, const std::string& str, bool aClear,
                         TRozliseniTerminalu aRozliseni);
  // A band across the display on the boundary above text row aRadek (counted from 0).
  void FormPutLine(int32_t aRadek) { FormPutLine(IDTerm(), aRadek); }
  void FormPutLine(int32_t id, int32_t aRadek);
  // "1:ANO" and "2:NE " buttons on one row, bound to the keys 1 and 2.
  void FormPut_OneLineDotaz_Ano_Ne() { FormPut_OneLineDotaz_Ano_Ne(IDTerm()); }
  void FormPut_OneLineDotaz_Ano_Ne(int32_t id);

  int32_t PlaySound(const std::string& sound) { return PlaySound(IDTerm(), sound); }
  int32_t PlaySound(int32_t id, const std::string& sound) { return X->PlaySound(id, sound); }
  int32_t Beep(int32_t len) { return Beep(IDTerm(), len); }
  int32_t Beep(int32_t id, int32_t len) { return X->Beep(id, len); }
  int32_t SetOutput(int32_t state) { return SetOutput(IDTerm(), state); }
  int32_t SetOutput(int32_t id, int32_t state) { return X->SetOutput(id, state); }
  int32_t SendToPort(int32_t Port, const std::string& dat, int32_t len) {
    return SendToPort(IDTerm(), Port, dat, len);
  }
  int32_t SendToPort(int32_t id, int32_t Port, const std::string& dat, int32_t len) {
    return X->SendToPort(id, Port, dat, len);
  }
  int32_t GetDigitalInputState() { return GetDigitalInputState(IDTerm()); }
  int32_t GetDigitalInputState(int32_t id) { return X->GetDigitalInputState(id); }
  // Each returned text is cut at its first NUL character.
  int32_t GetTerminalVersion(std::string& ver, std::string& verdat) {
    return GetTerminalVersion(IDTerm(), ver, verdat);
  }
  int32_t GetTerminalVersion(int32_t id, std::string& ver, std::string& verdat);

 private:
  TVentra* X;
  TTerminalBinding* T;
};

}  // namespace vardex
