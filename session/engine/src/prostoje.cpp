// Cancel of a started operation, and the start and end of a downtime.
#include "cisla.h"
#include "sezeni.h"

namespace vardex {

namespace {

// Codes 64..95 are answers from an edit box or combo box.
bool JeEdit(int32_t code) { return code >= 64 && code <= 95; }

}  // namespace

bool TMainUsrData::TSezeni::Zpracuj_Zruseni(int32_t code, const std::string& text) {
  // Code 50 is what key 220 sends through KlavesyDialogu. It leaves for the main menu from any
  // phase.
  if (code == 50) {
    SetFazeMainMenu();
    return true;
  }
  switch (Faze.load()) {
    case tfZrusOper_Operace:
      if (code == 51) {
        SetFazeMainMenu();
      } else if (JeEdit(code) &&
                 E().NactiOperaci(TTypOperace::toVlastni, TTypCteniOperace::tcEdit, 10, text, 0)) {
        UlozFaziDoZasobniku();
        Faze = tfZrusOper_Potvrzeni;
      }
      break;
    case tfZrusOper_Potvrzeni:
      // Code 1 is the YES button and the '1' key. The cancel's own result is returned, and 51
      // steps back. Any other code, such as 2 for NO, goes to the main menu.
      if (code == 1) return E().ZruseniAktualniOper();
      if (code == 51) {
        VratFaziZeZasobniku();
      } else {
        SetFazeMainMenu();
      }
      break;
    default:
      break;
  }
  return true;
}

bool TMainUsrData::TSezeni::Zpracuj_ZahajeniProstoje(int32_t code, const std::string& text) {
  if (code == 50) {
    SetFazeMainMenu();
    return true;
  }
  // Answers in any other phase are ignored, and the form is redrawn.
  if (Faze != tfZahProstoje_Kod) return true;
  if (code == 51) {
    VratFaziZeZasobniku();
    return true;
  }
  if (!JeEdit(code) || text.empty()) return true;
  // The phase is pushed before the code is checked, so the stack grows even when the code is
  // rejected.
  UlozFaziDoZasobniku();
  std::string kod;
  std::string nazev;
  // In downtime mode 1, the answer is an index into the reason list that PripravForm loaded for
  // the combo box. For example, "0" picks the first row.
  if (V(ppProstoje) == 1) {
    // The index of the reason chosen in the combo box.
    const std::optional<int64_t> i = sezeni::CtiCeleCislo(text);
    if (!i || *i < 0 || *i >= static_cast<int64_t>(S.GSeznamDuvoduProstoje.size())) {
      Chyba("\rKód prostoje nenalezen.");
      return true;
    }
    const std::string& radek = S.GSeznamDuvoduProstoje[static_cast<size_t>(*i)];
    const size_t rovno = radek.find('=');
    // The code is the text before '='. Without '=', the whole row is the code and the name is
    // empty.
    kod = radek.substr(0, rovno);
    nazev = rovno == std::string::npos ? "" : radek.substr(rovno + 1);
  } else {
    kod = text;
    const std::string prefix = Tx(ppOperPrefixProstoju);
    const std::optional<std::string> n =
        prefix.empty() || sezeni::ZacinaNa(kod, prefix) ? H().NazevProstoje(kod) : std::nullopt;
    if (!n) {
      Chyba("\rKód prostoje nenalezen.");
      return true;
    }
    nazev = *n;
  }
  // The booking's result is returned, so a false from it skips OnFormData's redraw.
  return E().ZahajeniProstoje(kod, nazev);
}

bool TMainUsrData::TSezeni::Zpracuj_UkonceniProstoje(int32_t code) {
  if (code == 50) {
    SetFazeMainMenu();
    return true;
  }
  // Only the confirmation phase acts, and other phases leave everything unchanged.
  if (Faze != tfUkonProstoje_Potvrzeni) return true;
  // If the own operation fails to load, the answer is dropped and the confirmation is drawn again.
  if (!E().NactiOperaci(TTypOperace::toVlastni, TTypCteniOperace::tcEdit, 20, "", 0)) return true;
  UlozFaziDoZasobniku();
  if (code == 1) return E().UkonceniProstoje();
  if (code == 2) {
    SetFazeMainMenu();
  } else {
    // Any code other than 1 or 2 pops the entry pushed just above, so the phase stays at the
    // confirmation. Code 51 is one example.
    VratFaziZeZasobniku();
  }
  return true;
}

// --- screens ---

void TMainUsrData::TSezeni::ShowForm_Zruseni() {
  // When no operation is loaded, EO gives an empty record, so the fields below print blank.
  const TEvidOperace& eo = EO();
  switch (Faze.load()) {
    case tfZrusOper_Operace:
      Stred("ZRUŠENÍ OPERACE");
      Txt("\r");
      Radek("Kód operace:");
      Editace(18, "", 551);
      KlavesyDialogu();
      Popis("Zrušení zahájené operace:\rDotaz na operaci.");
      break;
    case tfZrusOper_Potvrzeni:
      if (Velky()) {
        Stred("ZRUŠIT ZAHÁJENOU");
        Stred("OPERACI ?");
        VelkaHlavicka();
        Txt("\r");
        AnoNe();
      } else {
        // In the small layout a single operation shows its number and name. A group shows its
        // name, or its ID if it has no name.
        if (!DA().SdruzenaOperace()) {
          Radek("Op:" + eo.PrP_Operace + " " + eo.PrP_Nazev);
        } else if (!DA().Sdruzeni_Nazev.empty()) {
          Radek("Op:" + DA().Sdruzeni_Nazev);
        } else {
          Radek("Sdružení: " + std::to_string(DA().Sdruzeni_ID));
        }
        Radek("Zrušit zahájenou");
        Txt(T4->SLeft("operaci ?", W() - 9));
        Tlacitko(1, " 1:ANO ");
        Klavesa('1', 1);
        Txt(std::string(static_cast<size_t>(std::max(W() - 9, 0)), ' '));
        Tlacitko(2, " 2:NE  ");
        Klavesa('2', 2);
      }
      KlavesyDialogu();
      Popis("Zrušení zahájené operace:\rPotvrzení akce");
      break;
    default:
      break;
  }
}

void TMainUsrData::TSezeni::ShowForm_Prostoje() {
  // One drawing serves both downtime actions, and Akce picks the start or the end screen.
  const bool zahajeni = Akce == taZahajeniProstoje;
  const TEvidOperace& eo = EO();
  // Nothing is printed for the operation when no operations are listed. This also happens when,
  // for the end, the loaded operation has no order ID (below 1).
  const bool zadna = DA().SeznamEvidOperaci.empty() || (!zahajeni && eo.IDPrikaz < 1);
  // The operation block of 8 x 21: the group or the order and part, and the workplace.
  auto blok = [&] {
    if (DA().SdruzenaOperace()) {
      Radek("Sdružení: " + std::to_string(DA().Sdruzeni_ID));
      Radek("Počet pol: " + PocetOperaci());
      Radek("Prac:" + GNazevPracoviste);
      Txt("\r");
    } else {
      Radek("Př:" + eo.Prikaz_RadaPrikaz);
      Radek("Dí:" + eo.Dilec_SZ_RegCis);
      Radek("   " + eo.Dilec_Nazev);
      Radek("Prac:" + GNazevPracoviste);
    }
    Txt("\r");
  };
  // The operation row of 4 rows.
  auto radek = [&] {
    if (!DA().SdruzenaOperace()) {
      // At the start the row shows the operation. At the end it shows the workplace.
      Radek(zahajeni ? "Op:" + eo.PrP_Operace + " " + eo.PrP_Nazev : "Prac:" + GNazevPracoviste);
    } else if (!DA().Sdruzeni_Nazev.empty()) {
      Radek("Prac:" + GNazevPracoviste);
    } else {
      Radek("Sdružení: " + std::to_string(DA().Sdruzeni_ID));
    }
  };
  auto operace = [&] {
    if (zadna) {
      Txt(Velky() ? "\r\r" : "\r");
    } else if (Velky()) {
      blok();
    } else {
      radek();
    }
  };

  if (zahajeni) {
    if (Faze != tfZahProstoje_Kod) return;
    Stred("PROSTOJ");
    operace();
    if (V(ppProstoje) == 1) {
      Radek("Důvod:");
      // The combo box lists the reasons PripravForm loaded. The chosen index comes back as the
      // answer text parsed by Zpracuj_ZahajeniProstoje.
      T4->X()->FormPutComboBox(
          0, TextProDisplej(T4->RozliseniTerminalu(), E().SeznamProstojuProCombo()), 32);
    } else {
      Radek("Kód prostoje: ");
      Editace(15, "", 551);
    }
    KlavesyDialogu();
    Popis("Prostoj:\rDotaz na důvod");
    return;
  }
  if (Faze != tfUkonProstoje_Potvrzeni) return;
  Stred("UKONČIT PROSTOJ ?");
  operace();
  Txt("\r");
  AnoNe();
  KlavesyDialogu();
  Popis("Ukončení prostoje:\rPotvrzení akce");
}

}  // namespace vardex
