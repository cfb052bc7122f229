// The small lookups the session's dialogs make before they go on: the worker who identifies
// himself, the workplace, a machine, a serial number, a defect or downtime code, and the worker
// who already holds an external code. Each answers nothing when no row is found; database
// failures are raised. Every typed or scanned text enters the statements as a Unicode literal,
// numbers as checked integers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vardex {

class TMultiThreadSQL;

struct TNalezenyZamestnanec {
  int32_t ID = 0;
  int32_t Cislo = 0;  // personal number
  std::string Jmeno;  // surname and first name as stored
};

struct TNalezenePracoviste {
  std::string TabStrom;  // cost-centre key
  std::string Pracoviste;
  std::string Nazev;
};

struct TNalezenyStroj {
  int32_t ID = 0;
  std::string Kod;
  std::string Nazev;
};

struct TNalezenaZavada {
  std::string Kod;
  int32_t ID = 0;
};

class THledani {
 public:
  // aPodpis tags the borrowed connections (the terminal's IP).
  THledani(TMultiThreadSQL& Pool, std::string aPodpis);

  // The worker who logs in with aText: his personal number, or with aExtKod his external code;
  // with aKarta the stored code is compared padded with zeros to 20 characters (aText is padded
  // by the caller). A worker found has his dead records cleared first.
  std::optional<TNalezenyZamestnanec> IdentifikaceZamestnance(const std::string& aText,
                                                              bool aExtKod, bool aKarta);
  // The workplace with this ID.
  std::optional<TNalezenePracoviste> Pracoviste(int32_t aIDPracov);
  // The worker with this personal number (the code-assignment mode).
  std::optional<TNalezenyZamestnanec> ZamestnanecPodleCisla(int64_t aCislo);
  // Another worker than aIDZam whose external code equals aKod (padded as at the login when
  // aKarta); only Cislo and Jmeno are filled.
  std::optional<TNalezenyZamestnanec> DrzitelKodu(int32_t aIDZam, const std::string& aKod,
                                                  bool aKarta);
  // An unblocked machine of the workplace. The evidence dialog writes the column in lower case.
  std::optional<TNalezenyStroj> Stroj(const std::string& aKod, int32_t aIDPrac, bool aEvidence);
  // The serial number of the order.
  std::optional<int32_t> VyrobniCislo(int32_t aIDPrikaz, const std::string& aVyrCislo);
  // An unblocked defect code.
  std::optional<TNalezenaZavada> Zavada(const std::string& aKod);
  // The name of an unblocked downtime code.
  std::optional<std::string> NazevProstoje(const std::string& aKod);

 private:
  std::string Podpis(std::string_view aCo) const;

  TMultiThreadSQL& FPool;
  std::string FPodpis;
};

}  // namespace vardex
