/*
 * Tests SettingsLock, which lets one holder at a time claim a settings file through a companion
 * file whose name ends in ".lock". Different spellings of the same file must collide: the direct
 * path, a symbolic link and a path with "." in it. SettingsLockHeld reports the lock path and the
 * holder's process id. The lock is given back when its object is destroyed or when the holding
 * process dies without any destructor. A folder that cannot hold the lock file makes the
 * constructor raise std::system_error.
 */
#include "platform/settings_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "temp_folder.h"

namespace vardex {
namespace {

using testing::TempFolder;

TEST(SettingsLock, OneHolderPerSettingsFileWhicheverPathNamesIt) {
  TempFolder dir;
  const std::string settings = dir / "registry.ini";
  testing::WriteFile(settings, "[Software\\Norvik\\Vardex\\Pripojeni]\n");
  std::filesystem::create_symlink(settings, dir / "link.ini");
  {
    SettingsLock first(settings);
    EXPECT_EQ(first.path(), settings + ".lock");
    // All three spellings resolve to the same file, so each one must be refused while first is
    // alive.
    for (const std::string& same :
         {settings, dir / "link.ini", (dir.path() / "." / "registry.ini").string()}) {
      try {
        SettingsLock second(same);
        ADD_FAILURE() << same << " was locked twice";
      } catch (const SettingsLockHeld& held) {
        EXPECT_EQ(held.lock_path(), first.path());
        // The holder is this very process, so a second lock inside one process is refused as well,
        // not only one from another process.
        EXPECT_EQ(held.holder(), ::getpid());
      }
    }
    // Another settings file is another service's.
    SettingsLock other(dir / "other.ini");
  }
  // Given back with its holder.
  SettingsLock again(settings);
}

TEST(SettingsLock, AProcessThatEndsGivesItBack) {
  TempFolder dir;
  const std::string settings = dir / "registry.ini";
  // The pipe makes the parent wait until the child really holds the lock before it tries to take
  // it.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SettingsLock held(settings);
    char byte = 1;
    // If the handshake byte cannot be sent, the child leaves with status 2 instead of pausing
    // forever.
    if (::write(ready[1], &byte, 1) != 1) ::_exit(2);
    ::pause();  // killed by the test: no destructor runs
    ::_exit(0);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  try {
    SettingsLock second(settings);
    ADD_FAILURE() << "locked beside another process";
  } catch (const SettingsLockHeld& held) {
    EXPECT_EQ(held.holder(), child);
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  // The child was killed while holding the lock and its destructor never ran, yet the lock is free
  // again.
  SettingsLock after(settings);
}

TEST(SettingsLock, AFolderThatCannotHoldTheFileRaises) {
  TempFolder dir;
  EXPECT_THROW(SettingsLock(dir / "missing/registry.ini"), std::system_error);
}

}  // namespace
}  // namespace vardex
