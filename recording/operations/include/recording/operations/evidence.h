// The reading and recording operations a terminal session calls: they read operations and the
// worker's state from the recording table and the host's tables, and record starts, ends,
// downtimes, cancellations and evidence through the system's stored procedures, each recording
// in one transaction on one borrowed connection.
//
// The session passes plain data (TStavEvidence, TTerminalEvidence) and gets plain data back;
// what it must show or do is asked through IOdezvaEvidence. Database failures are raised as
// exceptions (the server's error object of the SQL access layer, or EEvidence).
//
// A session keeps its worker, shift, workplace, counters, lists and action data in one
// TStavEvidence and hands it to its TEvidence: the operations read and write those members in
// place (a takeover works as the previous owner while it ends his rows). Every recording ends
// the action through IOdezvaEvidence::KonecAkce, also when it fails, before the failure is
// raised; a recording answers true when the session is to draw its next form.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "recording/operations/evid_operace.h"

namespace vardex {

class TMultiThreadSQL;

// Which stock documents follow a booking, and which of them are also posted (numbers as in the
// terminal's parameter text).
struct TParametryDokladu {
  bool VydejkaMaterialu = false;                // 18: issue of material
  bool VydejkaPolotovaru = false;               // 31: issue of semi-products
  bool RealizovatVydejky = false;               // 19: post the issues
  bool PrijemkaZmetku = false;                  // 20: receipt of irreparable scrap
  bool RealizovatPrijemkuZmetku = false;        // 21
  bool PrijemkaNaSklad = false;                 // 22: receipt of the finished part
  bool RealizovatPrijemkuNaSklad = false;       // 23
  bool PrijemkaVedlProduktu = false;            // 24: receipt of by-products
  bool RealizovatPrijemkuVedlProduktu = false;  // 25
  bool PrimyPrevod = false;  // 26: direct transfer into the parent assembly's order
};

// The terminal parameters the operations read (numbers as in the terminal's parameter text).
struct TParametryEvidence {
  bool TBCJedenkrat = false;      // 12: record the set-up time only once
  int ZiveKusy = 0;               // 14: live quantity mode of operations, 0-4
  std::string KalendarPreruseni;  // 16: interruption calendar
  int EvidovaneMnozstvi = 0;      // 17: 0 pieces, 1 operations
  std::string PrefixProstoju;     // 28: downtime code prefix
  int ZiveKusyKooperace = 0;      // 43: live quantity mode of cooperations, 0-4
  int VyrobniCislo = 0;           // 45: serial number mode of operations, 0-2
  TParametryDokladu Doklady;      // 18 to 26 and 31
};

struct TTerminalEvidence {
  std::string IP;
  std::string Nazev;
  TParametryEvidence Parametry;
};

// The session members the operations read and write.
struct TStavEvidence {
  int32_t GIDZam = 0;     // logged-in worker; 0 = nobody
  int32_t GIDSmeny = 0;   // shift; 0 = none
  int32_t GIDPracov = 0;  // workplace
  std::string ZahPrev;    // "ZAHÁJENÍ", "PŘEVZETÍ", "ZAHÁJ/PŘEV" or empty
  bool BezObsluznyProvoz = false;
  bool GCasEvidStroje = false;
  int32_t GPocet_ZahajeniOperace = 0;
  int32_t GPocet_ZahajeniProstoje = 0;
  int32_t GPocet_ZahajeniUkonceniOperace = 0;
  bool GZahajeniGlobProstoje = false;
  std::vector<std::string> SeznamLastIDSkupin;     // group ids as decimal text
  std::vector<std::string> GSeznamSmen;            // "ID=name"
  std::vector<std::string> GSeznamDuvoduProstoje;  // "code=name"
  TDataAkce DA;
};

extern const char* const kZahajeni;   // "ZAHÁJENÍ"
extern const char* const kPrevzeti;   // "PŘEVZETÍ"
extern const char* const kZahajPrev;  // "ZAHÁJ/PŘEV"

enum class TZvuk { zvNone, zvOk, zvError };

// What the operations need of the session and its terminal.
class IOdezvaEvidence {
 public:
  virtual ~IOdezvaEvidence() = default;
  // Shows S on the display (broken into rows without dividing words when aZalomit), plays the
  // sound and waits aSleep milliseconds when above 0.
  virtual void ShowInfo(const std::string& S, TZvuk Zvuk, int aSleep, bool aZalomit) = 0;
  // The terminal's status description.
  virtual void SetPopisStavu(const std::string& S) = 0;
  // Ends the action (automatic logout, or the main menu and NactiAktualniStavEvidence).
  virtual void KonecAkce() = 0;
  // Row layout of the terminal: the first I characters of S, and S cut or padded to I; an I
  // below zero means the row width plus I.
  virtual std::string SText(const std::string& S, int I) const = 0;
  virtual std::string SLeft(const std::string& S, int I) const = 0;
  // A recording has ended, just before KonecAkce: written, or failed with the server's error
  // number (-1 for a failure that is not the server's). Must not throw.
  virtual void ZaznamUkoncen(bool /*aZapsano*/, int32_t /*aCisloChyby*/) {}
};

// A recording the database accepted without booking anything (no wage record came back).
class EEvidence : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The first phase of the start dialog chosen by VratFazi_ZahjitOperaci.
enum class TFazeZahajeni { fzVyber, fzOperace, fzPotvrzeni };
// The first phase of the end dialog chosen by VratFazi_UkoncitOperaci.
enum class TFazeUkonceni { fuKusyDobre, fuVyrCislo, fuOperace, fuCasStroje, fuVyber };

// The operations of one session. It keeps references to the pool, the terminal's data, the
// session's state and its answers, which must outlive it.
class TEvidence {
 public:
  TEvidence(TMultiThreadSQL& Pool, const TTerminalEvidence& Terminal, TStavEvidence& Stav,
            IOdezvaEvidence& Odezva);

