// The service against simulated terminals and an embedded database with the host stand-in and a
// terminal list, with its own settings file, event store and data folder. A test session stands in
// for the session engine behind the hooks.
#include "fake_terminal.h"
#include "full_disk.h"
#include "service_fixture.h"

namespace vardex {
namespace {

using namespace servicetest;

// The service's tests run in process and through ODBC from vardex-localdb-server.
class ServiceDBTest : public ServiceTest,
                      public ::testing::WithParamInterface<testing::TSQLBackend> {
 protected:
  testing::TSQLBackend Backend() const override { return GetParam(); }
};
INSTANTIATE_TEST_SUITE_P(Backends, ServiceDBTest, testing::AllBackends(),
                         testing::BackendParamName());

TEST_P(ServiceDBTest, TerminalsLoadConnectShowTheirScreensAndStopWithTheEndMessage) {
  PrepareDatabase({{"Lis 1"}, {"Lis 2"}, {"Blokovaný", true}});
  if (HasFatalFailure()) return;
  WriteSettings(15, "");
  StartService();
  EXPECT_TRUE(Shows(0, "Relace 1"));
  EXPECT_TRUE(Shows(1, "Relace 1"));
  // A blocked terminal gets the end message and no session.
  EXPECT_TRUE(Shows(2, kEndRow1));
  EXPECT_EQ(Count(FSession.connects, 2), 0);
  EXPECT_EQ(FSession.startService, 1);

  // Form data reaches the session of its terminal.
  Terminal(0).Button(0);
  EXPECT_TRUE(Shows(0, "Data 1"));

  LetTerminalsAcknowledge();
  FService->RequestStop();
  FServiceThread.join();
  EXPECT_TRUE(FStarted);
  EXPECT_FALSE(FService->HandlersStillRunning());
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(Shows(i, kEndRow2)) << i;
    EXPECT_TRUE(Contains(Terminal(i).Rows(), kEndRow1)) << i;
  }
  EXPECT_EQ(Count(FSession.disconnects, 0), 1);
  EXPECT_EQ(Count(FSession.disconnects, 1), 1);
}

TEST_F(ServiceTest, ALostConnectionKeepsItsSessionWithinTheTimeOutOnly) {
  PrepareDatabase({{"Lis 1"}});
  if (HasFatalFailure()) return;
  WriteSettings(3, "");
  StartService();
  ASSERT_TRUE(Shows(0, "Relace 1"));

  // Resumed within the time-out: the session is not told anything.
  Terminal(0).Drop();
  ASSERT_TRUE(Terminal(0).WaitUntil([](const auto& s) { return !s.connected; }, 10s));
  Terminal(0).Restore();
  ASSERT_TRUE(Terminal(0).WaitUntil([](const auto& s) { return s.connected; }, 10s));
  Terminal(0).Button(0);
  ASSERT_TRUE(Shows(0, "Data 1"));
  EXPECT_EQ(Count(FSession.connects, 0), 1);
  EXPECT_EQ(Count(FSession.disconnects, 0), 0);

  // Lost for longer: the sweep ends the session, and the return starts a new one.
  Terminal(0).Drop();
  ASSERT_TRUE(FSession.WaitFor([&] { return FSession.disconnects[FIPs[0]] == 1; }));
  Terminal(0).Restore();
  EXPECT_TRUE(Shows(0, "Relace 2"));
}

TEST_F(ServiceTest, TimeOutZeroEndsTheSessionAtOnce) {
  PrepareDatabase({{"Lis 1"}});
  if (HasFatalFailure()) return;
  WriteSettings(0, "");
  StartService();
  ASSERT_TRUE(Shows(0, "Relace 1"));
  Terminal(0).Drop();
  ASSERT_TRUE(FSession.WaitFor([&] { return FSession.disconnects[FIPs[0]] == 1; }));
  Terminal(0).Restore();
  EXPECT_TRUE(Shows(0, "Relace 2"));
}

TEST_P(ServiceDBTest, ManagersBlockDeleteAndReAddTerminals) {
  PrepareDatabase({{"Lis 1"}, {"Lis 2"}});
  if (HasFatalFailure()) return;
  WriteSettings(15, "");
  StartService();
  ASSERT_TRUE(Shows(0, "Relace 1"));
  ASSERT_TRUE(Shows(1, "Relace 1"));

  TTestManager manager(FManagementPort);
  TTestManager other(FManagementPort);
  manager.Send(MsgIdentLocalManager());
  other.Send(MsgIdentTrayManager());
  ASSERT_TRUE(other.Sync(FIPs[1]));
  manager.Send(MsgStavVsechTerminalu());
  for (int no : {102, 112, 103, 107, 108}) ASSERT_TRUE(manager.WaitFor(no, FIPs[1])) << no;
  EXPECT_EQ(manager.WaitFor(103, FIPs[0])->items.at(1), "1");
  EXPECT_EQ(manager.WaitFor(107, FIPs[0])->items.at(1), "1.00");

  LetTerminalsAcknowledge();
  // Blocked: end message, session ended, relayed to the other manager; unblocked: new session.
  manager.Send(MsgBlokovano(FIPs[0], true));
  EXPECT_TRUE(Shows(0, kEndRow2)) << ::testing::PrintToString(Terminal(0).Rows());
  EXPECT_TRUE(other.WaitFor(104, FIPs[0]));
  EXPECT_TRUE(FSession.WaitFor([&] { return FSession.disconnects[FIPs[0]] == 1; }));
  manager.Send(MsgBlokovano(FIPs[0], false));
  EXPECT_TRUE(Shows(0, "Relace 2"));
  EXPECT_EQ(Count(FSession.formData, 0), 0);

  LetTerminalsAcknowledge();
  // Deleted: treated as blocked, also when it connects again.
  manager.Send(MsgTermDeleted(FIPs[1]));
  EXPECT_TRUE(Shows(1, kEndRow2));
  EXPECT_TRUE(FSession.WaitFor([&] { return FSession.disconnects[FIPs[1]] == 1; }));
  EXPECT_TRUE(other.WaitFor(110, FIPs[1]));

  // Added again: the record comes back and its session restarts; the other manager hears of it.
  manager.Send(MsgTermAdded(FIPs[1], 2, "VYROBA"));
  EXPECT_TRUE(Shows(1, "Relace 2"));
  EXPECT_TRUE(other.WaitFor(111, FIPs[1]));
  EXPECT_TRUE(other.WaitFor(103, FIPs[1]));
  // A 111 for an unknown database changes nothing and reaches no one.
  other.Clear();
  manager.Send(MsgTermAdded("127.9.9.9", 5, "Neznama"));
  manager.Send(MsgStavVsechTerminalu());
  ASSERT_TRUE(manager.WaitFor(108, FIPs[1]));
  EXPECT_FALSE(other.Has(111));

  LetTerminalsAcknowledge();
  // A manager's stop request ends the service.
  manager.Send(MsgStopService());
  FServiceThread.join();
  EXPECT_TRUE(manager.WaitClosed());
  EXPECT_TRUE(Shows(0, kEndRow2));
}

TEST_F(ServiceTest, RemoteLoginByChallenge) {
  PrepareDatabase({});
  if (HasFatalFailure()) return;
  WriteSettings(15, "Tajné-heslo");
  StartService();

  auto login = [&](TTestManager& m, const std::string& password, const std::string& challenge) {
    const std::string key = Unscramble(kChallengeKey, challenge);
    m.Send(MsgChallengeAnswer(Scramble(key, password)));
  };
  auto challengeOf = [&](TTestManager& m) {
    m.Send(MsgChallengeRequest());
    auto c = m.WaitFor(118);
    return c ? c->items.at(0) : std::string();
  };

  // Wrong password: refused, and the connection may try again.
  TTestManager a(FManagementPort);
  const std::string challengeA = challengeOf(a);
  ASSERT_EQ(Unscramble(kChallengeKey, challengeA).size(), 17u);
  login(a, "spatne", challengeA);
  EXPECT_TRUE(a.WaitFor(120));
  EXPECT_FALSE(a.Has(119));

  // The right password answered on another connection's challenge is refused.
  std::this_thread::sleep_for(5ms);  // a later accept, so the two challenges differ
  TTestManager b(FManagementPort);
  login(b, "Tajné-heslo", challengeA);
  EXPECT_TRUE(b.WaitFor(120));

  // The right answer on its own challenge logs in and carries the SQL password scrambled.
  login(a, "Tajné-heslo", challengeA);
  const auto accepted = a.WaitFor(119);
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->items.at(0), FServer);
  EXPECT_EQ(accepted->items.at(1), "Vyroba");
  EXPECT_EQ(accepted->items.at(2), "sa");
  EXPECT_NE(accepted->items.at(3), "sqlheslo");
  EXPECT_EQ(Unscramble(kTransferKey, accepted->items.at(3)), "sqlheslo");

