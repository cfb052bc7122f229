// The program vardex as the plant runs it, in a process of its own, with workers of a generated
// plant at simulated terminals and the embedded database: what a worker confirmed is booked whole
// and once whatever happens to the service or its database after the confirmation, and the
// service comes back by itself.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host_db/generated_plant.h"
#include "plant_setup.h"
#include "plant_worker.h"
#include "platform/event_log.h"
#include "recording/sql/sql.h"
#include "service_process.h"
#include "termsim/simulator.h"

namespace vardex {
namespace {

using namespace std::chrono_literals;
constexpr auto kWait = 60s;  // only ever reached when something is broken
constexpr const char* kDatabase = "Vyroba";
constexpr const char* kApplication = "VardexTest";

class ServiceProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::path(::testing::TempDir()) / "proc.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    FDir = pattern;
    FServer = "(localdb)\\" + Data().string();
    FRegistry = (FDir / "registry.ini").string();
  }
  void TearDown() override {
    FService.reset();
    FWorkers.clear();
    FTerminals.clear();
    FSimulator.reset();
    std::error_code ec;
    std::filesystem::remove_all(FDir, ec);
  }

  std::filesystem::path Data() const { return FDir / "data"; }

  // A plant of `count` workers, each at a terminal of his own.
  void MakePlant(int count) {
    CreatePlantDatabase(FServer, kDatabase, kApplication, hostdb::GeneratedPlantScript(count));
    std::mt19937 rng(std::random_device{}());
    const int port = 20000 + static_cast<int>(rng() % 40000);
    FSimulator = std::make_unique<termsim::Simulator>();
    TSQL sql;
    OpenPlantDatabase(sql, FServer, kDatabase, kApplication);
    for (int k = 0; k < count; ++k) {
      const hostdb::GeneratedLine line = hostdb::GeneratedPlantLine(k);
      termsim::TerminalConfig config;
      config.port = static_cast<uint16_t>(port);
      termsim::SimulatedTerminal* terminal = nullptr;
      for (int attempt = 0; terminal == nullptr; ++attempt) {
        config.address = "127." + std::to_string(200 + rng() % 50) + "." +
                         std::to_string(rng() % 250) + "." + std::to_string(1 + rng() % 250);
        try {
          terminal = &FSimulator->Add(config);
        } catch (const std::system_error&) {
          if (attempt > 20) throw;
        }
      }
      ListTerminal(sql, config.address, "Linka " + std::to_string(k + 1));
      FLines.push_back(line);
      FTerminals.push_back(terminal);
      FWorkers.push_back(std::make_unique<PlantWorker>(*terminal, line, WorkplaceId(sql, line),
                                                       std::chrono::milliseconds(kWait)));
    }
    WriteServiceSettings(FRegistry, FServer, kDatabase, port, 15);
  }

  // Starts the service and waits until every terminal shows a login screen drawn after the start.
  void StartService() {
    std::vector<int> forms;
    for (auto* t : FTerminals) forms.push_back(t->State().forms_shown);
    FService = std::make_unique<ServiceProcess>(VARDEX_PROGRAM, FDir, FRegistry, FUser);
    for (size_t k = 0; k < FWorkers.size(); ++k) {
      ASSERT_TRUE(FTerminals[k]->WaitUntil(
          [&](const termsim::TerminalState& s) { return s.forms_shown > forms[k] && AtLogin(s); },
          kWait))
          << "terminal " << k << " is not at the login: " << FWorkers[k]->ScreenText();
      FWorkers[k]->TakeCurrentScreen();
    }
  }

  // Runs one step per worker at the same time; a step that throws fails the test.
  void EachWorker(const std::function<void(size_t, PlantWorker&)>& step) {
    std::vector<std::string> failures(FWorkers.size());
    {
      std::vector<std::jthread> threads;
      for (size_t k = 0; k < FWorkers.size(); ++k) {
        threads.emplace_back([&, k] {
          try {
            step(k, *FWorkers[k]);
          } catch (const std::exception& e) {
            failures[k] = e.what();
          }
        });
      }
    }
    for (size_t k = 0; k < failures.size(); ++k)
      EXPECT_EQ(failures[k], "") << "worker " << FLines[k].Worker;
  }

