/*
 * Checks terminal records on both sides of the network. On the service side, a record talks to its
 * terminal through the control and relays each change to every manager connection. On the manager
 * side, a record writes each change to the SQL table, notifies the service and refreshes its list
 * row. Test doubles record every control call as text and return configured results, and they also
 * collect sent messages, row cells and SQL statements. The screen tests cover drawing, which
 * happens only on the terminal's current working thread, the order in which RunInTurn runs queued
 * handlers, and retrying commands the control refuses while its send window is full.
 */
#include "session/terminal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fake_connection.h"
#include "fake_ventra.h"
#include "management/catalogue.h"
#include "management/date_time.h"

namespace vardex {
namespace {

using Strings = std::vector<std::string>;
using testing::FakeConnection;
using testing::FakeServer;
using testing::FakeVentra;

// Writes each column into the shared map and appends "b" and "e" around each update, so a test can
// count whole-row refreshes. Returning false for ColVerzeTerm checks that the record tolerates a
// column it cannot set.
class FakeNode : public TTerminalNode {
 public:
  explicit FakeNode(std::map<std::string, std::string>* cells) : cells_(cells) {}
  void BeginUpdate() override { (*cells_)["updates"].append("b"); }
  bool SetColumn(std::string_view name, const std::string& text) override {
    if (name == "ColVerzeTerm") return false;  // a list without this column
    (*cells_)[std::string(name)] = text;
    return true;
  }
  void EndUpdate() override { (*cells_)["updates"].append("e"); }

 private:
  std::map<std::string, std::string>* cells_;
};

// Collects each statement; with fail set it throws before recording, so nothing is stored for a
// failed write.
class FakeTable : public TTerminalTableSQL {
 public:
  void ExecSQL(const std::string& sql) override {
    if (fail) throw std::runtime_error("Login failed");
    statements.push_back(sql);
  }
  bool fail = false;
  Strings statements;
};

// Two manager connections on the service's listening socket.
class TerminalTest : public ::testing::Test {
 protected:
  TerminalTest() {
    for (auto* c : {&a, &b}) {
      // Both connections are tagged as local managers and listed on the server, so service-side
      // notifications reach each of them.
      c->AttachNetBuffer(TTypKodovaniUD::tkUTF8, 100000).SetTag(nrLocalManager);
      server.connections.push_back(c);
    }
  }
  // A service record with record id 12, parameters "1\r\n0" and global parameters "glob".
  TTerminal* Service(const std::string& ip = "10.0.0.5") {
    return TTerminal::CreateForService(&server, &list, &x, nullptr, 12, false, ip, "Vyroba",
                                       "Lis 3", "1\r\n0", "glob");
  }
  TTerminal* Manager(const std::string& ip = "10.0.0.5") {
    // The database name contains ']' so that the tests below can see it escaped inside the
    // bracketed SQL name.
    return TTerminal::CreateForSpravce(&b, &list, std::make_unique<FakeNode>(&cells), &table, 12,
                                       false, ip, "Vy]roba", "Lis 3", "1\r\n0");
  }
  // Clearing between steps lets each expectation see only the calls and messages of its own step.
  void Clear() {
    a.sent.clear();
    b.sent.clear();
    x.ClearCalls();
  }

  FakeVentra x;
  FakeConnection a, b;
  FakeServer server;
  TSezTerminalu list;
  FakeTable table;
  std::map<std::string, std::string> cells;
};

TEST_F(TerminalTest, ServiceRecordRegistersWithTheControlAndIsFound) {
  TTerminal* t1 = Service("10.0.0.5");
  TTerminal* t2 = Service("10.0.0.6");
  // Creating a service record registers its IP with the control, whose ids follow the order of
  // registration.
  EXPECT_EQ(x.Calls(), (Strings{"AddTerminal(10.0.0.5)", "AddTerminal(10.0.0.6)"}));
  EXPECT_EQ(t1->IDTerm(), 0);
  EXPECT_EQ(t2->IDTerm(), 1);
  EXPECT_EQ(t1->RozliseniTerminalu(), rt8x21);
  EXPECT_TRUE(t1->IsServiceSide());
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.getTermID(1), t2);
  EXPECT_EQ(list.getTermID(-1), nullptr);
  // IP lookup trims blanks; with true it skips deleted records, as the checks after the deletion
  // show.
  EXPECT_EQ(list.getTermIP(" 10.0.0.6 ", true), t2);
  EXPECT_EQ(list.getTermIP("", false), nullptr);
  EXPECT_EQ(list.getTermNazev(" Lis 3"), t1);
  EXPECT_EQ(list.getTermNode(nullptr), nullptr);

