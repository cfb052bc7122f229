// The service with the session engine on the demo plant when things go wrong on the shop floor:
// two terminals of one workplace booking at the same moment, and terminals whose connection drops
// in the middle of a dialog. Whatever happens, every confirmed booking lands exactly once and an
// unconfirmed one never.
#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include "recording/sql/sql.h"
#include "service/session_hooks.h"
#include "service_fixture.h"
#include "session/engine/main_usr_data.h"
#include "session/parametry.h"

namespace vardex {
namespace {

using namespace servicetest;
using Rows = std::vector<std::string>;

// The engine's hooks, counted: when a session starts or ends (counted before the engine draws its
// first screen), and when an answer's handling has begun and finished.
class TCountedHooks : public TSessionHooks {
 public:
  explicit TCountedHooks(TSessionHooks& engine) : FEngine(engine) {}

  void VentraOnConnect(TTerminal& T, bool connected) override {
    Count(connected ? connects : disconnects, T);
    FEngine.VentraOnConnect(T, connected);
  }
  void VentraOnResume(TTerminal& T) override { FEngine.VentraOnResume(T); }
  void VentraOnFormData(TTerminal& T, int32_t fid, int32_t code, const std::string& dat) override {
    Count(answersBegun, T);
    try {
      FEngine.VentraOnFormData(T, fid, code, dat);
    } catch (...) {
      Count(answersDone, T);
      throw;
    }
    Count(answersDone, T);
  }
  void VentraOnTerminalData(TTerminal& T, int32_t fid, int32_t port, const std::string& data,
                            int32_t len) override {
    FEngine.VentraOnTerminalData(T, fid, port, data, len);
  }
  void VentraOnTerminalInput(TTerminal& T, int32_t state) override {
    FEngine.VentraOnTerminalInput(T, state);
  }
  void VentraOnStartService(TSQL& SQL) override { FEngine.VentraOnStartService(SQL); }

  int Get(std::map<std::string, int>& m, const std::string& ip) {
    std::lock_guard lock(FMu);
    return m[ip];
  }
  bool WaitAtLeast(std::map<std::string, int>& m, const std::string& ip, int n) {
    std::unique_lock lock(FMu);
    return FChanged.wait_for(lock, kWait, [&] { return m[ip] >= n; });
  }

  std::map<std::string, int> connects, disconnects, answersBegun, answersDone;

  // The phase of the terminal's session; the session is there once it was started.
  TFaze Faze(const std::string& ip) {
    TTerminal* T = nullptr;
    {
      std::lock_guard lock(FMu);
      T = FTerminals[ip];
    }
    const TMainUsrData* s = T == nullptr ? nullptr : SessionOf(T);
    return s == nullptr ? tfNic : s->Faze();
  }

 private:
  void Count(std::map<std::string, int>& m, TTerminal& T) {
    std::lock_guard lock(FMu);
    ++m[T.IP()];
    FTerminals[T.IP()] = &T;
    FChanged.notify_all();
  }

  TSessionHooks& FEngine;
  std::mutex FMu;
  std::condition_variable FChanged;
  std::map<std::string, TTerminal*> FTerminals;
};

// Another host on the terminal network: it connects to a terminal, which serves the newest
// connection and drops the one it had, and greets it as a host does.
class TOtherHost {
 public:
  TOtherHost(const std::string& address, uint16_t port)
      : FEndpoint(asio::ip::make_address(address), port) {}

  // Takes the terminal's connection and holds it until the next takeover or the release.
  // Answers false when the terminal did not accept.
  bool TakeOver() {
    Release();
    FSocket.emplace(FIo);
    asio::error_code ec;
    FSocket->connect(FEndpoint, ec);
    if (ec) return false;
    asio::write(*FSocket,
                asio::buffer(Frame("#F" + std::to_string(std::time(nullptr)) + " 0 0 0 126 0 1")),
                ec);
    FNext = 0;
    return !ec;
  }
  // A display text, as the host's numbered frame "W".
  void Write(const std::string& text) {
    if (!FSocket) return;
    std::string frame = "#";
    frame += static_cast<char>(0x80 | FNext);
    FNext = (FNext + 1) & 0x7F;
    asio::error_code ec;
    asio::write(*FSocket, asio::buffer(Frame(frame + "W" + text)), ec);
  }
  void Release() {
    if (!FSocket) return;
    asio::error_code ignored;
    FSocket->shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    FSocket->close(ignored);
    FSocket.reset();
  }

 private:
  static std::string Frame(std::string payload) { return payload + '\0'; }

