// Reading operations: operations by bar code or group, the worker's state at the workplace, the
// groups of his open rows, shifts, downtime reasons and machines.
#include <string>

#include "recording/operations/evidence.h"
#include "recording/sql/multi_thread_sql.h"
#include "recording/sql/sql_literals.h"
#include "texty.h"

namespace vardex {

using evidence::D;
using evidence::Fmt;

// Values of FStav.ZahPrev: NactiAktualniStavEvidence resets it to kZahajeni, and the edit read in
// NactiOperaci compares against it to decide whose rows the worker may see.
const char* const kZahajeni = "ZAHÁJENÍ";
const char* const kPrevzeti = "PŘEVZETÍ";
const char* const kZahajPrev = "ZAHÁJ/PŘEV";

// Only references are kept, so the pool, terminal, state and response objects must outlive this
// TEvidence.
TEvidence::TEvidence(TMultiThreadSQL& Pool, const TTerminalEvidence& Terminal, TStavEvidence& Stav,
                     IOdezvaEvidence& Odezva)
    : FPool(Pool), FTerminal(Terminal), FStav(Stav), FOdezva(Odezva) {}

// Signature passed with every query of this class: the terminal's IP, one space, then the
// operation name, e.g. IP + " NactiOperaci".
std::string TEvidence::Podpis(std::string_view Operace) const {
  return FTerminal.IP + " " + std::string(Operace);
}

namespace {

// Case-insensitive prefix test for an upper-case prefix: only ASCII a–z in s are raised, so
// "b0.15" matches "B0.", while a prefix with lower-case letters could never match; s shorter than
// the prefix gives false.
bool ZacinaNa(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != prefix[i]) return false;
  }
  return true;
}

// Strips only space characters, not tabs; an empty or all-space string gives "", e.g. "  A1 "
// gives "A1".
std::string TrimSpaces(const std::string& s) {
  const size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

}  // namespace

std::string evidence::UpravBarCode(const std::string& BarCode) {
  std::string code = BarCode;
  for (char& c : code) {
    if (c == ',') c = '.';
  }
  if (!code.empty()) {
    const char z = code[0];
    if (z != 'A' && z != 'a' && z != 'B' && z != 'b')
      code = (code.rfind("0.", 0) == 0 ? "B" : "A") + code + "B";
  }
  return code;
}