  // Unadmitted connections: only 115 to 117 count, and 115/116 only from 127.0.0.1.
  TTestManager stranger(FManagementPort, "127.0.0.2");
  stranger.Send(MsgIdentTrayManager());
  stranger.Send(MsgStopService());
  b.Send(MsgStopService());
  b.Send(MsgStavVsechTerminalu());
  a.Send(MsgStavVsechTerminalu());  // admitted; no terminals, so no answer
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(FService->Terminating());
  EXPECT_FALSE(stranger.Has(114));
}

TEST_F(ServiceTest, NoConfiguredRemotePasswordRefusesEveryAnswer) {
  PrepareDatabase({});
  if (HasFatalFailure()) return;
  WriteSettings(15, "");
  StartService();
  TTestManager m(FManagementPort);
  m.Send(MsgChallengeRequest());
  const auto challenge = m.WaitFor(118);
  ASSERT_TRUE(challenge);
  const std::string key = Unscramble(kChallengeKey, challenge->items.at(0));
  for (const std::string& offered : {std::string(), kScrambleMarker}) {
    m.Clear();
    m.Send(MsgChallengeAnswer(Scramble(key, offered)));
    EXPECT_TRUE(m.WaitFor(120));
  }
  m.Send(MsgChallengeAnswer("M0"));  // does not unscramble
  m.Send(MsgStopService());
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(FService->Terminating());
}

