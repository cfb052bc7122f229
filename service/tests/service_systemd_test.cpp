// The service as systemd supervises it: readiness, status texts, watchdog heartbeats from the
// service thread's own loop and the stop, told over a notification socket the test owns; and the
// error entries in a journal of the test's own.
#include <sys/socket.h>
#include <sys/un.h>

#include "journal_socket.h"
#include "service_fixture.h"

namespace vardex {
namespace {

using namespace servicetest;

// The service manager's end of the notification protocol: every datagram the service sends.
class NotifySocket {
 public:
  explicit NotifySocket(const std::string& path) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
      throw std::runtime_error("notify socket " + path);
  }
  ~NotifySocket() { ::close(fd_); }

  // The next datagram, or empty after `wait`.
  std::string Next(std::chrono::milliseconds wait = kWait) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return {};
    std::string d(4096, '\0');
    const ssize_t n = ::recv(fd_, d.data(), d.size(), 0);
    d.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return d;
  }
  // Datagrams until one contains `part`, that one included; all of them when none does.
  std::vector<std::string> Until(const std::string& part) {
    std::vector<std::string> seen;
    for (std::string d = Next(); !d.empty(); d = Next()) {
      seen.push_back(d);
      if (d.find(part) != std::string::npos) break;
    }
    return seen;
  }

 private:
  int fd_ = -1;
};

// The session engine's stand-in whose start hook, on the service thread, waits until released.
class TBlockingStart : public TTestSession {
 public:
  void VentraOnStartService(TSQL& SQL) override {
    std::unique_lock lock(mu);
    ++hanging;
    changed.notify_all();
    changed.wait(lock, [this] { return released; });
    lock.unlock();
    TTestSession::VentraOnStartService(SQL);
  }
};

class ServiceSystemdTest : public ServiceTest {
 protected:
  void TearDown() override {
    FBlocking.Release();
    ServiceTest::TearDown();
    unsetenv("NOTIFY_SOCKET");
    unsetenv("WATCHDOG_USEC");
    unsetenv("WATCHDOG_PID");
  }
  // The service will find the socket and a watchdog of 300 ms as systemd gives them.
  std::unique_ptr<NotifySocket> Supervise() {
    const std::string path = (FDir / "notify").string();
    auto socket = std::make_unique<NotifySocket>(path);
    setenv("NOTIFY_SOCKET", path.c_str(), 1);
    setenv("WATCHDOG_USEC", "300000", 1);
    setenv("WATCHDOG_PID", std::to_string(::getpid()).c_str(), 1);
    return socket;
  }

  TBlockingStart FBlocking;
};

// READY once the listener and the terminal server run, before any database is connected; status
// texts while it connects and serves; heartbeats only while the service thread turns, none while
// it is blocked; STOPPING first when it stops.
TEST_F(ServiceSystemdTest, ReadinessStatusHeartbeatsAndStopInTheirOrder) {
  PrepareDatabase({{"Lis 1"}, {"Lis 2"}});
  if (HasFatalFailure()) return;
  WriteSettings(15, "");
  auto notify = Supervise();
  FHooks = &FBlocking;
  StartService();

  EXPECT_EQ(notify->Next(), "READY=1\nSTATUS=Připojování k SQL serveru (pokus 1 z 10)");
  // The first attempt connects; the start hook then holds the service thread.
  ASSERT_TRUE(FBlocking.WaitFor([&] { return FBlocking.hanging == 1; }));
  std::vector<std::string> beforeBlock;
  for (std::string d = notify->Next(0ms); !d.empty(); d = notify->Next(0ms))
    beforeBlock.push_back(d);
  EXPECT_TRUE(Contains(beforeBlock, "STATUS=Načítání terminálů"));
  // Three watchdog intervals pass without a heartbeat: systemd would restart this service.
  EXPECT_EQ(notify->Next(900ms), "");

  FBlocking.Release();
  const auto serving = notify->Until("STATUS=Obsluhuje");
  ASSERT_FALSE(serving.empty());
  EXPECT_EQ(serving.back(), "STATUS=Obsluhuje 2 terminály, 1 databázi");
  EXPECT_EQ(notify->Until("WATCHDOG=1").back(), "WATCHDOG=1");
  EXPECT_EQ(notify->Until("WATCHDOG=1").back(), "WATCHDOG=1");

  FService->RequestStop();
  FServiceThread.join();
  std::vector<std::string> rest;
  for (std::string d = notify->Next(0ms); !d.empty(); d = notify->Next(0ms)) rest.push_back(d);
  ASSERT_FALSE(rest.empty());
  EXPECT_EQ(rest.back(), "STOPPING=1\nSTATUS=Zastavování…");
  for (size_t i = 0; i + 1 < rest.size(); ++i) EXPECT_EQ(rest[i], "WATCHDOG=1");
  EXPECT_FALSE(FService->EndedOnFailure());
}