// Clears the action's list, builds one query from the read type and the code, and appends one
// TEvidOperace per row. It returns false with a message when nothing is found, or when a new read
// finds an already started row; in that case the rows read so far stay in DA.
bool TEvidence::NactiOperaci(TTypOperace aTypOperace, TTypCteniOperace TypCteniOperace,
                             int32_t Akce, const std::string& BarCode, int32_t ProIDSkupiny) {
  TDataAkce& DA = FStav.DA;
  DA.SeznamEvidOperaci.clear();
  DA.IndexEvidOperace = 0;

  const bool vlastni = aTypOperace == TTypOperace::toVlastni;
  const std::string code = evidence::UpravBarCode(BarCode);
  // True for a grouped operation's code; it switches the group join, the bar code column and the
  // group conditions below.
  const bool C = ZacinaNa(code, "B0.");

  const TParametryEvidence& par = FTerminal.Parametry;
  // Modes 3 and 4 cap the group's live pieces at PrP.KusyPredOperaci, and a missing group value
  // also falls back to it. Every other mode takes the group's value, or the operation's own when
  // there is no group.
  const int m = vlastni ? par.ZiveKusy : par.ZiveKusyKooperace;
  std::string zive = (m == 3 || m == 4) ? "(CASE WHEN SOR.Kusy_zive IS NULL OR "
                                          "SOR.Kusy_zive>=PrP.KusyPredOperaci THEN "
                                          "PrP.KusyPredOperaci ELSE SOR.Kusy_zive END)"
                                        : "ISNULL(SOR.Kusy_zive,PrP.Kusy_zive)";
  // Own operations booked in the other quantity unit are scaled by NasobekTAC/pocetKusu, e.g. 10
  // live pieces with NasobekTAC 4 and pocetKusu 2 give 20.
  if (vlastni && par.EvidovaneMnozstvi == 1) zive += " * PrP.NasobekTAC / PrP.pocetKusu";

  // The loop below reads these column aliases by name, so renaming one means changing its
  // FieldByName call too.
  std::string s =
      "SELECT Typ=ISNULL(PrP.typ,0), NazevVyrobku=ISNULL(KZ.nazev1,''), "
      "NazOperace=ISNULL(PrP.nazev,''), IDPrikaz=ISNULL(P.ID,0), Doklad=ISNULL(PrP.doklad,0), "
      "Alt=ISNULL(PrP.alt,''), \r"
      "       SZRegCisVyrobku=ISNULL(KZ.SkupZbo+N'-'+KZ.RegCis,''), "
      "VyrPrikaz=ISNULL(RTRIM(P.rada) + N'-' + CONVERT(nvarchar(20),P.prikaz),''), "
      "CisOperace=ISNULL(LTRIM(PrP.operace),''), \r"
      "       CisStred=ISNULL(CP.IDTabStrom,''), KodPrac=ISNULL(CP.pracoviste,''), "
      "NazevPrac=ISNULL(CP.nazev,''), IDAkce=ISNULL(T.ID,0), CasOd=T.DatumPor, \r"
      "       KusyZive=ISNULL(" +
      zive +
      ",0.0), Odvadeci=convert(int, ISNULL(PrP.Odvadeci,0)), IDPracoviste=ISNULL(CP.ID,0), \r"
      "       IDStroje=ISNULL(CS.ID,0), KodStroje=ISNULL(CS.Kod,''), "
      "NasezStroje=ISNULL(CS.Nazev,''), Prac_TypMzdy=ISNULL(CP.Konf_TypMzdy,0), \r"
      "       KVO=ISNULL(PrP.KVO,1.0), PocetLidi=ISNULL(PrP.PocetLidi,1), "
      "ZpusobOdvedeniDilceZVyroby=ISNULL(ParD.ZpusobOdvedeniDilceZVyroby, "
      "ISNULL(RP.ZpusobOdvedeniDilceZVyroby,0)), \r"
      "       NazevSdruzeni=ISNULL(SO.Nazev,''), IDSdruzVyrOperace=ISNULL(SO.ID,0), "
      "IDSdruzVyrOperaceR=ISNULL(SOR.ID,0), \r"
      "       DavkaTPV_VO=ISNULL(PrP.DavkaTPV_VO,1.0), TBC_S=ISNULL(PrP.TBC_S,0.0), "
      "TAC_S=ISNULL(PrP.TAC_S,0.0), TEC_S=ISNULL(PrP.TEC_S,0.0) \r";

  // A new read starts from the routing rows. T is joined only to this worker's own rows for this
  // Akce (IDKolegy NULL or negative), so a matched T row means the operation is already started,
  // which the loop rejects.
  if (TypCteniOperace == TTypCteniOperace::tcNew) {
    s += " FROM TabPrPostup PrP \r";
    s +=
        Fmt("   LEFT OUTER JOIN Norvik_TermETH T ON (T.IDZam=%d AND ISNULL(T.IDKolegy,-1)<0 AND "
            "T.Akce=%d AND T.IDPrikaz=PrP.IDPrikaz AND T.Doklad=PrP.Doklad AND T.Alt=PrP.Alt) ",
            {D(FStav.GIDZam), D(Akce)});
  } else {
    // Edit and group reads start from the action rows and fetch the routing row that belongs to
    // each of them.
    s += " FROM Norvik_TermETH T \r";
    s += "   LEFT OUTER JOIN TabPrPostup PrP ON (PrP.IDPrikaz=T.IDPrikaz AND "
         "PrP.Doklad=T.Doklad AND PrP.Alt=T.Alt AND PrP.IDOdchylkyDo IS NULL) \r";
  }
  // For a new read of a group code, the group rows are matched by order, doklad and alt. Otherwise
  // they come through the action row's own link.
  s += Fmt("   LEFT OUTER JOIN TabSdruzVyrOperaceR SOR ON (%s) ",
           {TypCteniOperace == TTypCteniOperace::tcNew && C
                ? "SOR.IDPrikaz=PrP.IDPrikaz AND SOR.Doklad=PrP.Doklad AND SOR.Alt=PrP.Alt"
                : "SOR.ID=T.IDSdruzVyrOperaceR"});
  s += "   LEFT OUTER JOIN TabSdruzVyrOperace SO ON (SO.ID=SOR.IDSdruzVyrOperace) \r"
       "   LEFT OUTER JOIN TabPrikaz P ON (P.ID=PrP.IDPrikaz) \r"
       "   LEFT OUTER JOIN TabRadyPrikazu RP ON (RP.rada=P.rada) \r"
       "   LEFT OUTER JOIN TabKmenZbozi KZ ON (KZ.ID=PrP.Dilec) \r"
       "   LEFT OUTER JOIN TabParKmZ ParD ON (ParD.IDKmenZbozi=P.IDTabKmen) \r"
       "   LEFT OUTER JOIN TabCPraco CP ON (CP.ID=ISNULL(SO.IDPracoviste,PrP.pracoviste)) \r"
       "   LEFT OUTER JOIN TabCisStroju CS ON (CS.ID=T.IDStroje) \r";

  // Default filter on the exact workplace. The edit and group reads replace it with
  // FiltrPracoviste.
  std::string pracoviste = Fmt(" AND CP.ID=%d \r", {D(FStav.GIDPracov)});
  switch (TypCteniOperace) {
    case TTypCteniOperace::tcNew:
      // Order states 30 and 50 only; routing types 0,1 for own work or 2 for cooperation; the bar
      // code is compared on the group or on the routing row. A group must also be open and of
      // TypOperace 1 for own work or 2 for cooperation.
      s += Fmt(
          " WHERE P.StavPrikazu IN (30,50) AND (RP.KontrolovatRozpracPriUzav=0 OR "
          "P.kusy_zive>0.0) AND PrP.typ IN (%s) AND PrP.uzavreno=0 AND PrP.IDOdchylkyDo IS NULL "
          "AND %s.BarCode=%s %s \r",
          {vlastni ? "0,1" : "2", C ? "SO" : "PrP", SQLStr(code),
           C ? Fmt("AND SO.Uzavreno=0 AND SO.TypOperace=%s", {vlastni ? "1" : "2"}) : ""});
      break;
    case TTypCteniOperace::tcEdit: {
      std::string F;
      // With an empty code F stays empty, so every row of this Akce that passes the filters below
      // is read.
      if (!code.empty())
        F = std::string("AND ") +
            (C ? "T.IDSdruzVyrOperaceR IS NOT NULL AND SO.BarCode="
               : "T.IDSdruzVyrOperaceR IS NULL AND PrP.BarCode=") +
            SQLStr(code);
      // When ZahPrev is not kZahajeni, rows of any worker are read. Otherwise only the worker's
      // own rows are read, plus rows marked BezobProvoz when unattended operation is on.
      if (FStav.ZahPrev != kZahajeni)
        s += Fmt(" WHERE T.IDKolegy IS NULL AND T.Akce=%d %s \r", {D(Akce), F});
      else if (FStav.BezObsluznyProvoz)
        s += Fmt(
            " WHERE ((T.IDZam=%d)OR(T.BezobProvoz=1)) AND T.IDKolegy IS NULL AND T.Akce=%d %s \r",
            {D(FStav.GIDZam), D(Akce), F});
      else
        s += Fmt(" WHERE T.IDZam=%d AND T.IDKolegy IS NULL AND T.Akce=%d %s \r",
                 {D(FStav.GIDZam), D(Akce), F});
      // A general downtime has no workplace: the end-of-downtime dialog must find it too.
      pracoviste = " AND " + evidence::FiltrPracoviste(FStav.GIDPracov) + " \r";
      break;
    }
    case TTypCteniOperace::tcOnlyReadForID:
      // Only the rows of the group that still run: rows of the group ended one by one are
      // neither to be interrupted nor ended again. A general downtime has no workplace.
      s += Fmt(" WHERE T.IDSkupiny=%d AND T.IDKolegy IS NULL \r", {D(ProIDSkupiny)});
      pracoviste = " AND " + evidence::FiltrPracoviste(FStav.GIDPracov) + " \r";
      break;
  }
  s += pracoviste;
  // Rows come ordered by part and operation, so the first row, which fills the header below, is
  // the lowest of them.
  s += " ORDER BY PrP.Dilec, PrP.Operace ASC \r";

  TPooledQuery q = FPool.CreateQueryX(Podpis("NactiOperaci"));
  q->SetSQL(s);
  q->Open();
  bool prvni = true;
  for (; !q->Eof(); q->Next()) {
    TEvidOperace& eo = DA.Pridej();
    eo.PrP_Typ = q->FieldByName("Typ").AsInteger();
    eo.Dilec_Nazev = q->FieldByName("NazevVyrobku").AsString();
    eo.PrP_Nazev = q->FieldByName("NazOperace").AsString();
    eo.IDPrikaz = q->FieldByName("IDPrikaz").AsInteger();
    eo.Doklad = q->FieldByName("Doklad").AsInteger();
    eo.Alt = q->FieldByName("Alt").AsString();
    eo.IDSdruzVyrOperaceR = q->FieldByName("IDSdruzVyrOperaceR").AsInteger();
    eo.Dilec_SZ_RegCis = q->FieldByName("SZRegCisVyrobku").AsString();
    eo.Prikaz_RadaPrikaz = q->FieldByName("VyrPrikaz").AsString();
    eo.PrP_Operace = q->FieldByName("CisOperace").AsString();
    eo.LastIDAkce = q->FieldByName("IDAkce").AsInteger();
    eo.KusyZive = q->FieldByName("KusyZive").AsFloat();
    // Negative live pieces from the data are shown and used as 0.
    if (eo.KusyZive < 0) eo.KusyZive = 0;
    eo.Odvadeci = q->FieldByName("Odvadeci").AsInteger() == 1;
    eo.ZpusobOdvedeniDilceZVyroby = q->FieldByName("ZpusobOdvedeniDilceZVyroby").AsInteger();
    eo.PrP_DavkaTPV_VO = q->FieldByName("DavkaTPV_VO").AsFloat();
    eo.PrP_TBC_S = q->FieldByName("TBC_S").AsFloat();
    eo.PrP_TAC_S = q->FieldByName("TAC_S").AsFloat();
    eo.PrP_TEC_S = q->FieldByName("TEC_S").AsFloat();
    // The wage record ID is filled only by Evidence_Frame after booking, and the serial number
    // later; a fresh read starts both at 0.
    eo.IDMzdy = 0;
    eo.IDVyrCis = 0;
    if (TypCteniOperace == TTypCteniOperace::tcNew && eo.LastIDAkce >= 1) {
      FOdezva.ShowInfo("\rTuto operaci máte již zahájenou.", TZvuk::zvError, 2000, true);
      return false;
    }
    // Workplace, machine, norm and group data of the action come from the first row only, and
    // later rows do not overwrite them.
    if (prvni) {
      prvni = false;
      DA.Prac_ID = q->FieldByName("IDPracoviste").AsInteger();
      DA.Prac_Stredisko = q->FieldByName("CisStred").AsString();
      DA.Prac_Kod = q->FieldByName("KodPrac").AsString();
      DA.Prac_Nazev = q->FieldByName("NazevPrac").AsString();
      DA.Stroj_ID = q->FieldByName("IDStroje").AsInteger();
      DA.Stroj_Kod = q->FieldByName("KodStroje").AsString();
      DA.Stroj_Nazev = q->FieldByName("NasezStroje").AsString();
      DA.Prac_TypMzdy = q->FieldByName("Prac_TypMzdy").AsInteger();
      DA.PrP_KVO = q->FieldByName("KVO").AsFloat();
      DA.PrP_PocetLidi = q->FieldByName("PocetLidi").AsInteger();
      DA.Sdruzeni_ID = q->FieldByName("IDSdruzVyrOperace").AsInteger();
      DA.Sdruzeni_Nazev = q->FieldByName("NazevSdruzeni").AsString();
      const TSQLField casOd = q->FieldByName("CasOd");
      // A NULL start time (no action row joined) is stored as 0.
      DA.EvidCasOd = casOd.IsNull() ? 0 : casOd.AsDateTime();
    }
  }
  if (DA.SeznamEvidOperaci.empty()) {
    FOdezva.ShowInfo("\rOperace nenalezena.", TZvuk::zvError, 2000, false);
    return false;
  }
  return true;
}