TEST_P(ServiceDBTest, AThrowingHookNeverStopsTheService) {
  PrepareDatabase({{"Lis 1"}, {"Lis 2"}});
  if (HasFatalFailure()) return;
  WriteSettings(15, "");
  StartService();
  ASSERT_TRUE(Shows(0, "Relace 1"));
  ASSERT_TRUE(Shows(1, "Relace 1"));
  TTestManager manager(FManagementPort);
  manager.Send(MsgIdentLocalManager());
  ASSERT_TRUE(manager.Sync(FIPs[0]));

  // A server error below 50000: status description, event store and terminal.
  FSession.SetMode(FIPs[0], TTestSession::mThrowServer);
  Terminal(0).Button(0);
  EXPECT_TRUE(Shows(0, "!!! CHYBA !!!"));
  EXPECT_TRUE(Shows(0, "[208]"));
  const auto status = manager.WaitFor(102, FIPs[0]);
  ASSERT_TRUE(status);
  EXPECT_NE(status->items.at(1).find("!!! CHYBA !!!"), std::string::npos);
  EXPECT_TRUE(Contains(EventTexts(), "Chyba VentraOnFormData:\r"));

  // A procedure's own message (50000 and above): shown, not logged.
  const size_t logged = EventTexts().size();
  FSession.SetMode(FIPs[1], TTestSession::mThrowProcedure);
  Terminal(1).Button(0);
  EXPECT_TRUE(Shows(1, "Operace je uzav"));
  EXPECT_EQ(EventTexts().size(), logged);

  // The service still serves both terminals.
  FSession.SetMode(FIPs[0], TTestSession::mNormal);
  Terminal(0).Button(0);
  EXPECT_TRUE(Shows(0, "Data 2"));
}

// The service on a disk that can fill up; the disk outlives the service's connections.
class ServiceFullDiskTest : public ServiceTest {
 protected:
  localdb::testing::FullDisk FDisk;
};

