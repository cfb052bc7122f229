// The tray manager on a real X server with a notification area: Xvfb and the tray host trayer,
// both started and ended here. The service is the real management listener on a loopback port.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QThread>
#include <asio.hpp>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "desktop/window_message.h"
#include "management/asio_net_server.h"
#include "temp_folder.h"
#include "tray_manager/tray_window.h"

namespace vardex {
namespace {

using namespace std::chrono_literals;
using testing::ReadFile;
using testing::ScopedEnv;
using testing::TempFolder;
using testing::WriteFile;

// Generous: the connect timer alone takes five seconds, and sanitizers slow everything down.
constexpr auto kPatience = 60s;

// A program of the test's desktop, ended with SIGTERM when the object goes.
class Child {
 public:
  // The child closes descriptors 3 to 1023 apart from keepFd, so it holds none of the test's
  // sockets or pipes. A failed exec exits with 127.
  explicit Child(std::vector<std::string> argv, int keepFd = -1) {
    pid_ = ::fork();
    if (pid_ == 0) {
      for (int fd = 3; fd < 1024; ++fd)
        if (fd != keepFd) ::close(fd);
      std::vector<char*> args;
      for (std::string& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
  }
  ~Child() {
    // A failed fork leaves pid_ at -1 and nothing to kill; otherwise the child gets SIGTERM and is
    // waited for so it is reaped.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

 private:
  pid_t pid_ = -1;
};

// Polls the condition for up to 60 s, letting Qt handle events for up to 50 ms and then sleeping
// 20 ms between tries. The form's socket, timers and balloon therefore run on this thread while
// the test waits.
bool Eventually(const std::function<bool()>& condition) {
  const auto end = std::chrono::steady_clock::now() + kPatience;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(20);
  }
  return true;
}

// The service side of the management connections: identifies tray managers by 115 and sends
// error reports to the admitted connections, as the service does.
class TestService {
 public:
  // The work guard keeps io_.run going while no work is pending. Port 0 lets the server pick a
  // free port, and the server's callbacks run on the io thread.
  explicit TestService(uint16_t port) : work_(asio::make_work_guard(io_)) {
    server_ = std::make_unique<TAsioNetServer>(io_, "127.0.0.1", port);
    server_->OnClientConnect = [](TNetConnection& c) {
      c.AttachNetBuffer(kConnectionEncoding, kConnectionBufferSize);
    };
    server_->OnClientRead = [this](TNetConnection& c, std::string_view bytes) {
      ReceiveNetData(c, bytes, [&](TNetMessage& m) {
        if (m.MsgNo() == nmIdentTrayManager && c.RemoteAddress() == "127.0.0.1")
          c.NetBuffer()->SetTag(nrTrayManager);
        std::lock_guard lock(mutex_);
        received_.push_back(m.MsgNo());
      });
    };
    server_->OnClientDisconnect = [](TNetConnection& c) { c.FreeNetBuffer(); };
    thread_ = std::thread([this] { io_.run(); });
  }
  ~TestService() {
    // The server is destroyed on the io thread, which drops its connections so the tray sees a
    // disconnect. Releasing the guard then lets run return, and join waits for that.
    asio::post(io_, [this] { server_.reset(); });
    work_.reset();
    thread_.join();
  }
  uint16_t Port() const { return server_->LocalPort(); }
  std::vector<int> Received() {
    std::lock_guard lock(mutex_);
    return received_;
  }
  void ReportError(const std::string& text) {
    SendNetMessage(server_.get(), MsgErrorReport(text), AdmittedRoles());
  }
  // Blocks until the io thread has run everything posted so far.
  void Sync() {
    std::promise<void> done;
    asio::post(io_, [&] { done.set_value(); });
    done.get_future().wait();
  }

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::unique_ptr<TAsioNetServer> server_;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<int> received_;
};

// Binds port 0, reads the chosen port and destroys the server, so the port is free again for the
// test's own service.
uint16_t FreeLoopbackPort() { return TestService(0).Port(); }

// The balloon on the screen: Qt's own balloon window, since this desktop has no notification
// service.
QString VisibleBalloonText() {
  // Returns the label texts of the first visible balloon, each followed by a newline, or an empty
  // string when none is shown.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->isVisible() || !w->inherits("QBalloonTip")) continue;
    QString text;
    for (QLabel* label : w->findChildren<QLabel*>()) text += label->text() + "\n";
    return text;
  }
  return {};
}

class TrayDesktop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Xvfb picks a free display and writes its number to the pipe.
    int pipeFds[2];
    // Xvfb writes the display number it picked, followed by a newline, to this pipe.
    ASSERT_EQ(::pipe(pipeFds), 0);
    xvfb_ = new Child({XVFB_PROGRAM, "-displayfd", std::to_string(pipeFds[1]), "-screen", "0",
                       "800x600x24", "-nolisten", "tcp"},
                      pipeFds[1]);
    ::close(pipeFds[1]);
    std::string display;
    pollfd p{pipeFds[0], POLLIN, 0};
    char c;
    while (::poll(&p, 1, 30000) == 1 && ::read(pipeFds[0], &c, 1) == 1 && c != '\n') display += c;
    ::close(pipeFds[0]);
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
    ::setenv("DISPLAY", (":" + display).c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    // No session bus: the icon goes to the XEmbed notification area, balloons are Qt's own.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
    // trayer provides the XEmbed notification area that the icon docks into.
    trayer_ = new Child({TRAYER_PROGRAM, "--edge", "top", "--align", "right", "--widthtype",
                         "request", "--height", "32", "--transparent", "false", "--tint",
                         "0x404040", "--SetDockType", "false"});
    // Static, because QApplication keeps references to argc and argv for its whole lifetime.
    static int argc = 1;
    static char name[] = "tray_manager_desktop_test";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // Waits until trayer has claimed the notification area, so the tests start only once the icon
    // has somewhere to appear.
    ASSERT_TRUE(Eventually([] { return QSystemTrayIcon::isSystemTrayAvailable(); }))
        << "the tray host did not claim the notification area";
  }
  static void TearDownTestSuite() {
    // The application goes first so it drops its X connection before trayer and then the X server
    // end.
    delete app_;
    delete trayer_;
    delete xvfb_;
  }