  asio::io_context FIo;
  asio::ip::tcp::endpoint FEndpoint;
  std::optional<asio::ip::tcp::socket> FSocket;
  int FNext = 0;
};

// The process's threads, and the processor time it has used (user and system, in seconds).
int ThreadCount() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}
double CpuSeconds() {
  std::ifstream in("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i >= 14) ticks += std::stod(field);  // utime, stime
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

class ServiceRobustnessTest : public ServiceTest {
 protected:
  ServiceRobustnessTest() : FEngine(CreateSessionHooks()), FCounted(*FEngine) {
    FHooks = &FCounted;
  }

  // Each row of the query as its columns joined by "|".
  Rows Query(const std::string& select) {
    TSQL sql;
    std::string error;
    EXPECT_TRUE(sql.OpenSQLServer("VardexTest", error, FServer, "Vyroba", "", "", true)) << error;
    TSQLQuery q(sql);
    q.SetSQL(select);
    q.Open();
    Rows rows;
    for (q.First(); !q.Eof(); q.Next()) {
      std::string row;
      for (int i = 0; i < q.FieldCount(); ++i) {
        row += (i > 0 ? "|" : "") + (q.Fields(i).IsNull() ? "null" : q.Fields(i).AsString());
      }
      rows.push_back(row);
    }
    return rows;
  }
  void Exec(const std::string& statement) {
    TSQL sql;
    std::string error;
    ASSERT_TRUE(sql.OpenSQLServer("VardexTest", error, FServer, "Vyroba", "", "", true)) << error;
    sql.ExecSQL(statement);
  }
  // The recording table: action, worker, order, operation, good pieces, closed.
  Rows Recorded() {
    return Query(
        "SELECT Akce, IDZam, IDPrikaz, Doklad, CAST(ISNULL(KusyDobre,0) AS int), "
        "CASE WHEN IDKolegy IS NULL THEN 0 ELSE 1 END FROM dbo.Norvik_TermETH ORDER BY ID");
  }
  // The host's wage records: worker, order, operation, good pieces, forced end.
  Rows Wages() {
    return Query(
        "SELECT M.IDZam, M.IDPrikaz, M.DokladPrPostup, CAST(M.kusy_odv AS int), "
        "CAST(ISNULL(E._NuceneUkonceni,0) AS int) FROM dbo.TabPrikazMzdyAZmetky M "
        "LEFT OUTER JOIN dbo.TabPrikazMzdyAZmetky_EXT E ON E.ID=M.ID ORDER BY M.ID");
  }
  static Rows Sorted(Rows r) {
    std::sort(r.begin(), r.end());
    return r;
  }

  std::string Screen(size_t i) { return ::testing::PrintToString(Terminal(i).Rows()); }
  // Waits until the terminal shows a screen with every text of show and none of hide.
  bool Sees(size_t i, const std::vector<std::string>& show,
            const std::vector<std::string>& hide = {}) {
    return Terminal(i).WaitUntil(
        [&](const termsim::TerminalState& s) {
          std::string all;
          for (const std::string& r : s.rows) all += r + "\n";
          for (const std::string& t : show)
            if (all.find(t) == std::string::npos) return false;
          for (const std::string& t : hide)
            if (all.find(t) != std::string::npos) return false;
          return s.connected;
        },
        std::chrono::duration_cast<std::chrono::milliseconds>(kWait));
  }
  bool AtLogin(size_t i) { return Sees(i, {"PŘIHLÁŠENÍ"}, {"pracov"}); }
  // Waits until the service has connected to the terminal again since `before` and shown a form:
  // from then on what the worker answers reaches the session that drew it.
  bool ServedAgain(size_t i, const termsim::TerminalState& before) {
    return Terminal(i).WaitUntil(
        [&](const termsim::TerminalState& s) {
          return s.connected && s.form_active && s.connections > before.connections &&
                 s.forms_shown > before.forms_shown;
        },
        std::chrono::duration_cast<std::chrono::milliseconds>(kWait));
  }
  void Enter(size_t i, const std::string& text) {
    Terminal(i).Type(text);
    Terminal(i).Enter();
  }
  std::string Ip(size_t i) const { return FIPs.at(i); }
  int Answered(size_t i) { return FCounted.Get(FCounted.answersDone, Ip(i)); }
  // Waits until every answer the terminal gave so far has been handled.
  bool Settled(size_t i) {
    return FCounted.WaitAtLeast(FCounted.answersDone, Ip(i),
                                FCounted.Get(FCounted.answersBegun, Ip(i)));
  }

  // Does what the worker does and waits until the service has handled the answer it sent.
  bool Answer(size_t i, const std::function<void()>& act) {
    const int n = FCounted.Get(FCounted.answersBegun, Ip(i));
    act();
    return FCounted.WaitAtLeast(FCounted.answersBegun, Ip(i), n + 1) && Settled(i);
  }

  // The worker logs in at workplace 1 and stands in the main menu.
  void LogIn(size_t i, const std::string& number, const std::string& menu = "1:Zahájit operaci") {
    ASSERT_TRUE(AtLogin(i)) << Screen(i);
    Enter(i, number);
    ASSERT_TRUE(Sees(i, {"pracovistě"})) << Screen(i);
    Enter(i, "1");
    ASSERT_TRUE(Sees(i, {menu})) << Screen(i);
  }
  // From the main menu to the start confirmation of the operation.
  void ToStartConfirmation(size_t i, const std::string& code) {
    Terminal(i).Button(1);
    ASSERT_TRUE(Sees(i, {"ZAHÁJENÍ OPERACE", "Kód operace"})) << Screen(i);
    Terminal(i).Scan(code);
    ASSERT_TRUE(Sees(i, {"ZAHÁJIT OPERACI ?"})) << Screen(i);
  }
  // A logged-in worker with one running operation: from the main menu to its good pieces.
  void ToGoodPieces(size_t i) {
    ASSERT_TRUE(Sees(i, {"2:Ukončit operaci"})) << Screen(i);
    Terminal(i).Button(2);
    ASSERT_TRUE(Sees(i, {"UKONČENÍ OPER.", "Dobré kusy"})) << Screen(i);
  }
  void Start(size_t i, const std::string& number, const std::string& code) {
    LogIn(i, number);
    ToStartConfirmation(i, code);
    ASSERT_TRUE(Answer(i, [&] { Terminal(i).Button(1); }));
  }
  void End(size_t i, const std::string& number, const std::string& pieces) {
    LogIn(i, number, "2:Ukončit operaci");
    ToGoodPieces(i);
    ASSERT_TRUE(Answer(i, [&] { Enter(i, pieces); }));
  }

  // Keys as a worker hammering the keypad presses them: "Esc", "Enter", or a code read by the
  // scanner. A key that the terminal refuses (it shows no form) is pressed again, a while.
  // Answers how many answers the terminal sent.
  int Burst(size_t i, const std::vector<std::string>& keys) {
    int sent = 0;
    for (const std::string& key : keys) {
      for (int attempt = 0; attempt < 1000; ++attempt) {
        try {
          if (key == "Esc") {
            Terminal(i).Key(27);
          } else if (key == "Enter") {
            Terminal(i).Enter();
          } else {
            Terminal(i).Scan(key);
          }
          ++sent;
          break;
        } catch (const termsim::ActionError&) {
          std::this_thread::sleep_for(1ms);
        }
      }
    }
    return sent;
  }
  // Waits for the form of the session's current phase, taking input in its edit box, or for an
  // information form (an error). Answers that form's id, or -1 when neither came.
  int AwaitCurrentFormOrInfo(size_t i) {
    int fid = -1;
    Terminal(i).WaitUntil(
        [&](const termsim::TerminalState& s) {
          if (!s.form_active) return false;
          if (s.form_id == 127) {
            fid = 127;
            return true;
          }
          std::string all;
          for (const std::string& r : s.rows) all += r + "\n";
          const bool editing = std::any_of(s.elements.begin(), s.elements.end(), [&](auto& e) {
            return e.kind == termsim::Element::Kind::kEditBox && e.position == s.active;
          });
          bool current = false;
          switch (FCounted.Faze(Ip(i))) {
            case tfPrihl_Osoba:
              current = all.find("PŘIHLÁŠENÍ") != std::string::npos &&
                        all.find("pracov") == std::string::npos;
              break;
            case tfPrihl_Pracoviste:
              current = all.find("pracovistě") != std::string::npos;
              break;
            default:
              break;
          }
          if (s.form_id == 1 && editing && current) fid = 1;
          return fid == 1;
        },
        std::chrono::duration_cast<std::chrono::milliseconds>(kWait));
    return fid;
  }
  // Once its answers are handled, the terminal ends on its session's current form, after the
  // information form of an error, which the worker confirms; the form takes the next key, Esc.
  // Screens still on their way may come first and take the form away for a moment.
  bool EndsOnCurrentForm(size_t i) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      const int fid = AwaitCurrentFormOrInfo(i);
      if (fid < 0) return false;
      try {
        if (fid == 1) return Answer(i, [&] { Terminal(i).Key(27); });
        Answer(i, [&] { Terminal(i).Enter(); });
      } catch (const termsim::ActionError&) {
        // A screen on its way came first: the form comes after it.
      }
    }
    return false;
  }

  // The first terminal with the parameters given.
  void Begin(int timeOut, const std::string& parametry = "") {
    PrepareDatabase({{"Lis 1", false, parametry}, {"Lis 2"}, {"Lis 3"}}, true);
    if (HasFatalFailure()) return;
    WriteSettings(timeOut, "");
    StartService();
  }

  std::unique_ptr<TSessionHooks> FEngine;
  TCountedHooks FCounted;
};

// Worker 1 and worker 2 at the two terminals of workplace 1 start at the same moment (the same
// operation too: nothing forbids two workers on it) and end at the same moment: each books his
// own pieces on his own operation.
TEST_F(ServiceRobustnessTest, TwoTerminalsOfOneWorkplaceBookAtTheSameTime) {
  Begin(15);
  if (HasFatalFailure()) return;
  struct {
    const char* First;
    const char* Second;
    const char* SecondDoklad;
  } pripady[] = {{"110", "120", "2"}, {"110", "110", "1"}};
  for (const auto& p : pripady) {
    SCOPED_TRACE(std::string(p.First) + " and " + p.Second);
    std::thread a([&] {
      LogIn(0, "1001");
      ToStartConfirmation(0, p.First);
    });
    std::thread b([&] {
      LogIn(1, "1002");
      ToStartConfirmation(1, p.Second);
    });
    a.join();
    b.join();
    bool handled[2] = {false, false};
    std::thread ca([&] { handled[0] = Answer(0, [&] { Terminal(0).Button(1); }); });
    std::thread cb([&] { handled[1] = Answer(1, [&] { Terminal(1).Button(1); }); });
    ca.join();
    cb.join();
    ASSERT_TRUE(handled[0] && handled[1]);
    EXPECT_EQ(Sorted(Query("SELECT IDZam, Doklad FROM dbo.Norvik_TermETH "
                           "WHERE Akce=10 AND IDKolegy IS NULL")),
              (Rows{"1|1", std::string("2|") + p.SecondDoklad}));

    std::thread ea([&] { End(0, "1001", "5"); });
    std::thread eb([&] { End(1, "1002", "7"); });
    ea.join();
    eb.join();
    EXPECT_EQ(Sorted(Query("SELECT IDZam, IDPrikaz, Doklad, CAST(KusyDobre AS int) "
                           "FROM dbo.Norvik_TermETH WHERE Akce=11")),
              (Rows{"1|1|1|5", std::string("2|1|") + p.SecondDoklad + "|7"}));
    EXPECT_EQ(Sorted(Wages()), (Rows{"1|1|1|5|0", std::string("2|1|") + p.SecondDoklad + "|7|0"}));
    EXPECT_TRUE(
        Query("SELECT ID FROM dbo.Norvik_TermETH WHERE Akce=10 AND IDKolegy IS NULL").empty());
    ASSERT_TRUE(AtLogin(0) && AtLogin(1)) << Screen(0) << Screen(1);
    Exec("DELETE FROM dbo.Norvik_TermETH");
    Exec("DELETE FROM dbo.TabPrikazMzdyAZmetky_EXT");
    Exec("DELETE FROM dbo.TabPrikazMzdyAZmetky");
  }
}

// Worker 1 ends his operation while worker 2 takes it over, both confirmed at the same moment:
// the operation is ended once, either with worker 1's pieces (the takeover is refused) or as a
// forced end for him with the operation running on for worker 2 (his end is refused).
TEST_F(ServiceRobustnessTest, AnEndAndATakeoverOfOneOperationBookItOnce) {
  Begin(15);
  if (HasFatalFailure()) return;
  Start(0, "1001", "110");
  ASSERT_TRUE(AtLogin(0)) << Screen(0);

  LogIn(0, "1001", "2:Ukončit operaci");
  ToGoodPieces(0);
  Terminal(0).Type("5");
  LogIn(1, "1002");
  Terminal(1).Button(1);
  ASSERT_TRUE(Sees(1, {"PŘEVZETÍ OPERACE", "Kód operace"})) << Screen(1);
  Terminal(1).Scan("110");
  ASSERT_TRUE(Sees(1, {"PŘEVZÍT OPERACI ?"})) << Screen(1);

  bool handled[2] = {false, false};
  std::thread end([&] { handled[0] = Answer(0, [&] { Terminal(0).Enter(); }); });
  std::thread takeover([&] { handled[1] = Answer(1, [&] { Terminal(1).Button(1); }); });
  end.join();
  takeover.join();
  ASSERT_TRUE(handled[0] && handled[1]);

  const Rows wages = Wages();
  ASSERT_EQ(wages.size(), 1u) << ::testing::PrintToString(Recorded());
  const Rows open =
      Query("SELECT IDZam FROM dbo.Norvik_TermETH WHERE Akce=10 AND IDKolegy IS NULL");
  if (wages[0] == "1|1|1|5|0") {
    EXPECT_TRUE(open.empty());  // the takeover found the operation ended
    EXPECT_TRUE(Sees(1, {"CHYBA", "Operace již byla u"})) << Screen(1);
    EXPECT_EQ(Query("SELECT CAST(KusyDobre AS int) FROM dbo.Norvik_TermETH WHERE Akce=11"),
              (Rows{"5"}));
  } else {
    EXPECT_EQ(wages[0], "1|1|1|0|1");  // a forced end books no pieces for worker 1
    EXPECT_TRUE(Sees(0, {"CHYBA", "Operace již byla u"})) << Screen(0);
    EXPECT_EQ(open, (Rows{"2"}));
    EXPECT_EQ(Query("SELECT IDZam FROM dbo.Norvik_TermETH WHERE Akce=11"), (Rows{"1"}));
    // Worker 2 ends the operation he took over.
    ASSERT_TRUE(AtLogin(1)) << Screen(1);
    End(1, "1002", "3");
    EXPECT_EQ(Wages(), (Rows{"1|1|1|0|1", "2|1|1|3|0"}));
  }
}

// Two workers take over worker 1's operation at the same moment: one of them gets it, worker 1
// is ended once by force, and the other is refused.
TEST_F(ServiceRobustnessTest, TwoTakeoversOfOneOperationEndItOnce) {
  Begin(15);
  if (HasFatalFailure()) return;
  Start(0, "1001", "110");
  for (size_t i : {1, 2}) {
    LogIn(i, i == 1 ? "1002" : "1003");
    Terminal(i).Button(1);
    ASSERT_TRUE(Sees(i, {"PŘEVZETÍ OPERACE", "Kód operace"})) << Screen(i);
    Terminal(i).Scan("110");
    ASSERT_TRUE(Sees(i, {"PŘEVZÍT OPERACI ?"})) << Screen(i);
  }
  bool handled[2] = {false, false};
  std::thread b([&] { handled[0] = Answer(1, [&] { Terminal(1).Button(1); }); });
  std::thread c([&] { handled[1] = Answer(2, [&] { Terminal(2).Button(1); }); });
  b.join();
  c.join();
  ASSERT_TRUE(handled[0] && handled[1]);

  EXPECT_EQ(Wages(), (Rows{"1|1|1|0|1"})) << ::testing::PrintToString(Recorded());
  const Rows open =
      Query("SELECT IDZam FROM dbo.Norvik_TermETH WHERE Akce=10 AND IDKolegy IS NULL");
  ASSERT_EQ(open.size(), 1u) << ::testing::PrintToString(Recorded());
  ASSERT_TRUE(open[0] == "2" || open[0] == "3") << open[0];
  const size_t vitez = open[0] == "2" ? 1 : 2;
  EXPECT_TRUE(Sees(3 - vitez, {"CHYBA", "Operace již byla u"})) << Screen(3 - vitez);
  ASSERT_TRUE(AtLogin(vitez)) << Screen(vitez);
  End(vitez, vitez == 1 ? "1002" : "1003", "3");
  EXPECT_EQ(Wages(), (Rows{"1|1|1|0|1", open[0] + "|1|1|3|0"}));
}

// The service dies right after a worker confirmed a start, before its acknowledgements of the
// dialog reached the terminal, and is started again: the terminal resumes and resends the whole
// dialog, the login and the confirmation included. Whether the confirmation was booked before (it
// reached the dying service) or not (it never left the terminal), the new service acts on none
// of it: nothing is booked twice, nothing is ended by force, and the terminal stands at the
// login, from where the worker goes on.
TEST_F(ServiceRobustnessTest, ARestartedServiceNeverActsOnAnswersResentFromBeforeIt) {
  Begin(15);
  if (HasFatalFailure()) return;
  for (bool booked : {true, false}) {
    SCOPED_TRACE(booked ? "the confirmation was booked" : "the confirmation never left");
    termsim::Faults unacknowledged;
    unacknowledged.take_acknowledgements = false;
    Terminal(0).SetFaults(unacknowledged);
    LogIn(0, "1001");
    ToStartConfirmation(0, "110");
    if (booked) {
      ASSERT_TRUE(Answer(0, [&] { Terminal(0).Button(1); }));
    } else {
      unacknowledged.drop_next = 1;
      Terminal(0).SetFaults(unacknowledged);
      Terminal(0).Button(1);
    }
    Terminal(0).Drop();
    StopService();
    const int answers = FCounted.Get(FCounted.answersBegun, Ip(0));
    const int forms = Terminal(0).State().forms_shown;

    StartService();
    Terminal(0).SetFaults({});
    Terminal(0).Restore();
    ASSERT_TRUE(Terminal(0).WaitUntil(
        [&](const termsim::TerminalState& s) { return s.connected && s.forms_shown > forms; },
        kWait));
    EXPECT_EQ(Terminal(0).State().last_greeting, 'I');
    ASSERT_TRUE(AtLogin(0)) << Screen(0);
    EXPECT_EQ(FCounted.Get(FCounted.answersBegun, Ip(0)), answers);
    EXPECT_EQ(Query("SELECT IDZam FROM dbo.Norvik_TermETH WHERE Akce=10 AND IDKolegy IS NULL"),
              booked ? Rows{"1"} : Rows{})
        << ::testing::PrintToString(Recorded());
    EXPECT_TRUE(Wages().empty()) << ::testing::PrintToString(Recorded());

    if (!booked) Start(0, "1001", "110");
    End(0, "1001", "5");
    EXPECT_EQ(Query("SELECT COUNT(*) FROM dbo.Norvik_TermETH WHERE Akce=10"), (Rows{"1"}));
    EXPECT_EQ(Wages(), (Rows{"1|1|1|5|0"}));
    ASSERT_TRUE(AtLogin(0)) << Screen(0);
    if (HasFatalFailure()) return;
    Exec("DELETE FROM dbo.Norvik_TermETH");
    Exec("DELETE FROM dbo.TabPrikazMzdyAZmetky_EXT");
    Exec("DELETE FROM dbo.TabPrikazMzdyAZmetky");
  }
}

// Where the connection drops, and how the terminal comes back.
enum TBod {
  bZahajeniZobrazeno,  // the start confirmation is shown, not answered
  bZahajeniVeFronte,   // the worker confirmed the start while the line was already down
  bZahajeniPrijato,    // the confirmation reached the service, its answer did not come back
  bKusyNapsane,        // good pieces typed, not confirmed
  bKusyVeFronte,       // good pieces confirmed while the line was already down
  bKusyPrijate,        // the pieces reached the service, its answer did not come back
};
enum TNavrat {
  nvVcas,     // resumed within the disconnect time-out: the session goes on
  nvPozde,    // resumed after it: the session was ended
  nvRestart,  // the terminal starts afresh
};

TEST_F(ServiceRobustnessTest, ADroppedConnectionNeverLosesNorDoublesABooking) {
  // The terminal issues the bar steel of what it books, and posts the issue: one issue of 6 kg
  // for each end of five shafts.
  std::string parametry = SetParamPriznak("", ppGenerovatVydejkuMaterialu, true);
  parametry = SetParamPriznak(parametry, ppRealizovatVydejky, true);
  Begin(5, parametry);
  if (HasFatalFailure()) return;
  struct {
    TBod Bod;
    TNavrat Navrat;
  } pripady[] = {
      {bZahajeniZobrazeno, nvVcas}, {bZahajeniZobrazeno, nvPozde}, {bZahajeniZobrazeno, nvRestart},
      {bZahajeniVeFronte, nvVcas},  {bZahajeniVeFronte, nvPozde},  {bZahajeniVeFronte, nvRestart},
      {bZahajeniPrijato, nvVcas},   {bZahajeniPrijato, nvPozde},   {bZahajeniPrijato, nvRestart},
      {bKusyNapsane, nvVcas},       {bKusyNapsane, nvPozde},       {bKusyNapsane, nvRestart},
      {bKusyVeFronte, nvVcas},      {bKusyVeFronte, nvPozde},      {bKusyVeFronte, nvRestart},
      {bKusyPrijate, nvVcas},       {bKusyPrijate, nvPozde},       {bKusyPrijate, nvRestart},
  };
  int konce = 0;  // ends booked so far, one per case
  for (const auto& p : pripady) {
    SCOPED_TRACE("drop point " + std::to_string(p.Bod) + ", return " + std::to_string(p.Navrat));
    const bool zahajeni = p.Bod <= bZahajeniPrijato;
    // Confirmed: the answer left the terminal before the connection was lost for good.
    const bool potvrzeno =
        p.Bod == bZahajeniPrijato || p.Bod == bKusyPrijate ||
        ((p.Bod == bZahajeniVeFronte || p.Bod == bKusyVeFronte) && p.Navrat == nvVcas);
    if (!zahajeni) Start(0, "1001", "110");
    ASSERT_TRUE(AtLogin(0)) << Screen(0);
    LogIn(0, "1001", zahajeni ? "1:Zahájit operaci" : "2:Ukončit operaci");
    if (zahajeni) {
      ToStartConfirmation(0, "110");
    } else {
      ToGoodPieces(0);
      Terminal(0).Type("5");
    }
    const int odpojeni = FCounted.Get(FCounted.disconnects, Ip(0));
    const int relace = FCounted.Get(FCounted.connects, Ip(0));
    auto odpoved = [&] {
      if (zahajeni) {
        Terminal(0).Button(1);
      } else {
        Terminal(0).Enter();
      }
    };
    const int odpovedi = FCounted.Get(FCounted.answersBegun, Ip(0));
    switch (p.Bod) {
      case bZahajeniZobrazeno:
      case bKusyNapsane:
        Terminal(0).Drop();
        break;
      case bZahajeniVeFronte:
      case bKusyVeFronte: {
        termsim::Faults f;
        f.drop_next = 1;
        Terminal(0).SetFaults(f);
        odpoved();
        Terminal(0).Drop();
        Terminal(0).SetFaults({});
        break;
      }
      case bZahajeniPrijato:
      case bKusyPrijate:
        odpoved();
        ASSERT_TRUE(FCounted.WaitAtLeast(FCounted.answersBegun, Ip(0), odpovedi + 1));
        Terminal(0).Drop();
        break;
    }
    ASSERT_TRUE(Terminal(0).WaitUntil([](const auto& s) { return !s.connected; }, kWait / 3));
    switch (p.Navrat) {
      case nvVcas:
        Terminal(0).Restore();
        break;
      case nvPozde:
        ASSERT_TRUE(FCounted.WaitAtLeast(FCounted.disconnects, Ip(0), odpojeni + 1));
        Terminal(0).Restore();
        break;
      case nvRestart:
        Terminal(0).Fresh();
        break;
    }
    ASSERT_TRUE(Terminal(0).WaitUntil([](const auto& s) { return s.connected; }, kWait / 3));
    if (p.Navrat != nvVcas) {
      // A new session: the login screen.
      ASSERT_TRUE(FCounted.WaitAtLeast(FCounted.connects, Ip(0), relace + 1));
      ASSERT_TRUE(AtLogin(0)) << Screen(0);
    } else if (!potvrzeno) {
      // The same session and the same question: the worker answers it now.
      EXPECT_EQ(FCounted.Get(FCounted.connects, Ip(0)), relace);
      ASSERT_TRUE(Sees(0, {zahajeni ? "ZAHÁJIT OPERACI ?" : "Dobré kusy"})) << Screen(0);
      odpoved();
    }
    if (potvrzeno || p.Navrat == nvVcas) {
      ASSERT_TRUE(FCounted.WaitAtLeast(FCounted.answersBegun, Ip(0), odpovedi + 1));
    }
    ASSERT_TRUE(Settled(0));
    if (p.Navrat == nvVcas) {
      EXPECT_EQ(FCounted.Get(FCounted.disconnects, Ip(0)), odpojeni);
    }

    // The worker finishes the job from where the terminal stands.
    if (p.Navrat != nvVcas || potvrzeno) {
      ASSERT_TRUE(AtLogin(0)) << Screen(0);
    }
    const bool zahajeno = !zahajeni || potvrzeno || p.Navrat == nvVcas;
    const bool ukonceno = !zahajeni && (potvrzeno || p.Navrat == nvVcas);
    EXPECT_EQ(Query("SELECT IDZam FROM dbo.Norvik_TermETH WHERE Akce=10 AND IDKolegy IS NULL"),
              zahajeno && !ukonceno ? Rows{"1"} : Rows{});
    EXPECT_EQ(static_cast<int>(Wages().size()), konce + (ukonceno ? 1 : 0))
        << ::testing::PrintToString(Recorded());
    // However the line came back, the worker's one answer reached the service at most once.
    EXPECT_LE(FCounted.Get(FCounted.answersBegun, Ip(0)), odpovedi + 1);
    if (!zahajeno) Start(0, "1001", "110");
    if (!ukonceno) End(0, "1001", "5");
    ++konce;

    // One start and one end of five good pieces per case, never more.
    EXPECT_EQ(Query("SELECT COUNT(*) FROM dbo.Norvik_TermETH WHERE Akce=10"),
              (Rows{std::to_string(konce)}));
    EXPECT_EQ(Query("SELECT COUNT(*), SUM(CAST(KusyDobre AS int)) FROM dbo.Norvik_TermETH "
                    "WHERE Akce=11 AND IDZam=1"),
              (Rows{std::to_string(konce) + "|" + std::to_string(5 * konce)}));
    EXPECT_EQ(Query("SELECT COUNT(*), SUM(CAST(kusy_odv AS int)) FROM dbo.TabPrikazMzdyAZmetky "
                    "WHERE IDZam=1 AND IDPrikaz=1 AND DokladPrPostup=1"),
              (Rows{std::to_string(konce) + "|" + std::to_string(5 * konce)}));
    EXPECT_TRUE(
        Query("SELECT ID FROM dbo.Norvik_TermETH WHERE Akce=10 AND IDKolegy IS NULL").empty());
    EXPECT_EQ(Query("SELECT COUNT(*) FROM dbo.TabPrikazMzdyAZmetky M WHERE (SELECT COUNT(*) "
                    "FROM dbo.TabPrikazMzdyAZmetkyGenPZ G WHERE G.IDMzdy=M.ID AND G.TypGen=0)<>1"),
              (Rows{"0"}));
    EXPECT_EQ(Query("SELECT COUNT(*), SUM(CAST(ROUND(P.Mnozstvi,0) AS int)) FROM "
                    "dbo.TabPohybyZbozi P INNER JOIN dbo.TabDokladyZbozi D ON D.ID=P.IDDoklad "
                    "WHERE D.DruhPohybuZbo=2 AND D.realizovano=1"),
              (Rows{std::to_string(konce) + "|" + std::to_string(6 * konce)}));
    ASSERT_TRUE(AtLogin(0)) << Screen(0);
    if (HasFatalFailure()) return;
  }
}

// Another connection holds a write lock on the database while workers confirm a start and an
// end: their bookings wait for it (the lock time-out is "wait without limit"), nothing of them
// shows in the database meanwhile, and once the lock is gone both land, each once, without the
// service being restarted.
TEST_F(ServiceRobustnessTest, BookingsWaitOutAWriteLockAndLandOnce) {
  Begin(15);
  if (HasFatalFailure()) return;
  LogIn(0, "1001");
  ToStartConfirmation(0, "110");
  Start(2, "1003", "120");
  LogIn(2, "1003", "2:Ukončit operaci");
  ToGoodPieces(2);
  if (HasFatalFailure()) return;
  const Rows before = Recorded();

  TSQL locker;
  std::string error;
  ASSERT_TRUE(locker.OpenSQLServer("VardexTest", error, FServer, "Vyroba", "", "", true)) << error;
  locker.ExecSQL("BEGIN TRAN");
  locker.ExecSQL("UPDATE dbo.TabCisZam SET Jmeno = Jmeno WHERE Cislo = 1006");
  const int started = FCounted.Get(FCounted.answersBegun, Ip(0));
  const int ended = FCounted.Get(FCounted.answersBegun, Ip(2));
  Terminal(0).Button(1);
  Enter(2, "4");
  EXPECT_TRUE(FCounted.WaitAtLeast(FCounted.answersBegun, Ip(0), started + 1));
  EXPECT_TRUE(FCounted.WaitAtLeast(FCounted.answersBegun, Ip(2), ended + 1));

  EXPECT_EQ(Answered(0), started) << "the start did not wait for the lock";
  EXPECT_EQ(Answered(2), ended) << "the end did not wait for the lock";
  EXPECT_EQ(Recorded(), before);
  EXPECT_TRUE(Wages().empty());

  locker.ExecSQL("ROLLBACK TRAN");
  EXPECT_TRUE(Settled(0) && Settled(2));
  EXPECT_EQ(Sorted(Recorded()), Sorted({"10|1|1|1|0|0", "10|3|1|2|0|1", "11|3|1|2|4|1"}));
  EXPECT_EQ(Wages(), (Rows{"3|1|2|4|0"}));
  EXPECT_TRUE(AtLogin(0)) << Screen(0);
  EXPECT_TRUE(AtLogin(2)) << Screen(2);
}

// Workers hammer the keys of their terminals at the login: each key the terminal takes is an
// answer that the service handles on a thread of its own, several at once for one terminal.
// However the answers overtake each other, every terminal ends on the form of its session's
// current phase and takes the next key; a key that logs the worker in moves the session on.
TEST_F(ServiceRobustnessTest, HammeredKeysLeaveEveryTerminalOnItsSessionsCurrentForm) {
  Begin(15);
  if (IsSkipped()) return;
  const std::vector<std::string> esc(15, "Esc");
  struct {
    const char* Name;
    std::vector<std::string> Keys;
  } pripady[] = {
      {"Esc", esc},
      {"mixed",
       {"Esc", "Enter", "Esc", "Esc", "#", "Esc", "Enter", "Esc", "Esc", "Esc", "#", "Esc", "Enter",
        "Esc", "Esc"}},
  };
  for (size_t i = 0; i < 3; ++i) ASSERT_TRUE(AtLogin(i)) << Screen(i);
  for (const auto& p : pripady) {
    for (int kolo = 0; kolo < 10; ++kolo) {
      SCOPED_TRACE(std::string(p.Name) + ", round " + std::to_string(kolo));
      int sent[3] = {0, 0, 0};
      int before[3] = {0, 0, 0};
      std::vector<std::thread> workers;
      for (size_t i = 0; i < 3; ++i) {
        before[i] = Answered(i);
        std::vector<std::string> keys = p.Keys;
        for (std::string& k : keys) {
          if (k == "#") k = "100" + std::to_string(i + 1);  // the worker of this terminal
        }
        workers.emplace_back([&, i, keys] { sent[i] = Burst(i, keys); });
      }
      for (std::thread& w : workers) w.join();
      for (size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(FCounted.WaitAtLeast(FCounted.answersDone, Ip(i), before[i] + sent[i]));
        ASSERT_TRUE(EndsOnCurrentForm(i))
            << "terminal " << i << " after " << sent[i] << " answers, phase "
            << FCounted.Faze(Ip(i)) << Screen(i);
        ASSERT_TRUE(AtLogin(i)) << Screen(i);
      }
    }
  }
}

// A booking that fails with a server error while the worker keeps pressing the confirmation:
// nothing is booked, and the terminal ends on the session's current form, after the error's
// information form when it shows one.
TEST_F(ServiceRobustnessTest, AFailedBookingUnderHammeredKeysEndsOnTheCurrentForm) {
  Begin(15);
  if (IsSkipped()) return;
  ASSERT_TRUE(AtLogin(0)) << Screen(0);  // the service has installed its procedures
  Exec("DROP PROCEDURE dbo.UP_ETH_ZahajeniOperace");
  for (int kolo = 0; kolo < 5; ++kolo) {
    SCOPED_TRACE("round " + std::to_string(kolo));
    LogIn(0, "1001");
    ToStartConfirmation(0, "110");
    const int before = Answered(0);
    int sent = 0;
    for (int k = 0; k < 5; ++k) {
      try {
        Terminal(0).Button(1);
        ++sent;
      } catch (const termsim::ActionError&) {
        // The busy screen is up, or a form without the button: nothing is sent.
      }
    }
    ASSERT_GT(sent, 0);
    ASSERT_TRUE(FCounted.WaitAtLeast(FCounted.answersDone, Ip(0), before + sent));
    ASSERT_TRUE(EndsOnCurrentForm(0)) << "phase " << FCounted.Faze(Ip(0)) << Screen(0);
    ASSERT_TRUE(AtLogin(0)) << Screen(0);
    EXPECT_TRUE(Recorded().empty()) << ::testing::PrintToString(Recorded());
  }
  EXPECT_TRUE(Contains(EventTexts(), "Chyba VentraOnFormData:")) << "the server's error is logged";
}

// A second host takes the connection of terminal 2 again and again, every few milliseconds (the
// terminal serves the newest connection and drops the service's). Meanwhile worker 1 logs in at
// terminal 1 and books a start and an end; once the other host is gone, terminal 2 shows the
// login screen again and worker 2 books there. The service logs the takeovers once, and its
// threads and processor come back to what they were before.
TEST_F(ServiceRobustnessTest, AFlappingTerminalNeverStopsThePlant) {
  Begin(15);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(AtLogin(0) && AtLogin(1)) << Screen(0) << Screen(1);
  const int idleThreads = ThreadCount();

  std::atomic<bool> flapping{true};
  std::atomic<int> takeovers{0};
  termsim::TerminalState released;  // when the other host let the terminal go
  std::thread other([&] {
    TOtherHost host(Ip(1), FPort);
    std::mt19937 rng(7);
    const auto end = std::chrono::steady_clock::now() + 4s;
    for (int i = 0; i < 2000 && flapping && std::chrono::steady_clock::now() < end; ++i) {
      if (host.TakeOver()) ++takeovers;
      std::this_thread::sleep_for(std::chrono::milliseconds(2 + rng() % 20));
    }
    host.TakeOver();  // the last connection is the other host's
    released = Terminal(1).State();
    host.Release();
  });
  Start(0, "1001", "110");
  End(0, "1001", "5");
  flapping = false;
  other.join();
  if (HasFatalFailure()) return;
  ASSERT_GT(takeovers, 10);

  ASSERT_TRUE(ServedAgain(1, released)) << Screen(1);
  ASSERT_TRUE(AtLogin(1)) << Screen(1);
  Start(1, "1002", "120");
  if (HasFatalFailure()) return;
  EXPECT_EQ(Sorted(Query("SELECT IDZam, Akce FROM dbo.Norvik_TermETH WHERE IDKolegy IS NULL")),
            (Rows{"2|10"}));
  EXPECT_EQ(Wages(), (Rows{"1|1|1|5|0"}));

  // Logged once, with the terminal's address.
  int logged = 0;
  for (const std::string& t : EventTexts()) {
    if (t.find(Ip(1)) != std::string::npos && t.find("jiný počítač") != std::string::npos) ++logged;
  }
  EXPECT_EQ(logged, 1);

  // Idle again: the threads the burst needed have ended, and the service sleeps.
  bool fewThreads = false;
  for (int i = 0; i < 300 && !fewThreads; ++i) {
    fewThreads = ThreadCount() <= idleThreads + 2;
    if (!fewThreads) std::this_thread::sleep_for(100ms);
  }
  // The control keeps two idle workers, which the start may not have needed.
  EXPECT_TRUE(fewThreads) << ThreadCount() << " threads, " << idleThreads << " before";
  const double cpu = CpuSeconds();
  const auto from = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(3s);
  const double window =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
  EXPECT_LT(CpuSeconds() - cpu, 0.5 * window);
}

// Another host serves terminal 2 for a while, in a fight over its connection, and then lets it go
// with its own end message on the display: the service takes the terminal back and draws its
// login screen, where worker 2 logs in; it has logged once that another host serves the terminal.
TEST_F(ServiceRobustnessTest, ATerminalThatAnotherHostLetsGoIsServedAgain) {
  Begin(15);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(AtLogin(1)) << Screen(1);
  TOtherHost host(Ip(1), FPort);
  const std::string ended = "\x1bt*Provoz terminalu*\n*byl ukoncen.*";
  for (int i = 0; i < 14; ++i) {
    ASSERT_TRUE(host.TakeOver());
    host.Write(ended);
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(host.TakeOver());
  host.Write(ended);
  ASSERT_TRUE(Sees(1, {"byl ukoncen"})) << Screen(1);
  host.Release();
  ASSERT_TRUE(Sees(1, {"PŘIHLÁŠENÍ"}, {"byl ukoncen"})) << Screen(1);
  LogIn(1, "1002");
  if (HasFatalFailure()) return;
  int logged = 0;
  for (const std::string& t : EventTexts()) {
    if (t.find(Ip(1)) != std::string::npos && t.find("jiný počítač") != std::string::npos) ++logged;
  }
  EXPECT_EQ(logged, 1);
}

// Terminal 1 is switched off, and the device at another listed address is replaced by one that
// greets with terminal 1's identifier: terminal 1's record follows the identifier there. The
// record comes back to terminal 1 both ways: once that device has gone, and while it stays, when
// terminal 1 greets at its own address again. Each time terminal 1 shows the login screen and
// its worker logs in; every move is logged once.
TEST_F(ServiceRobustnessTest, ARecordThatFollowedAnImpostorReturnsToItsTerminal) {
  PrepareDatabase({{"Lis 1"}, {"Lis 2"}}, true);
  if (HasFatalFailure()) return;
  const std::string elsewhere = RandomAddress();
  ListTerminal(elsewhere, "Lis X");
  if (HasFatalFailure()) return;
  WriteSettings(15, "");
  StartService();
  termsim::Simulator others;
  termsim::TerminalConfig config;
  config.address = elsewhere;
  config.port = FPort;
  termsim::SimulatedTerminal& genuine = others.Add(config);
  auto servedSince = [](termsim::SimulatedTerminal& t, const termsim::TerminalState& before) {
    return t.WaitUntil(
        [&](const termsim::TerminalState& s) {
          return s.connected && s.form_active && s.connections > before.connections &&
                 s.forms_shown > before.forms_shown;
        },
        std::chrono::duration_cast<std::chrono::milliseconds>(kWait));
  };
  ASSERT_TRUE(servedSince(genuine, {}));
  ASSERT_TRUE(AtLogin(0)) << Screen(0);
  Terminal(0).Drop();
  genuine.Drop();

  config.id = Terminal(0).config().id;
  termsim::SimulatedTerminal& impostor = others.Add(config);
  for (const bool impostorLeaves : {true, false}) {
    SCOPED_TRACE(impostorLeaves ? "the impostor leaves" : "the impostor stays");
    const termsim::TerminalState was = impostor.State();
    if (!impostorLeaves) {
      Terminal(0).Drop();
      impostor.Restore();
    }
    ASSERT_TRUE(servedSince(impostor, was));
    // The record takes what the impostor sends: its numbering, not terminal 1's, is the newest.
    ASSERT_TRUE(impostor.WaitUntil(
        [&](const termsim::TerminalState& s) {
          return s.last_acknowledged >= 0 && s.last_acknowledged != was.last_acknowledged;
        },
        std::chrono::duration_cast<std::chrono::milliseconds>(kWait)));
    if (impostorLeaves) impostor.Drop();
    const termsim::TerminalState before = Terminal(0).State();
    Terminal(0).Restore();
    ASSERT_TRUE(ServedAgain(0, before)) << Screen(0);
    LogIn(0, "1001");
    if (HasFatalFailure()) return;
  }
  const std::vector<std::string> texts = EventTexts();
  auto logged = [&](const std::string& part) {
    return std::count_if(texts.begin(), texts.end(),
                         [&](const std::string& t) { return t.find(part) != std::string::npos; });
  };
  const std::string moved = config.id + " se ohlásil z adresy ";
  EXPECT_EQ(logged(moved + elsewhere + ". Jeho záznam se přesunul z adresy " + Ip(0) + "."), 2);
  EXPECT_EQ(logged(" už není. Jeho záznam se vrátil na adresu " + Ip(0) + "."), 1);
  EXPECT_EQ(logged(moved + Ip(0) + ". Jeho záznam se přesunul z adresy " + elsewhere + "."), 1);
}

}  // namespace
}  // namespace vardex