  std::vector<WorkerResult> Results() const {
    std::vector<WorkerResult> results;
    for (const auto& w : FWorkers) results.push_back(w->result());
    return results;
  }
  std::vector<std::string> CheckDatabase() {
    TSQL sql;
    OpenPlantDatabase(sql, FServer, kDatabase, kApplication);
    return CheckBookings(sql, FLines, Results());
  }
  // The worker's bookings as the database holds them: starts, ends, starts still open.
  struct Booked {
    int starts = 0, ends = 0, open = 0;
  };
  Booked BookedFor(const PlantWorker& w) {
    TSQL sql;
    OpenPlantDatabase(sql, FServer, kDatabase, kApplication);
    TVariant starts, ends, open;
    sql.SELECT(
        "SELECT SUM(CASE WHEN T.Akce=10 THEN 1 ELSE 0 END), SUM(CASE WHEN T.Akce=11 THEN 1 ELSE 0 "
        "END), SUM(CASE WHEN T.Akce=10 AND T.IDKolegy IS NULL THEN 1 ELSE 0 END) FROM "
        "dbo.Norvik_TermETH T JOIN dbo.TabCisZam Z ON Z.ID=T.IDZam WHERE Z.Cislo=" +
            std::to_string(w.line().Worker),
        {&starts, &ends, &open});
    auto n = [](const TVariant& v) { return v.IsNull() ? 0 : static_cast<int>(v.AsInt64()); };
    return {n(starts), n(ends), n(open)};
  }
  // A worker whose last confirmation may or may not have been booked learns it from the database
  // (as he would from the menu), and then finishes his operation until he has ended it `cycles`
  // times: he starts it when it is not running and ends it.
  void Finish(PlantWorker& w, int cycles) {
    WorkerResult& r = w.result();
    const Booked b = BookedFor(w);
    if (!r.failure.empty()) {
      r.starts = b.starts;
      if (b.ends > static_cast<int>(r.ends.size())) r.ends.push_back(w.NextPieces());
      r.failure.clear();
    }
    if (static_cast<int>(r.ends.size()) >= cycles) return;
    if (b.open == 0) {
      w.ToStartConfirmation();
      w.ConfirmStart();
    }
    w.ToGoodPieces();
    w.ConfirmEnd();
  }

  std::filesystem::path FDir;
  std::string FServer, FRegistry;
  std::unique_ptr<termsim::Simulator> FSimulator;
  std::vector<termsim::SimulatedTerminal*> FTerminals;
  std::vector<hostdb::GeneratedLine> FLines;
  std::vector<std::unique_ptr<PlantWorker>> FWorkers;
  std::unique_ptr<ServiceProcess> FService;
  std::optional<uid_t> FUser;  // the service's user; the test's own when empty
};

// Where a worker's dialog stands when the service is killed.
enum class KillPoint {
  kStartShown,      // the start's confirmation is shown, not answered
  kStartSent,       // the worker confirmed the start a moment before
  kStartConfirmed,  // the start's confirmation screen is shown
  kPiecesTyped,     // good pieces typed, not confirmed
  kEndSent,         // the worker confirmed the end a moment before
  kEndConfirmed,    // the end's confirmation screen is shown
};
constexpr KillPoint kKillPoints[] = {KillPoint::kStartShown,     KillPoint::kStartSent,
                                     KillPoint::kStartConfirmed, KillPoint::kPiecesTyped,
                                     KillPoint::kEndSent,        KillPoint::kEndConfirmed};