// A service that gives up on its databases stopped on a failure (systemd restarts it); the status
// told each attempt.
TEST_F(ServiceSystemdTest, GivingUpOnTheDatabasesIsAFailure) {
  WriteSettings(15, "");
  const std::string file = (FDir / "soubor").string();
  std::ofstream(file) << "x";  // a data folder that is a file cannot be reached
  WriteMachineValue(FRegistry, kPripojeniKey, "Server", "(localdb)\\" + file);
  auto notify = Supervise();
  TServiceOptions options;
  options.ConnectAttempts = 2;
  options.ConnectRetryInterval = 50ms;
  StartService(options);
  FServiceThread.join();
  EXPECT_TRUE(FStarted);
  EXPECT_TRUE(FService->EndedOnFailure());
  const auto told = notify->Until("STOPPING=1");
  EXPECT_TRUE(Contains(told, "STATUS=Připojování k SQL serveru (pokus 2 z 2)"));
  EXPECT_EQ(told.back(), "STOPPING=1\nSTATUS=Zastavování…");
}

// Without NOTIFY_SOCKET, as started by hand, nothing of this is sent and the service runs as ever:
// the other tests of the service show it.

// Each error entry of the event store is in the journal, as an error with the terminal, database
// and SQL error number as fields; entries the store does not hold as errors never are.
TEST_F(ServiceTest, ErrorEntriesReachTheJournalWithTheirFields) {
  testing::JournalSocket journal;
  if (!journal.Refusal().empty())
    GTEST_SKIP() << "no journal of the test's own: " << journal.Refusal();
  PrepareDatabase({{"Lis 1"}});
  if (HasFatalFailure()) return;
  WriteSettings(15, "");
  FSession.SetMode(FIPs[0], TTestSession::mThrowServer);
  FSystemLog = true;
  StartService();
  ASSERT_TRUE(Shows(0, "Relace 1"));
  Terminal(0).Button(0);
  ASSERT_TRUE(FSession.WaitFor([&] { return FSession.formData[FIPs[0]] == 1; }));
  ASSERT_TRUE(Shows(0, "CHYBA"));
  StopService();

  const auto entries = journal.Entries(kWait);
  const auto records = EventStoreFile(FEventStore + "/" + kApplicationLog).ReadAll();
  std::vector<testing::JournalEntry> errors;
  for (const auto& e : entries) {
    if (e.at("PRIORITY") <= "3") errors.push_back(e);
  }
  std::vector<std::string> storeErrors;
  for (const EventRecord& r : records) {
    if (r.type == kEventTypeError && r.source == "VardexService")
      storeErrors.push_back(std::to_string(r.record_number));
  }
  std::vector<std::string> journalErrors;
  for (const auto& e : errors) journalErrors.push_back(e.at("VARDEX_EVENT_RECORD"));
  EXPECT_EQ(journalErrors, storeErrors);
  ASSERT_FALSE(errors.empty());
  const auto& e = errors.back();
  EXPECT_EQ(e.at("MESSAGE").rfind("Chyba VentraOnFormData:\n", 0), 0u) << e.at("MESSAGE");
  EXPECT_EQ(e.at("SYSLOG_IDENTIFIER"), "VardexService");
  EXPECT_EQ(e.at("VARDEX_TERMINAL_ADDRESS"), FIPs[0]);
  EXPECT_EQ(e.at("VARDEX_TERMINAL_NAME"), "Lis 1");
  EXPECT_EQ(e.at("VARDEX_DATABASE"), "Vyroba");
  EXPECT_EQ(e.at("VARDEX_SQL_ERROR"), "208");
  EXPECT_EQ(e.at("VARDEX_EVENT_ID"), "0");
}

}  // namespace
}  // namespace vardex
