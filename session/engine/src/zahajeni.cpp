// The start of an operation, or the takeover of one that another worker runs.
#include "cisla.h"
#include "sezeni.h"

namespace vardex {

namespace {

// Codes 64 through 95 inclusive count as a submitted text; the edit phases below ignore any other
// code except 51, so a stray key leaves the phase as it is.
bool JeEdit(int32_t code) { return code >= 64 && code <= 95; }

}  // namespace

// Takes the worker from the choice (tfZahOp_Vyber) to the operation, then the machine if one is
// needed, then the confirmation, which is tfZahOp_Potvrzeni for a start or tfZahOp_Prevzit for a
// takeover; code 50 leaves for the menu from any phase, before the phase is looked at.
bool TMainUsrData::TSezeni::Zpracuj_Zahajeni(int32_t code, const std::string& text) {
  if (code == 50) {
    SetFazeMainMenu();
    return true;
  }
  // S.ZahPrev holds the choice made in tfZahOp_Vyber and also gives the screen title, so start and
  // takeover share every phase until the save.
  const bool zahajeni = S.ZahPrev == kZahajeni;
  switch (Faze.load()) {
    case tfZahOp_Operace: {
      if (code == 51) {
        VratFaziZeZasobniku();
        break;
      }
      if (!JeEdit(code)) break;
      if (zahajeni) {
        // A start reads the operation as new (tcNew) and a takeover as existing (tcEdit); only a
        // start pushes the phase onto the stack. A failed read keeps the phase, so the worker can
        // type the code again.
        if (!E().NactiOperaci(TTypOperace::toVlastni, TTypCteniOperace::tcNew, 10, text, 0)) break;
        UlozFaziDoZasobniku();
      } else if (!E().NactiOperaci(TTypOperace::toVlastni, TTypCteniOperace::tcEdit, 10, text, 0)) {
        break;
      }
      // The machine is asked only with ppOperStroj set and at least two machines on the workplace;
      // with one or none the flow goes straight to the confirmation.
      if (P(ppOperStroj) && E().PocetStrojuPracoviste(true) >= 2) {
        Faze = tfZahOp_Stroj;
      } else {
        Faze = zahajeni ? tfZahOp_Potvrzeni : tfZahOp_Prevzit;
      }
      break;
    }
    case tfZahOp_Stroj: {
      if (code == 51) {
        VratFaziZeZasobniku();
        break;
      }
      if (!JeEdit(code)) break;
      // An unknown machine shows an error and keeps the phase; a found one fills the action's
      // machine fields, and the confirmation then shows its row because Stroj_ID >= 1.
      const std::optional<TNalezenyStroj> s = H().Stroj(text, DA().Prac_ID, false);
      if (!s) {
        Chyba("\rStroj nenalezen.");
        break;
      }
      DA().Stroj_ID = s->ID;
      DA().Stroj_Kod = s->Kod;
      DA().Stroj_Nazev = s->Nazev;
      UlozFaziDoZasobniku();
      Faze = zahajeni ? tfZahOp_Potvrzeni : tfZahOp_Prevzit;
      break;
    }
    case tfZahOp_Potvrzeni:
    case tfZahOp_Prevzit:
      // The save's result becomes the return value, so it decides whether the next form is drawn;
      // code 2 returns to the menu and 51 to the previous phase.
      if (code == 1) {
        return Faze == tfZahOp_Potvrzeni ? E().ZahajeniOper_Save()
                                         : E().ZahajeniOper_Save_Prevziti();
      }
      if (code == 2) SetFazeMainMenu();
      if (code == 51) VratFaziZeZasobniku();
      break;
    case tfZahOp_Vyber:
      if (code == 1) {
        S.ZahPrev = kZahajeni;
      } else if (code == 2) {
        S.ZahPrev = kPrevzeti;
      } else if (code == 51) {
        VratFaziZeZasobniku();
      }
      Faze = tfZahOp_Operace;
      break;
    default:
      break;
  }
  return true;
}

void TMainUsrData::TSezeni::ShowForm_Zahajeni() {
  const std::string titul = S.ZahPrev + " OPERACE";
  std::string popis;
  switch (Faze.load()) {
    case tfZahOp_Vyber:
      Stred(titul);
      Tlacitko(1, T4->SLeft("1:Zahájit operaci", -2));
      Klavesa('1', 1);
      Tlacitko(2, T4->SLeft("2:Převzít operaci", -2));
      Klavesa('2', 2);
      popis = "Výběr zahájení/převzetí.";
      break;
    case tfZahOp_Operace:
      Stred(titul);
      Txt("\r");
      Radek("Kód operace:");
      Editace(18, "", 551);
      popis = "Dotaz na operaci.";
      break;
    case tfZahOp_Stroj:
      Stred(titul);
      DotazNaStroj();
      popis = "Dotaz na stroj.";
      break;
    case tfZahOp_Potvrzeni:
    case tfZahOp_Prevzit: {
      const bool prevzit = Faze == tfZahOp_Prevzit;
      // Live quantities are shown only for a single operation with ppOperZiveMnozstvi at 1 or
      // above.
      const bool zive = !DA().SdruzenaOperace() && V(ppOperZiveMnozstvi) >= 1;
      const bool stroj = DA().Stroj_ID >= 1;
      const TEvidOperace& eo = EO();
      if (Velky()) {
        Stred(prevzit ? "PŘEVZÍT OPERACI ?" : "ZAHÁJIT OPERACI ?");
        VelkaHlavicka();
        if (stroj) {
          Radek("St:" + TextStroje());
        } else {
          Txt("\r");
        }
        Txt(zive ? GetZobrazeniZivychKs(true, "", "", kCelaSirka) : T4->SLeft("", kCelaSirka));
        AnoNe();
      } else {
        Txt(T4->SLeft(prevzit ? "PŘEVZÍT ?" : "ZAHÁJIT ?", 13));
        Tlacitko(1, "1:ANO");
        Klavesa('1', 1);
        if (DA().SdruzenaOperace()) {
          Txt(T4->SLeft("Sdruž:" + std::to_string(DA().Sdruzeni_ID), 13));
        } else {
          const std::string& prikaz = eo.Prikaz_RadaPrikaz;
          // An order of more than 10 characters is shown without the "Př:" prefix so it still fits
          // the 13 columns: "VP-1" becomes "Př:VP-1".
          Txt(T4->SLeft(sezeni::PocetZnaku(prikaz) > 10 ? prikaz : "Př:" + prikaz, 13));
        }
        Tlacitko(2, "2:NE ");
        Klavesa('2', 2);
        if (!stroj) {
          Radek(DA().SdruzenaOperace() ? "Počet pol:" + PocetOperaci()
                                       : "Dil:" + eo.Dilec_SZ_RegCis);
        }
        if (DA().SdruzenaOperace()) {
          Radek("Op:" + DA().Sdruzeni_Nazev);
        } else if (zive) {
          Txt(GetZobrazeniZivychKs(true,
                                   "Op:" + (eo.PrP_Nazev.empty() ? eo.PrP_Operace : eo.PrP_Nazev),
                                   "", kCelaSirka));
        } else {
          Radek("Op:" + eo.PrP_Operace + " " + eo.PrP_Nazev);
        }
        if (stroj) Radek("Str:" + TextStroje());
      }
      popis = prevzit ? "Potvrzení převzítí." : "Potvrzení.";
      break;
    }
    default:
      break;
  }
  // The back keys are added to every phase, so codes 50 and 51 can reach the handler from any
  // screen.
  KlavesyDialogu();
  Popis("Zahájení operace:\r" + popis);
}

}  // namespace vardex