// The service is killed (as by a power cut) while six workers stand at the six points of their
// start and end dialogs, the two that just confirmed at a different moment of their booking in
// each round, and is started again: nothing is booked half or twice, every terminal is back at its
// login, and every worker finishes his operation.
TEST_F(ServiceProcessTest, AKilledServiceLeavesEveryBookingWholeAndTheWorkersFinish) {
  ASSERT_NO_FATAL_FAILURE(MakePlant(std::size(kKillPoints)));
  ASSERT_NO_FATAL_FAILURE(StartService());
  int cycles = 0;
  for (auto killAfter : {0ms, 3ms, 15ms, 60ms}) {
    ++cycles;
    SCOPED_TRACE("killed " + std::to_string(killAfter.count()) + " ms after the confirmations");
    EachWorker([](size_t k, PlantWorker& w) {
      switch (kKillPoints[k]) {
        case KillPoint::kStartShown:
        case KillPoint::kStartSent:
          w.ToStartConfirmation();
          break;
        case KillPoint::kStartConfirmed:
          w.ToStartConfirmation();
          w.ConfirmStart();
          break;
        case KillPoint::kPiecesTyped:
        case KillPoint::kEndSent:
        case KillPoint::kEndConfirmed:
          w.ToStartConfirmation();
          w.ConfirmStart();
          w.ToGoodPieces();
          if (kKillPoints[k] == KillPoint::kEndConfirmed) w.ConfirmEnd();
          break;
      }
    });
    if (HasFailure()) return;
    for (size_t k = 0; k < FWorkers.size(); ++k) {
      PlantWorker& w = *FWorkers[k];
      if (kKillPoints[k] == KillPoint::kPiecesTyped) {
        FTerminals[k]->Type(std::to_string(w.NextPieces()));
      } else if (kKillPoints[k] == KillPoint::kStartSent || kKillPoints[k] == KillPoint::kEndSent) {
        w.result().failure = "the service was killed after the confirmation";
        if (kKillPoints[k] == KillPoint::kStartSent) {
          w.SendStartConfirmation();
        } else {
          w.SendEnd();
        }
      }
    }
    std::this_thread::sleep_for(killAfter);
    FService->Kill();

    ASSERT_NO_FATAL_FAILURE(StartService());
    EXPECT_EQ(CheckDatabase(), std::vector<std::string>{});
    EachWorker([&](size_t, PlantWorker& w) { Finish(w, cycles); });
    EXPECT_EQ(CheckDatabase(), std::vector<std::string>{});
    for (size_t k = 0; k < FWorkers.size(); ++k) {
      EXPECT_TRUE(FTerminals[k]->WaitUntil(AtLogin, kWait)) << FWorkers[k]->ScreenText();
    }
    if (HasFailure()) return;
  }
  EXPECT_TRUE(FService->Stop()) << "the service did not stop by itself";
}

// The data folder is taken away from under the running service while workers confirm their
// bookings: the terminals show the database's error, nothing is booked, and once the folder is
// back the workers book again without the service being restarted.
TEST_F(ServiceProcessTest, ADatabaseThatGoesAwayFailsTheBookingsUntilItIsBack) {
  ASSERT_NO_FATAL_FAILURE(MakePlant(4));
  ASSERT_NO_FATAL_FAILURE(StartService());
  const bool starting[] = {true, true, false, false};
  EachWorker([&](size_t k, PlantWorker& w) {
    w.ToStartConfirmation();
    if (starting[k]) return;
    w.ConfirmStart();
    w.ToGoodPieces();
  });
  if (HasFailure()) return;
  std::filesystem::path away = Data();
  away += ".away";
  std::filesystem::rename(Data(), away);
  // Each worker confirms, sees the error and acknowledges it; the first one then tries to log in
  // again, which needs the database too.
  const pid_t pid = FService->pid();
  auto showsTheError = [](PlantWorker& w, const std::function<void()>& action) {
    w.Act("!!! CHYBA !!!", action);
    w.WaitFor("Nelze provést. [945]");
    w.Act("PŘIHLÁŠENÍ", [&] { w.terminal().Enter(); });
  };
  EachWorker([&](size_t k, PlantWorker& w) {
    showsTheError(w, [&] {
      if (starting[k]) {
        w.terminal().Button(1);
      } else {
        w.terminal().Type(std::to_string(w.NextPieces()));
        w.terminal().Enter();
      }
    });
    if (k == 0) {
      showsTheError(w, [&] {
        w.terminal().Type(std::to_string(w.line().Worker));
        w.terminal().Enter();
      });
    }
  });
  std::filesystem::rename(away, Data());
  EXPECT_EQ(CheckDatabase(), std::vector<std::string>{});
  EachWorker([&](size_t, PlantWorker& w) { Finish(w, 1); });
  EXPECT_EQ(CheckDatabase(), std::vector<std::string>{});
  EXPECT_TRUE(FService->Running() && FService->pid() == pid) << "the service was restarted";
}