// A full disk is a server error (1105, below 50000): logged, and the worker sees its number.
TEST_F(ServiceFullDiskTest, AFullDiskIsLoggedAsAServerError) {
  PrepareDatabase({{"Lis 1"}});
  if (HasFatalFailure()) return;
  WriteSettings(15, "");
  StartService();
  ASSERT_TRUE(Shows(0, "Relace 1"));
  FSession.SetMode(FIPs[0], TTestSession::mWrite);
  FDisk.setFull(true);
  Terminal(0).Button(0);
  EXPECT_TRUE(Shows(0, "[1105]"));
  EXPECT_TRUE(Contains(EventTexts(), "Chyba VentraOnFormData:\r"));
  EXPECT_TRUE(Contains(EventTexts(), "([SQL:1105] Could not allocate space"));

  FDisk.setFull(false);  // room again: the same connections write
  Terminal(0).Button(0);
  EXPECT_TRUE(Shows(0, "Data 2"));
}

TEST_F(ServiceTest, GarbageFloodsCostBoundedMemoryAndOthersStayServed) {
  PrepareDatabase({{"Lis 1"}});
  if (HasFatalFailure()) return;
  WriteSettings(15, "");
  StartService();
  ASSERT_TRUE(Shows(0, "Relace 1"));

  TTestManager flood(FManagementPort);
  TTestManager endless(FManagementPort);
  flood.Send(MsgIdentLocalManager());
  endless.Send(MsgIdentLocalManager());
  endless.SendRaw(std::string("\xff\xff\xff\x7f", 4));  // a message that never ends
  const std::string garbage(64 * 1024, '\x5a');
  for (int i = 0; i < 64; ++i) {  // 4 MiB in all, bounded
    flood.SendRaw(garbage);
    endless.SendRaw(garbage);
  }
  TTestManager manager(FManagementPort);
  manager.Send(MsgIdentLocalManager());
  manager.Send(MsgStavVsechTerminalu());
  EXPECT_TRUE(manager.WaitFor(108, FIPs[0]));
}

TEST_F(ServiceTest, MalformedFramesOfOneTerminalCostNoOtherTerminal) {
  PrepareDatabase({{"Lis 1"}});
  if (HasFatalFailure()) return;
  const std::string address = RandomAddress();
  ventra::testing::FakeTerminal odd(address, FPort);
  ListTerminal(address, "Ruční");
  WriteSettings(15, "");
  StartService();
  ASSERT_TRUE(odd.Accept());
  // A control frame without its letter, before the greeting and after it.
  odd.SendRaw(std::string("#\0", 2));
  odd.Greet('F', "00000000AAAA");
  odd.SendControl('V', "TRV02\rgdrv128x64");
  odd.SendRaw(std::string("#\0", 2));
  EXPECT_TRUE(odd.NextNumbered('Q'));  // its own connection stands too

  ASSERT_TRUE(Shows(0, "Relace 1"));
  Terminal(0).Button(0);
  EXPECT_TRUE(Shows(0, "Data 1"));
  EXPECT_FALSE(FService->Terminating());
}

// A flood of management connections from the local address, some identified as manager windows,
// some never identified, cannot keep the tray manager and the manager window out: each new
// connection is served, and the flood loses its own idlest connections for it. The address is
// logged once.
TEST_F(ServiceTest, AFloodFromTheLocalAddressCannotKeepTheManagersOut) {
  ASSERT_NO_FATAL_FAILURE(PrepareDatabase({{"Lis 1"}}));
  WriteSettings(15, "");
  StartService();
  ASSERT_TRUE(Shows(0, "Relace 1"));  // the terminals are loaded
  std::vector<std::unique_ptr<TTestManager>> flood;
  auto flooding = [&](size_t n) {
    for (size_t i = 0; i < n; ++i) {
      flood.push_back(std::make_unique<TTestManager>(FManagementPort));
      if (i % 3 == 0) continue;  // holds its slot without a word
      flood.back()->Send(MsgIdentLocalManager());
      ASSERT_TRUE(flood.back()->Sync(FIPs[0])) << i;
    }
  };
  const size_t bound = TNetServerLimits::kMaxConnectionsPerAddress;
  ASSERT_NO_FATAL_FAILURE(flooding(bound + 4));

  TTestManager tray(FManagementPort);
  tray.Send(MsgIdentTrayManager());
  ASSERT_TRUE(tray.Sync(FIPs[0]));
  TTestManager manager(FManagementPort);
  manager.Send(MsgIdentLocalManager());
  ASSERT_TRUE(manager.Sync(FIPs[0]));
  // The flood goes on; it costs the flood its own connections, older than the managers' work.
  ASSERT_NO_FATAL_FAILURE(flooding(bound / 2));
  EXPECT_TRUE(tray.Sync(FIPs[0]));
  EXPECT_TRUE(manager.Sync(FIPs[0]));

  int logged = 0;
  for (const std::string& text : EventTexts())
    logged += text.find("Z adresy 127.0.0.1 je otevřeno") != std::string::npos;
  EXPECT_EQ(logged, 1);
}

