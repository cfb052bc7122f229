// The screens of the three quantity dialogs.
#include "cisla.h"
#include "sezeni.h"

namespace vardex {

namespace {

// Every quantity on these screens is formatted by FormatCislo.
std::string Hodnota(double x) { return sezeni::FormatCislo(x); }

}  // namespace

void TMainUsrData::TSezeni::ShowForm_Mnozstvi(const TProfilMnozstvi& p) {
  const TFaze f = Faze;
  const bool evidence = p.Akce != taUkonceniOper;
  TEvidOperace& eo = EO();
  const std::string poradi = DA().GetStrPoradiEO();
  // The same clamp as in the answers, so the screen shows the defect line being entered.
  const int L = std::clamp(eo.LastIndexRozpisuZmetku, 1, kMaxRozpisZmetku);
  // "Dobré oper" appears only in the operation dialogs and only when ppOperTypEvidMnozstvi is
  // non-zero.
  const std::string stitek = p.Kooperace                     ? "Dobré kusy"
                             : V(ppOperTypEvidMnozstvi) == 0 ? "Dobré kusy"
                                                             : "Dobré oper";
  const int zive = V(p.pZiveKusy);

  // The title of the quantity screens; with the defect breakdown the line number at the right.
  auto titul = [&](bool sRozpisem) {
    if (sRozpisem && P(p.pRozpisZavad)) {
      Txt(T4->SCenterWith("", p.TitulRozpisu + poradi, "[" + std::to_string(L) + "]"));
    } else {
      Txt(T4->SCenterWith("", p.TitulMnozstvi, poradi));
    }
  };
  // Header and prompt of a quantity screen: the single-operation header on 8 x 21, the order and
  // operation rows on 4 rows.
  auto hlavicka = [&](const std::string& velky, const std::string& maly, bool prikaz) {
    if (Velky()) {
      VelkaHlavickaJedne();
      Txt("\r");
      Radek(velky);
    } else {
      if (prikaz) Radek("Př:" + eo.Prikaz_RadaPrikaz);
      Radek("Op:" + eo.PrP_Operace + " " + eo.PrP_Nazev);
      Txt(maly);
    }
  };
  // Status of a quantity screen: the operation, the values entered so far and the question.
  auto popisMnozstvi = [&](const std::string& otazka) {
    std::string s = std::string(p.PrvniRadekPopisu) + poradi +
                    "\rVýrobní příkaz: " + eo.Prikaz_RadaPrikaz +
                    "\rVýrobek: " + eo.Dilec_SZ_RegCis + " " + eo.Dilec_Nazev +
                    "\rOperace: " + eo.PrP_Operace + " " + eo.PrP_Nazev + "\r";
    // Values appear as the dialog passes them, by the order of the profile's phases. Example: at
    // the unrepairable-scrap step the status shows good, repairable and IO.
    if (f >= p.OprZmetky)
      s += std::string(p.Kooperace ? "Dobré kusy: " : "Dobré kusy/operace: ") +
           Hodnota(eo.KusyDobre) + "\r";
    // The scrap shown is the current defect line's, not the sum of all lines.
    if (f >= p.ZmetkyIO) s += "Opravitelné zmetky: " + Hodnota(eo.KusySpatneOpr[L]) + "\r";
    if (f >= p.NeoprZmetky) s += "Zmetky IO: " + Hodnota(eo.KusySpatneIO[L]) + "\r";
    if (f >= p.KodZavady) s += "Neopravitelné zmetky: " + Hodnota(eo.KusySpatneNeopr[L]) + "\r";
    Popis(s + otazka);
  };

  // The switch-over prompt shares the operation-code screen; PomBOP picks the title from
  // BezObsluznyProvoz.
  if (f == p.Operace || f == tfUkoOp_Operace_Prepnuti) {
    if (!evidence) {
      PomBOP = S.BezObsluznyProvoz ? "PŘEPNUTÍ B.P." : "UKONČENÍ OPERACE";
      Stred(PomBOP);
      Txt("\r");
      Radek("Kód operace:");
      Editace(18, "", 551);
    } else {
      Stred(p.Kooperace ? "EVIDENCE KOOPERACE" : "EVIDENCE OPERACE");
      if (Velky()) Txt("\r");
      Radek("Kód operace:");
      Editace(18, "", 551);
      // Blanks fill the row after the 18-character field; the max guards screens narrower than the
      // field.
      Txt(std::string(static_cast<size_t>(std::max(W() - 18, 0)), ' '));
      if (Velky()) {
        Txt("\r");
        Txt("\r");
        Txt("\r");
      }
      Stred(sezeni::VelkaPismena(GJmenoZam));
    }
    KlavesyDialogu();
    Popis(std::string(p.PrefixPopisu) + "Dotaz na operaci.");
    return;
  }
  if (f == p.VyrCislo) {
    titul(false);
    hlavicka("Výrobní číslo:", T4->SLeft("Výrobní číslo:", kCelaSirka), false);
    Editace(20, "", 39);
    KlavesyDialogu();
    popisMnozstvi("Dotaz na výrobní číslo.");
    return;
  }
  if (f == p.KusyDobre) {
    // Live-quantity values 1 and 3 show the live count in a row; values 2 and 4 prefill the edit
    // field with it.
    const bool ukazat = zive == 1 || zive == 3;
    if (Velky()) {
      titul(false);
      VelkaHlavickaJedne();
      Txt("\r");
      Txt(GetZobrazeniZivychKs(ukazat, stitek + ": ", "", kCelaSirka));
    } else {
      if (ukazat) {
        // On the small screen the live count takes the place of the title row.
        Txt(GetZobrazeniZivychKs(true, p.TitulRozpisu + poradi, "", kCelaSirka));
      } else {
        titul(false);
      }
      Radek("Př:" + eo.Prikaz_RadaPrikaz);
      Radek("Op:" + eo.PrP_Operace + " " + eo.PrP_Nazev);
      Txt(T4->SLeft(stitek + ":", 11));
    }
    Editace(8, zive == 2 || zive == 4 ? sezeni::FormatCislo(eo.KusyZive) : "", 545);
    KlavesyDialogu();
    popisMnozstvi("Dotaz na dobré kusy/operace.");
    return;
  }
  if (f == p.OprZmetky) {
    titul(true);
    hlavicka("Opravitelné zmetky:", T4->SLeft("Opr. zmetky:", 12), true);
    Editace(8, "", 33);
    KlavesyDialogu();
    popisMnozstvi("Dotaz na opravitelné zmetky.");
    return;
  }
  if (f == p.ZmetkyIO) {
    titul(true);
    hlavicka("Zmetky IO:", T4->SLeft("Zmetky IO:", 10), true);
    Editace(8, "", 33);
    KlavesyDialogu();
    popisMnozstvi("Dotaz na zmetky IO.");
    return;
  }
  if (f == p.NeoprZmetky) {
    titul(true);
    hlavicka("Neopravitelné zmetky:", T4->SLeft("Neopr. zmet:", 12), true);
    Editace(8, "", 33);
    KlavesyDialogu();
    popisMnozstvi("Dotaz na neopravitelné zmetky.");
    return;
  }
  if (f == p.KodZavady) {
    titul(true);
    hlavicka("Kód závady:", T4->SLeft("Kód závady:", kCelaSirka), false);
    Editace(15, "", 39);
    KlavesyDialogu();
    popisMnozstvi("Dotaz na kód závady.");
    return;
  }
  if (f == p.DalsiZmetek) {
    titul(true);
    if (Velky()) Txt("\r");
    Radek("Další kód závady ?");
    Txt("\r");
    if (Velky()) Txt("\r");
    AnoNe();
    KlavesyDialogu();
    popisMnozstvi("Dotaz, zda zadávat další kód závady.");
    return;
  }
  // The tfNic check keeps cooperation, whose crew phases are tfNic, from drawing a count screen in
  // phase tfNic.
  if (f != tfNic && (f == p.PocetSoubeznych || f == p.PocetLidi)) {
    const bool soubezne = f == p.PocetSoubeznych;
    Stred(p.TitulMnozstvi);
    if (Velky()) {
      VelkaHlavicka();
      Txt("\r");
    } else {
      MalaHlavickaPrvniRadek();
    }
    Radek(soubezne ? "Počet souběžných" : "Počet lidí");
    Txt(soubezne ? T4->SLeft("operací: ", 9) : T4->SLeft("na operaci: ", 12));
    Editace(
        2,
        std::to_string(soubezne ? sezeni::PocetSoubeznychZKVO(DA().PrP_KVO) : DA().PrP_PocetLidi),
        561);
    KlavesyDialogu();
    Popis(std::string(p.PrefixPopisuPoctu) +
          (soubezne ? "Dotaz na skutečný počet souběžných operací."
                    : "Dotaz na skutečný počet lidí provádějících danou operaci."));
    return;
  }
  switch (f) {
    case tfUkoOp_Vyber:
      Stred("UKON/PŘEP OPERACE");
      // Button and key codes 1 and 2 match the choice read in Zpracuj_UkonceniZvlast.
      Tlacitko(1, T4->SLeft("1:Přepnout do B.P.", -2));
      Klavesa('1', 1);
      Tlacitko(2, T4->SLeft("2:Ukončit operaci", -2));
      Klavesa('2', 2);
      KlavesyDialogu();
      Popis("Ukončení operace:\rVýběr ukončení/přepnutí.");
      break;
    case tfUkoOp_CasStroje:
      Radek("UKONČENÍ OPER.");
      Radek("");
      Radek("Čas stroje [hh.mm]:");
      Editace(6, "", 33);
      KlavesyDialogu();
      Popis("Ukončení operace v B.P.:\rDoba práce stroje");
      break;
    case tfEvidOp_Stroj:
      Stred("EVIDENCE OPERACE");
      DotazNaStroj();
      KlavesyDialogu();
      Popis("Evidence operace:\rDotaz na stroj.");
      break;
    case tfEvidOp_SkutOdpracCas: {
      const int jednotka = V(ppOperOdpracovanyCas);
      // The unit label follows the same grouping of values as the conversion in
      // Zpracuj_EvidenceZvlast.
      const char* text = jednotka == 1 || jednotka == 4   ? "[min]"
                         : jednotka == 2 || jednotka == 5 ? "[hod]"
                                                          : "[hh.mm]";
      Stred("EVIDENCE OPERACE");
      if (Velky()) {
        VelkaHlavicka();
        Txt("\r");
      } else {
        MalaHlavicka();
      }
      Radek(std::string("Čas ") + text + ":");
      Editace(8, "", 33);
      KlavesyDialogu();
      Popis("Evidence operace:\rDotaz na odpracovaný čas.");
      break;
    }
    default:
      break;
  }
}

}  // namespace vardex
