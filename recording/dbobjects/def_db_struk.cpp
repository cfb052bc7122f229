/*
 * Brings one database section (tables, change scripts, scripts, views, triggers and procedures) to
 * the version the program defines. TestDBStruk builds a TTestStruktury and calls Proved. Proved
 * makes sure the configuration table and its LockMsg column exist, takes the lock unless NoLock is
 * set, and compares the section's version and project with the stored ones. It then creates
 * missing tables and runs the section's scripts. On an upgrade it also runs the newer change
 * scripts and drops and recreates triggers, views and procedures. Without an upgrade, only the
 * missing ones are created. Every exit then clears the lock, except when another live connection
 * holds it.
 */
#include "recording/dbobjects/def_db_struk.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <stdexcept>

#include "recording/sql/sql.h"
#include "recording/sql/sql_error.h"
#include "recording/sql/sql_literals.h"
#include "strini/text.h"

namespace vardex {

namespace {

std::string Upper(std::string_view s) {
  // std::toupper receives each char as unsigned char, because passing a negative char value to it
  // is undefined.
  std::string u(s);
  std::transform(u.begin(), u.end(), u.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return u;
}

// Only the caller's copies are compared. Neither argument is changed.
bool StejneBezVelikosti(std::string_view a, std::string_view b) { return Upper(a) == Upper(b); }

// A database name inside a message that RAISERROR formats: "%" must not start a format.
std::string ProRaiserror(std::string_view s) {
  // Doubling every '%' makes RAISERROR print it as a literal; for example, "db%1" becomes "db%%1".
  std::string r;
  for (char c : s) {
    r += c;
    if (c == '%') r += '%';
  }
  return r;
}

bool NovejsiNez(int32_t a, int32_t b, int32_t c, int32_t d) {  // a.b > c.d
  // Compares a.b against c.d; for example, (6, 12, 6, 8) is true and (6, 8, 6, 8) is false, so
  // equal versions are never "newer".
  return a > c || (a == c && b > d);
}

// Raises e again with its message prefixed; a server error stays a server error with its number.
[[noreturn]] void VyvolejSPredponou(std::exception_ptr e, const std::string& predpona) {
  // The handlers are tried in order. A server error is matched first, so it is raised again as
  // ESQLServerError with its error list instead of becoming a plain runtime_error.
  try {
    std::rethrow_exception(e);
  } catch (const ESQLServerError& chyba) {
    TSQLServerMessage hlavni = chyba.Main();
    hlavni.Message = predpona + "\r\r" + hlavni.Message;
    throw ESQLServerError(hlavni, chyba.Errors());
  } catch (const std::exception& chyba) {
    throw std::runtime_error(predpona + "\r\r" + chyba.what());
  }
}

// The lock failed because another program's live connection holds it.
class EZamekDrzenJinym : public std::exception {
 public:
  // Keeps the script's original exception, so TestDBStruk can raise it unchanged.
  explicit EZamekDrzenJinym(std::exception_ptr puvodni) : FPuvodni(std::move(puvodni)) {}
  const char* what() const noexcept override { return "lock held"; }
  std::exception_ptr Puvodni() const { return FPuvodni; }

 private:
  std::exception_ptr FPuvodni;
};

// One run of TestDBStruk on one database.
class TTestStruktury {
 public:
  TTestStruktury(const TDefSekce& sekce, TSQL& sql, std::string_view nazevDB)
      : FSekce(sekce), FSQL(sql) {
    // Without a name, FUse stays empty, so every script runs in the connection's current database.
    // DB_NAME() supplies the name for messages and for qualified names.
    if (nazevDB.empty()) {
      TVariant jmeno;
      FSQL.SELECT("SELECT DB_NAME()", {&jmeno});
      FD = jmeno.AsString();
    } else {
      FD = std::string(nazevDB);
      FUse = "USE " + SQLName(FD) + "\r";
    }
    // FDQ is the quoted form used in "[db].dbo..." names. FD is the plain form used only in
    // message text.
    FDQ = SQLName(FD);
  }

  void Proved(bool noLock) {
    // The lock lives in this table, so the table has to exist before Zamkni can run.
    VytvorKonfiguraci();
    // An older configuration table may lack LockMsg. The lock script reads and writes that column,
    // so it is added before locking.
    FSQL.ExecSQL(FUse +
                 "IF COLUMNPROPERTY(OBJECT_ID(N'dbo.TabVardexKonfig',N'U'),N'LockMsg',"
                 "N'AllowsNull') IS NULL \r"
                 "  ALTER TABLE dbo.TabVardexKonfig ADD LockMsg nvarchar(100) NULL ");
    if (!noLock) Zamkni();
    // KontrolaVerze may throw, for example on a foreign project or a newer database. In that case
    // nothing below runs, and TestDBStruk clears the lock.
    const bool upgrade = KontrolaVerze();
    VytvorChybejiciTabulky();
    // The section's scripts run on every pass, not only on upgrades.
    SpustSkripty();
    if (upgrade) {
      // The change scripts run before any dependent object is dropped or recreated.
      ZmenoveSkripty();
      for (const auto& t : FSekce.Tabulky)
        if (t.Typ == TTypTable::ttView) Zrus(t.Text, true, "VIEW");
      for (const auto& p : FSekce.Procedury) Zrus(p.Text, false, "PROCEDURE");
      for (const auto& t : FSekce.Tabulky)
        if (t.Typ == TTypTable::ttTrigger) Zrus(t.Text, true, "TRIGGER");
    }
    // On an upgrade, these are recreated unconditionally. Otherwise Vytvor creates only the ones
    // that are missing.
    for (const auto& t : FSekce.Tabulky)
      if (t.Typ == TTypTable::ttTrigger) Vytvor(t.Text, true, "TRIGGER", upgrade);
    for (const auto& t : FSekce.Tabulky)
      if (t.Typ == TTypTable::ttView) Vytvor(t.Text, true, "VIEW", upgrade);
    for (const auto& p : FSekce.Procedury) Vytvor(p.Text, false, "PROCEDURE", upgrade);
  }

  // Clears the lock on every row of the table, whoever took it.
  void Odemkni() { FSQL.ExecSQL("UPDATE " + FDQ + ".dbo.TabVardexKonfig SET Lock=0, LockMsg='' "); }

 private:
  std::string Objekt(const std::string& nazev) const { return FDQ + "." + nazev; }

  static std::string DropText(const std::string& druh, const std::string& nazev) {
    // The name goes unqualified into OBJECT_ID and DROP, so the statement relies on the FUse
    // prefix, or on the current database, to target the right place.
    return "IF OBJECT_ID(N'" + nazev + "') IS NOT NULL DROP " + druh + " " + nazev;
  }

  // Only the configuration table is created here. A section whose tables do not include it relies
  // on the table already existing in the database.
  void VytvorKonfiguraci() {
    for (const auto& t : FSekce.Tabulky) {
      if (t.Typ != TTypTable::ttTable || t.Text.empty()) continue;
      const std::string nazev = NazevObjektu(t.Text, true);
      if (StejneBezVelikosti(nazev, "dbo.TabVardexKonfig") && !FSQL.ExistSQLObject(Objekt(nazev)))
        FSQL.ExecSQL(FUse + t.Text);
    }
  }

  // Any failure of the lock script is wrapped in EZamekDrzenJinym. That includes the RAISERROR
  // after the last attempt, and it makes TestDBStruk skip the unlock.
  void Zamkni() {
    const std::string tab = FDQ + ".dbo.TabVardexKonfig";
    const std::string zprava =
        SQLStr("Na databázi " + ProRaiserror(FD) + " probíhá změnové řízení.");
    // Each attempt takes an exclusive table lock inside a transaction. It claims the lock when
    // Lock is 0, or when the stored connection id is no longer live, and writes its own connection
    // id. If the table is empty, it inserts the row. The script makes 10 attempts with a 2-second
    // wait between them, so there are 9 waits, about 18 seconds in all, before RAISERROR.
    const std::string skript =
        "DECLARE @Poc int, @Lock bit=0, @LockMsg nvarchar(50)='' \r"
        "SET @Poc=10 \r"
        "WHILE 1=1 \r"
        "  BEGIN \r"
        "    BEGIN TRAN \r"
        "    SELECT @Lock=ISNULL(Lock,0), @LockMsg=ISNULL(LockMsg,'') FROM " +
        tab +
        " WITH(TabLockX) \r"
        "    IF @Lock=0 OR (NOT EXISTS(SELECT * FROM master.sys.dm_exec_connections WHERE "
        "connection_id=@LockMsg)) \r"
        "      BEGIN \r"
        "        SELECT @LockMsg=convert(nvarchar(50),connection_id) FROM "
        "master.sys.dm_exec_connections WHERE session_id=@@SPID \r"
        "        UPDATE " +
        tab +
        " SET Lock=1, LockMsg=@LockMsg \r"
        "        IF @@rowcount=0 INSERT INTO " +
        tab +
        "(Lock, LockMsg) VALUES(1, @LockMsg) \r"
        "        COMMIT TRAN \r"
        "        RETURN \r"
        "      END \r"
        "    COMMIT TRAN \r"
        "    SET @Poc=@Poc-1 \r"
        "    IF @Poc<=0 BREAK \r"
        "    WAITFOR DELAY '00:00:02' \r"
        "  END \r"
        "RAISERROR(" +
        zprava + ", 16, 1) ";
    try {
      FSQL.ExecSQL(skript);
    } catch (...) {
      throw EZamekDrzenJinym(std::current_exception());
    }
  }

  // For section "Jadro" this reads the Jadro_Verze and Jadro_PodVerze columns, plus ZakazkaName
  // when sZakazkou is set, from "[db].dbo.TabVardexKonfig".
  std::string VerzeSelect(bool sZakazkou) const {
    const std::string& s = FSekce.Nazev;
    return "SELECT TOP 1 " + s + "_Verze, " + s + "_PodVerze" + (sZakazkou ? ", ZakazkaName" : "") +
           " FROM " + FDQ + ".dbo.TabVardexKonfig";
  }

  // This has no WHERE clause, so the version is written on every row of the table.
  void ZapisVerzi(int32_t v, int32_t w) {
    const std::string& s = FSekce.Nazev;
    FSQL.ExecSQL("UPDATE " + FDQ + ".dbo.TabVardexKonfig SET " + s + "_Verze=" + std::to_string(v) +
                 ", " + s + "_PodVerze=" + std::to_string(w));
  }

  static int32_t VerzeZ(const TVariant& v) {
    // A NULL or empty value, including a column that was never set, reads as -1, which means "no
    // version recorded".
    return v.IsNullOrEmpty() ? -1 : static_cast<int32_t>(v.AsInt64());
  }

  // Returns whether an upgrade is needed.
  bool KontrolaVerze() {
    TVariant verze, podVerze, zakazka;
    try {
      // The first read fails on a table without ZakazkaName. The column is then added and the read
      // repeated, and a second failure is passed on.
      FSQL.SELECT(VerzeSelect(true), {&verze, &podVerze, &zakazka});
    } catch (const std::exception&) {
      try {
        FSQL.ExecSQL("ALTER TABLE " + FDQ +
                     ".dbo.TabVardexKonfig ADD ZakazkaName nvarchar(100) NULL ");
      } catch (const std::exception&) {
        // the column may exist already; the second read tells
      }
      FSQL.SELECT(VerzeSelect(true), {&verze, &podVerze, &zakazka});
    }
    const int32_t d = VerzeZ(verze);
    const int32_t e = VerzeZ(podVerze);
    std::string z = zakazka.IsNullOrEmpty() ? std::string() : zakazka.AsString();
    const std::string& Z = FSekce.Zakazka;
    // A database with no project recorded takes this section's project. The row is inserted if the
    // table is empty.
    if (z.empty()) {
      FSQL.ExecSQL("UPDATE " + FDQ + ".dbo.TabVardexKonfig SET ZakazkaName=" + SQLStr(Z) + " \r" +
                   "IF @@rowcount=0 INSERT INTO " + FDQ +
                   ".dbo.TabVardexKonfig(ZakazkaName) VALUES(" + SQLStr(Z) + ")");
      z = Z;
    }
    if (z != Z)
      throw std::runtime_error("Na databázi " + FD +
                               " byla aplikována jiná zakázková verze programu.\r Zakázka v "
                               "databázi: " +
                               z + "\r Zakázka v programu: " + Z);
    const int32_t a = FSekce.Verze;
    const int32_t b = FSekce.PodVerze;
    if (d == a && e == b) return false;
    // If no version is recorded, the program's version is written at once. ZmenoveSkripty then
    // reads that version and skips every change script, while the views, triggers and procedures
    // are still rebuilt.
    if (d == -1 || e == -1) {
      ZapisVerzi(a, b);
      return true;
    }
    // For example, a database at 6.12 and a program at 6.8 throw here, while a database at 6.8
    // with a program at 6.12 returns true.
    if (NovejsiNez(d, e, a, b))
      throw std::runtime_error("Na databázi " + FD +
                               " byla aplikována novější verze programu.\r Sekce: " + FSekce.Nazev +
                               "\r Verze databáze: " + std::to_string(d) + "." + std::to_string(e) +
                               "\r Verze programu: " + std::to_string(a) + "." + std::to_string(b) +
                               " ");
    return true;
  }

  void VytvorChybejiciTabulky() {
    for (const auto& t : FSekce.Tabulky) {
      if (t.Typ != TTypTable::ttTable || t.Text.empty()) continue;
      const std::string nazev = NazevObjektu(t.Text, true);
      // Texts without a name, and the configuration table handled by VytvorKonfiguraci, are
      // skipped.
      if (nazev.empty() || StejneBezVelikosti(nazev, "dbo.TabVardexKonfig")) continue;
      if (!FSQL.ExistSQLObject(Objekt(nazev))) FSQL.ExecSQL(FUse + t.Text);
    }
  }

  void SpustSkripty() {
    for (const auto& s : FSekce.SkriptySQL) {
      // Scripts with a type of 0 or below, or with an empty text, are skipped. All the others run
      // on every pass.
      if (s.Typ <= 0 || s.Text.empty()) continue;
      try {
        FSQL.ExecSQL(FUse + s.Text);
      } catch (const std::exception&) {
        VyvolejSPredponou(std::current_exception(), "Na databázi " + FD +
                                                        " došlo k chybě při aplikaci skriptu " +
                                                        std::to_string(s.Cislo) + ".");
      }
    }
  }

  void ZmenoveSkripty() {
    TVariant verze, podVerze;
    // The version is read again, because KontrolaVerze may have just written the program's
    // version.
    FSQL.SELECT(VerzeSelect(false), {&verze, &podVerze});
    int32_t v = VerzeZ(verze);
    int32_t w = VerzeZ(podVerze);
    for (const auto& z : FSekce.ZmenyTabulky) {
      // For example, with the database at 6.6, a 6.5 entry is skipped and a 6.8 entry runs.
      if (z.Text.empty() || !NovejsiNez(z.Verze, z.PodVerze, v, w)) continue;
      try {
        // The transaction is opened in this batch and committed in the next, so a failing script
        // leaves it open for the rollback below.
        FSQL.ExecSQL(FUse + "BEGIN TRAN \r" + z.Text);
        FSQL.ExecSQL("COMMIT TRAN");
      } catch (const std::exception&) {
        const std::exception_ptr chyba = std::current_exception();
        try {
          FSQL.ExecSQL("IF @@trancount>0 ROLLBACK TRAN");
        } catch (const std::exception&) {
          // the script's own error is the one to report
        }
        VyvolejSPredponou(
            chyba, "Na databázi " + FD +
                       " došlo k chybě při aplikaci změnového skriptu.\r Sekce: " + FSekce.Nazev +
                       "\r Verze: " + std::to_string(v) + "." + std::to_string(w) +
                       "\r Změna: " + std::to_string(z.Verze) + "." + std::to_string(z.PodVerze));
      }
      // The version is recorded after each change, so a later failure leaves the database marked
      // at the last change that succeeded.
      v = z.Verze;
      w = z.PodVerze;
      ZapisVerzi(v, w);
    }
    // After the last change, the version is raised to the program's. For example, a change list
    // ending at 6.8 in a section at 6.12 still ends with 6.12 recorded.
    if (v != FSekce.Verze || w != FSekce.PodVerze) ZapisVerzi(FSekce.Verze, FSekce.PodVerze);
  }

  void Zrus(const std::string& text, bool tabulka, const std::string& druh) {
    if (text.empty()) return;
    const std::string nazev = NazevObjektu(text, tabulka);
    if (nazev.empty()) return;
    // Drops the object only if it exists. A text without a name is skipped.
    FSQL.ExecSQL(FUse + DropText(druh, nazev));
  }

  void Vytvor(const std::string& text, bool tabulka, const std::string& druh, bool upgrade) {
    if (text.empty()) return;
    const std::string nazev = NazevObjektu(text, tabulka);
    if (nazev.empty()) return;
    // Without an upgrade, an existing object is kept as it is.
    if (!upgrade && FSQL.ExistSQLObject(Objekt(nazev))) return;
    // The GO line separates the drop from the CREATE text, which SQL Server requires to begin its
    // own batch for views, triggers and procedures.
    FSQL.ExecSQL(FUse + DropText(druh, nazev) + "\r" + "GO\r" + text);
  }

  const TDefSekce& FSekce;
  TSQL& FSQL;
  std::string FD;   // database name as the messages show it
  std::string FDQ;  // the same as a quoted identifier
  std::string FUse;
};

}  // namespace

std::string NazevObjektu(std::string_view Text, bool Tabulka) {
  // Only the first 200 characters are searched. A text whose "dbo." comes later yields an empty
  // name.
  std::string s(Text.substr(0, 200));
  // Upper keeps the length of its input, so pos is also a valid position in s.
  const size_t pos = Upper(s).find("DBO.");
  if (pos == std::string::npos) return {};
  s.erase(0, pos);
  // Only the first '\r' and, for tables, the first '(' become spaces. For example, "CREATE TABLE
  // dbo.TabVardexKonfig( \r..." yields "dbo.TabVardexKonfig".
  if (size_t cr = s.find('\r'); cr != std::string::npos) s[cr] = ' ';
  if (Tabulka)
    if (size_t z = s.find('('); z != std::string::npos) s[z] = ' ';
  const size_t mezera = s.find(' ');
  // A name with no space after it, such as a text that ends right at the name, yields an empty
  // name.
  if (mezera == std::string::npos) return {};
  return std::string(Trim(std::string_view(s).substr(0, mezera)));
}

bool JeNoLock(std::span<const std::string> Argumenty) {
  return std::any_of(Argumenty.begin(), Argumenty.end(), [](const std::string& a) {
    // Exactly 7 characters are required: "-" or "/" followed by "NoLock" in any case. "/nolock"
    // matches, while "--NoLock" and "-NoLockX" do not.
    return a.size() == 7 && (a[0] == '-' || a[0] == '/') &&
           StejneBezVelikosti(a.substr(1), "NoLock");
  });
}

void TestDBStruk(const TDefSekce& Sekce, TSQL& SQL, std::string_view NazevDB,
                 const TTestDBStrukVolby& Volby) {
  TTestStruktury test(Sekce, SQL, NazevDB);
  try {
    test.Proved(Volby.NoLock);
  } catch (const EZamekDrzenJinym& e) {
    // Another program's live connection holds the lock and is upgrading: clearing its lock
    // would let a third program in beside it.
    std::rethrow_exception(e.Puvodni());
  } catch (...) {
    const std::exception_ptr chyba = std::current_exception();
    try {
      test.Odemkni();
    } catch (const std::exception&) {
      // the first failure is the one to report
    }
    std::rethrow_exception(chyba);
  }
  // This also runs when Volby.NoLock skipped locking, so it clears whatever lock the table holds
  // at that point.
  test.Odemkni();
}

}  // namespace vardex
