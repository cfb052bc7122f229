// The wizard's reach into the machine: the rights it asks for, the managers' windows it closes
// through their sockets, and the desktop user it starts the tray manager as.
#include "machine_env.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <filesystem>

#include "desktop/window_message.h"
#include "elevation.h"
#include "temp_folder.h"

namespace vardex {
namespace {

using testing::ScopedEnv;
using testing::TempFolder;
using testing::WriteFile;

constexpr const char* kPolicy =
    "<annotate key=\"org.freedesktop.policykit.exec.path\">/opt/Vardex/installer</annotate>\n"
    "<annotate key=\"org.freedesktop.policykit.exec.allow_gui\">true</annotate>\n";

// Root alone gives elRoot. pkexec is chosen only when pkexec is available, a policy file exists,
// its exec.path equals the program, and allow_gui is set; every other row falls back to elMessage.
// For example, the fourth row fails only because the program lives under /home.
TEST(ElevationTest, PkexecOnlyWhenAPolicyLetsThisProgramOpenAWindow) {
  TempFolder dir;
  std::filesystem::create_directories(dir / "actions");
  struct Case {
    bool root, pkexec;
    std::string policy, program;
    TElevation expected;
  } cases[] = {
      {true, false, "", "/tmp/release/installer", TElevation::elRoot},
      {false, true, kPolicy, "/opt/Vardex/installer", TElevation::elPkexec},
      {false, false, kPolicy, "/opt/Vardex/installer", TElevation::elMessage},
      {false, true, kPolicy, "/home/user/release/installer", TElevation::elMessage},
      {false, true, "", "/opt/Vardex/installer", TElevation::elMessage},
      {false, true,
       "<annotate key=\"org.freedesktop.policykit.exec.path\">/opt/Vardex/installer</annotate>",
       "/opt/Vardex/installer", TElevation::elMessage},  // no window allowed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program + " " + c.policy);
    // Clears the previous row's policy so that rows without one really have none. Removing a
    // missing file just returns false.
    std::filesystem::remove(dir / "actions/org.vardex.installer.policy");
    if (!c.policy.empty()) WriteFile(dir / "actions/org.vardex.installer.policy", c.policy);
    // Each row passes its own actions folder, so the machine's real polkit folder is never read.
    TElevationFacts facts{c.root, c.pkexec, c.program, dir / "actions"};
    EXPECT_EQ(ChooseElevation(facts), c.expected);
  }
  EXPECT_EQ(PkexecArgv("/opt/Vardex/installer", {"/OnlyRemove"}),
            (std::vector<std::string>{"pkexec", "/opt/Vardex/installer", "/OnlyRemove"}));
  // The message quotes the path, which keeps a path with a space usable as one argument.
  EXPECT_NE(ElevationMessage("/media/usb/Vardex 7/installer")
                .find("sudo \"/media/usb/Vardex 7/installer\""),
            std::string::npos);
}

// A manager window of another session (a runtime folder below the given one) is asked to close
// with WM_CLOSE and is gone once it has closed.
TEST(SessionWindowCloserTest, ClosesWindowsOfEverySession) {
  TempFolder dir;
  std::filesystem::create_directories(dir / "1000");
  // The server registers only while XDG_RUNTIME_DIR points at the "1000" session. ScopedEnv
  // restores the variable when the block ends.
  auto server = std::make_unique<TWindowMessageServer>();
  {
    ScopedEnv runtime("XDG_RUNTIME_DIR", dir / "1000");
    ASSERT_TRUE(server->Listen("TSpravceVardex"));
  }
  std::vector<int> received;
  QObject::connect(server.get(), &TWindowMessageServer::Received,
                   [&](int message) { received.push_back(message); });
  // The closer is given the parent folder, and it must find the window in a session folder below
  // it.
  TSessionWindowCloser closer({QString::fromStdString(dir.path().string())});
  EXPECT_FALSE(closer.Exists("TManagerVardex"));
  ASSERT_TRUE(closer.Exists("TSpravceVardex"));
  closer.PostClose("TSpravceVardex");
  // Polls up to 50 times at 100 ms, so it waits about five seconds at most for the message to
  // arrive.
  for (int i = 0; i < 50 && received.empty(); ++i) closer.Wait(100);
  EXPECT_EQ(received, std::vector<int>{kWmClose});
  // Destroying the server removes its socket, which is what lets Exists report the window as gone.
  server.reset();  // the window closes
  EXPECT_FALSE(closer.Exists("TSpravceVardex"));
}

TEST(DesktopUserTest, TheUserWhoRanTheWizardNeverRoot) {
  // 65534 is the conventional uid of the "nobody" account, which the assertions below rely on.
  const uid_t nobody = 65534;
  {
    ScopedEnv pkexec("PKEXEC_UID", std::to_string(nobody));
    const auto user = FindDesktopUser();
    ASSERT_TRUE(user.has_value());
    EXPECT_EQ(user->Uid, nobody);
    EXPECT_EQ(user->Name, "nobody");
  }
  {
    // A wizard started by root through pkexec has no desktop user to start the manager as.
    ScopedEnv pkexec("PKEXEC_UID", "0");
    EXPECT_FALSE(FindDesktopUser().has_value());
  }
  {
    // An empty PKEXEC_UID counts as unset, so SUDO_UID is used instead.
    ScopedEnv pkexec("PKEXEC_UID", "");
    ScopedEnv sudo("SUDO_UID", std::to_string(nobody));
    ASSERT_TRUE(FindDesktopUser().has_value());
    EXPECT_EQ(FindDesktopUser()->Uid, nobody);
  }
  {
    ScopedEnv pkexec("PKEXEC_UID", "");
    ScopedEnv sudo("SUDO_UID", "");
    const auto user = FindDesktopUser();
    // With neither variable set, the current user is taken, unless the run itself is root.
    EXPECT_EQ(user.has_value(), ::getuid() != 0);
  }
  // A default TDesktopUser cannot start a program and throws instead.
  EXPECT_THROW(StartAsUser(TDesktopUser{}, "/bin/true", {}), std::system_error);
}

}  // namespace
}  // namespace vardex