// The inner query collapses each group (IDSkupiny) of running rows at the workplace to one row of
// MIN values. The outer sums count those groups: operations started by the worker (Akce 10), his
// downtimes (Akce 20), his downtimes with no order, and started operations that are his or run
// unattended. ZahPrev is reset to kZahajeni at the end.
void TEvidence::NactiAktualniStavEvidence() {
  const std::string z = D(FStav.GIDZam);
  std::string s =
      Fmt("SELECT Pocet_ZahajeniOperace=ISNULL(SUM(CASE WHEN ((X.Akce=%d)AND(X.IDZam=%d)) THEN 1 "
          "END), 0), \r",
          {"10", z}) +
      Fmt("       Pocet_ZahajeniProstoj=ISNULL(SUM(CASE WHEN ((X.Akce=%d)AND(X.IDZam=%d)) THEN 1 "
          "END), 0), \r",
          {"20", z}) +
      Fmt("       Pocet_ZahajeniGlobProstoj=ISNULL(SUM(CASE WHEN X.IDPrikaz IS NULL AND "
          "((X.Akce=%d)AND(X.IDZam=%d)) THEN 1 END), 0), \r",
          {"20", z}) +
      Fmt("       Pocet_ZahajeniUkonceniOperace=ISNULL(SUM(CASE WHEN "
          "((X.Akce=%d)AND((X.IDZam=%d)OR(X.BP=1))) THEN 1 END), 0) \r",
          {"10", z}) +
      "  FROM (SELECT Akce=MIN(T.Akce), IDPrikaz=MIN(T.IDPrikaz), IDZam=MIN(T.IDZam), "
      "BP=MIN((Case T.BezobProvoz When 1 then 1 else 0 end)) \r          FROM Norvik_TermETH T "
      "\r" +
      evidence::SpojeniPracoviste("          ", false) +
      Fmt("          WHERE %s AND T.IDKolegy IS NULL GROUP BY T.IDSkupiny) X ",
          {evidence::FiltrPracoviste(FStav.GIDPracov)});
  int64_t v[4] = {0, 0, 0, 0};
  // The four counts arrive in column order into v[0]..v[3].
  FPool.SELECT(s, {&v[0], &v[1], &v[2], &v[3]}, Podpis("NactiAktualniStavEvidence"));
  FStav.GPocet_ZahajeniOperace = static_cast<int32_t>(v[0]);
  FStav.GPocet_ZahajeniProstoje = static_cast<int32_t>(v[1]);
  // Only whether any general downtime runs is kept, not how many.
  FStav.GZahajeniGlobProstoje = v[2] > 0;
  FStav.GPocet_ZahajeniUkonceniOperace = static_cast<int32_t>(v[3]);
  FStav.ZahPrev = kZahajeni;
}

