/*
 * Defines the "Jadro" database section and runs the shared structure check with it. The section is
 * at version 8.2. It creates the configuration and terminal tables when they are missing, and it
 * lists two change scripts, 6.5 and 6.8. TestDBStruk runs those only on databases recorded at an
 * older version, and only in list order. The definition is built once, on first use, and the same
 * object is shared afterwards. Each change script first tests the column it touches, so running it
 * again on an already changed table does nothing.
 */
#include "recording/dbobjects/db_struk_srv.h"

namespace vardex {

namespace {

// Statement lines are separated by "\r". Each CREATE text begins with "dbo.<name>(" so that
// NazevObjektu can find the table name in it.
TDefSekce VytvorSekciJadro() {
  TDefSekce s;
  s.Nazev = "Jadro";
  s.Verze = 8;
  s.PodVerze = 2;
  s.Zakazka = "Mirta";
  // The configuration table also holds the version, minor version and project columns for each
  // section ("Jadro_..." and "User_..."), which TestDBStruk reads and writes. Its Lock and LockMsg
  // columns carry the upgrade lock.
  s.Tabulky = {
      {TTypTable::ttTable,
       "CREATE TABLE dbo.TabVardexKonfig( \r"
       "     Lock bit NULL, \r"
       "     LockMsg nvarchar(100) NULL, \r"
       "     ZakazkaName nvarchar(100) NULL, \r"
       "     Jadro_Verze int NULL, \r"
       "     Jadro_PodVerze int NULL, \r"
       "     User_Verze int NULL, \r"
       "     User_PodVerze int NULL, \r"
       "     GlobParametry nvarchar(max) NULL ) "},
      {TTypTable::ttTable,
       "CREATE TABLE dbo.TabVardexSezTerm( \r"
       "     ID int IDENTITY(1,1) NOT NULL, \r"
       "     Blokovano bit NOT NULL, \r"
       "     IP nvarchar(20) NOT NULL, \r"
       "     nazev nvarchar(50) NULL, \r"
       "     parametry nvarchar(max) NULL, \r"
       "     CONSTRAINT PK__TabVardexSezTerm__ID PRIMARY KEY CLUSTERED (ID), \r"
       "     CONSTRAINT UQ__TabVardexSezTerm__IP UNIQUE NONCLUSTERED (IP) ) "},
  };
  // In the 6.5 change, the IP column's unique constraint is dropped under whatever name starts
  // with "UQ", so the column can become NOT NULL. It is then added again under a fixed name.
  s.ZmenyTabulky = {
      {6, 5,
       "IF COLUMNPROPERTY(OBJECT_ID(N'dbo.TabVardexKonfig',N'U'),N'ZakazkaName',N'AllowsNull') "
       "IS NOT NULL \r"
       "  ALTER TABLE dbo.TabVardexKonfig ALTER COLUMN ZakazkaName nvarchar(100) NULL \r"
       "IF COLUMNPROPERTY(OBJECT_ID(N'dbo.TabVardexSezTerm',N'U'),N'IP',N'AllowsNull') IS NOT "
       "NULL \r"
       "  BEGIN \r"
       "    DECLARE @UQ nvarchar(128) \r"
       "    SELECT @UQ=name FROM sys.objects \r"
       "      WHERE parent_object_id=OBJECT_ID(N'dbo.TabVardexSezTerm',N'U') AND name LIKE N'UQ%' "
       "\r"
       "    IF @UQ IS NOT NULL \r"
       "      EXEC(N'ALTER TABLE dbo.TabVardexSezTerm DROP CONSTRAINT '+QUOTENAME(@UQ)) \r"
       "    ALTER TABLE dbo.TabVardexSezTerm ALTER COLUMN IP nvarchar(20) NOT NULL \r"
       "    ALTER TABLE dbo.TabVardexSezTerm ADD CONSTRAINT UQ__TabVardexSezTerm__IP UNIQUE "
       "NONCLUSTERED (IP) \r"
       "  END \r"
       "IF COLUMNPROPERTY(OBJECT_ID(N'dbo.TabVardexSezTerm',N'U'),N'nazev',N'AllowsNull') IS NOT "
       "NULL \r"
       "  ALTER TABLE dbo.TabVardexSezTerm ALTER COLUMN nazev nvarchar(50) NULL \r"
       "IF COLUMNPROPERTY(OBJECT_ID(N'dbo.TabVardexSezTerm',N'U'),N'parametry',N'AllowsNull') IS "
       "NOT NULL \r"
       "  ALTER TABLE dbo.TabVardexSezTerm ALTER COLUMN parametry nvarchar(max) NULL \r"},
      {6, 8,
       "IF COLUMNPROPERTY(OBJECT_ID(N'dbo.TabVardexKonfig',N'U'),N'GlobParametry',N'AllowsNull') "
       "IS NULL \r"
       "  ALTER TABLE dbo.TabVardexKonfig ADD GlobParametry nvarchar(max) NULL "},
  };
  return s;
}

}  // namespace

// The static local is initialised on the first call only. Later calls get the same definition.
const TDefSekce& DefSekceJadro() {
  static const TDefSekce sekce = VytvorSekciJadro();
  return sekce;
}

void TestDBStrukSrv(TSQL& SQL, std::string_view NazevDB, const TTestDBStrukVolby& Volby) {
  // The given database name is passed on, so TestDBStruk prefixes its scripts with a USE of that
  // database.
  TestDBStruk(DefSekceJadro(), SQL, NazevDB, Volby);
}

}  // namespace vardex
