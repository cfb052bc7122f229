#include "host_db/generated_plant.h"

#include <cstdio>

namespace vardex::hostdb {

namespace {
constexpr int kOrder = 100;  // VP-100, in series VP of the demo plant

std::string N(const std::string& text) { return "N'" + text + "'"; }
}  // namespace

GeneratedLine GeneratedPlantLine(int k) {
  char workplace[16];
  std::snprintf(workplace, sizeof workplace, "L-%04d", k + 1);
  // As the host prints them: "A", the order's number, the operation's number and "B".
  return {10001 + k, workplace, "A" + std::to_string(kOrder) + std::to_string(k + 1) + "B"};
}

std::string GeneratedPlantScript(int lines) {
  // Flanges (good 2): no material is issued and nothing is delivered at the end of an operation.
  std::string s =
      "INSERT INTO dbo.TabPrikaz(Rada, Prikaz, StavPrikazu, IDTabKmen, Sklad, kusy_zad, "
      "kusy_zive)\r\n  VALUES(N'VP', " +
      std::to_string(kOrder) + ", 30, 2, N'100', 1000000, 1000000)\r\nGO\r\n";
  for (int k = 0; k < lines; ++k) {
    const GeneratedLine line = GeneratedPlantLine(k);
    const std::string number = std::to_string(k + 1);
    s += "INSERT INTO dbo.TabCisZam(Cislo, Prijmeni, Jmeno) VALUES(" + std::to_string(line.Worker) +
         ", N'Směnový', N'Dělník " + number + "')\r\n";
    s += "INSERT INTO dbo.TabCPraco(IDTabStrom, Pracoviste, Nazev, Konf_TypMzdy) VALUES(N'100', " +
         N(line.Workplace) + ", N'Linka " + number + "', 1)\r\n";
    s += "INSERT INTO dbo.TabPrPostup(IDPrikaz, Doklad, Alt, Operace, Nazev, Typ, Pracoviste, "
         "Dilec, BarCode, Kusy_zad, KusyPredOperaci, Kusy_zive, KVO, PocetLidi, DavkaTPV_VO, "
         "TBC_S, TAC_S, TEC_S)\r\n  SELECT P.ID, " +
         number + ", N'A', " + N(number) + ", N'Operace linky " + number + "', 0, C.ID, 2, " +
         N(line.BarCode) +
         ", 1000000, 1000000, 1000000, 1, 1, 1, 0, 60, 0\r\n  FROM dbo.TabPrikaz P, dbo.TabCPraco C"
         "\r\n  WHERE P.Rada = N'VP' AND P.Prikaz = " +
         std::to_string(kOrder) + " AND C.Pracoviste = " + N(line.Workplace) + "\r\n";
    if (k % 50 == 49 || k + 1 == lines) s += "GO\r\n";
  }
  return s;
}

}  // namespace vardex::hostdb
