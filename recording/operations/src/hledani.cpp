/*
 * Looks up host records for the terminal: a worker by number or by external or card code, the
 * holder of a code, a workplace, a machine, a serial number, a defect and a downtime name. Each
 * lookup builds one statement, and PrvniRadek runs it on a pooled query and maps only its first
 * row. An empty result therefore gives an empty optional, and further rows are ignored. Every
 * query is signed with the prefix given to the constructor, a space and the lookup's name.
 */
#include "recording/operations/hledani.h"

#include "recording/sql/multi_thread_sql.h"
#include "recording/sql/sql_literals.h"
#include "texty.h"

namespace vardex {

using evidence::D;
using evidence::Fmt;

namespace {

// The first row of a statement, or nothing.
template <typename F>
auto PrvniRadek(TMultiThreadSQL& pool, const std::string& podpis, const std::string& s, F&& cti)
    -> std::optional<decltype(cti(std::declval<TSQLQuery&>()))> {
  // The optional's type is whatever the row reader returns; only the first row is mapped.
  TPooledQuery q = pool.CreateQueryX(podpis);
  q->SetSQL(s);
  q->Open();
  if (q->Eof()) return std::nullopt;
  return cti(*q);
}

// The compared expression of an external code: with a card reader the stored code is padded with
// zeros to 20 characters, as the card number is.
std::string VyrazKodu(bool aKarta) {
  // Stored "123" compares as 17 zeros followed by "123". For codes longer than 20, REPLICATE gets
  // a negative count and returns NULL, which ISNULL turns into "", so such codes compare
  // unchanged.
  return aKarta ? "ISNULL(REPLICATE(N'0',20-LEN(E._KodZamestnance)),'')+E._KodZamestnance"
                : "E._KodZamestnance";
}

// Column order is ID, number, then name.
TNalezenyZamestnanec CtiZamestnance(TSQLQuery& q) {
  return {q.Fields(0).AsInteger(), q.Fields(1).AsInteger(), q.Fields(2).AsString()};
}

}  // namespace

THledani::THledani(TMultiThreadSQL& Pool, std::string aPodpis)
    : FPool(Pool), FPodpis(std::move(aPodpis)) {}

std::string THledani::Podpis(std::string_view aCo) const {
  return FPodpis + " " + std::string(aCo);
}

std::optional<TNalezenyZamestnanec> THledani::IdentifikaceZamestnance(const std::string& aText,
                                                                      bool aExtKod, bool aKarta) {
  // @IDZam stays NULL when nothing matches, so the cleanup procedure is skipped and the final
  // SELECT returns no row, giving nullopt. The cleanup runs before the worker's row is read.
  std::string s =
      "DECLARE @IDZam int \rSET @IDZam=NULL \rSELECT @IDZam=CZ.ID \r  FROM TabCisZam CZ \r";
  if (aExtKod) s += "   INNER JOIN TabCisZam_Ext E ON (E.ID=CZ.ID AND LEN(E._KodZamestnance)>0) \r";
  // An external code is matched against the code expression; otherwise the text is compared with
  // the worker's number converted to text.
  s += Fmt("  WHERE %s=%s ",
           {aExtKod ? VyrazKodu(aKarta) : "convert(nvarchar(20),CZ.cislo)", SQLStr(aText)});
  s += "\r";
  s += "IF @IDZam>0 EXEC UP_ETH_ZruseniMrtvychZaznamu @IDZam \r";
  s += "SELECT CZ.ID, CZ.Cislo, ISNULL(CZ.PrijmeniJmeno,'') FROM TabCisZam CZ WHERE CZ.ID=@IDZam ";
  return PrvniRadek(FPool, Podpis("IdentifikaceZamestnance"), s, CtiZamestnance);
}

std::optional<TNalezenePracoviste> THledani::Pracoviste(int32_t aIDPracov) {
  const std::string s =
      Fmt("\rDeclare @IDP INT \rSET @IDP=%d \rSELECT CP.IDTabStrom, CP.Pracoviste, CP.nazev \r"
          "  FROM TabCPraco CP \r  WHERE CP.ID=@IDP ",
          {D(aIDPracov)});
  return PrvniRadek(FPool, Podpis("Pracoviste"), s, [](TSQLQuery& q) {
    return TNalezenePracoviste{q.Fields(0).AsString(), q.Fields(1).AsString(),
                               q.Fields(2).AsString()};
  });
}

std::optional<TNalezenyZamestnanec> THledani::ZamestnanecPodleCisla(int64_t aCislo) {
  const std::string s =
      Fmt("SELECT CZ.ID, CZ.Cislo, ISNULL(CZ.PrijmeniJmeno,'') \r  FROM TabCisZam CZ \r"
          "  WHERE CZ.cislo=%s ",
          {D(aCislo)});
  return PrvniRadek(FPool, Podpis("ZamestnanecPodleCisla"), s, CtiZamestnance);
}

// Finds another worker (ID other than aIDZam) holding the same code. The ID is not selected, so it
// is returned as 0.
std::optional<TNalezenyZamestnanec> THledani::DrzitelKodu(int32_t aIDZam, const std::string& aKod,
                                                          bool aKarta) {
  const std::string s =
      "SELECT CZ.Cislo, ISNULL(CZ.PrijmeniJmeno,'') \r  FROM TabCisZam_Ext E \r"
      "    INNER JOIN TabCisZam CZ ON (CZ.ID=E.ID) \r" +
      Fmt("  WHERE E.ID<>%d AND %s=%s ", {D(aIDZam), VyrazKodu(aKarta), SQLStr(aKod)});
  return PrvniRadek(FPool, Podpis("DrzitelKodu"), s, [](TSQLQuery& q) {
    return TNalezenyZamestnanec{0, q.Fields(0).AsInteger(), q.Fields(1).AsString()};
  });
}

// Only an unblocked machine with this code at the given workplace is found.
std::optional<TNalezenyStroj> THledani::Stroj(const std::string& aKod, int32_t aIDPrac,
                                              bool aEvidence) {
  const std::string s =
      Fmt(aEvidence ? "SELECT ID, Kod, ISNULL(Nazev,'') FROM TabCisStroju WHERE kod=%s AND "
                      "IDPrac=%d AND Blokovano=0"
                    : "SELECT ID, Kod, ISNULL(Nazev,'') FROM TabCisStroju WHERE Kod=%s AND "
                      "IDPrac=%d AND Blokovano=0",
          {SQLStr(aKod), D(aIDPrac)});
  return PrvniRadek(FPool, Podpis("Stroj"), s, [](TSQLQuery& q) {
    return TNalezenyStroj{q.Fields(0).AsInteger(), q.Fields(1).AsString(), q.Fields(2).AsString()};
  });
}

// The serial number must belong to the given order.
std::optional<int32_t> THledani::VyrobniCislo(int32_t aIDPrikaz, const std::string& aVyrCislo) {
  const std::string s = Fmt("SELECT ID FROM TabVyrCisPrikaz WHERE IDPrikaz=%d AND VyrCislo=%s",
                            {D(aIDPrikaz), SQLStr(aVyrCislo)});
  return PrvniRadek(FPool, Podpis("VyrobniCislo"), s,
                    [](TSQLQuery& q) { return q.Fields(0).AsInteger(); });
}

// Only an unblocked defect code is found; code and ID are returned.
std::optional<TNalezenaZavada> THledani::Zavada(const std::string& aKod) {
  const std::string s =
      Fmt("SELECT Kod, ID FROM TabCZavad WHERE kod=%s AND Blokovano=0", {SQLStr(aKod)});
  return PrvniRadek(FPool, Podpis("Zavada"), s, [](TSQLQuery& q) {
    return TNalezenaZavada{q.Fields(0).AsString(), q.Fields(1).AsInteger()};
  });
}

// Unknown or blocked codes give nullopt, and a NULL name gives "".
std::optional<std::string> THledani::NazevProstoje(const std::string& aKod) {
  const std::string s =
      Fmt("SELECT ISNULL(nazev,'') FROM TabCZavad WHERE Kod=%s AND Blokovano=0", {SQLStr(aKod)});
  return PrvniRadek(FPool, Podpis("NazevProstoje"), s,
                    [](TSQLQuery& q) { return q.Fields(0).AsString(); });
}

}  // namespace vardex
