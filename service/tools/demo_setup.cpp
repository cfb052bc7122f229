// vardex-demo-setup: prepares a demo plant for the service on the embedded database. Creates the
// database Vyroba in a data folder with the host stand-in and its demo data, the system's objects
// and a terminal list, and writes the machine settings file the service reads. The first terminal
// (the visitor's) makes and posts the stock documents of its bookings.
//
//   vardex-demo-setup DATA-FOLDER SETTINGS-FILE TERMINAL-PORT ADDRESS...
#include <cstdlib>
#include <iostream>
#include <string>

#include "plant_setup.h"
#include "recording/sql/sql.h"
#include "session/parametry.h"

namespace {

using namespace vardex;

constexpr const char* kDatabase = "Vyroba";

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
  CreatePlantDatabase(server, kDatabase, "VardexDemo");
  TSQL sql;
  OpenPlantDatabase(sql, server, kDatabase, "VardexDemo");
  for (int i = 4; i < argc; ++i) {
    ListTerminal(sql, argv[i], "Demo " + std::to_string(i - 3),
                 i == 4 ? StockDocumentParameters() : "");
  }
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
    WriteServiceSettings(argv[2], server, kDatabase, std::stoi(argv[3]), 15, 9722);
  } catch (const std::exception& e) {
    std::cerr << "vardex-demo-setup: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
