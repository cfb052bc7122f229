/*
 * Builds the SQL text the recording operations send. Fmt splices already formatted literals into a
 * template, and the other functions return ready fragments: the workplace joins and their filter,
 * the temporary defect breakdown table, the defect code for a booking, and a guard against
 * cancelling a start row that is no longer running. PrectiIDMzdy checks the wage ID a booking
 * batch read back. None of these functions uses a connection.
 */
#include "texty.h"

#include <algorithm>
#include <stdexcept>

#include "recording/sql/sql_literals.h"

namespace vardex::evidence {

// %s and %d behave the same: the next text is inserted as it is, unchecked, and any other % is
// copied as it stands. For example, Fmt("ID=%d AND A=%s", {"5", "'x'"}) gives "ID=5 AND A='x'".
// Too few or too many arguments throw std::logic_error.
std::string Fmt(std::string_view f, std::initializer_list<std::string> a) {
  std::string r;
  r.reserve(f.size() + 64);
  auto arg = a.begin();
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] == '%' && i + 1 < f.size() && (f[i + 1] == 's' || f[i + 1] == 'd')) {
      if (arg == a.end()) throw std::logic_error("Fmt: too few arguments");
      r += *arg++;
      ++i;
    } else {
      r += f[i];
    }
  }
  if (arg != a.end()) throw std::logic_error("Fmt: too many arguments");
  return r;
}

std::string SpojeniPracoviste(std::string_view aOdsazeni, bool aSORPodleID) {
  std::string o(aOdsazeni);
  // Without aSORPodleID, the combined row matches either on the routing step's order keys or on
  // its ID.
  std::string sor = aSORPodleID ? "SOR.ID=T.IDSdruzVyrOperaceR"
                                : "(SOR.IDPrikaz=PrP.IDPrikaz AND SOR.Doklad=PrP.Doklad AND "
                                  "SOR.Alt=PrP.Alt)OR(SOR.ID=T.IDSdruzVyrOperaceR)";
  return o +
         "LEFT OUTER JOIN TabPrPostup PrP ON (PrP.IDPrikaz=T.IDPrikaz AND PrP.Doklad=T.Doklad AND "
         "PrP.Alt=T.Alt AND PrP.IDOdchylkyDo IS NULL) \r" +
         o + "LEFT OUTER JOIN TabSdruzVyrOperaceR SOR ON (" + sor + ") \r" + o +
         "LEFT OUTER JOIN TabSdruzVyrOperace SO ON (SO.ID=SOR.IDSdruzVyrOperace) \r" + o +
         "LEFT OUTER JOIN TabCPraco CP ON (CP.ID=ISNULL(SO.IDPracoviste,PrP.pracoviste)) \r";
}

std::string FiltrPracoviste(int32_t aIDPracov) {
  return Fmt("(CP.ID=%d OR (T.IDPrikaz IS NULL AND T.IDSdruzVyrOperaceR IS NULL))", {D(aIDPracov)});
}

std::string GetSQLRozpisZavad(const TEvidOperace& Operace, const TParametryEvidence& Parametry,
                              bool Kooperace) {
  // Breakdown entries count from 1. Text is built only when at least two entries are indexed and
  // entry 2 has a defect ID or rejects; for example, index 3 with entry 2's IDZavady 7 inserts the
  // entries in use among 1 to 3.
  const int n = std::min(Operace.LastIndexRozpisuZmetku, kMaxRozpisZmetku);
  if (n <= 1 || !(Operace.IDZavady[2] > 0 || Operace.ZmetkyRozpisu(2) > 0)) return "";
  std::string s =
      "CREATE TABLE #TabRozpisZavad(IDZavady int NULL, kusy_zmet_opr numeric(19,6) NULL, "
      "kusy_zmet_opr_IO numeric(19,6) NULL, kusy_zmet_neopr numeric(19,6) NULL, \r"
      "                             Operace_zmet_opr numeric(19,6) NULL, Operace_zmet_opr_IO "
      "numeric(19,6) NULL, Operace_zmet_neopr numeric(19,6) NULL, PlatitMzduZaZmetky bit NULL) "
      "\r";
  // The kusy_ columns are filled for cooperation or when EvidovaneMnozstvi is 0; the Operace_
  // columns are filled otherwise.
  const char* sloupce = (Kooperace || Parametry.EvidovaneMnozstvi == 0)
                            ? "kusy_zmet_opr, kusy_zmet_opr_IO, kusy_zmet_neopr"
                            : "Operace_zmet_opr, Operace_zmet_opr_IO, Operace_zmet_neopr";
  for (int i = 1; i <= n; ++i) {
    const auto k = static_cast<size_t>(i);
    if (!(Operace.IDZavady[k] > 0 || Operace.ZmetkyRozpisu(i) > 0)) continue;
    s += Fmt("INSERT INTO #TabRozpisZavad(IDZavady, %s) VALUES(%s, %s, %s, %s) \r",
             {sloupce, SQLIntOrNull(Operace.IDZavady[k]), SQLFloat(Operace.KusySpatneOpr[k]),
              SQLFloat(Operace.KusySpatneIO[k]), SQLFloat(Operace.KusySpatneNeopr[k])});
  }
  return s;
}

std::string KodZavadyProBooking(const TEvidOperace& Operace, const std::string& Rozpis) {
  return Rozpis.empty() ? SQLStrOrNull(Operace.KodZavady[1]) : "NULL";
}

std::string KontrolaBeziciAkce(int32_t aLastIDAkce) {
  return Fmt(
      "IF NOT EXISTS(SELECT * FROM Norvik_TermETH WHERE ID=%d AND ISNULL(IDKolegy,-1)<0) BEGIN "
      "RAISERROR(N'2000000|Operace již byla ukončena nebo zrušena.', 16, 1) RETURN END \r",
      {D(aLastIDAkce)});
}

int32_t PrectiIDMzdy(const TVariant& idMzdy) {
  // Null, empty, zero and negative IDs all throw; any larger ID is narrowed to 32 bits.
  const int64_t id = idMzdy.IsNullOrEmpty() ? 0 : idMzdy.AsInt64();
  if (id <= 0) throw EEvidence("Operace nebyla zaevidována.");
  return static_cast<int32_t>(id);
}

}  // namespace vardex::evidence
