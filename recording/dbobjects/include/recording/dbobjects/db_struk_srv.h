// Section "Jadro": the configuration table and the terminal list table.
#pragma once

#include <string_view>

#include "recording/dbobjects/def_db_struk.h"

namespace vardex {

const TDefSekce& DefSekceJadro();

// TestDBStruk of the section "Jadro" in the database NazevDB (empty: the current one).
void TestDBStrukSrv(TSQL& SQL, std::string_view NazevDB, const TTestDBStrukVolby& Volby = {});

}  // namespace vardex
