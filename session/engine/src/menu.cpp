// The main menu: the actions that make sense for this worker at this moment.
#include <cstdio>

#include "cisla.h"
#include "sezeni.h"

namespace vardex {

namespace {

struct TPolozkaMenu {
  const char* Text;
  int Vysledek;
  int Cislice;
};

}  // namespace

void TMainUsrData::TSezeni::ShowForm_Menu() {
  const int rezim = V(ppPracovniRezim);
  const bool operace = P(ppPovolitEvidenciOperaci);
  const bool viceStroju = P(ppRezimViceStrojoveObsluhy);
  const std::string jmeno = sezeni::VelkaPismena(GJmenoZam);
  if (rezim == 0 && operace && viceStroju) {
    const std::string pripona = " " + std::to_string(S.GPocet_ZahajeniOperace) + "/" +
                                std::to_string(S.GPocet_ZahajeniProstoje);
    Txt(T4->SLeft(jmeno, W() - static_cast<int>(pripona.size())) + pripona);
  } else {
    Stred(jmeno);
  }
  if (Velky()) Txt("\r");

  const bool zakladni = operace && rezim == 0;
  std::vector<TPolozkaMenu> polozky;
  if (operace && rezim == 1) polozky.push_back({"1:Evidence operace", 5, 1});
  if (zakladni && (S.GPocet_ZahajeniOperace == 0 || viceStroju) &&
      (S.GPocet_ZahajeniProstoje == 0 || (!S.GZahajeniGlobProstoje && ProstojePoOperacich())))
    polozky.push_back({"1:Zahájit operaci", 1, 1});
  if (zakladni && S.GPocet_ZahajeniUkonceniOperace >= 1)
    polozky.push_back({"2:Ukončit operaci", 2, 2});
  if (zakladni && V(ppProstoje) != 0 &&
      (S.GPocet_ZahajeniOperace >= 1 || S.GPocet_ZahajeniProstoje == 0))
    polozky.push_back({"3:Zahájit prostoj", 6, 3});
  if (zakladni && S.GPocet_ZahajeniProstoje >= 1) polozky.push_back({"4:Ukončit prostoj", 7, 4});
  if (zakladni && S.GPocet_ZahajeniOperace >= 1) polozky.push_back({"5:Aktuální stav", 3, 5});
  if (zakladni && S.GPocet_ZahajeniOperace >= 1) polozky.push_back({"6:Zrušit zaháj. op.", 4, 6});
  for (const TPolozkaMenu& p : polozky) {
    Tlacitko(p.Vysledek, T4->SLeft(p.Text, -2));
    Klavesa('0' + p.Cislice, p.Vysledek);
  }
  if (P(ppPovolitEvidenciKooperaci)) {
    const int cislice = operace && rezim == 1 ? 2 : operace && rezim == 0 ? 7 : 1;
    Tlacitko(8, T4->SLeft(std::to_string(cislice) + ":Evid. kooperace", -2));
    Klavesa('0' + cislice, 8);
  }
  Klavesa(27, 51);
  Popis("Menu");
}

bool TMainUsrData::TSezeni::Zpracuj_Menu(int32_t code) {
  GAutoStartAkce = false;
  ZasobnikFazi.clear();
  S.GCasEvidStroje = false;
  // Only the end dialog reads the unattended operations of others; a flag left over from it
  // would let a downtime or a cancel reach another worker's unattended operation.
  S.BezObsluznyProvoz = false;
  // Likewise only a takeover reads anybody's open rows: a start dialog left without a booking
  // (Esc, "NE", the menu key, a code not found) must not hand that reading to the end, cancel or
  // downtime chosen next, which would book on a colleague's work.
  S.ZahPrev = kZahajeni;
  switch (code) {
    case 1:
      switch (E().VratFazi_ZahjitOperaci()) {
        case TFazeZahajeni::fzVyber:
          Faze = tfZahOp_Vyber;
          break;
        case TFazeZahajeni::fzOperace:
          Faze = tfZahOp_Operace;
          break;
        case TFazeZahajeni::fzPotvrzeni:
          Faze = tfZahOp_Potvrzeni;
          break;
      }
      Akce = taZahajeniOper;
      break;
    case 2: {
      if (S.GPocet_ZahajeniUkonceniOperace == 1) {
        S.BezObsluznyProvoz = true;
        if (!E().NactiOperaci(TTypOperace::toVlastni, TTypCteniOperace::tcEdit, 10, "", 0)) break;
      }
      switch (E().VratFazi_UkoncitOperaci()) {
        case TFazeUkonceni::fuKusyDobre:
          Faze = tfUkoOp_KusyDobre;
          break;
        case TFazeUkonceni::fuVyrCislo:
          Faze = tfUkoOp_VyrCislo;
          break;
        case TFazeUkonceni::fuOperace:
          Faze = tfUkoOp_Operace;
          break;
        case TFazeUkonceni::fuCasStroje:
          Faze = tfUkoOp_CasStroje;
          break;
        case TFazeUkonceni::fuVyber:
          Faze = tfUkoOp_Vyber;
          break;
      }
      Akce = taUkonceniOper;
      break;
    }
    case 3:
      if (E().NactiSeznamLastIDSkupin(10)) {
        Akce = taInfo;
        Faze = tfNic;
        DA().Info_page = 1;
        DA().Info_MaxPage = 4 * static_cast<int32_t>(S.SeznamLastIDSkupin.size());
        E().NactiOperaci(TTypOperace::toVlastni, TTypCteniOperace::tcOnlyReadForID, 0, "",
                         std::stoi(S.SeznamLastIDSkupin.front()));
      }
      break;
    case 4:
      if (S.GPocet_ZahajeniOperace == 1 &&
          !E().NactiOperaci(TTypOperace::toVlastni, TTypCteniOperace::tcEdit, 10, "", 0))
        break;
      Akce = taZruseniAktualniOperace;
      Faze = S.GPocet_ZahajeniOperace == 1 ? tfZrusOper_Potvrzeni : tfZrusOper_Operace;
      break;
    case 5:
      Akce = taEvidenceOperace;
      Faze = tfEvidOp_Operace;
      break;
    case 6: {
      DA().SeznamEvidOperaci.clear();
      // Without a running operation there is nothing to read, and the read would only show
      // "Operace nenalezena." before a general downtime.
      const bool nacteno =
          S.GPocet_ZahajeniOperace > 0 &&
          E().NactiOperaci(TTypOperace::toVlastni, TTypCteniOperace::tcEdit, 10, "", 0);
      if (ProstojePoOperacich() && S.GPocet_ZahajeniOperace == 1 && !nacteno) break;
      Akce = taZahajeniProstoje;
      Faze = tfZahProstoje_Kod;
      break;
    }
    case 7:
      DA().SeznamEvidOperaci.clear();
      if (ProstojePoOperacich() && S.GPocet_ZahajeniProstoje == 1 && !S.GZahajeniGlobProstoje &&
          !E().NactiOperaci(TTypOperace::toVlastni, TTypCteniOperace::tcEdit, 20, "", 0))
        break;
      Akce = taUkonceniProstoje;
      Faze = tfUkonProstoje_Potvrzeni;
      break;
    case 8:
      Akce = taEvidenceKooperace;
      Faze = tfEvidKoop_Operace;
      break;
    case 51:
      SetFazePrihlaseni();
      break;
    default:
      break;
  }
  return true;
}

}  // namespace vardex