  TNetMessage deleted(MsgTermDeleted("10.0.0.6").MsgNo, MsgTermDeleted("10.0.0.6").Args,
                      TTypKodovaniUD::tkUTF8);
  // The deletion notice marks the record deleted and blocked but leaves it in the list, where it
  // is still found when deleted records are included.
  t2->ZpracujNetMessage(deleted);
  EXPECT_TRUE(t2->Deleted());
  EXPECT_TRUE(t2->Blokovano());
  EXPECT_EQ(list.getTermIP("10.0.0.6", true), nullptr);
  EXPECT_EQ(list.getTermIP("10.0.0.6", false), t2);

  // Added again: the record is re-used; connection state and identifier stay.
  t2->SetConnected(true);
  // Takes the new record id, database name and global parameters; the name reads empty afterwards.
  t2->ReCreateForService(nullptr, 44, "Sklad", "g2");
  EXPECT_FALSE(t2->Deleted());
  EXPECT_EQ(t2->IDRec(), 44);
  EXPECT_EQ(t2->DBName(), "Sklad");
  EXPECT_EQ(t2->GlobalniParametry(), "g2");
  EXPECT_EQ(t2->Nazev(), "");
  EXPECT_TRUE(t2->Connected());
  EXPECT_EQ(t2->IDTerm(), 1);
}

// The control raises a terminal's events on its own threads, the first one possibly before
// AddTerminal has returned the id it carries: the handler's lookup by that id must find the record.
TEST_F(TerminalTest, AnEventAheadOfTheRegistrationStillFindsItsTerminal) {
  // AddTerminal looks the new id up on another thread and gives that lookup up to 200 ms before
  // returning. The test therefore passes only if a lookup made while registration is still running
  // resolves to the new record.
  struct EarlyEventControl : FakeVentra {
    TSezTerminalu* list = nullptr;
    std::future<TTerminal*> found;
    int32_t AddTerminal(const std::string& IP) override {
      const int32_t id = FakeVentra::AddTerminal(IP);
      found = std::async(std::launch::async, [this, id] { return list->getTermID(id); });
      found.wait_for(std::chrono::milliseconds(200));  // the handler runs before the id returns
      return id;
    }
  } early;
  early.list = &list;
  TTerminal* t = TTerminal::CreateForService(&server, &list, &early, nullptr, 12, false, "10.0.0.7",
                                             "Vyroba", "Lis 4", "", "glob");
  // get() waits for the lookup to finish, whether or not the wait above timed out.
  EXPECT_EQ(early.found.get(), t);
}

TEST_F(TerminalTest, ServiceWritesNotifyEveryManager) {
  TTerminal* t = Service();
  Clear();
  t->SetConnected(true);
  t->SetVerzeTerm("2.14");
  t->SetDatVerzeTerm("12.03.2019");
  t->SetPopisStavu("Přihlášen\r\nNovák");
  t->SetTimeOfDisconnect(5.5);
  const std::string now = FormatCompactDateTime(t->LastWorkingTime());
  // Each service-side setter sends exactly one message, carrying the IP and the value, in call
  // order. Setting the disconnect time keeps that time locally and sends the last working time
  // instead.
  EXPECT_EQ(a.SentMessages(),
            (Strings{"103|10.0.0.5|1", "107|10.0.0.5|2.14", "108|10.0.0.5|12.03.2019",
                     "102|10.0.0.5|Přihlášen\r\nNovák", "112|10.0.0.5|" + now}));
  EXPECT_EQ(b.SentMessages(), a.SentMessages());
  EXPECT_EQ(t->TimeOfDisconnect(), 5.5);

  // Manager-only writes do nothing here.
  Clear();
  // These writes belong to the manager side: the record stays as it was, nothing is sent and no
  // SQL runs.
  t->SetBlokovano(true);
  t->SetNazev("X");
  t->SetParametry("P");
  t->DeleteTerm();
  EXPECT_FALSE(t->Blokovano());
  EXPECT_EQ(t->Nazev(), "Lis 3");
  EXPECT_EQ(t->Parametry(), "1\r\n0");
  EXPECT_EQ(a.sent, "");
  EXPECT_TRUE(table.statements.empty());
}

TEST_F(TerminalTest, ManagerWritesTheTableThenNotifiesAndRefreshesTheRow) {
  // A manager record has no resolution and no control id. Creating it fills the whole row in one
  // update, with line breaks in a value shown as "; ".
  TTerminal* t = Manager();
  EXPECT_FALSE(t->IsServiceSide());
  EXPECT_EQ(t->RozliseniTerminalu(), rtNULL);
  EXPECT_EQ(t->IDTerm(), -1);
  EXPECT_EQ(cells["ColNazevTerm"], "Lis 3");
  EXPECT_EQ(cells["ColParametry"], "1; 0");
  EXPECT_EQ(cells["ColLastWorkingTime"], "");
  EXPECT_EQ(cells["updates"], "be");  // one update of the whole row
  EXPECT_EQ(list.getTermNode(t->Node()), t);

  t->SetBlokovano(true);
  t->SetNazev("Lis 'A'");
  t->SetParametry("1\r\n1");
  // Each write runs one UPDATE keyed by record id 12. ']' in the database name is doubled, and the
  // text goes in as an N'' literal with its quotes doubled. The record then notifies the service
  // connection and refreshes its row, where a blocked record shows as "True".
  EXPECT_EQ(
      table.statements,
      (Strings{"UPDATE [Vy]]roba].dbo.TabVardexSezTerm SET Blokovano=1 WHERE ID=12",
               "UPDATE [Vy]]roba].dbo.TabVardexSezTerm SET nazev=N'Lis ''A''' WHERE ID=12",
               "UPDATE [Vy]]roba].dbo.TabVardexSezTerm SET Parametry=N'1\r\n1' WHERE ID=12"}));
  EXPECT_EQ(b.SentMessages(),
            (Strings{"104|10.0.0.5|1", "105|10.0.0.5|Lis 'A'", "106|10.0.0.5|1\r\n1"}));
  EXPECT_EQ(cells["ColBlokovan"], "True");
  EXPECT_EQ(cells["ColNazevTerm"], "Lis 'A'");

  // A failed write raises before anything changes.
  table.fail = true;
  b.sent.clear();
  // The SQL error propagates before the record changes, so the name stays and no message goes out.
  EXPECT_THROW(t->SetNazev("Nový"), std::runtime_error);
  EXPECT_THROW(t->DeleteTerm(), std::runtime_error);
  EXPECT_EQ(t->Nazev(), "Lis 'A'");
  EXPECT_FALSE(t->Deleted());
  EXPECT_EQ(b.sent, "");

  table.fail = false;
  // A successful delete marks the record deleted, drops its row node and sends a notice carrying
  // the IP only.
  t->DeleteTerm();
  EXPECT_EQ(table.statements.back(), "DELETE [Vy]]roba].dbo.TabVardexSezTerm WHERE ID=12");
  EXPECT_TRUE(t->Deleted());
  EXPECT_EQ(t->Node(), nullptr);
  EXPECT_EQ(b.SentMessages(), (Strings{"110|10.0.0.5"}));

  // Service-only writes do nothing on the manager side.
  b.sent.clear();
  // Service-only setters leave a manager record untouched and send nothing.
  t->SetConnected(true);
  t->SetPopisStavu("x");
  EXPECT_FALSE(t->Connected());
  EXPECT_EQ(b.sent, "");
}

TEST_F(TerminalTest, NotificationsApplyToTheRecordAndTheServiceRelaysThem) {
  TTerminal* t = Service();
  const TDateTime when = EncodeMessageDateTime(2026, 5, 6, 7, 8, 9).value();
  struct Case {
    TOutMessage m;
    std::function<bool()> applied;
  } cases[] = {
      {MsgPopisStavu("10.0.0.5", "stav"), [&] { return t->PopisStavu() == "stav"; }},
      {MsgConnected("10.0.0.5", true), [&] { return t->Connected(); }},
      {MsgNazev("10.0.0.5", "Pila"), [&] { return t->Nazev() == "Pila"; }},
      {MsgParametry("10.0.0.5", "0"), [&] { return t->Parametry() == "0"; }},
      {MsgVerzeTerm("10.0.0.5", "3.0"), [&] { return t->VerzeTerm() == "3.0"; }},
      {MsgDatVerzeTerm("10.0.0.5", "1.1.2020"), [&] { return t->DatVerzeTerm() == "1.1.2020"; }},
      {MsgLastWorkingTime("10.0.0.5", when), [&] { return t->LastWorkingTime() == when; }},
  };
  for (const auto& c : cases) {
    Clear();
    // Each notice travels in its encoded form and is parsed back from connection a, as a manager's
    // message would be.
    const std::string wire =
        TNetMessage(c.m.MsgNo, c.m.Args, kConnectionEncoding).GetNetMessage(true);
    TTerminal* found = nullptr;
    // The list finds the record by the IP in the message, applies the change and relays the same
    // bytes to every other manager connection.
    ReceiveNetData(a, wire, [&](TNetMessage& m) { list.ZpracujNetMessage(m, found); });
    EXPECT_EQ(found, t);
    EXPECT_TRUE(c.applied()) << c.m.MsgNo;
    EXPECT_EQ(a.sent, "") << "never back to the sender";
    EXPECT_EQ(b.sent, wire) << c.m.MsgNo;
  }

  // Blocking clears the status description, which the service announces.
  Clear();
  // A nonzero disconnect time lets the test see that blocking resets it.
  t->SetTimeOfDisconnect(3);
  TTerminal* found = nullptr;
  ReceiveNetData(a, TNetMessage(104, {"10.0.0.5", true}, kConnectionEncoding).GetNetMessage(true),
                 [&](TNetMessage& m) { list.ZpracujNetMessage(m, found); });
  EXPECT_TRUE(t->Blokovano());
  EXPECT_EQ(t->PopisStavu(), "");
  EXPECT_EQ(t->TimeOfDisconnect(), 0);
  const Strings toB = b.SentMessages();
  // The cleared status description goes out first and the block notice last; the middle one of the
  // three messages is not checked.
  ASSERT_EQ(toB.size(), 3u);
  EXPECT_EQ(toB[0], "102|10.0.0.5|");
  EXPECT_EQ(toB[2], "104|10.0.0.5|1");

  // A message for an unknown IP changes nothing and goes nowhere.
  Clear();
  ReceiveNetData(a, TNetMessage(105, {"10.9.9.9", "x"}, kConnectionEncoding).GetNetMessage(true),
                 [&](TNetMessage& m) { list.ZpracujNetMessage(m, found); });
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(b.sent, "");
}

TEST_F(TerminalTest, ManagerRecordAppliesNotificationsToItsRow) {
  TTerminal* t = Manager();
  // A manager record applies the status, time and version notices to its row. Each refresh also
  // rewrites the IP and the connection flag.
  TNetMessage popis(102, {"10.0.0.5", "a\r\nb"}, kConnectionEncoding);
  TNetMessage time(112, {"10.0.0.5", "20260506 07:08:09"}, kConnectionEncoding);
  TNetMessage version(107, {"10.0.0.5", "2.0"}, kConnectionEncoding);
  t->ZpracujNetMessage(popis);
  t->ZpracujNetMessage(time);
  t->ZpracujNetMessage(version);
  EXPECT_EQ(cells["ColPopisStavu"], "a; b");
  EXPECT_EQ(cells["ColLastWorkingTime"], "2026-05-06 07:08:09");
  EXPECT_EQ(cells["ColIP"], "10.0.0.5");
  EXPECT_EQ(cells["ColPripojen"], "False");
  EXPECT_EQ(cells.count("ColVerzeTerm"), 0u);  // the missing column is skipped
  EXPECT_EQ(t->VerzeTerm(), "2.0");
  EXPECT_EQ(a.sent + b.sent, "");  // a manager relays nothing
  // The delete notice for its own IP removes the record's row node.
  t->ZpracujNetMessage(TNetMessage(110, {"10.0.0.5"}, kConnectionEncoding));
  EXPECT_EQ(t->Node(), nullptr);
}

class ScreenTest : public TerminalTest {
 protected:
  // The record is connected and the test thread is saved as its working thread, so drawing from
  // this thread reaches the control.
  ScreenTest() {
    t = Service();
    t->SetConnected(true);
    t->SaveCurrentWorkingThreadId();
    Clear();
  }
  TTerminal* t;
};

TEST_F(ScreenTest, ShowInfoDrawsOnlyForTheWorkingThreadOfAReadyTerminal) {
  t->ShowInfo("Provoz terminálu", tsOk, 0);
  // ShowInfo first closes any open form, then on a graphic display chooses a font, clears the
  // display and writes the text. A CR in front starts the text on the second row. Last, it plays
  // the sound that belongs to the state.
  EXPECT_EQ(x.Calls(), (Strings{"SendForm(0,0)", "FormOpen(0)", "FormClose(0,2,-1)",
                                "StartDisplayCommands(0)", "DisplayChooseFont(0,0,0)",
                                "SendDisplayCommands(0)", "WriteToDisplay(0,\x1bt\x1bh)",
                                "WriteToDisplay(0,\rProvoz terminálu)", "PlaySound(0,x)"}));

  // Already starting on the second row, or a blank first row: no carriage return is added.
  for (const std::string& s : Strings{"\rA", std::string(21, ' ') + "A"}) {
    x.ClearCalls();
    // Text that already starts with CR, or whose whole first row is blank, is written as it is.
    t->ShowInfo(s, tsNone, 0);
    EXPECT_EQ(x.Calls().back(), "WriteToDisplay(0," + s + ")");
  }
  x.ClearCalls();
  t->ShowInfo("Chyba", tsError, 0);
  EXPECT_EQ(x.Calls().back(), "PlaySound(0," + std::string(10, '\n') + ")");

  x.ClearCalls();
  // From a thread other than the working one nothing is drawn. After a disconnect none of the
  // three show methods draws from any thread.
  std::thread other([&] { t->ShowInfo("x", tsOk, 0); });
  other.join();
  EXPECT_TRUE(x.Calls().empty());
  EXPECT_TRUE(t->ReadyToWork(true));
  t->SetConnected(false);
  EXPECT_FALSE(t->ReadyToWork(false));
  t->ShowInfo("x", tsOk, 0);
  t->ShowFormInfo("x", tsOk);
  t->ShowInfo_ProbihaZpracovaniDat();
  EXPECT_TRUE(x.Calls().empty());
}

TEST_F(ScreenTest, ShowInfoOnACharacterDisplayStripsDiacritics) {
  t->SetRozliseniTerminalu(rt4x20);
  // A character display gets no font commands, and the progress message is centred on its fourth
  // row without diacritics; on 8 x 21 it goes to the eighth row.
  t->ShowInfo_ProbihaZpracovaniDat();
  EXPECT_EQ(x.Calls(), (Strings{"SendForm(0,0)", "FormOpen(0)", "FormClose(0,2,-1)",
                                "WriteToDisplay(0,\x1bt\x1bh)",
                                "WriteToDisplay(0,\r\r\r  Zpracovani dat ...)"}));
  t->SetRozliseniTerminalu(rt8x21);
  x.ClearCalls();
  t->ShowInfo_ProbihaZpracovaniDat();
  EXPECT_EQ(x.Calls().back(), "WriteToDisplay(0,\r\r\r\r\r\r\r   Zpracování dat ...)");
}

TEST_F(ScreenTest, ShowFormInfoLaysOutRowsAndTheOkButton) {
  t->SetRozliseniTerminalu(rt4x20);
  t->ShowFormInfo("Neplatné číslo\r\n" + std::string(60, 'x'), tsError);
  const std::string w20(20, 'x');
  // On 4 x 20 the text wraps into four rows with division and stripping, the last row shortened by
  // six characters, so only 54 of the 60 x fit. A blank text, the OK button and the Escape (27)
  // and Enter (13) key commands follow.
  EXPECT_EQ(x.Calls(),
            (Strings{"SendForm(0,0)", "FormOpen(0)", "FormClose(0,2,-1)",
                     "PlaySound(0," + std::string(10, '\n') + ")", "BeginForm(0,127,0)",
                     "FormPutText(0,Neplatne cislo      )", "FormPutText(0," + w20 + ")",
                     "FormPutText(0," + w20 + ")", "FormPutText(0,xxxxxxxxxxxxxx)",
                     "FormPutText(0, )", "FormPutButton(0,0,OK,160)", "FormKeybCommand(0,27,0,160)",
                     "FormKeybCommand(0,13,0,160)", "SendForm(0,0)"}));

  // Short text on 8 x 21: free rows are blank, the last one is six characters shorter.
  t->SetRozliseniTerminalu(rt8x21);
  x.ClearCalls();
  t->ShowFormInfo("OK?", tsNone);
  const Strings calls = x.Calls();
  // Five calls precede the rows: the three that close forms, BeginForm and FormChooseFont; tsNone
  // plays no sound. Then come eight rows and five closing calls.
  ASSERT_EQ(calls.size(), 5u + 8 + 5);
  EXPECT_EQ(calls[3], "BeginForm(0,127,0)");
  EXPECT_EQ(calls[4], "FormChooseFont(0,0)");
  EXPECT_EQ(calls[5], "FormPutText(0,OK?" + std::string(18, ' ') + ")");
  EXPECT_EQ(calls[11], "FormPutText(0," + std::string(21, ' ') + ")");
  EXPECT_EQ(calls[12], "FormPutText(0," + std::string(15, ' ') + ")");

  // A refused form draws nothing more.
  x.SetResult("BeginForm", -109);
  x.ClearCalls();
  t->ShowFormInfo("x", tsNone);
  EXPECT_EQ(x.Calls().back(), "BeginForm(0,127,0)");
}

// Two handlers of one terminal's events: the newer one takes the working thread at once, so the
// older one, still running, draws nothing more; the newer one's work runs when the older one has
// ended, on the older one's thread, and the newer handler does not wait for it.
TEST_F(ScreenTest, HandlersTakeTurnsInTheOrderTheyTookTheTerminal) {
  std::mutex m;
  Strings order;
  auto note = [&](const char* s) {
    std::lock_guard lock(m);
    order.push_back(s);
  };
  std::atomic<bool> olderRuns{false};
  std::atomic<bool> newerReturned{false};
  std::thread older([&] {
    t->RunInTurn(TTerminal::dtOdpoved, [&] {
      olderRuns = true;
      while (t->ReadyToWork(true)) std::this_thread::yield();  // the newer event has come
      while (!newerReturned) std::this_thread::yield();
      // By now the newer handler owns the working thread, so these calls draw nothing.
      t->ShowInfo_ProbihaZpracovaniDat();
      t->ShowFormInfo("older", tsNone);
      note("older ends");
    });
  });
  std::thread newer([&] {
    while (!olderRuns) std::this_thread::yield();
    t->RunInTurn(TTerminal::dtOdpoved, [&] {
      note("newer begins");
      t->ShowFormInfo("newer", tsNone);
    });
    // Set once RunInTurn has returned but before the newer work has run, which shows the call does
    // not wait for its turn.
    newerReturned = true;
  });
  older.join();
  newer.join();
  EXPECT_EQ(order, (Strings{"older ends", "newer begins"}));
  const Strings calls = x.Calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "BeginForm(0,127,0)"), 1);
  EXPECT_EQ(calls.at(5), "FormPutText(0,newer" + std::string(16, ' ') + ")");
  EXPECT_EQ(calls.back(), "SendForm(0,0)");
}