  static Child* xvfb_;
  static Child* trayer_;
  static QApplication* app_;
};

Child* TrayDesktop::xvfb_ = nullptr;
Child* TrayDesktop::trayer_ = nullptr;
QApplication* TrayDesktop::app_ = nullptr;

TEST_F(TrayDesktop, TheIconFollowsTheServiceAndShowsItsErrors) {
  // Nothing listens on this port yet, so the first connection attempt fails.
  const uint16_t port = FreeLoopbackPort();
  TTrayOptions options;
  options.Port = port;
  // With the service reported as installed, the failed attempt leaves the state at stopped rather
  // than not installed.
  options.ServiceInstalled = [] { return true; };
  TManagerVardex form(options);
  form.Create(false);
  const QSystemTrayIcon& icon = form.TrayIcon();
  ASSERT_TRUE(Eventually([&] { return icon.isVisible() && icon.geometry().isValid(); }))
      << "the icon never reached the notification area";
  EXPECT_EQ(icon.toolTip(), "Vardex - Služba je ZASTAVENA.");
  EXPECT_EQ(form.IconIndex(), 0);
  // Kept so the running icon can later be compared with it pixel by pixel.
  const QImage stoppedImage = icon.icon().pixmap(22).toImage();
  ASSERT_FALSE(stoppedImage.isNull()) << "the icon has no image";
  // Opening the menu runs the aboutToShow handler, which sets the enabled states checked next.
  EXPECT_FALSE(form.PopupMenu1().isEmpty());
  EXPECT_TRUE(form.Action("ActionSpustit")->isEnabled());
  EXPECT_FALSE(form.Action("ActionZastavit")->isEnabled());

  {
    // The service appears on the same port, and the repeating connect timer finds it within about
    // 5 s.
    TestService service(port);
    ASSERT_TRUE(Eventually([&] { return icon.toolTip() == "Vardex - Služba je AKTIVNÍ."; }));
    EXPECT_EQ(form.IconIndex(), 1);
    const QImage runningImage = icon.icon().pixmap(22).toImage();
    ASSERT_FALSE(runningImage.isNull());
    EXPECT_NE(runningImage, stoppedImage);
    // The first message the service sees is the tray's identification, number 115.
    ASSERT_TRUE(Eventually([&] { return !service.Received().empty(); }));
    EXPECT_EQ(service.Received(), std::vector<int>{nmIdentTrayManager});

    // The identified tray is among the admitted connections, so this report reaches it and is
    // shown in a balloon.
    service.ReportError("Databáze Vyroba není dostupná.");
    ASSERT_TRUE(Eventually([&] {
      return VisibleBalloonText().contains("Databáze Vyroba není dostupná.");
    })) << VisibleBalloonText().toStdString();

    // A flood of reports ends with the newest on the screen, and the menu still works.
    for (int i = 0; i < 20000; ++i) service.ReportError("Chyba " + std::to_string(i));
    // The last report must be the one on screen once the flood has been handled.
    service.ReportError("Poslední chyba");
    ASSERT_TRUE(Eventually([&] { return VisibleBalloonText().contains("Poslední chyba"); }));
    form.PopupMenu1();
    EXPECT_FALSE(form.Action("ActionSpustit")->isEnabled());
    ASSERT_TRUE(form.Action("ActionZastavit")->isEnabled());
    // Sends the stop message, which the service records as its second message.
    form.Action("ActionZastavit")->trigger();
    ASSERT_TRUE(Eventually([&] { return service.Received().size() == 2; }));
    EXPECT_EQ(service.Received().back(), nmStopService);
    // Makes sure the io thread has handled everything before the service is destroyed at the end
    // of the block.
    service.Sync();
  }
  // The service's destruction closes the connection, and the tray turns back to stopped.
  ASSERT_TRUE(Eventually([&] { return icon.toolTip() == "Vardex - Služba je ZASTAVENA."; }));
  EXPECT_EQ(form.IconIndex(), 0);

  // Started again, the service is found by the reconnection timer.
  TestService again(port);
  // The connect timer started by the disconnect reaches the new service, and the tray identifies
  // itself again.
  ASSERT_TRUE(Eventually([&] { return icon.toolTip() == "Vardex - Služba je AKTIVNÍ."; }));
  EXPECT_EQ(form.IconIndex(), 1);
  ASSERT_TRUE(Eventually([&] { return !again.Received().empty(); }));
  EXPECT_EQ(again.Received(), std::vector<int>{nmIdentTrayManager});
}

TEST_F(TrayDesktop, FirstStartOpensTheManagerWindowOnce) {
  TempFolder dir;
  // The fake vardex script appends its arguments to this log, one line per start.
  const std::string log = dir / "vardex.log";
  WriteFile(dir / "vardex", "#!/bin/sh\necho \"$*\" >> '" + log + "'\n");
  ::chmod((dir / "vardex").c_str(), 0755);
  TTrayOptions options;
  options.Port = FreeLoopbackPort();
  options.ProgramFolder = dir.path().string();
  options.ServiceInstalled = [] { return false; };
  TManagerVardex form(options);
  // A first start opens the manager window once; no modifiers are held, so only /konf is passed.
  form.Create(true);
  ASSERT_TRUE(Eventually([&] { return !ReadFile(log).empty(); }));
  EXPECT_EQ(ReadFile(log), "/konf\n");
  // The service is reported as not installed and the failed connection does not change the state,
  // so the not-installed text stays.
  EXPECT_EQ(form.TrayIcon().toolTip(), "Vardex - Služba NENÍ nainstalována.");
}

TEST_F(TrayDesktop, ASecondStartEndsAtOnceAndMessage1127EndsTheFirst) {
  TempFolder dir;
  ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().string());
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The registry and the systemd units both point into the temporary folder, so the real program's
  // start checks look only there.
  env.insert("VARDEX_REGISTRY", QString::fromStdString(dir / "registry.ini"));
  env.insert("VARDEX_SYSTEMD_UNIT_DIR", QString::fromStdString(dir / "units"));
  const QString program = qEnvironmentVariable("VARDEX_BIN") + "/MnVardex";

  QProcess first;
  first.setProcessEnvironment(env);
  first.start(program, {});
  ASSERT_TRUE(first.waitForStarted());
  ASSERT_TRUE(Eventually(
      [&] { return first.state() != QProcess::Running || WindowExists(kTrayWindowClass); }));
  ASSERT_EQ(first.state(), QProcess::Running) << first.readAllStandardError().toStdString();

  QProcess second;
  second.setProcessEnvironment(env);
  second.start(program, {});
  ASSERT_TRUE(second.waitForFinished(60000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  // The second instance finds the first one's class name and ends with 0 at once.
  EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
  EXPECT_EQ(first.state(), QProcess::Running);

  // main maps this message to Close, which ends the first instance normally with exit code 0
  // through Ended and the queued quit.
  ASSERT_TRUE(PostWindowMessage(kTrayWindowClass, kWmServiceRemoved));
  ASSERT_TRUE(first.waitForFinished(60000));
  EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
  EXPECT_FALSE(WindowExists(kTrayWindowClass));
}

}  // namespace
}  // namespace vardex
