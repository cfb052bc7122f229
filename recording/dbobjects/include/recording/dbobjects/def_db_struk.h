// The system's database objects as lists of definitions, and the test that installs and upgrades
// one section of them in a database, serialised across programs by a lock row.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vardex {

class TSQL;

enum class TTypTable : uint8_t { ttTable, ttView, ttTrigger };

// A table, view or trigger; Text is its complete CREATE statement.
struct TDefTabulky {
  TTypTable Typ = TTypTable::ttTable;
  std::string Text;
};

// A change script that brings the section to version Verze.PodVerze.
struct TDefZmenyTabulky {
  int32_t Verze = 0;
  int32_t PodVerze = 0;
  std::string Text;
};

// A script run on every test when Typ > 0; Cislo names it in error texts.
struct TDefSkritpySQL {
  int32_t Typ = 0;
  int32_t Cislo = 0;
  std::string Popis;
  std::string Text;
};

// A complete CREATE PROCEDURE statement.
struct TDefProcedury {
  std::string Text;
};

// One section of objects with the program's version of it. Definitions with an empty Text are
// skipped everywhere.
struct TDefSekce {
  std::string Nazev;  // "Jadro" or "User"
  int32_t Verze = 0;
  int32_t PodVerze = 0;
  std::string Zakazka;  // custom build name
  std::vector<TDefTabulky> Tabulky;
  std::vector<TDefZmenyTabulky> ZmenyTabulky;
  std::vector<TDefSkritpySQL> SkriptySQL;
  std::vector<TDefProcedury> Procedury;
};

struct TTestDBStrukVolby {
  // Skip the upgrade lock (command-line switch NoLock); the lock row is still cleared at the end.
  bool NoLock = false;
};

// The object name of a definition ("dbo.Name"), empty when the text names none. For tables,
// views and triggers the name also ends at "(".
std::string NazevObjektu(std::string_view Text, bool Tabulka);

// True when the arguments hold the switch NoLock ("-NoLock" or "/NoLock", any case).
bool JeNoLock(std::span<const std::string> Argumenty);

// Tests and upgrades the section in the database NazevDB (empty: the connection's current one).
// With a name, every statement that creates, drops or changes objects runs after "USE" and the
// connection stays in that database. Raises on failure; the lock row is cleared in every case
// except when another live program holds it.
void TestDBStruk(const TDefSekce& Sekce, TSQL& SQL, std::string_view NazevDB,
                 const TTestDBStrukVolby& Volby = {});

}  // namespace vardex
