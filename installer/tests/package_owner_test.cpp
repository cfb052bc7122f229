// The package look-up against this machine's own package database.
#include "installer/package_owner.h"

#include <gtest/gtest.h>

#include "temp_folder.h"

namespace vardex {
namespace {

TEST(DpkgPackageOwnerTest, NamesThePackageOfExactlyThatFile) {
  EXPECT_EQ(DpkgPackageOwner("/usr/bin/dpkg-query"), "dpkg");
  // A pattern would match this prefix of dpkg's files; the file itself belongs to nobody.
  EXPECT_EQ(DpkgPackageOwner("/usr/bin/dpkg-quer"), "");
  testing::TempFolder dir;
  const std::string own = dir / "vardex";
  testing::WriteFile(own, "not a package's");
  EXPECT_EQ(DpkgPackageOwner(own), "");
  EXPECT_EQ(DpkgPackageOwner(dir / "missing"), "");
}

}  // namespace
}  // namespace vardex