// Guessing the remote-management password: the first wrong answers are refused at once and the
// connection may try again; beyond them each refusal comes after a pause and ends its connection,
// the address is logged once, other addresses keep their tries, and the right answer from the
// guessing address is admitted once its pause is over.
TEST_F(ServiceTest, RepeatedWrongRemoteLoginsAreRefusedSlowerAndEndTheirConnection) {
  ASSERT_NO_FATAL_FAILURE(PrepareDatabase({}));
  WriteSettings(15, "Tajné-heslo");
  TServiceOptions options;
  options.RemoteLoginLimits.FreeTries = 2;
  options.RemoteLoginLimits.FirstPause = 300ms;
  options.RemoteLoginLimits.MaxPause = 600ms;
  // Beyond the tests' waits: only the login's own bound closes a connection here.
  options.ManagementLimits.IdentifyTimeout = 2 * kWait;
  StartService(options);
  // The challenge first, then the answer, when asked.
  auto challenged = [&](TTestManager& m) {
    m.Send(MsgChallengeRequest());
    const auto challenge = m.WaitFor(118);
    m.Clear();
    return challenge ? Unscramble(kChallengeKey, challenge->items.at(0)) : std::string();
  };
  auto answer = [&](TTestManager& m, const std::string& key, const std::string& password) {
    m.Send(MsgChallengeAnswer(Scramble(key, password)));
  };

  TTestManager guesser(FManagementPort, "127.0.0.2");
  const std::string key = challenged(guesser);
  for (int i = 0; i < 2; ++i) {
    answer(guesser, key, "hádám");
    ASSERT_TRUE(guesser.WaitFor(120)) << i;
    guesser.Clear();
  }
  answer(guesser, key, "hádám");
  EXPECT_TRUE(guesser.WaitClosed());
  EXPECT_TRUE(guesser.Has(120));
  for (int i = 0; i < 2; ++i) {
    TTestManager next(FManagementPort, "127.0.0.2");
    answer(next, challenged(next), "hádám");
    EXPECT_TRUE(next.WaitClosed()) << i;
    EXPECT_TRUE(next.Has(120)) << i;
  }
  // Another address: refused at once, and its connection may answer again.
  TTestManager other(FManagementPort, "127.0.0.3");
  const std::string otherKey = challenged(other);
  answer(other, otherKey, "hádám");
  EXPECT_TRUE(other.WaitFor(120));
  answer(other, otherKey, "Tajné-heslo");
  EXPECT_TRUE(other.WaitFor(119));

  // One more guess, and right behind it the administrator from the same address: his answer waits
  // for the guess's pause and is admitted.
  TTestManager last(FManagementPort, "127.0.0.2");
  TTestManager admin(FManagementPort, "127.0.0.2");
  const std::string lastKey = challenged(last);
  const std::string adminKey = challenged(admin);
  answer(last, lastKey, "hádám");
  answer(admin, adminKey, "Tajné-heslo");
  EXPECT_TRUE(last.WaitFor(120));
  EXPECT_TRUE(admin.WaitFor(119));
  EXPECT_FALSE(admin.Has(120));

  int guessing = 0, others = 0;
  for (const std::string& text : EventTexts()) {
    guessing += text.find("Z adresy 127.0.0.2 přišlo") != std::string::npos;
    others += text.find("Z adresy 127.0.0.3") != std::string::npos;
  }
  EXPECT_EQ(guessing, 1);
  EXPECT_EQ(others, 0);
}