// Work queued behind a running answer: answers all run, in order; of the starts and resumes that
// a coming and going connection queues meanwhile only the newest is left, a start covering a
// resume.
TEST_F(ScreenTest, WaitingStartsAndResumesAreSupersededAnswersAreNot) {
  struct {
    std::vector<std::pair<TTerminal::TDruhTahu, std::string>> queued;
    Strings ran;
  } cases[] = {
      {{{TTerminal::dtStart, "s1"}, {TTerminal::dtOdpoved, "a1"}, {TTerminal::dtStart, "s2"}},
       {"a1", "s2"}},
      {{{TTerminal::dtObnova, "r1"}, {TTerminal::dtObnova, "r2"}}, {"r2"}},
      {{{TTerminal::dtStart, "s1"}, {TTerminal::dtObnova, "r1"}}, {"s1"}},
      {{{TTerminal::dtObnova, "r1"}, {TTerminal::dtStart, "s1"}, {TTerminal::dtOdpoved, "a1"}},
       {"s1", "a1"}},
  };
  // Traced: s2 replaces s1 while a1 keeps its place, r2 replaces r1, and s1 absorbs the later r1.
  for (const auto& c : cases) {
    Strings ran;
    std::atomic<bool> release{false};
    std::atomic<bool> running{false};
    std::thread first([&] {
      // The first handler holds the turn with an answer until it is released, so every later call
      // only queues.
      t->RunInTurn(TTerminal::dtOdpoved, [&] {
        running = true;
        while (!release) std::this_thread::yield();
      });
    });
    while (!running) std::this_thread::yield();
    for (const auto& [druh, name] : c.queued) {
      t->RunInTurn(druh, [&ran, name = name] { ran.push_back(name); });  // returns at once
    }
    // The queued work runs on the first handler's thread after release, and is done before join
    // returns.
    EXPECT_TRUE(ran.empty());
    release = true;
    first.join();
    EXPECT_EQ(ran, c.ran);
  }
}