  // Reading.
  bool NactiOperaci(TTypOperace aTypOperace, TTypCteniOperace TypCteniOperace, int32_t Akce,
                    const std::string& BarCode, int32_t ProIDSkupiny);
  void NactiAktualniStavEvidence();
  bool NactiSeznamLastIDSkupin(int32_t aTypAkce);
  void NactiSmeny();
  void NactiDuvodyProstoje();
  std::string SeznamProstojuProCombo() const;
  int32_t PocetStrojuPracoviste(bool aSNaplnenim);

  // Start (sets ZahPrev; the session sets Akce to taZahajeniOper and maps the phase).
  TFazeZahajeni VratFazi_ZahjitOperaci();
  bool ZahajeniOper_Save();
  bool ZahajeniOper_Save_Bez_Info();

  // End (sets BezObsluznyProvoz; the session sets Akce to taUkonceniOper and maps the phase).
  TFazeUkonceni VratFazi_UkoncitOperaci();
  bool KontrolaNaBP();
  bool UkonceniOper_Save();
  bool UkonceniOper_Save_BezObsluznyProvoz();
  bool UkonceniOper_Save_PrepnutiDoBP();
  bool UkonceniOper_Save_PrepnutiZBP();
  bool ZahajeniOper_Save_Prevziti();

  // Downtime and cancellation.
  bool ZahajeniProstoje(const std::string& aKodProstoje, const std::string& aNazevProstoje);
  bool UkonceniProstoje();
  bool ZruseniAktualniOper();

  // Evidence, cooperation, external code.
  bool EvidenceOperace_Save();
  bool EvidenceKooperace_Save();
  bool PrirazeniExtKodu(const std::string& Kod);

  // The stock documents of one booked operation, after its booking was committed: what the
  // terminal's parameters ask for, with the quantities of the operation. Nothing without a wage
  // record (IDMzdy 0 or less). A failed posting is shown and swallowed; a failure of a generation
  // is raised (the booking stays, the later documents are not made).
  void GenerovaniDokladuOZ(const TEvidOperace& EO);

 private:
  enum class TVariantaUkonceni { vuNormalni, vuBezObsluhy, vuDoBP, vuZBP, vuPrevzeti };
  enum class TVariantaEvidence { veOperace, veKooperace };
  enum class TZahajeni { zhNove, zhRestart, zhRestartDoBP };

  std::string Podpis(std::string_view Operace) const;
  void ZahajeniOper_Zapis(TZahajeni Druh);
  static bool BezMnozstvi(TVariantaUkonceni Varianta);  // books zero quantities
  void UkonceniOper_Zapis(TVariantaUkonceni Varianta);
  void UkonceniOper_Doklady(TVariantaUkonceni Varianta);
  bool UkonceniOper_Frame(TVariantaUkonceni Varianta, const char* Text);
  bool Evidence_Frame(TVariantaEvidence Varianta);
  void ProstojeSeznamu(bool Zahajeni, const std::string& aKodProstoje);

  TMultiThreadSQL& FPool;
  const TTerminalEvidence& FTerminal;
  TStavEvidence& FStav;
  IOdezvaEvidence& FOdezva;
};

}  // namespace vardex