TEST_F(ServiceTest, ConnectionsWithoutARoleAreClosedWhenTheirTimeToIdentifyIsOver) {
  ASSERT_NO_FATAL_FAILURE(PrepareDatabase({{"Lis 1"}}));
  WriteSettings(15, "Tajné-heslo");
  TServiceOptions options;
  // Ample for a manager to identify itself, even on a loaded machine.
  options.ManagementLimits.IdentifyTimeout = 2s;
  StartService(options);

  auto login = [&](TTestManager& m, const std::string& password) {
    m.Send(MsgChallengeRequest());
    const auto challenge = m.WaitFor(118);
    ASSERT_TRUE(challenge);
    const std::string key = Unscramble(kChallengeKey, challenge->items.at(0));
    m.Send(MsgChallengeAnswer(Scramble(key, password)));
  };
  TTestManager tray(FManagementPort);
  tray.Send(MsgIdentTrayManager());
  TTestManager manager(FManagementPort);
  manager.Send(MsgIdentLocalManager());
  TTestManager remote(FManagementPort);
  login(remote, "Tajné-heslo");
  ASSERT_TRUE(remote.WaitFor(119));

  TTestManager silent(FManagementPort);
  TTestManager challenged(FManagementPort);
  challenged.Send(MsgChallengeRequest());
  TTestManager refused(FManagementPort);
  login(refused, "spatne");
  TTestManager notLocal(FManagementPort, "127.0.0.2");
  notLocal.Send(MsgIdentLocalManager());
  for (TTestManager* m : {&silent, &challenged, &refused, &notLocal}) EXPECT_TRUE(m->WaitClosed());

  // Those with a role stay served.
  ASSERT_TRUE(manager.Sync(FIPs[0]));
  manager.Send(MsgNazev(FIPs[0], "Lis A"));
  EXPECT_TRUE(tray.WaitFor(105, FIPs[0]));
  EXPECT_TRUE(remote.WaitFor(105, FIPs[0]));
}