// The control refuses a command while the terminal's send window is full and sends nothing: the
// screen is drawn, whole, once the terminal has acknowledged; a handler that a newer one took
// over meanwhile stops trying.
TEST_F(ScreenTest, AScreenRefusedForAFullSendWindowIsDrawnOnceThereIsRoom) {
  // BeginForm is refused twice and accepted the third time; the whole form is retried each time
  // and ends with SendForm.
  x.SetResultTimes("BeginForm", kNoRoomForCommand, 2);
  t->ShowFormInfo("x", tsNone);
  Strings calls = x.Calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "BeginForm(0,127,0)"), 3);
  EXPECT_EQ(calls.back(), "SendForm(0,0)");

  x.ClearCalls();
  // One refusal hits the clearing and one the text, so the text goes out twice and the last
  // attempt succeeds.
  x.SetResultTimes("WriteToDisplay", kNoRoomForCommand, 2);  // the clearing and the text
  t->ShowInfo("\ry", tsNone, 0);
  calls = x.Calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "WriteToDisplay(0,\ry)"), 2);
  EXPECT_EQ(calls.back(), "WriteToDisplay(0,\ry)");

  x.ClearCalls();
  // The control now keeps refusing. The older thread retries only until the test thread takes the
  // working thread; fewer than 20 attempts, ending on a refused BeginForm, show that the retries
  // stopped.
  x.SetResultTimes("BeginForm", kNoRoomForCommand, 1000);
  std::thread older([&] {
    t->SaveCurrentWorkingThreadId();
    t->ShowFormInfo("x", tsNone);
  });
  while (x.Calls().size() < 4) std::this_thread::yield();  // the first form is refused
  t->SaveCurrentWorkingThreadId();
  older.join();
  calls = x.Calls();
  EXPECT_LT(std::count(calls.begin(), calls.end(), "BeginForm(0,127,0)"), 20);
  EXPECT_EQ(calls.back(), "BeginForm(0,127,0)");

  // The connection it waits on is gone (a state change of the terminal): the wait ends, though
  // the same handler may still draw.
  x.ClearCalls();
  std::thread waiting([&] {
    t->SaveCurrentWorkingThreadId();
    t->ShowFormInfo("x", tsNone);
  });
  while (x.Calls().size() < 4) std::this_thread::yield();
  // The remaining refusals still apply; the connection change wakes the waiting handler, and join
  // returning shows that the waiting ends.
  t->SetConnected(true);
  waiting.join();
  calls = x.Calls();
  EXPECT_LT(std::count(calls.begin(), calls.end(), "BeginForm(0,127,0)"), 20);
}

