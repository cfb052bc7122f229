/*
 * Defines the "User" database section at version 6.12: the booking table, the per-booking record
 * table, an insert trigger and a list of procedures. The object texts come from included SQL
 * files. The section also lists change scripts, one import script per extended attribute and a
 * clean-up script. TestDBStruk runs the attribute and clean-up scripts on every pass, so each of
 * them has to be repeatable. The change scripts run only when they are newer than the database's
 * recorded version. PridejSloupec and ZmenSloupec build conditional column scripts, which makes a
 * change harmless on a table that already has it. TestDBStrukUsr runs against the connection's
 * current database.
 */
#include "recording/dbobjects/db_struk_usr.h"

#include <string>

#include "recording/sql/sql_literals.h"

namespace vardex {

namespace {

// Each included file must expand to one string literal, which becomes the whole CREATE text.
constexpr const char* kNorvikTermETH =
#include "Norvik_TermETH.sql.inc"
    ;
// One row per booking, written in the booking's own transaction: after a lost reply to its
// commit the row tells whether the booking is in the database.
constexpr const char* kZaznamy =
#include "Norvik_TermETH_Zaznamy.sql.inc"
    ;
// The trigger is created after every table, and on each upgrade it is dropped and created again.
constexpr const char* kTrigger =
#include "ht_Norvik_TermETH_Insert.sql.inc"
    ;
// Each include expands to one literal, and the commas between them separate the array elements.
// VytvorSekciUser copies them in this order, and TestDBStruk creates them in the same order.
constexpr const char* kProcedury[] = {
#include "UP_ETH_SumPauzyCasuOdDo.sql.inc"
    ,
#include "UP_ETH_PrirazeniExtKodu.sql.inc"
    ,
#include "UP_ETH_ZahajeniOperace.sql.inc"
    ,
#include "UP_ETH_UkonceniOperace.sql.inc"
    ,
#include "UP_ETH_ZruseniAktualOperace.sql.inc"
    ,
#include "UP_ETH_ZahajeniProstoje.sql.inc"
    ,
#include "UP_ETH_UkonceniProstoje.sql.inc"
    ,
#include "UP_ETH_EvidenceOperace.sql.inc"
    ,
#include "UP_ETH_EvidenceKooperace.sql.inc"
    ,
#include "UP_ETH_RealDokladuOZNaOperaci.sql.inc"
    ,
#include "UP_ETH_VydejMatPolNaOperaci.sql.inc"
    ,
#include "UP_ETH_PrijemVedProdZOperace.sql.inc"
    ,
#include "UP_ETH_PrijemZmetkuZOperace.sql.inc"
    ,
#include "UP_ETH_PrimyPrevodVyrobkuZOdvadeciOperace.sql.inc"
    ,
#include "UP_ETH_PrijemVyrobkuZOdvadeciOperace.sql.inc"
    ,
#include "UP_ETH_ZruseniMrtvychZaznamu.sql.inc"
};

// Adds a column when it is missing; up to 5.5 the scripts name the table without "dbo.".
std::string PridejSloupec(const std::string& tabulka, const std::string& sloupec,
                          const std::string& definice) {
  // COLUMNPROPERTY gives NULL when the column does not exist, so only then is the column added.
  // For example, (t, "IDStroje", "int NULL") yields an IF on N'Norvik_TermETH' followed by "ALTER
  // TABLE Norvik_TermETH ADD IDStroje int NULL". A definition starting with "AS" adds a computed
  // column.
  return "IF COLUMNPROPERTY(OBJECT_ID(N'" + tabulka + "',N'U'),N'" + sloupec +
         "',N'AllowsNull') IS NULL \r  ALTER TABLE " + tabulka + " ADD " + sloupec + " " +
         definice + " \r";
}

// This is the reverse of PridejSloupec: the ALTER COLUMN runs only when the column already exists.
std::string ZmenSloupec(const std::string& tabulka, const std::string& sloupec,
                        const std::string& typ) {
  return "IF COLUMNPROPERTY(OBJECT_ID(N'" + tabulka + "',N'U'),N'" + sloupec +
         "',N'AllowsNull') IS NOT NULL \r  ALTER TABLE " + tabulka + " ALTER COLUMN " + sloupec +
         " " + typ + " \r";
}

// The entries must stay in ascending version order. TestDBStruk skips any entry that is not newer
// than the version it last wrote, so an out-of-order entry would never run.
std::vector<TDefZmenyTabulky> ZmenyUser() {
  const std::string t = "Norvik_TermETH";
  const std::string dt = "dbo.Norvik_TermETH";
  // From 5.6 onward the scripts use the dbo-qualified name dt.
  return {
      {3, 3, PridejSloupec(t, "KusySpatne_IO", "numeric(19,6) NULL")},
      {3, 6,
       ZmenSloupec(t, "IPTerm", "nvarchar(15) NOT NULL") +
           ZmenSloupec(t, "NazevTerm", "nvarchar(20) NULL") +
           ZmenSloupec(t, "Alt", "nchar(1) NULL") +
           ZmenSloupec(t, "Prostoj_Zavada", "nvarchar(6) NULL")},
      {4, 5, PridejSloupec(t, "IDStroje", "int NULL")},
      {5, 0,
       PridejSloupec(t, "SkutecnyPocetSoubeznychOperaci", "int NULL") +
           PridejSloupec(t, "SkutecnyPocetLidi", "int NULL")},
      {5, 1, PridejSloupec(t, "IDSmeny", "int NULL")},
      {5, 5,
       PridejSloupec(t, "DatumPor_D", "AS (datepart(day,DatumPor))") +
           PridejSloupec(t, "DatumPor_M", "AS (datepart(month,DatumPor))") +
           PridejSloupec(t, "DatumPor_Y", "AS (datepart(year,DatumPor))") +
           PridejSloupec(t, "DatumPor_Q", "AS (datepart(quarter,DatumPor))") +
           PridejSloupec(t, "DatumPor_W", "AS (datepart(week,DatumPor))") +
           PridejSloupec(t, "DatumPor_X",
                         "AS (convert(datetime,convert(int,convert(float,DatumPor))))")},
      {5, 6, ZmenSloupec(dt, "Prostoj_Zavada", "nvarchar(15) NULL")},
      {6, 5, PridejSloupec(dt, "IDVyrCis", "int NULL")},
      {6, 6,
       PridejSloupec(dt, "IDSdruzVyrOperaceR", "int NULL") +
           PridejSloupec(dt, "IDSkupiny", "int NULL") +
           "IF INDEXPROPERTY(OBJECT_ID(N'dbo.Norvik_TermETH'), N'IX__Norvik_TermETH__IDSkupiny', "
           "'IndexID') IS NULL \r"
           "  CREATE NONCLUSTERED INDEX IX__Norvik_TermETH__IDSkupiny ON "
           "dbo.Norvik_TermETH(IDSkupiny) ON [PRIMARY] \r"
           "EXEC(N'UPDATE Norvik_TermETH SET IDSkupiny=ID WHERE IDSkupiny IS NULL') \r"},
      {6, 11, PridejSloupec(dt, "BezobProvoz", "BIT NULL")},
      {6, 12,
       "IF OBJECT_ID(N'dbo.Norvik_TermETH_Zaznamy',N'U') IS NULL \r  EXEC(" + SQLStr(kZaznamy) +
           ") \r"},
  };
}

// Each field feeds one parameter of hp_ImportUzivAtr in SkriptAtributu. Cislo becomes the script
// number shown in error messages.
struct TAtribut {
  int Cislo;
  const char* Popis;
  const char* Tabulka;
  const char* Atribut;
  const char* Skupina;
  const char* NazevVer;
  const char* Typ;
  const char* TypSQL;
  const char* Verejny;  // also the print flag
  const char* Zalozka;
  int PrimaEditace;
  const char* DatPorizeni;
};

// Numbers 1 to 6 are taken here. The clean-up script in VytvorSekciUser uses 7.
constexpr TAtribut kAtributy[] = {
    {1, "Ext. atribut _KodZamestnance na TabCisZam", "TabCisZam", "_KodZamestnance", "ETH",
     "Přihlašovací kód zaměstnance", "NVARCHAR", "NVARCHAR(20)", "N", "", 0, "20100101"},
    {2, "Ext. atribut _ETH_VyraditZGenerVydejek na TabKmenZbozi", "TabKmenZbozi",
     "_ETH_VyraditZGenerVydejek", "ETH/SD", "Vyřadit z generování výdejek (ETH/SD)", "BIT", "BIT",
     "A", "ETH/SD", 1, "20140101"},
    {3, "Ext. atr. TabCPraco._BezobProvoz", "TabCPraco", "_BezobProvoz", "ETH-N",
     "Bezobslužný provoz", "BIT", "BIT", "A", "Nástrojárna", 1, "20100101"},
    {4, "Ext. atr. TabCPraco._SoubehOpPrac", "TabCPraco", "_SoubehOpPrac", "ETH-N",
     "Souběh operací na pracovišti", "BIT", "BIT", "A", "Nástrojárna", 1, "20100101"},
    {5, "Ext. atr. TabPrikazMzdyAZmetky._NuceneUkonceni", "TabPrikazMzdyAZmetky", "_NuceneUkonceni",
     "ETH-N", "Nuceně ukončeno", "BIT", "BIT", "A", "", 1, "20100101"},
    {6, "Ext. atr. TabPrikazMzdyAZmetky._BezobProvoz", "TabPrikazMzdyAZmetky", "_BezobProvoz",
     "ETH-N", "Bezobslužný provoz", "BIT", "BIT", "A", "Nástrojárna", 1, "20100101"},
};

// Text fields are passed through SQLStr. DatPorizeni is placed between plain quotes, so it must
// contain no quote characters. The entries above use digits only.
std::string SkriptAtributu(const TAtribut& a) {
  return "EXEC hp_ImportUzivAtr @NazevTabulkySys=" + SQLStr(a.Tabulka) +
         ", @NazevAtrSys=" + SQLStr(a.Atribut) + ", @Externi=1, @Skupina=" + SQLStr(a.Skupina) +
         ", @NazevAtrVer=" + SQLStr(a.NazevVer) +
         ", @NazevAtrVerZkr=N'', @TypAtr=" + SQLStr(a.Typ) + ", @TypAtrSQL=" + SQLStr(a.TypSQL) +
         ", @MaskaAtr=N'', @SirkaSloupceAtr=0, @SumovatAtr=N'N', @VerejnyAtr=" + SQLStr(a.Verejny) +
         ", @TiskAtr=" + SQLStr(a.Verejny) +
         ", @ProcPruhAtr=0, @KonverzeAtr=N'', @ExtEd_Zalozka=" + SQLStr(a.Zalozka) +
         ", @ExtEd_Poradi=1, @ExtEd_BrowseID=NULL, @ExtEd_Atr=N'', @ExtEd_PrimaEditace=" +
         std::to_string(a.PrimaEditace) + ", @DatPorizeni='" + a.DatPorizeni +
         "', @DatZmeny=NULL, @ExtEd_BrowseID_DPSN=NULL, @Poznamka=NULL, @Definice=NULL, "
         "@Podminka=NULL";
}

// Every pass of TestDBStruk creates the missing tables listed here. On an upgrade this happens
// before the change scripts, so the 6.12 guard on the record table normally finds it already in
// place.
TDefSekce VytvorSekciUser() {
  TDefSekce s;
  s.Nazev = "User";
  s.Verze = 6;
  s.PodVerze = 12;
  s.Zakazka = "Mirta";
  s.Tabulky = {{TTypTable::ttTable, kNorvikTermETH},
               {TTypTable::ttTable, kZaznamy},
               {TTypTable::ttTrigger, kTrigger}};
  s.ZmenyTabulky = ZmenyUser();
  // Every attribute becomes a script of type 1, and SpustSkripty runs every script with a type
  // above zero. Each import therefore runs on every pass, not only on upgrades.
  for (const auto& a : kAtributy) s.SkriptySQL.push_back({1, a.Cislo, a.Popis, SkriptAtributu(a)});
  // A booking's row matters only while its reply may still be missing; a month is ample.
  s.SkriptySQL.push_back({1, 7, "Úklid Norvik_TermETH_Zaznamy",
                          "DELETE FROM dbo.Norvik_TermETH_Zaznamy WHERE "
                          "DatumPor < DATEADD(day, -30, GETDATE())"});
  // The procedures keep kProcedury's order for creation, and for dropping as well on an upgrade.
  for (const char* p : kProcedury) s.Procedury.push_back({p});
  return s;
}

}  // namespace

const TDefSekce& DefSekceUser() {
  static const TDefSekce sekce = VytvorSekciUser();
  return sekce;
}

void TestDBStrukUsr(TSQL& SQL, const TTestDBStrukVolby& Volby) {
  // The empty name makes TestDBStruk ask the server for the current database and run with no USE
  // prefix.
  TestDBStruk(DefSekceUser(), SQL, "", Volby);
}

}  // namespace vardex
