// A plant for the service on the embedded database: the database made through master as on SQL
// Server, with the host stand-in, its demo plant and the system's own objects, a terminal list,
// and the machine settings file the service reads. Shared by the demo and the load benchmark.
#pragma once

#include <string>

namespace vardex {

class TSQL;

// Creates the database on the server ("(localdb)\FOLDER") and loads it; extraData (T-SQL batches
// separated by lines "GO") runs after the demo plant. Throws when anything fails to load.
void CreatePlantDatabase(const std::string& server, const std::string& database,
                         const std::string& application, const std::string& extraData = "");
// Opens the plant's database; throws when it cannot be opened.
void OpenPlantDatabase(TSQL& sql, const std::string& server, const std::string& database,
                       const std::string& application);
void ListTerminal(TSQL& sql, const std::string& address, const std::string& name,
                  const std::string& parametry = "");
// The connection settings of the service, with the terminal port, the disconnect time-out, the
// metrics port (0: none) and the SQL login (the embedded engine in process ignores it).
void WriteServiceSettings(const std::string& file, const std::string& server,
                          const std::string& database, int terminalPort, int timeOutToDisconnect,
                          int metricsPort = 0, const std::string& login = "sa",
                          const std::string& password = "demo");

}  // namespace vardex