// Collects the distinct groups of the worker's running rows at the workplace as decimal strings. A
// negative aTypAkce drops the action filter, and the result is true when at least one group was
// found.
bool TEvidence::NactiSeznamLastIDSkupin(int32_t aTypAkce) {
  FStav.SeznamLastIDSkupin.clear();
  const std::string s = "SELECT DISTINCT T.IDSkupiny FROM Norvik_TermETH T \r" +
                        evidence::SpojeniPracoviste("  ", true) +
                        Fmt("  WHERE T.IDZam=%d AND T.IDKolegy IS NULL AND %s %s",
                            {D(FStav.GIDZam), evidence::FiltrPracoviste(FStav.GIDPracov),
                             aTypAkce >= 0 ? Fmt("AND T.Akce=%d", {D(aTypAkce)}) : ""});
  TPooledQuery q = FPool.CreateQueryX(Podpis("NactiSeznamLastIDSkupin"));
  q->SetSQL(s);
  q->Open();
  for (; !q->Eof(); q->Next()) FStav.SeznamLastIDSkupin.push_back(D(q->Fields(0).AsInt64()));
  return !FStav.SeznamLastIDSkupin.empty();
}

// Reads at most 8 unblocked shifts in Poradi order as "ID=name" entries. A blank name falls back
// to the code, so ID 3 with code "R" and a blank name gives "3=R".
void TEvidence::NactiSmeny() {
  FStav.GSeznamSmen.clear();
  TPooledQuery q = FPool.CreateQueryX(Podpis("NactiSmeny"));
  q->SetSQL(
      "SELECT TOP 8 ID, kod, nazev \r FROM TabCSmeny \r WHERE Blokovano=0 \r ORDER BY "
      "Poradi ASC ");
  q->Open();
  for (; !q->Eof(); q->Next()) {
    std::string nazev = TrimSpaces(q->Fields(2).AsString());
    if (nazev.empty()) nazev = TrimSpaces(q->Fields(1).AsString());
    FStav.GSeznamSmen.push_back(D(q->Fields(0).AsInt64()) + "=" + nazev);
  }
}

