// The current-state pages: four pages per open record of the worker.
#include <cstdio>

#include "cisla.h"
#include "sezeni.h"
#include "strini/date_time.h"

namespace vardex {

namespace {

// Zero-pads to at least two digits (5 gives "05") for the date and time fields.
std::string DvaZnaky(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", n);
  return buf;
}

}  // namespace

// Pages are numbered from 1 with four per record, so page p belongs to record (p-1)/4. Code 0 goes
// back and 1 goes forward, each only within 1..Info_MaxPage. Code 2 goes forward or, on the last
// page, to the menu; every other code goes to the menu.
bool TMainUsrData::TSezeni::Zpracuj_Info(int32_t code) {
  TDataAkce& da = DA();
  // The record before the move, used below to notice when paging crossed into another record.
  const int32_t zaznam = (da.Info_page - 1) / 4;
  switch (code) {
    case 0:
      if (da.Info_page > 1) --da.Info_page;
      break;
    case 1:
      if (da.Info_page < da.Info_MaxPage) ++da.Info_page;
      break;
    case 2:
      if (da.Info_page < da.Info_MaxPage) {
        ++da.Info_page;
      } else {
        SetFazeMainMenu();
      }
      break;
    default:
      SetFazeMainMenu();
      break;
  }
  const int32_t novy = (da.Info_page - 1) / 4;
  // The record is re-read only while Akce is still taInfo, the page has moved into another record,
  // and that index exists in SeznamLastIDSkupin. Example: page 4 to page 5 moves from record 0 to
  // record 1 and reads the ID at SeznamLastIDSkupin[1].
  if (Akce == taInfo && novy != zaznam && novy >= 0 &&
      static_cast<size_t>(novy) < S.SeznamLastIDSkupin.size()) {
    E().NactiOperaci(TTypOperace::toVlastni, TTypCteniOperace::tcOnlyReadForID, 0, "",
                     std::stoi(S.SeznamLastIDSkupin[static_cast<size_t>(novy)]));
  }
  return true;
}

void TMainUsrData::TSezeni::ShowForm_Info() {
  TDataAkce& da = DA();
  const TEvidOperace& eo = EO();
  const int32_t p = da.Info_page;
  const int32_t zaznam = (p - 1) / 4;
  // The page kind is 0..3 within the record. The added 4 keeps it non-negative because C++ % keeps
  // the sign: for p = 0, (-1 % 4) is -1, +4 is 3, and %4 is 3.
  const int32_t druh = ((p - 1) % 4 + 4) % 4;
  const bool velky = Velky();
  auto radek = [&](const std::string& s) { return T4->SLeft(s, kCelaSirka); };
  auto stred = [&](const std::string& s) { return T4->SCenter(s, kCelaSirka); };
  auto zalom = [&](const std::string& s, int radku) { return T4->SWordWrap(s, true, radku, true); };

  std::string obsah;
  // Kind 0 shows the order and part (or the grouping), 1 the operation, 2 the centre, workplace
  // and machine, and 3 the start time.
  switch (druh) {
    case 0:
      if (da.SdruzenaOperace()) {
        obsah =
            velky ? stred("SDRUŽENÍ OPERACÍ") + radek("Číslo: " + std::to_string(da.Sdruzeni_ID)) +
                        "\r" + radek("Počet pol: " + PocetOperaci()) + "\r\r\r"
                  : radek("Sdružení operací:") + radek("Číslo: " + std::to_string(da.Sdruzeni_ID)) +
                        radek("Počet pol: " + PocetOperaci());
      } else {
        obsah = velky ? stred("VÝROBNÍ PŘÍKAZ:") + radek(eo.Prikaz_RadaPrikaz) + "\r" +
                            stred("DÍLEC:") + radek(eo.Dilec_SZ_RegCis) + zalom(eo.Dilec_Nazev, 2)
                      : radek("Výr.př.:" + eo.Prikaz_RadaPrikaz) +
                            radek("Díl:" + eo.Dilec_SZ_RegCis) + radek("    " + eo.Dilec_Nazev);
      }
      break;
    case 1:
      if (da.SdruzenaOperace()) {
        obsah = velky ? stred("OPERACE:") + zalom(da.Sdruzeni_Nazev, 6)
                      : radek("Operace:") + zalom(da.Sdruzeni_Nazev, 2);
      } else {
        obsah = velky ? stred("OPERACE:") + radek("Doklad: " + std::to_string(eo.Doklad) + eo.Alt) +
                            radek("Číslo : " + eo.PrP_Operace) + zalom(eo.PrP_Nazev, 4)
                      : radek("Číslo op:" + eo.PrP_Operace) + zalom("Op:" + eo.PrP_Nazev, 2);
      }
      break;
    case 2:
      obsah = velky ? stred("STŘEDISKO:") + radek(da.Prac_Stredisko) + stred("PRACOVIŠTĚ:") +
                          radek(da.Prac_Kod) + radek(da.Prac_Nazev) + stred("STROJ:") +
                          radek(da.Stroj_Kod + " " + da.Stroj_Nazev)
                    : radek("Čís.střed:" + da.Prac_Stredisko) + radek("Čís.prac:" + da.Prac_Kod) +
                          radek("Prac:" + da.Prac_Nazev);
      break;
    default: {
      std::string datum, cas;
      // A zero start time leaves the date and time fields blank.
      if (da.EvidCasOd != 0) {
        const DateTimeParts d = DecodeDateTime(da.EvidCasOd);
        datum = DvaZnaky(d.day) + "." + DvaZnaky(d.month) + "." + std::to_string(d.year);
        cas = DvaZnaky(d.hour) + ":" + DvaZnaky(d.minute) + ":" + DvaZnaky(d.second);
      }
      obsah = (velky ? stred("ČAS ZAHÁJENÍ:") : radek("Čas zahájení:")) + radek("Datum: " + datum) +
              radek("Čas  : " + cas);
      // The large layout pads the time page with returns to fill the screen.
      if (velky) obsah += "\r\r\r\r";
      break;
    }
  }
  Txt(obsah);

  // The page label is the record number, a letter A to D for the page kind, then the record count.
  // Example: page 6 with three records gives "2B/3".
  const char pismeno = static_cast<char>('A' + druh);
  const std::string cislo =
      std::to_string(zaznam + 1) + pismeno + "/" + std::to_string(S.SeznamLastIDSkupin.size());
  // An arrow is drawn only where a move is possible; the label is centred in the width left
  // between two 4-character markers.
  Txt(std::string(p >= 2 ? "  <-" : "    ") + T4->SCenter(cislo, W() - 8) +
      (p < da.Info_MaxPage ? "->  " : "    "));
  // The arrow keys are bound only when the move is possible. Keys 220 and 27 give codes 50 and 51,
  // which Zpracuj_Info sends to the menu through its default case.
  if (p >= 2) Klavesa(212, 0);
  if (p < da.Info_MaxPage) Klavesa(213, 1);
  Klavesa(13, 2);
  Klavesa(220, 50);
  Klavesa(27, 51);
  Popis("Zobrazení informací o aktuálním stavu");
}

}  // namespace vardex
