#include "platform/process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

namespace vardex {
namespace {

TEST(Process, ProgramFolderIsTheFolderOfTheRunningProgram) {
  const std::string folder = ProgramFolder();
  EXPECT_TRUE(std::filesystem::exists(folder + "/platform_test"));
}

TEST(Process, RunProgramPassesArgumentsWithoutAShell) {
  std::string out;
  EXPECT_EQ(RunProgram({"/bin/echo", "$(id)", "a b", "`x`;"}, &out), 0);
  EXPECT_EQ(out, "$(id) a b `x`;\n");
  EXPECT_EQ(RunProgram({"/bin/sh", "-c", "exit 7"}), 7);
  EXPECT_EQ(RunProgram({"/bin/sh", "-c", "kill -TERM $$"}), 128 + 15);
  EXPECT_EQ(RunProgram({"/no/such/program"}), -1);
  EXPECT_EQ(RunProgram({}), -1);
}

TEST(Process, AdministratorGroups) {
  for (const char* g : {"sudo", "wheel", "admin"}) EXPECT_TRUE(IsAdministratorGroup(g)) << g;
  for (const char* g : {"users", "adm", "SUDO", ""}) EXPECT_FALSE(IsAdministratorGroup(g)) << g;
  if (::geteuid() == 0) {
    EXPECT_TRUE(IsAdministrator());
  }
  EXPECT_FALSE(ProcessGroupNames().empty());
}

}  // namespace
}  // namespace vardex