TEST_F(TerminalTest, ReadingTheTerminalParameters) {
  TTerminal* t = Service();
  Clear();
  x.version = "2.14";
  // The refused font choice leads to the character resolution rt4x20, read through a probe form
  // that is then closed. The version and date are sent to the managers.
  x.SetResult("FormChooseFont", -200);  // no graphic display
  t->NactiParametryTerminalu();
  EXPECT_EQ(t->VerzeTerm(), "2.14");
  EXPECT_EQ(t->DatVerzeTerm(), "12.03.2019");
  EXPECT_EQ(t->RozliseniTerminalu(), rt4x20);
  EXPECT_EQ(x.Calls(), (Strings{"GetTerminalVersion(0)", "BeginForm(0,1,0)", "FormChooseFont(0,0)",
                                "SendForm(0,0)", "FormOpen(0)", "FormClose(0,2,-1)"}));
  EXPECT_EQ(a.SentMessages(), (Strings{"107|10.0.0.5|2.14", "108|10.0.0.5|12.03.2019"}));

  // Unreachable control: versions and geometry stay as they were.
  x.SetResult("GetTerminalVersion", -191);
  x.SetResult("BeginForm", -109);
  x.version = "9.9";
  t->NactiParametryTerminalu();
  EXPECT_EQ(t->VerzeTerm(), "2.14");
  EXPECT_EQ(t->RozliseniTerminalu(), rt4x20);
}

}  // namespace
}  // namespace vardex
