// vardex-demo-setup: prepares a demo plant for the service on the embedded database. Creates the
// database Vyroba in a data folder with the host stand-in and its demo data, the system's objects
// and a terminal list, and writes the machine settings file the service reads. The first terminal
// (the visitor's) makes and posts the stock documents of its bookings.
//
//   vardex-demo-setup DATA-FOLDER SETTINGS-FILE TERMINAL-PORT ADDRESS...
#include <cstdlib>
#include <iostream>
#include <string>

#include "config/connection_settings.h"
#include "config/scramble.h"
#include "host_db/host_db.h"
#include "platform/machine_settings.h"
#include "recording/dbobjects/db_struk_srv.h"
#include "recording/sql/sql.h"
#include "recording/sql/sql_literals.h"
#include "session/parametry.h"

namespace {

using namespace vardex;

constexpr const char* kDatabase = "Vyroba";

// As on SQL Server, the database is made through master; connecting never makes one.
void CreateDatabase(const std::string& server) {
  TSQL master;
  std::string error;
  if (!master.OpenSQLServer("VardexDemo", error, server, "master", "", "", true))
    throw std::runtime_error("the embedded database server cannot be opened: " + error);
  master.ExecSQL("CREATE DATABASE " + SQLName(kDatabase));
}

// Every stock document of a booking, generated and posted. Not the issue of semi-products: the
// gearbox order gets its bushings by direct transfer.
std::string StockDocumentParameters() {
  std::string p;
  for (int n : {ppGenerovatVydejkuMaterialu, ppRealizovatVydejky, ppGenerovatPrijemkuNeopravZmetku,
                ppRealizovatPrijemkuNeopravZmetku, ppGenerovatPrijemkuNaSklad,
                ppRealizovatPrijemkuNaSklad, ppGenerovatPrijemkuVedlProduktu,
                ppRealizovatPrijemkuVedlProduktu, ppPrimyPrevodDoNadrizenehoCelku})
    p = SetParamPriznak(p, n, true);
  return p;
}

void LoadPlant(const std::string& server, int argc, char** argv) {
  CreateDatabase(server);
  TSQL sql;
  std::string error;
  if (!sql.OpenSQLServer("VardexDemo", error, server, kDatabase, "", "", true))
    throw std::runtime_error("the embedded database cannot be opened: " + error);
  for (const auto& script : hostdb::SchemaScripts()) sql.ExecSQL(script.Text);
  sql.ExecSQL(hostdb::DemoDataScript().Text);
  TestDBStrukSrv(sql, "");
  for (int i = 4; i < argc; ++i) {
    const std::string address = argv[i];
    sql.ExecSQL("INSERT INTO dbo.TabVardexSezTerm (Blokovano, IP, nazev, parametry) VALUES (0, " +
                SQLStr(address) + ", " + SQLStr("Demo " + std::to_string(i - 3)) + ", " +
                SQLStr(i == 4 ? StockDocumentParameters() : "") + ")");
  }
  sql.CloseSQLServer();
}

void WriteSettings(const std::string& file, const std::string& server, const std::string& port) {
  auto put = [&](const char* name, const std::string& value) {
    WriteMachineValue(file, kPripojeniKey, name, value);
  };
  put("Server", server);
  // The embedded engine ignores the login; the service wants one, stored as always.
  put("Login", "sa");
  put("Parametry", Scramble(kRegistryKey, "demo"));
  put("DB", kDatabase);
  put("PortETH", port);
  put("TimeOutToDisconnect", "15");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::cerr << "usage: vardex-demo-setup DATA-FOLDER SETTINGS-FILE TERMINAL-PORT ADDRESS...\n";
    return 2;
  }
  try {
    const std::string server = std::string("(localdb)\\") + argv[1];
    LoadPlant(server, argc, argv);
    WriteSettings(argv[2], server, argv[3]);
  } catch (const std::exception& e) {
    std::cerr << "vardex-demo-setup: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
