// Which Debian package owns a file: an installation made by a package belongs to the package
// manager, and the wizard leaves it to it.
#pragma once

#include <string>

namespace vardex {

// The name of the package that owns the file (the packages', comma separated, when several do),
// as dpkg-query knows it; empty when none does or the package database cannot be asked. The root
// is the one dpkg-query takes by itself (DPKG_ROOT).
std::string DpkgPackageOwner(const std::string& file);

}  // namespace vardex
