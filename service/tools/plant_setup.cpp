/*
 * Builds a plant database on the embedded server, lists terminals in it and writes the connection
 * settings the service reads. CreatePlantDatabase issues CREATE DATABASE through a master
 * connection, then reconnects to the new database to run the host schema scripts, the demo data,
 * optional extra SQL and TestDBStrukSrv, in that order. ListTerminal needs a connection opened
 * after the database exists. Failures to open throw runtime_error.
 */
#include "plant_setup.h"

#include <stdexcept>

#include "config/connection_settings.h"
#include "config/scramble.h"
#include "host_db/host_db.h"
#include "platform/machine_settings.h"
#include "recording/dbobjects/db_struk_srv.h"
#include "recording/sql/sql.h"
#include "recording/sql/sql_literals.h"

namespace vardex {

void OpenPlantDatabase(TSQL& sql, const std::string& server, const std::string& database,
                       const std::string& application) {
  std::string error;
  // On failure this throws with the driver's error text instead of returning, so callers go on
  // only with an open connection.
  if (!sql.OpenSQLServer(application, error, server, database, "", "", true))
    throw std::runtime_error("the embedded database cannot be opened: " + error);
}

void CreatePlantDatabase(const std::string& server, const std::string& database,
                         const std::string& application, const std::string& extraData) {
  {
    // As on SQL Server, the database is made through master; connecting never makes one.
    TSQL master;
    OpenPlantDatabase(master, server, "master", application);
    master.ExecSQL("CREATE DATABASE " + SQLName(database));
  }
  TSQL sql;
  OpenPlantDatabase(sql, server, database, application);
  // Schema scripts run in the order returned, before the demo data and extra SQL that run against
  // them.
  for (const auto& script : hostdb::SchemaScripts()) sql.ExecSQL(script.Text);
  sql.ExecSQL(hostdb::DemoDataScript().Text);
  // An empty extraData skips the extra step.
  if (!extraData.empty()) sql.ExecSQL(extraData);
  TestDBStrukSrv(sql, "");
}

void ListTerminal(TSQL& sql, const std::string& address, const std::string& name,
                  const std::string& parametry) {
  // Each call inserts one row; duplicate addresses are not checked here.
  sql.ExecSQL("INSERT INTO dbo.TabVardexSezTerm (Blokovano, IP, nazev, parametry) VALUES (0, " +
              SQLStr(address) + ", " + SQLStr(name) + ", " + SQLStr(parametry) + ")");
}

void WriteServiceSettings(const std::string& file, const std::string& server,
                          const std::string& database, int terminalPort, int timeOutToDisconnect,
                          int metricsPort, const std::string& login, const std::string& password) {
  // Every value is written under kPripojeniKey in the given file.
  auto put = [&](const char* name, const std::string& value) {
    WriteMachineValue(file, kPripojeniKey, name, value);
  };
  put("Server", server);
  put("Login", login);
  // The password is stored scrambled with kRegistryKey under the name Parametry, not as plain
  // text.
  put("Parametry", Scramble(kRegistryKey, password));
  put("DB", database);
  put("PortETH", std::to_string(terminalPort));
  put("TimeOutToDisconnect", std::to_string(timeOutToDisconnect));
  put("MetrikyPort", std::to_string(metricsPort));
}

}  // namespace vardex
