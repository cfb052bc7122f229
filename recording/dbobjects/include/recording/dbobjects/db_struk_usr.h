// Section "User": the recording table, its trigger, the stored procedures and the user attributes
// of the host tables.
#pragma once

#include "recording/dbobjects/def_db_struk.h"

namespace vardex {

const TDefSekce& DefSekceUser();

// TestDBStruk of the section "User" in the connection's current database.
void TestDBStrukUsr(TSQL& SQL, const TTestDBStrukVolby& Volby = {});

}  // namespace vardex