// An old installation left running beside a new one, both on the machine's settings: the later
// service ends at its start with a log entry that says why, and the first goes on serving its
// terminals as if nothing had happened.
TEST_F(ServiceProcessTest, ASecondServiceOnTheSameSettingsRefusesToRun) {
  ASSERT_NO_FATAL_FAILURE(MakePlant(2));
  ASSERT_NO_FATAL_FAILURE(StartService());
  const pid_t first = FService->pid();
  const std::filesystem::path second = FDir / "second";
  std::filesystem::create_directories(second);
  {
    ServiceProcess late(VARDEX_PROGRAM, second, FRegistry);
    EXPECT_EQ(late.WaitForEnd(kWait), 1);
  }
  std::vector<std::string> logged;
  for (const EventRecord& r :
       EventStoreFile((second / "eventlog" / kApplicationLog).string()).ReadAll())
    for (const std::string& s : r.strings) logged.push_back(s);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("už běží jiná služba Vardex (proces " + std::to_string(first) + ")"),
            std::string::npos)
      << logged[0];
  EXPECT_NE(logged[0].find(FRegistry), std::string::npos) << logged[0];

  EachWorker([&](size_t, PlantWorker& w) { Finish(w, 1); });
  EXPECT_EQ(CheckDatabase(), std::vector<std::string>{});
  for (size_t k = 0; k < FWorkers.size(); ++k)
    EXPECT_TRUE(FTerminals[k]->WaitUntil(AtLogin, kWait)) << FWorkers[k]->ScreenText();
  EXPECT_TRUE(FService->Running() && FService->pid() == first);
}

// As its unit runs it, the service is a user of its own without any privilege, who owns the plant's
// folder and nothing else: it serves the terminals and books as ever.
TEST_F(ServiceProcessTest, AsAnUnprivilegedUserOverItsOwnFolderItBooksAsBefore) {
  if (::geteuid() != 0) GTEST_SKIP() << "starting the service as another user needs root";
  ASSERT_NO_FATAL_FAILURE(MakePlant(2));
  constexpr uid_t kNobody = 65534;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(FDir))
    ASSERT_EQ(::lchown(entry.path().c_str(), kNobody, kNobody), 0) << entry.path();
  ASSERT_EQ(::chown(FDir.c_str(), kNobody, kNobody), 0);
  FUser = kNobody;
  ASSERT_NO_FATAL_FAILURE(StartService());
  std::ifstream status("/proc/" + std::to_string(FService->pid()) + "/status");
  std::string line;
  while (std::getline(status, line) && line.rfind("Uid:", 0) != 0) {
  }
  EXPECT_EQ(line.substr(0, 10), "Uid:\t65534") << line;

  EachWorker([](size_t, PlantWorker& w) {
    w.ToStartConfirmation();
    w.ConfirmStart();
    w.ToGoodPieces();
    w.ConfirmEnd();
  });
  EXPECT_EQ(CheckDatabase(), std::vector<std::string>{});
  EXPECT_TRUE(FService->Stop()) << "the service did not stop by itself";
}

}  // namespace
}  // namespace vardex