// A manager that asks for the state of all terminals again and again and reads none of the
// answers: its backlog may not take the service's memory.
TEST_F(ServiceTest, AManagerThatReadsNothingIsCutOffAndLogged) {
  ASSERT_NO_FATAL_FAILURE(PrepareDatabase({{"Lis 1"}}));
  WriteSettings(15, "");
  TServiceOptions options;
  options.ManagementLimits.MaxPendingSendTotal = 1024 * 1024;
  StartService(options);
  TTestManager manager(FManagementPort);
  manager.Send(MsgIdentLocalManager());
  ASSERT_TRUE(manager.Sync(FIPs[0]));

  asio::io_context io;
  asio::ip::tcp::socket deaf(io);
  deaf.connect({asio::ip::make_address("127.0.0.1"), FManagementPort});
  auto framed = [](const TOutMessage& m) {
    return TNetMessage(m.MsgNo, m.Args, TTypKodovaniUD::tkUTF8).GetNetMessage(true);
  };
  std::string requests = framed(MsgIdentLocalManager());
  // Answers of some MiB: beyond what the sockets' buffers take, and beyond the bound.
  for (int i = 0; i < 40000; ++i) requests += framed(MsgStavVsechTerminalu());
  asio::error_code ec;
  asio::write(deaf, asio::buffer(requests), ec);  // fails once the service has cut it off

  bool logged = false;
  for (int i = 0; i < 600 && !logged; ++i) {
    logged = Contains(EventTexts(), "nepřebírá zprávy");
    if (!logged) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(logged);
  EXPECT_TRUE(manager.Sync(FIPs[0]));
}

TEST_F(ServiceTest, StoppingWhileAHandlerHangsEndsAfterTheBoundedWait) {
  PrepareDatabase({{"Lis 1"}});
  if (HasFatalFailure()) return;
  WriteSettings(15, "");
  TServiceOptions options;
  options.StopWaitRounds = 5;
  options.StopWaitStep = 20ms;
  StartService(options);
  ASSERT_TRUE(Shows(0, "Relace 1"));
  FSession.SetMode(FIPs[0], TTestSession::mHang);
  Terminal(0).Button(0);
  ASSERT_TRUE(FSession.WaitFor([&] { return FSession.hanging == 1; }));
  LetTerminalsAcknowledge();

  FService->RequestStop();
  FServiceThread.join();  // returns although the handler still hangs
  EXPECT_TRUE(FService->HandlersStillRunning());
  EXPECT_TRUE(Shows(0, kEndRow2));
  FSession.Release();
  FService.reset();  // waits for the released handler
}

TEST_F(ServiceTest, IncompleteConfigurationEndsAtStart) {
  WriteMachineValue(FRegistry, kPripojeniKey, "Server", "(localdb)");
  StartService();
  FServiceThread.join();
  EXPECT_FALSE(FStarted);
  EXPECT_EQ(FManagementPort, 0);
  EXPECT_TRUE(Contains(EventTexts(), "Vardex není korektně nastaven."));
}

// The service on settings it cannot connect with.
class ServiceConnectTest : public ServiceTest {
 protected:
  // Starts the service with three quick attempts and waits until it has given up and ended;
  // returns what it reported to the tray manager, which the event log holds too.
  std::string ReportOfGivingUp() {
    TServiceOptions options;
    options.ConnectAttempts = 3;
    options.ConnectRetryInterval = 100ms;
    StartService(options, 400);
    TTestManager tray(FManagementPort);
    tray.Send(MsgIdentTrayManager());
    FServiceThread.join();
    EXPECT_TRUE(FStarted);
    const auto report = tray.WaitFor(114);
    if (!report) return {};
    EXPECT_TRUE(Contains(EventTexts(), report->items.at(0)));
    return report->items.at(0);
  }
};

TEST_F(ServiceConnectTest, AnUnreachableServerStopsTheServiceAfterItsAttempts) {
  WriteSettings(15, "");
  // A data folder that is a file cannot be reached.
  const std::string file = (FDir / "soubor").string();
  std::ofstream(file) << "x";
  WriteMachineValue(FRegistry, kPripojeniKey, "Server", "(localdb)\\" + file);
  EXPECT_EQ(ReportOfGivingUp().rfind("Nelze se připojit k SQL serveru.\r", 0), 0u);
}

// A data folder without the service's database (its disk not mounted yet): every attempt is
// refused as SQL Server refuses it, nothing is made, and after the last one the service reports
// and stops. Once CREATE DATABASE has made the database, the same settings start the service.
TEST_F(ServiceConnectTest, AMissingDatabaseIsRetriedReportedAndNeverMade) {
  WriteSettings(15, "");
  EXPECT_EQ(ReportOfGivingUp(),
            "Nelze se připojit k SQL serveru.\rCannot open database \"Vyroba\" requested by the "
            "login. The login failed.");
  StopService();
  EXPECT_FALSE(std::filesystem::exists(FDir / "data"));

  PrepareDatabase({{"Lis 1"}});
  if (HasFatalFailure()) return;
  StartService();
  EXPECT_TRUE(Shows(0, "Relace 1"));
}

TEST_F(ServiceTest, ATerminalPortTheControlRefusesIsReportedAndTheStartGoesOn) {
  // The databases get one attempt at an unreachable server: the service then ends by itself,
  // which shows that its start went on past the terminal server.
  const std::string file = (FDir / "soubor").string();
  std::ofstream(file) << "x";
  const std::vector<std::pair<std::string, bool>> cases = {
      {"0", true}, {"70000", true}, {std::to_string(FPort), false}};
  for (const auto& [port, refused] : cases) {
    WriteSettings(15, "");
    WriteMachineValue(FRegistry, kPripojeniKey, "Server", "(localdb)\\" + file);
    WriteMachineValue(FRegistry, kPripojeniKey, "PortETH", port);
    const std::string report = "Vardexu se nepodařilo spustit komunikaci s terminály na portu " +
                               port + ".\rPort musí být v rozsahu 1 až 65000. (InitServer -182)";
    TServiceOptions options;
    options.ConnectAttempts = 1;
    StartService(options, 400);
    EXPECT_EQ(Contains(EventTexts(), report), refused) << port;  // logged before the port opened
    TTestManager tray(FManagementPort);
    tray.Send(MsgIdentTrayManager());
    FServiceThread.join();
    EXPECT_TRUE(tray.WaitClosed());
    std::vector<std::string> reports;
    for (const TTestManager::TMsg& m : tray.Messages()) {
      if (m.no == 114) reports.push_back(m.items.at(0));
    }
    EXPECT_EQ(Contains(reports, report), refused) << port;
    EXPECT_TRUE(Contains(reports, "Nelze se připojit k SQL serveru.\r")) << port;
    StopService();
  }
}

}  // namespace
}  // namespace vardex