// Reads at most 8 unblocked reasons with a non-empty name, ordered by code, as "kod=nazev"
// entries. When a prefix is set, only codes starting with it are taken.
void TEvidence::NactiDuvodyProstoje() {
  FStav.GSeznamDuvoduProstoje.clear();
  const std::string& P = FTerminal.Parametry.PrefixProstoju;
  TPooledQuery q = FPool.CreateQueryX(Podpis("NactiDuvodyProstoje"));
  q->SetSQL(
      Fmt("SELECT TOP 8 kod, nazev \r FROM TabCZavad \r WHERE Blokovano=0 AND LEN(nazev)>0 "
          "%s \r ORDER BY kod ",
          {P.empty() ? "" : "AND kod LIKE " + SQLStr(P + "%")}));
  q->Open();
  for (; !q->Eof(); q->Next())
    FStav.GSeznamDuvoduProstoje.push_back(q->Fields(0).AsString() + "=" + q->Fields(1).AsString());
}

// Joins the names after the first '=' with '\r', keeping the order of GSeznamDuvoduProstoje so a
// combo index maps back to the same entry. An entry without '=' gives an empty item.
std::string TEvidence::SeznamProstojuProCombo() const {
  std::string r;
  for (size_t i = 0; i < FStav.GSeznamDuvoduProstoje.size(); ++i) {
    const std::string& radek = FStav.GSeznamDuvoduProstoje[i];
    const size_t rovno = radek.find('=');
    if (i > 0) r += '\r';
    r += FOdezva.SLeft(rovno == std::string::npos ? "" : radek.substr(rovno + 1), -2);
  }
  return r;
}

// Counts the unblocked machines of DA.Prac_ID and returns that count. When there is exactly one,
// MIN(ID) is that machine, and with aSNaplnenim its ID, code and name are stored as the action's
// machine.
int32_t TEvidence::PocetStrojuPracoviste(bool aSNaplnenim) {
  TDataAkce& DA = FStav.DA;
  int64_t pocet = 0;
  int64_t id = 0;
  FPool.SELECT(Fmt("SELECT count(*), MIN(ID) FROM TabCisStroju WHERE IDPrac=%d AND Blokovano=0",
                   {D(DA.Prac_ID)}),
               {&pocet, &id}, Podpis("PocetStrojuPracoviste"));
  if (pocet == 1 && aSNaplnenim) {
    TVariant kod, nazev;
    FPool.SELECT(Fmt("SELECT kod, ISNULL(nazev,'') FROM TabCisStroju WHERE ID=%d", {D(id)}),
                 {&kod, &nazev}, Podpis("PocetStrojuPracoviste"));
    DA.Stroj_ID = static_cast<int32_t>(id);
    DA.Stroj_Kod = kod.AsString();
    DA.Stroj_Nazev = nazev.AsString();
  }
  return static_cast<int32_t>(pocet);
}

}  // namespace vardex
