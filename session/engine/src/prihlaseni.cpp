// Login (worker, shift, workplace) and the external-code assignment mode.
#include <mutex>

#include "cisla.h"
#include "management/text_codec.h"
#include "sezeni.h"

namespace vardex {

using sezeni::DoplnNulami;
using sezeni::PrvnichZnaku;

namespace {

constexpr int kEditPrihlaseni = 544;  // added to the identification flags of the login box
constexpr int kEditExtKod = 32;       // added to them in the code-assignment box

// The worker is logged in at a terminal of the list (this one included) that is not assigning
// codes. Sessions are read without their own locks: the list lock keeps them alive.
bool PrihlasenJinde(TTerminal* aTerminal, int32_t aIDZam) {
  // Without a terminal list there is nothing to compare against, so the worker counts as not
  // logged in anywhere else.
  TSezTerminalu* seznam = aTerminal->SeznamTerminalu();
  if (seznam == nullptr) return false;
  std::lock_guard lock(*seznam);
  for (int i = 0; i < seznam->Count(); ++i) {
    // During the person phase, which is reached through SetFazePrihlaseni, this session's own
    // logged-in ID has been set to 0, so it never matches itself here.
    const TMainUsrData* s = SessionOf(seznam->getTerm(i));
    if (s != nullptr && s->Akce() != taRezimPrirazKodu && s->PrihlasenyZamestnanec() == aIDZam)
      return true;
  }
  return false;
}

// The date at the left and the time at the right of the first row: the terminal shows each of
// these characters (0x85 0x84 0x83, 0x80 0x81 0x82 in its code page) as two digits.
std::string DatumACas(int W) {
  std::u32string s = U"\u2026.\u201E.\u0083";
  // Each of the two groups takes eight display columns, so the gap is W - 16 spaces. For example,
  // W = 20 gives 4 spaces, and a width below 16 gives none.
  s.append(static_cast<size_t>(std::max(W - 16, 0)), U' ');
  s += U"\u20AC:\u0081:\u201A";
  return EncodeUtf8(s);
}

}  // namespace

// Every path returns true, so OnFormData always redraws the form for the phase this leaves behind.
// A rejected answer keeps the phase, and the same box is shown again after the error.
bool TMainUsrData::TSezeni::Zpracuj_Prihlaseni(int32_t code, const std::string& text) {
  // Only codes 64..95 count as answers from an edit box. Button and key codes fall outside this
  // range.
  const bool edit = code >= 64 && code <= 95;
  // Code 51 is what key 27 sends on these screens. At any phase it restarts the login, or enters
  // code-assignment mode when the work mode is 2.
  if (code == 51) {
    SetFazePrihlaseni();
    return true;
  }
  switch (Faze.load()) {
    case tfPrihl_Osoba: {
      if (!edit || text.empty()) break;
      // The identifier is trimmed and cut to at most 20 characters before any padding or
      // stripping.
      std::string t = PrvnichZnaku(Trim(text), 20);
      if (P(ppVstupCteckaKaret)) {
        t = DoplnNulami(t, 20);
      } else if (V(ppZpusobPrihlaseni) == 0) {
        while (t.size() >= 2 && t.front() == '0') t.erase(0, 1);
      }
      // The lookup is told whether login method 1 is in use and whether the identifier came from a
      // card reader.
      const std::optional<TNalezenyZamestnanec> z =
          H().IdentifikaceZamestnance(t, V(ppZpusobPrihlaseni) == 1, P(ppVstupCteckaKaret));
      if (!z) {
        Chyba("\rZaměstnanec nenalezen.");
        break;
      }
      if (PrihlasenJinde(T4, z->ID)) {
        Chyba("Zaměstnanec je již přihlášen na jiném terminálu.");
        break;
      }
      // For a card login, a sound is played only when the terminal reports ready, and only while
      // the terminal is locked.
      if (P(ppVstupCteckaKaret)) {
        std::lock_guard lock(*T4);
        if (T4->ReadyToWork(true)) T4->X()->PlaySound(std::string(1, '\x1E'));
      }
      S.GIDZam = z->ID;
      SetPrihlaseny(z->ID);
      GCisZam = z->Cislo;
      GJmenoZam = z->Jmeno;
      // The shift is cleared here, so a worker who skips the shift phase has GIDSmeny 0 and no
      // shift line in GetIdentifikaciObsluhy.
      S.GIDSmeny = 0;
      GAutoStartAkce = false;
      // Clearing the stack means a later VratFaziZeZasobniku with nothing pushed falls back to the
      // main menu, not into the login.
      ZasobnikFazi.clear();
      // The shift is asked for only when both operation booking and the shift option are on.
      // Otherwise the login goes straight to the workplace.
      Faze = P(ppPovolitEvidenciOperaci) && P(ppOperPracovniSmena) ? tfPrihl_Smena
                                                                   : tfPrihl_Pracoviste;
      break;
    }
    case tfPrihl_Smena: {
      // The code is the 1-based button number drawn by ShowForm_Prihlaseni. With three shifts only
      // codes 1..3 are accepted, and anything else leaves the phase as it is.
      if (code < 1 || code > static_cast<int32_t>(S.GSeznamSmen.size())) break;
      const std::string& radek = S.GSeznamSmen[static_cast<size_t>(code - 1)];
      // Rows have the form id=name. With no '=', find returns npos and the whole row is parsed as
      // the ID.
      const std::optional<int64_t> id = sezeni::CtiCeleCislo(radek.substr(0, radek.find('=')));
      // An ID that is missing, not positive or too large for int32 becomes 0, meaning no shift.
      // The login still moves on to the workplace.
      S.GIDSmeny = id && *id > 0 && *id <= INT32_MAX ? static_cast<int32_t>(*id) : 0;
      Faze = tfPrihl_Pracoviste;
      break;
    }
    case tfPrihl_Pracoviste: {
      const std::optional<int64_t> id = sezeni::CtiCeleCislo(text);
      // The text must be an edit answer holding an integer that fits int32. Otherwise the answer
      // is ignored.
      if (!edit || !id || *id < INT32_MIN || *id > INT32_MAX) break;
      const std::optional<TNalezenePracoviste> p = H().Pracoviste(static_cast<int32_t>(*id));
      if (!p) {
        // The message stays for 2000 ms through Zprava's wait before the form is redrawn.
        Zprava("\r  Pracoviste\r     nenalezeno.", false, tsError, 2000);
        break;
      }
      S.GIDPracov = static_cast<int32_t>(*id);
      GPracovTabStrom = p->TabStrom;
      GPracoviste = p->Pracoviste;
      GNazevPracoviste = p->Nazev;
      // The evidence state is reloaded for the new workplace before the next action is chosen.
      E().NactiAktualniStavEvidence();
      const bool operace = P(ppPovolitEvidenciOperaci);
      const bool kooperace = P(ppPovolitEvidenciKooperaci);
      // In work mode 1, exactly one of operation or cooperation booking being on starts that
      // booking at once with GAutoStartAkce set. Both on or both off goes to the main menu.
      if (V(ppPracovniRezim) == 1 && operace && !kooperace) {
        GAutoStartAkce = true;
        Akce = taEvidenceOperace;
        Faze = tfEvidOp_Operace;
      } else if (V(ppPracovniRezim) == 1 && !operace && kooperace) {
        GAutoStartAkce = true;
        Akce = taEvidenceKooperace;
        Faze = tfEvidKoop_Operace;
      } else {
        SetFazeMainMenu();
      }
      break;
    }
    default:
      break;
  }
  return true;
}

void TMainUsrData::TSezeni::ShowForm_Prihlaseni() {
  TVentraTerminal* X = T4->X();
  // The name is centred to the full width once and used by the shift and workplace screens.
  const std::string jmeno = T4->SCenter(GJmenoZam, kCelaSirka);
  switch (Faze.load()) {
    case tfPrihl_Osoba:
      X->FormPutSpecial(DatumACas(W()));
      // The large layout gets extra empty rows and a 21-character box. The small one gets 20.
      if (Velky()) {
        Txt("\r\r");
        Stred("PŘIHLÁŠENÍ");
        Txt("\r");
        Editace(21, "", PriznakyIdentifikace() + kEditPrihlaseni);
        Txt("\r");
      } else {
        Stred("PŘIHLÁŠENÍ");
        Editace(20, "", PriznakyIdentifikace() + kEditPrihlaseni);
      }
      // Key 27 sends 51, which Zpracuj_Prihlaseni treats as a restart of the login.
      Klavesa(27, 51);
      Popis("Přihlášení obsluhy");
      break;
    case tfPrihl_Smena:
      if (Velky()) {
        Stred("PŘIHLÁŠENÍ");
        Txt(jmeno);
        Txt("\r");
        Radek("Výběr směny:");
      } else {
        Txt(T4->SLeft("Směna:  ", 8) + T4->SRight(GJmenoZam, W() - 8));
      }
      // GenerujSeznamSmenOnScreenAsButton
      for (size_t i = 0; i < S.GSeznamSmen.size(); ++i) {
        // Buttons are numbered from 1, matching the code - 1 index used by Zpracuj_Prihlaseni.
        const std::string cislo = std::to_string(i + 1);
        const std::string& radek = S.GSeznamSmen[i];
        const size_t rovno = radek.find('=');
        // A row without '=' shows an empty name next to its number.
        const std::string nazev = rovno == std::string::npos ? "" : radek.substr(rovno + 1);
        Tlacitko(static_cast<int>(i + 1), T4->SLeft(cislo + ":" + nazev, -2));
        Klavesa(static_cast<unsigned char>(cislo[0]), static_cast<int>(i + 1));
      }
      Klavesa(27, 51);
      Popis("Přihlášení obsluhy - dotaz na směnu");
      break;
    case tfPrihl_Pracoviste:
      Stred("PŘIHLÁŠENÍ");
      Txt(jmeno);
      if (Velky()) {
        Txt("\r");
        Radek("Výběr pracovistě:");
      } else {
        Txt(T4->SLeft("Pracoviště: ", 12));
      }
      // The workplace number box is 8 characters wide.
      Editace(8, "", 551);
      Klavesa(27, 51);
      Popis("Přihlášení obsluhy - dotaz na pracoviště");
      break;
    default:
      break;
  }
}

// --- external-code assignment ---

bool TMainUsrData::TSezeni::Zpracuj_RezimKodu(int32_t code, const std::string& text) {
  const bool edit = code >= 64 && code <= 95;
  switch (Faze.load()) {
    case tfRezimPriKodu_CisloZam: {
      // Going back from the first phase calls SetFazePrihlaseni, which returns to this mode again
      // while the work mode is still 2.
      if (code == 51) {
        SetFazePrihlaseni();
        break;
      }
      if (!edit || text.empty()) break;
      // The personal number goes into the statement only as a checked integer.
      const std::optional<int64_t> cislo = sezeni::CtiCeleCislo(text);
      // Text that is not an integer is reported as "not found", the same as an unknown number.
      const std::optional<TNalezenyZamestnanec> z =
          cislo ? H().ZamestnanecPodleCisla(*cislo) : std::nullopt;
      if (!z) {
        Chyba("\rZaměstnanec nenalezen.");
        break;
      }
      // Only the target worker is stored. SetPrihlaseny is not called, so no worker counts as
      // logged in on this terminal.
      S.GIDZam = z->ID;
      GCisZam = z->Cislo;
      GJmenoZam = z->Jmeno;
      Faze = tfRezimPriKodu_ExtKod;
      break;
    }
    case tfRezimPriKodu_ExtKod: {
      if (code == 51) {
        // Going back from the code phase returns to the worker number, and the chosen worker's
        // data is left as it is.
        Faze = tfRezimPriKodu_CisloZam;
        break;
      }
      if (!edit) break;
      const bool karta = P(ppVstupCteckaKaret);
      std::string kod = PrvnichZnaku(Trim(text), 20);
      // Card codes are padded to 10 characters for saving. An empty code is never padded.
      if (karta && !kod.empty()) kod = DoplnNulami(kod, 10);
      // An empty code is passed on as it is, and the result of the assignment is what the caller
      // gets back.
      if (kod.empty()) {
        Faze = tfRezimPriKodu_CisloZam;
        return E().PrirazeniExtKodu("");
      }
      const std::optional<TNalezenyZamestnanec> jiny =
          H().DrzitelKodu(S.GIDZam, karta ? DoplnNulami(kod, 20) : kod, karta);
      if (!jiny) {
        // The phase is set before the assignment, so the next form asks for the next worker's
        // number.
        Faze = tfRezimPriKodu_CisloZam;
        return E().PrirazeniExtKodu(kod);
      }
      std::string s = T4->SWordWrap("Kód je již použit.", false, kCelaSirka, false);
      const std::string cislo = std::to_string(jiny->Cislo);
      if (Velky()) {
        s += T4->SLeft("Osobní číslo:", kCelaSirka) + T4->SLeft("  " + cislo, kCelaSirka) +
             T4->SLeft("Jméno:", kCelaSirka) + T4->SLeft("  " + jiny->Jmeno, kCelaSirka);
      } else {
        s +=
            T4->SLeft("Os.č.:" + cislo, kCelaSirka) + T4->SLeft("Jméno:" + jiny->Jmeno, kCelaSirka);
      }
      // Returning false makes OnFormData skip its redraw, so this info screen stays up and the
      // phase remains the code entry.
      T4->ShowFormInfo(s, tsError);
      return false;
    }
    default:
      break;
  }
  return true;
}

void TMainUsrData::TSezeni::ShowForm_RezimKodu() {
  // The text is the worker number and name, as shown in both the screen and the status line.
  const std::string zamestnanec = std::to_string(GCisZam) + " " + GJmenoZam;
  switch (Faze.load()) {
    case tfRezimPriKodu_CisloZam:
      Stred("PŘIŘAZENÍ EXT. KÓDU");
      Txt("\r");
      Radek("Číslo zaměstnance:");
      Editace(8, "", 567);
      Klavesa(27, 51);
      T4->SetPopisStavu("Režim přiřazení ext. kódu k pracovníkům:\rDotaz na číslo zaměstnance.");
      break;
    case tfRezimPriKodu_ExtKod:
      Stred("PŘIŘAZENÍ EXT. KÓDU");
      if (Velky()) {
        Txt("\r");
        Radek("Zaměstnanec:");
        Radek(zamestnanec);
        Txt("\r");
        Radek("Kód:");
        Editace(21, "", PriznakyIdentifikace() + kEditExtKod);
      } else {
        Radek(zamestnanec);
        Radek("Kód:");
        Editace(20, "", PriznakyIdentifikace() + kEditExtKod);
      }
      // Key 13 sends code 64, which Zpracuj_RezimKodu handles as an edit answer.
      Klavesa(13, 64, 32);
      Klavesa(27, 51, 160);
      T4->SetPopisStavu("Rezim přiřazení ext. kódu k pracovníkům:\rZaměstnanec: " + zamestnanec +
                        "\rDotaz na ext. kód.");
      break;
    default:
      break;
  }
}

}  // namespace vardex
