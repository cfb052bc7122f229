// The client for the embedded engine: server names "(localdb)" and "(localdb)\<folder>".
#pragma once

#include <memory>

#include "recording/sql/sql_driver.h"

namespace vardex {

std::unique_ptr<ISQLDriverConnection> CreateLocalDBConnection();

}  // namespace vardex
