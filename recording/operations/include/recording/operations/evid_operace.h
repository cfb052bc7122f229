// The operations of the action a worker is going through at a terminal (TEvidOperace) and the
// data of that action (TDataAkce). Plain data: the dialogs fill it, the reading operations load
// it from the recording table and the host's routings, the recordings book it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vardex {

// Days since 30 December 1899 with the time of day as fraction; 0 means "no date".
using TDateTime = double;

// Own operation or cooperation (subcontracted operation).
enum class TTypOperace { toVlastni, toKooperace };
// Read an operation to start or record it, read an open record of this worker, or read the rows
// of one recording group.
enum class TTypCteniOperace { tcNew, tcEdit, tcOnlyReadForID };

// Defect breakdown entries are numbered 1 to 10; index 0 is never used.
constexpr int kMaxRozpisZmetku = 10;

class TEvidOperace {
 public:
  int32_t LastIDAkce = 0;              // its start row in Norvik_TermETH; 0 = none
  int32_t LastIndexRozpisuZmetku = 0;  // used breakdown entries, 0 to 10
  int32_t PrP_Typ = 0;                 // 0 and 1 own operations, 2 cooperation
  int32_t IDPrikaz = 0;
  int32_t Doklad = 0;
  int32_t IDSdruzVyrOperaceR = 0;  // 0 = not part of a combined operation
  int32_t IDVyrCis = 0;            // 0 = no serial number
  int32_t ZpusobOdvedeniDilceZVyroby = 0;
  int32_t IDMzdy = 0;  // host wage and scrap record of the booking; 0 = none
  std::string Alt;
  std::string Prikaz_RadaPrikaz;
  std::string Dilec_SZ_RegCis;
  std::string Dilec_Nazev;
  std::string PrP_Operace;
  std::string PrP_Nazev;
  bool Odvadeci = false;
  double PrP_DavkaTPV_VO = 0;
  double PrP_TBC_S = 0;
  double PrP_TAC_S = 0;
  double PrP_TEC_S = 0;
  double KusyZive = 0;
  double KusyDobre = 0;
  std::array<int32_t, kMaxRozpisZmetku + 1> IDZavady{};
  std::array<std::string, kMaxRozpisZmetku + 1> KodZavady{};
  std::array<double, kMaxRozpisZmetku + 1> KusySpatneOpr{};
  std::array<double, kMaxRozpisZmetku + 1> KusySpatneIO{};
  std::array<double, kMaxRozpisZmetku + 1> KusySpatneNeopr{};

  // Totals over the entries 1 to LastIndexRozpisuZmetku.
  double SumaKusySpatneOpr() const;
  double SumaKusySpatneIO() const;
  double SumaKusySpatneNeopr() const;
  double SumaKusu() const;  // good pieces and all scrap
  // Scrap of breakdown entry i (1-based).
  double ZmetkyRozpisu(int i) const;
};

class TDataAkce {
 public:
  std::vector<std::unique_ptr<TEvidOperace>> SeznamEvidOperaci;
  int32_t IndexEvidOperace = 0;
  int32_t Prac_ID = 0;
  int32_t Prac_TypMzdy = 0;
  int32_t Stroj_ID = 0;  // 0 = no machine
  int32_t PrP_PocetLidi = 0;
  int32_t SkutecnyPocetLidi = 1;
  int32_t SkutecnyPocetSoubeznychOperaci = 1;
  int32_t EvidCas_S = 0;
  int32_t Sdruzeni_ID = 0;  // 0 = no combined operation
  std::string Prac_Stredisko, Prac_Kod, Prac_Nazev;
  std::string Stroj_Kod, Stroj_Nazev;
  std::string Sdruzeni_Nazev;
  double PrP_KVO = 0;
  TDateTime EvidCasOd = 0;
  int32_t Info_page = 0;
  int32_t Info_MaxPage = 0;

  int Pocet() const { return static_cast<int>(SeznamEvidOperaci.size()); }
  TEvidOperace& Operace(int i) { return *SeznamEvidOperaci.at(static_cast<size_t>(i)); }
  const TEvidOperace& Operace(int i) const { return *SeznamEvidOperaci.at(static_cast<size_t>(i)); }
  TEvidOperace& Pridej();  // appends a new, empty operation

  // The operation the dialog is at; nullptr when IndexEvidOperace is outside the list.
  TEvidOperace* GetEO();
  bool SdruzenaOperace() const { return Sdruzeni_ID > 0; }
  // "index/count" for a combined operation or more than one operation, else empty.
  std::string GetStrPoradiEO() const;
  // Shares of one measured time among the operations of a recording: operation Index gets
  // C(Index) / J of it.
  double GetPomerSdruzeniC(int Index) const;
  double GetPomerSdruzeniJ() const;
};

}  // namespace vardex
