// The program vardex-manager started the ways an administrator can start it, on Qt's offscreen
// platform: whatever the way, the checks of its mode come before any window. That a window
// opened shows as the window-message socket of TSpravceVardex, which the manager claims first.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "config/connection_settings.h"
#include "config/scramble.h"
#include "desktop/window_message.h"
#include "platform/machine_settings.h"
#include "platform/process.h"

namespace vardex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The user the program runs as: another one when the test runs as root.
struct TUser {
  uid_t Uid;
  gid_t Gid;
  std::string Group;  // its primary group's name
};

class ManagerStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    FFolder = FDir.path().toStdString();
    FRuntime = FFolder + "/runtime";
    FRegistry = FFolder + "/registry.ini";
    ASSERT_EQ(::mkdir(FRuntime.c_str(), 0700), 0);
    std::ofstream(FRegistry) << "";
  }

  // A user outside the administrators, or none when the test cannot run the program as one.
  static std::optional<TUser> OrdinaryUser() {
    if (::geteuid() != 0) {
      if (IsAdministrator()) return std::nullopt;
      const group* g = ::getgrgid(::getegid());
      return TUser{::geteuid(), ::getegid(), g != nullptr ? g->gr_name : ""};
    }
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) return std::nullopt;
    const group* g = ::getgrgid(nobody->pw_gid);
    if (g == nullptr) return std::nullopt;
    return TUser{nobody->pw_uid, nobody->pw_gid, g->gr_name};
  }

  // Only members of this group (and the administrators) may manage.
  void RestrictTo(const std::string& aGroup) {
    WriteMachineValue(FRegistry, kPripojeniKey, "Parametry2", Scramble(kRegistryKey, "X" + aGroup));
  }

  // The test's folder readable, and its runtime folder owned, by the user the program runs as.
  void HandTo(const TUser& aUser) {
    ASSERT_EQ(::chmod(FFolder.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(FRegistry.c_str(), 0644), 0);
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown(FRuntime.c_str(), aUser.Uid, aUser.Gid), 0);
    }
  }

  struct TRun {
    bool WindowOpened = false;
    bool Ended = false;
    int ExitCode = -1;
  };

  // Starts the program with these arguments and waits until it ends or claims its window.
  TRun Start(const std::string& aProgram, const QStringList& aArgs,
             std::optional<TUser> aUser = std::nullopt) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("VARDEX_REGISTRY", QString::fromStdString(FRegistry));
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(FRuntime));
    env.insert("HOME", QString::fromStdString(FRuntime));
    // Under another user the leak check cannot stop the program's threads.
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
    p.setProcessEnvironment(env);
    if (aUser && ::geteuid() == 0) {
      const TUser u = *aUser;
      p.setChildProcessModifier([u] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(u.Gid) != 0 || ::setuid(u.Uid) != 0)
          ::_exit(127);
      });
    }
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QString::fromStdString(aProgram), aArgs);
    EXPECT_TRUE(p.waitForStarted()) << aProgram;

    const QString socket = QString::fromStdString(FRuntime + "/TSpravceVardex");
    TRun run;
    const auto end = std::chrono::steady_clock::now() + 120s;  // a hung start fails, not hangs
    while (std::chrono::steady_clock::now() < end) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      if (p.state() == QProcess::NotRunning) {
        run.Ended = true;
        break;
      }
      if (WindowSocketAlive(socket)) {
        run.WindowOpened = true;
        break;
      }
      std::this_thread::sleep_for(20ms);
    }
    if (!run.Ended) {
      p.kill();
      p.waitForFinished();
    } else {
      run.ExitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    return run;
  }

  QTemporaryDir FDir;
  std::string FFolder, FRuntime, FRegistry;
};

// "vardex /Konf" refuses a user whom the access restriction leaves out; so does the manager
// started directly, with or without its switch, and it opens its window for a member.
TEST_F(ManagerStartTest, TheAccessRestrictionHoldsForEveryStart) {
  const std::optional<TUser> user = OrdinaryUser();
  if (!user) GTEST_SKIP() << "no user outside the administrators to run the manager as";
  ASSERT_NO_FATAL_FAILURE(HandTo(*user));

  struct Case {
    std::string group;
    QStringList args;
    bool window;
  };
  const Case cases[] = {
      {"SpravciVardexu", {"/Konf"}, false},
      {"SpravciVardexu", {"-konf"}, false},
      {"SpravciVardexu", {}, false},
      {user->Group, {"/Konf"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group + " " + c.args.join(' ').toStdString());
    RestrictTo(c.group);
    const TRun run = Start(VARDEX_MANAGER_PROGRAM, c.args, user);
    EXPECT_EQ(run.WindowOpened, c.window);
    if (!c.window) {
      EXPECT_TRUE(run.Ended);
      EXPECT_EQ(run.ExitCode, 1);
    }
  }
}

// A manager whose helper does not lie beside it (another installation's program, a half-copied
// folder) ends before any window, as the service would.
TEST_F(ManagerStartTest, WithoutTheHelperBesideItTheManagerEnds) {
  const fs::path bin = fs::path(VARDEX_MANAGER_PROGRAM).parent_path();
  const fs::path folder = fs::path(FFolder) / "program";
  fs::create_directory(folder);
  // Links, not copies: the program finds its folder through its own path.
  for (const char* file : {"vardex-manager", "libVentra.so"}) {
    std::error_code ec;
    fs::create_hard_link(bin / file, folder / file, ec);
    if (ec) fs::copy_file(bin / file, folder / file);
  }
  ASSERT_TRUE(fs::exists(bin / "kelvar")) << "the helper is built beside the manager";

  const TRun run = Start((folder / "vardex-manager").string(), {"/Konf"});
  EXPECT_FALSE(run.WindowOpened);
  EXPECT_TRUE(run.Ended);
  EXPECT_EQ(run.ExitCode, 1);
}

}  // namespace
}  // namespace vardex

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
