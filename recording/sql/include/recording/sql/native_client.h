// Whether an ODBC driver for SQL Server is registered with the driver manager.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vardex {

// Names of the registered ODBC drivers that speak to SQL Server (FreeTDS or Microsoft's).
std::vector<std::string> SQLServerOdbcDrivers();
bool IsNativeClientInstalled();

// The package to install when no driver is registered.
inline constexpr const char* kNativeClientPackage = "tdsodbc";
// The text the managers show when the driver is missing; "%s" stands for the package.
inline constexpr const char* kNativeClientMissingFmt =
    "Pro správný chod aplikace je nutné provést instalaci \"%s\".";

// True when a driver is there; otherwise shows FmtMissing filled with the package name through
// showError (caption, text) and returns false.
bool CheckNativeClient(
    const std::string& Caption, const std::string& FmtMissing,
    const std::function<void(const std::string&, const std::string&)>& showError);

}  // namespace vardex
