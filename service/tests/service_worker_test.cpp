// Workers at simulated terminals, through the service, the control over loopback and the session
// engine, on the demo plant: each scenario is what a worker types, scans and presses, what the
// terminal must show in between, and how the rows of the recording table and of the host's wage
// records must change. Scenarios of one test share a service and its plant, each on terminals of
// its own with their own parameters; row checks count the change since the scenario began.
#include <map>
#include <string>
#include <vector>

#include "recording/sql/sql.h"
#include "service/session_hooks.h"
#include "service_fixture.h"
#include "session/parametry.h"

namespace vardex {
namespace {

using namespace servicetest;

// One step of a scenario. Op decides what the other fields mean: Arg is the text typed, scanned or
// looked for, an SQL statement, or for a row check "dbo.Table WHERE condition". N is the button
// result, the key code, the terminal index, or the expected change of a row count. Screen holds
// the expected rows of a Display step.
struct TStep {
  // Type, Scan, Button, Key and Enter are the worker's actions: RunScenario first waits for a
  // fresh active form before doing them. See and Display wait for a screen. Term, Sql and Rows
  // take effect at once, without waiting for anything on the terminal.
  enum TOp { Type, Scan, Button, Key, Enter, See, Display, Term, Sql, Rows };
  TOp Op;
  std::string Arg;
  // Zero for the steps that do not use it, for example See, Sql and Enter.
  int64_t N = 0;
  // Only Display reads it. Each entry is matched by ShowsRows, so an entry ending in "*" is a
  // prefix.
  std::vector<std::string> Screen = {};  // Display: the rows
};

// A worker's hands and eyes. Type clears the edit box, types and confirms; a combo box takes the
// item's number instead.
TStep Type(const std::string& s) { return {TStep::Type, s}; }
// Unlike Type, a scan neither clears the edit box nor confirms. The text goes to the terminal as
// the reader delivers it, and Scan("") is a valid step of its own.
TStep Scan(const std::string& s) { return {TStep::Scan, s}; }
// N carries the button's result number, for example Button(1) to start from the menu or to answer
// yes to a confirmation.
TStep Button(int result) { return {TStep::Button, "", result}; }
// N carries the key code. In the scenarios Key(27) leaves the current screen, and from the main
// menu it brings back the login screen.
TStep Key(int code) { return {TStep::Key, "", code}; }
// Only the confirmation. Type("") instead first clears the edit box, then confirms.
TStep Enter() { return {TStep::Enter, ""}; }
// The text shows up on the display after the worker's last action on that terminal.
TStep See(const std::string& s) { return {TStep::See, s}; }
// The whole display shows these rows, top to bottom, each without its trailing blanks; a row
// ending in "*" only has to begin with what comes before it.
TStep Display(std::vector<std::string> rows) { return {TStep::Display, "", 0, std::move(rows)}; }
// The worker steps to another terminal of the scenario (from 0).
TStep Term(int i) { return {TStep::Term, "", i}; }
// The database changes behind the worker's back.
TStep Sql(const std::string& s) { return {TStep::Sql, s}; }
// Rows of a table that match, counted as the change since the scenario began.
TStep Rows(const std::string& table, const std::string& where, int64_t change) {
  // Example: Rows("Norvik_TermETH", "Akce=11", 0) keeps "dbo.Norvik_TermETH WHERE Akce=11". Count
  // prefixes "SELECT COUNT(*) FROM " to this text, and Latest takes everything up to the first
  // blank as the table name, so the table name must contain no blank.
  return {TStep::Rows, "dbo." + table + " WHERE " + where, change};
}

// How one terminal of a scenario is set up: its parameters and its display. The display defaults
// to the graphic one.
struct TTermSetup {
  // Parameter number to value. Run folds each pair into the terminal's parameter text with
  // SetParamText.
  std::map<int, std::string> Parametry;
  termsim::DisplayKind Display = termsim::DisplayKind::kGraphic;
};

// A name for SCOPED_TRACE, the terminals the scenario uses, and its steps. Term steps number these
// terminals from 0 within the scenario.
struct TScenario {
  std::string Name;
  std::vector<TTermSetup> Terminals;
  std::vector<TStep> Steps;
};

// Parameters of a terminal that returns to the menu after each action, and such a terminal with
// a graphic display.
std::map<int, std::string> Menu(std::map<int, std::string> p = {}) {
  // This is assigned after the caller's parameters are copied in, so it overrides any value the
  // caller gave for ppAutomatickeOdhlasovani.
  p[ppAutomatickeOdhlasovani] = "0";
  return p;
}
// The map initializes the first member, Parametry, so the display stays graphic.
TTermSetup Params(std::map<int, std::string> p = {}) { return {Menu(std::move(p))}; }

// Logs the worker in at the workplace of a terminal that shows the login screen.
std::vector<TStep> Login(const std::string& cislo, int pracoviste) {
  // Each typed answer is followed by a See of the next prompt, so the next Type only acts once
  // that screen is up. The last See means the main menu was reached.
  return {See("PŘIHLÁŠENÍ"), Type(cislo), See("pracovist"), Type(std::to_string(pracoviste)),
          See("Zahájit operaci")};
}
// Starts the operation of this bar code from the menu of an idle workplace.
std::vector<TStep> Start(const std::string& kod) {
  // The bar code is typed into the edit box, not scanned, so this works whatever the terminal's
  // scanner parameters are. The second Button(1) answers yes on the confirmation screen.
  return {Button(1),
          See("ZAHÁJENÍ OPERACE"),
          Type(kod),
          See("ZAHÁJIT OPERACI ?"),
          Button(1),
          See("Operace byla zahájena."),
          See("Ukončit operaci")};
}

// Takes the left list by value and appends the right one. A braced list alone cannot be an operand
// of +, which is why the scenarios write std::vector<TStep>{...} before or between Login and
// Start.
std::vector<TStep> operator+(std::vector<TStep> a, const std::vector<TStep>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Long enough for any screen that comes, message pauses included.
constexpr std::chrono::milliseconds kSeeWait{15000};

// Grows with every form, change set and display the host sends, so a value saved before an action
// tells the screens that came after it from those already present. The comparisons in RunScenario
// rely on these counters only ever rising.
int Counter(const termsim::TerminalState& s) { return s.forms_shown + s.change_sets + s.displays; }

// Failure-message layout: each row on its own line between bars, so trailing blanks stay visible.
// Example: {"AB ", "C"} gives "\n  |AB |\n  |C|".
std::string Screen(const std::vector<std::string>& rows) {
  std::string s;
  for (const std::string& r : rows) s += "\n  |" + r + "|";
  return s;
}

// The text on one row, or across rows as a word-wrapped message shows it.
bool HasText(const std::vector<std::string>& rows, const std::string& text) {
  // First a plain search row by row. Failing that, the rows are trimmed, blank rows dropped, and
  // the rest joined with single blanks. Example: "Operace byla" and "   zahájena.  " join to
  // "Operace byla zahájena.", which finds the message a word wrap split.
  std::string joined;
  for (const std::string& r : rows) {
    if (r.find(text) != std::string::npos) return true;
    // A row of only blanks adds nothing to the joined text, so a blank row between two parts of a
    // message does not break the match.
    const size_t begin = r.find_first_not_of(' ');
    if (begin == std::string::npos) continue;
    joined += (joined.empty() ? "" : " ") + r.substr(begin, r.find_last_not_of(' ') - begin + 1);
  }
  // Only reached when no single row held the text.
  return joined.find(text) != std::string::npos;
}

// The row count must match exactly. An expected row ending in "*" is a prefix test, done without
// trimming. Any other expected row must equal the displayed row with its trailing blanks removed.
bool ShowsRows(const std::vector<std::string>& rows, const std::vector<std::string>& expected) {
  if (rows.size() != expected.size()) return false;
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::string& e = expected[i];
    if (!e.empty() && e.back() == '*') {
      // rfind with position 0 is a starts-with test. A lone "*" matches any row, since its prefix
      // is empty.
      if (rows[i].rfind(e.substr(0, e.size() - 1), 0) != 0) return false;
      continue;
    }
    const size_t end = rows[i].find_last_not_of(' ');
    // An all-blank row gives npos and is compared as "", so an empty expected row matches a blank
    // display row of any width.
    if (rows[i].substr(0, end == std::string::npos ? 0 : end + 1) != e) return false;
  }
  return true;
}

// Each TEST_P runs once per SQL backend in testing::AllBackends(), each run with its own service
// and demo plant.
class ServiceWorkerTest : public ServiceTest,
                          public ::testing::WithParamInterface<testing::TSQLBackend> {
 protected:
  // Overrides ServiceTest's backend with the test parameter of this run.
  testing::TSQLBackend Backend() const override { return GetParam(); }
  // The session engine owns the hooks object. FHooks only points at it, so FEngine must outlive
  // the service the base fixture runs.
  ServiceWorkerTest() : FEngine(CreateSessionHooks()) { FHooks = FEngine.get(); }
  // Order matters: this test's own connection to the database is closed first, because the base
  // TearDown removes the data folder.
  void TearDown() override {
    FSql.CloseSQLServer();  // before the data folder goes
    ServiceTest::TearDown();
  }

  // One service on a fresh demo plant for all the scenarios, run one after the other.
  void Run(const std::vector<TScenario>& scenarios) {
    // The terminals of all scenarios go into one list in scenario order. A scenario's terminals
    // therefore begin at the total terminal count of the scenarios before it, which is the `first`
    // offset Run passes on below.
    std::vector<TTermDef> defs;
    for (const TScenario& s : scenarios) {
      for (const TTermSetup& t : s.Terminals) {
        std::string parametry;
        // Each parameter is applied to the text built so far, starting from an empty text.
        for (const auto& [n, v] : t.Parametry) parametry = SetParamText(parametry, n, v);
        // Names keep counting across scenarios, so with two scenarios of two and one terminals the
        // names are "Term 1" to "Term 3".
        defs.push_back({"Term " + std::to_string(defs.size() + 1), false, parametry, t.Display});
      }
    }
    // ASSERTs inside PrepareDatabase only leave that helper, so the fatal-failure check is needed
    // to stop here.
    PrepareDatabase(defs, true);
    if (HasFatalFailure()) return;
    std::string error;
    // The test's own connection serves the Sql steps, the row counts and Latest. It is opened
    // before the service starts, so the baselines use the same database the service writes.
    ASSERT_TRUE(FBackend->Open(FSql, "Vyroba", error)) << error;
    WriteSettings(15, "");
    // One service for all scenarios. A later scenario sees whatever rows the earlier ones left,
    // which is why row checks count changes, not absolute numbers.
    StartService();
    // Every terminal shows its first screen once the service has prepared the database.
    for (size_t i = 0; i < defs.size(); ++i) {
      // No step may start before the terminal has its first screen, otherwise a See could time out
      // while the service is still preparing the database. kWait is converted to milliseconds for
      // WaitUntil.
      ASSERT_TRUE(
          Terminal(i).WaitUntil([](const termsim::TerminalState& x) { return x.forms_shown > 0; },
                                std::chrono::duration_cast<std::chrono::milliseconds>(kWait)))
          << "terminal " << i << " got no screen";
    }
    // Global index of the current scenario's terminal 0.
    size_t first = 0;
    for (const TScenario& s : scenarios) {
      // Adds the scenario's name to every failure reported inside it.
      SCOPED_TRACE(s.Name);
      // A scenario that fails returns early, but the loop goes on with the next scenario on its
      // own terminals.
      RunScenario(s, first);
      first += s.Terminals.size();
    }
  }

  // query is a Rows step's Arg: "dbo.Table WHERE condition".
  int64_t Count(const std::string& query) {
    TVariant v;
    FSql.SELECT("SELECT COUNT(*) FROM " + query, {&v});
    return v.AsInt64();
  }

 private:
  // Plays one scenario's steps in order, on the terminals from `first` on.
  void RunScenario(const TScenario& s, size_t first) {
    // Baselines are counted once, before any step. Two Rows steps with the same text share one
    // baseline, so both measure the change since the scenario began. Example: in the takeover
    // scenario the open-start query is 1 after the takeover and 0 after the end.
    std::map<std::string, int64_t> before;
    for (const TStep& st : s.Steps) {
      if (st.Op == TStep::Rows) before[st.Arg] = Count(st.Arg);
    }
    // For each terminal, the Counter value taken just before its last action. The first See of a
    // scenario therefore accepts the screen already on the display, because Run has already seen
    // at least one form on each terminal.
    std::vector<int> marks(s.Terminals.size(), 0);
    // The current terminal, local to the scenario. It stays in force until the next Term step.
    size_t term = 0;
    for (size_t i = 0; i < s.Steps.size(); ++i) {
      const TStep& st = s.Steps[i];
      // Maps the local index to the service's terminal.
      termsim::SimulatedTerminal& t = Terminal(first + term);
      // Taken before the step, so a failure shows the screen as it was when the step began.
      const std::string where = "step " + std::to_string(i + 1) + " on terminal " +
                                std::to_string(term) + ", screen before:" + Screen(t.Rows());
      // An exception from the terminal or the database becomes a test failure and ends this
      // scenario.
      try {
        switch (st.Op) {
          case TStep::See:
          case TStep::Display: {
            // See and Display never move the mark, so several of them in a row all look at screens
            // that came after the same action.
            const int mark = marks[term];
            std::string meanwhile;  // every screen since the action, for the failure message
            std::vector<std::string> last;
            // States not newer than the mark are skipped. Every newer state that differs from the
            // one before is added to `meanwhile`, so a timeout lists every screen the terminal
            // went through.
            const bool seen = t.WaitUntil(
                [&](const termsim::TerminalState& x) {
                  if (Counter(x) <= mark) return false;
                  // The assignment inside the call stores the new rows as `last`, so an unchanged
                  // screen is not listed twice.
                  if (x.rows != last) meanwhile += "\nthen:" + Screen(last = x.rows);
                  return st.Op == TStep::See ? HasText(x.rows, st.Arg)
                                             : ShowsRows(x.rows, st.Screen);
                },
                kSeeWait);
            // kSeeWait passed without a matching screen.
            if (!seen) {
              ADD_FAILURE() << (st.Op == TStep::See ? "\"" + st.Arg + "\"" : Screen(st.Screen))
                            << " not shown at " << where << meanwhile;
              // Leaves the scenario, not the test.
              return;  // what follows would only repeat the failure
            }
            // Skips the action part below.
            continue;
          }
          case TStep::Term:
            // The new terminal keeps its own mark, so switching back continues from the last
            // action taken there.
            term = static_cast<size_t>(st.N);
            continue;
          case TStep::Sql:
            // Runs at once on the test's connection, between two of the worker's steps, without
            // waiting for the terminal.
            FSql.ExecSQL(st.Arg);
            continue;
          case TStep::Rows:
            // Expected change from the baseline. On a mismatch, the newest rows of the table are
            // added to the message.
            EXPECT_EQ(Count(st.Arg) - before[st.Arg], st.N)
                << st.Arg << " at " << where << "\nlatest rows:" << Latest(st.Arg);
            continue;
          default:
            // The remaining ops are actions and continue below.
            break;
        }
        // The worker acts on a form the host has drawn since his last action.
        const int mark = marks[term];
        if (!t.WaitUntil(
                [&](const termsim::TerminalState& x) { return Counter(x) > mark && x.form_active; },
                kSeeWait)) {
          ADD_FAILURE() << "no form to act on at " << where << "\nnow:" << Screen(t.Rows());
          return;
        }
        // Stored after the wait and before the action, so everything the action makes the host
        // send is counted above it. Example: the counter is 7 when the form is found, the mark
        // becomes 7, and the reply that makes it 8 satisfies the next See.
        marks[term] = Counter(t.State());
        switch (st.Op) {
          case TStep::Type:
            // Removes what the host put in the edit box before typing. Type("") only clears and
            // confirms, and the serial-number scenario uses that to go on without a number.
            ClearEditBox(t);
            if (!st.Arg.empty()) t.Type(st.Arg);
            t.Enter();
            break;
          case TStep::Scan:
            // No clearing and no Enter.
            t.Scan(st.Arg);
            break;
          case TStep::Button:
            // N is the button's result number.
            t.Button(static_cast<int>(st.N));
            break;
          case TStep::Key:
            // N is the key code, as sent to the terminal.
            t.Key(static_cast<int>(st.N));
            break;
          case TStep::Enter:
            // Confirms whatever the form holds.
            t.Enter();
            break;
          default:
            break;
        }
      } catch (const std::exception& e) {
        // The where text names the step, the terminal and the screen it had when the step began.
        ADD_FAILURE() << e.what() << " at " << where;
        return;
      }
    }
  }

  // The last rows of the table of a row check, for the failure message.
  std::string Latest(const std::string& query) {
    // Everything up to the first blank, "dbo.Norvik_TermETH" for a query on that table.
    const std::string table = query.substr(0, query.find(' '));
    std::unique_ptr<TSQLQuery> q = FSql.CreateQuery();
    // The six rows with the highest ID, highest first. This relies on the table having an ID
    // column.
    q->SetSQL("SELECT TOP 6 * FROM " + table + " ORDER BY ID DESC");
    q->Open();
    std::string s;
    // One line per row, listing only its non-NULL columns as Name=value.
    for (; !q->Eof(); q->Next()) {
      s += "\n ";
      for (int i = 0; i < q->FieldCount(); ++i) {
        const TSQLField f = q->Fields(i);
        if (!f.IsNull()) s += " " + f.Name() + "=" + f.AsString();
      }
    }
    return s;
  }

  // Finds the edit box at the active position and sends one backspace for each char of its text.
  // Example: text "12" gives two '\b'. Other elements, and edit boxes that are not active, are
  // left alone.
  static void ClearEditBox(termsim::SimulatedTerminal& t) {
    const termsim::TerminalState s = t.State();
    for (const termsim::Element& e : s.elements) {
      if (e.kind != termsim::Element::Kind::kEditBox || e.position != s.active) continue;
      for (size_t k = 0; k < e.text.size(); ++k) t.Key('\b');
    }
  }

  // Owns the session hooks the service calls through FHooks.
  std::unique_ptr<TSessionHooks> FEngine;
  // The test's own connection, separate from the service's.
  TSQL FSql;
};

// One instantiation per SQL backend, each named after its backend.
INSTANTIATE_TEST_SUITE_P(Backends, ServiceWorkerTest, testing::AllBackends(),
                         testing::BackendParamName());

// Seven scenarios on their own terminals: login by personal number, external code typed or read
// from the card reader, with a shift, refusal at a second terminal, the text display, and the
// external-code assignment mode.
TEST_P(ServiceWorkerTest, LoginByNumberOrCodeWithOrWithoutShiftAndCodeAssignment) {
  // The first scenario shows that an unknown number and an unknown workplace each bring their
  // message, then the same prompt again. "0001001" finds worker 1001 despite the leading zeros.
  // Logging in and out alone leaves the recording table unchanged.
  Run({
      {"personal number, unknown worker and workplace",
       {Params()},
       {See("PŘIHLÁŠENÍ"), Type("9999"), See("Zaměstnanec nenalezen."), See("PŘIHLÁŠENÍ"),
        Type("0001001"), See("Novák Jan"), See("pracovist"), Type("77"),
        See("Pracoviste nenalezeno."), See("pracovist"), Type("1"), See("Zahájit operaci"), Key(27),
        See("PŘIHLÁŠENÍ"), Rows("Norvik_TermETH", "1=1", 0)}},
      {"external code typed",
       {Params({{ppZpusobPrihlaseni, "1"}})},
       {See("PŘIHLÁŠENÍ"), Type("1001"), See("Zaměstnanec nenalezen."), See("PŘIHLÁŠENÍ"),
        Type("4712"), See("Svobodová Marie"), Type("2"), See("Zahájit operaci"), Key(27),
        See("PŘIHLÁŠENÍ")}},
      {"external code from the card reader, stored padded",
       {Params({{ppZpusobPrihlaseni, "1"}, {ppVstupCteckaKaret, "1"}})},
       {See("PŘIHLÁŠENÍ"), Scan("54321"), See("Dvořák Petr"), Type("1"), See("Zahájit operaci"),
        Key(27), See("PŘIHLÁŠENÍ")}},
      {"shift chosen, recorded with the start, and the start cancelled",
       {Params({{ppOperPracovniSmena, "1"}})},
       std::vector<TStep>{See("PŘIHLÁŠENÍ"), Type("1002"), See("směny"), Button(2),
                          See("pracovist"), Type("1"), See("Zahájit operaci")} +
           Start("120") +
           std::vector<TStep>{
               Rows("Norvik_TermETH", "Akce=10 AND IDZam=2 AND IDSmeny=2 AND IDKolegy IS NULL", 1),
               Button(4), See("ZRUŠIT ZAHÁJENOU"), Button(1),
               See("Zahájení opereace bylo zrušeno."), See("Zahájit operaci"),
               Rows("Norvik_TermETH", "IDZam=2", 0), Key(27), See("PŘIHLÁŠENÍ")}},
      {"a worker logged in at another terminal is refused until he leaves",
       {Params(), Params()},
       std::vector<TStep>{Term(0)} + Login("1003", 2) +
           std::vector<TStep>{Term(1), See("PŘIHLÁŠENÍ"), Type("1003"),
                              See("Zaměstnanec je již přihlášen na jiném terminálu."),
                              See("PŘIHLÁŠENÍ"), Term(0), Key(27), See("PŘIHLÁŠENÍ"), Term(1),
                              Type("1003"), See("pracovist"), Key(27), See("PŘIHLÁŠENÍ")}},
      {"a start and an end on the character display, without diacritics",
       {{Menu({{ppVstupSnimacCarKodu, "0"}}), termsim::DisplayKind::kText}},
       {See("PRIHLASENI"),
        Type("1006"),
        See("Kucera Martin"),
        See("Pracoviste:"),
        Type("1"),
        See("1:Zahajit"),
        Button(1),
        See("ZAHAJENI OPERACE"),
        Type("110"),
        See("ZAHAJIT ?"),
        See("Pr:VP-1"),
        Button(1),
        See("Operace byla zahajena."),
        See("2:Ukoncit"),
        Button(2),
        See("Dobre kusy:"),
        Type("7"),
        See("Operace byla ukoncena."),
        See("1:Zahajit"),
        Rows("Norvik_TermETH", "Akce=11 AND IDZam=6 AND KusyDobre=7 AND IDMzdy>0", 1),
        Rows("TabPrikazMzdyAZmetky", "IDZam=6 AND kusy_odv=7", 1),
        Key(27),
        See("PRIHLASENI")}},
      {"external-code assignment mode",
       {{{{ppPracovniRezim, "2"}, {ppVstupCteckaKaret, "1"}}}},
       {See("PŘIŘAZENÍ EXT. KÓDU"),
        Type("1x"),
        See("Zaměstnanec nenalezen."),
        See("Číslo zaměstnance"),
        Type("1004"),
        See("Černá Lucie"),
        Scan("77"),
        See("Kód přiřazen."),
        See("Číslo zaměstnance"),
        Rows("TabCisZam_Ext", "ID=4 AND _KodZamestnance=N'0000000077'", 1),
        Type("1005"),
        See("Procházka"),
        Scan("4711"),
        See("Kód je již použit."),
        See("Novák Jan"),
        Enter(),
        See("Kód:"),
        Rows("TabCisZam_Ext", "ID=5", 0),
        Key(27),
        See("Číslo zaměstnance"),
        Type("1004"),
        See("Černá"),
        Scan(""),
        See("Kód odebrán."),
        Rows("TabCisZam_Ext", "ID=4 AND _KodZamestnance IS NULL", 1)}},
  });
}

// Five scenarios of starts and ends: scrap kinds with a defect breakdown, a machine chosen at the
// start, a crew of several people, a combined operation ended part by part, and two operations
// running at once.
TEST_P(ServiceWorkerTest, StartsAndEndsWithScrapDefectsMachinesAndCrews) {
  // In the first scenario "-1" and "osm" only bring back the quantity screen, while "8,5" is taken
  // as 8.5, as the row checks show. In the crew scenario, 3 good pieces for a crew of 3 book 1
  // piece to the host, one person's share. The combined bar code "0.45" opens two starts, checked
  // as a change of 2.
  Run({
      {"good pieces, the three kinds of scrap and two defect lines in the breakdown",
       {Params({{ppOperOpravitelneZmetky, "1"},
                {ppOperZmetkyIO, "1"},
                {ppOperNeopravitelneZmetky, "1"},
                {ppOperKodZavady, "2"},
                {ppOperRezimRozpisuZavad, "1"}})},
       Login("1001", 1) +
           std::vector<TStep>{
               Button(1), See("ZAHÁJENÍ OPERACE"), Type("999"), See("Operace nenalezena."),
               See("Kód operace"), Type("110"), See("ZAHÁJIT OPERACI ?"), See("Hřídel převodovky"),
               Button(1), See("Operace byla zahájena."), See("Ukončit operaci"),
               Rows("Norvik_TermETH", "Akce=10 AND IDZam=1 AND IDKolegy IS NULL", 1), Button(2),
               See("Dobré"),
               // ignored without a message: the same screen comes again
               Type("-1"), See("Dobré"), Type("osm"), See("Dobré"), Type("8,5"),
               See("Opravitelné zmetky"), Type("1"), See("Zmetky IO"), Type("1"),
               See("Neopravitelné"), Type("0"), See("Kód závady"), Type("Z09"),
               See("Kód závady nenalezen."), See("Kód závady"), Type("z01"), See("Další kód"),
               Button(1), See("[2]"), Type("0"), See("Zmetky IO"), Type("0"), See("Neopravitelné"),
               Type("2"), See("Kód závady"), Type("Z02"), See("Další kód"), Button(2),
               See("Operace byla ukončena."), See("Zahájit operaci"),
               Rows("Norvik_TermETH",
                    "Akce=11 AND IDZam=1 AND KusyDobre=8.5 AND KusySpatne_opr=1 "
                    "AND KusySpatne_IO=1 AND KusySpatne_neopr=2 AND IDMzdy>0",
                    1),
               Rows("Norvik_TermETH", "Akce=10 AND IDZam=1 AND IDKolegy IS NULL", 0),
               Rows("TabPrikazMzdyAZmetky",
                    "IDZam=1 AND IDPrikaz=1 AND DokladPrPostup=1 AND kusy_odv=8.5 "
                    "AND kusy_zmet_opr=1 AND kusy_zmet_opr_IO=1 AND "
                    "kusy_zmet_neopr=2 AND KodZavady IS NULL",
                    1),
               Rows("TabRozpisZavadMezd",
                    "IDZavady=1 AND kusy_zmet_opr=1 AND kusy_zmet_opr_IO=1 AND "
                    "kusy_zmet_neopr=0",
                    1),
               Rows("TabRozpisZavadMezd", "IDZavady=2 AND kusy_zmet_opr=0 AND kusy_zmet_neopr=2",
                    1),
               Rows("TabPrPostup", "IDPrikaz=1 AND Doklad=1 AND Kusy_odv=8.5", 1), Key(27),
               See("PŘIHLÁŠENÍ")}},
      {"a machine chosen at the start and one defect code without a breakdown",
       {Params({{ppOperStroj, "1"}, {ppOperOpravitelneZmetky, "1"}, {ppOperKodZavady, "2"}})},
       Login("1002", 1) +
           std::vector<TStep>{Button(1),
                              See("ZAHÁJENÍ OPERACE"),
                              Type("120"),
                              See("Stroj"),
                              Type("S09"),
                              See("Stroj nenalezen."),
                              See("Stroj"),
                              Type("S02"),
                              See("ZAHÁJIT OPERACI ?"),
                              See("Soustruh SP 280"),
                              Button(1),
                              See("Operace byla zahájena."),
                              See("Ukončit operaci"),
                              Button(2),
                              See("Dobré"),
                              Type("4"),
                              See("Opravitelné zmetky"),
                              Type("2"),
                              See("Kód závady"),
                              Type("Z03"),
                              See("Operace byla ukončena."),
                              See("Zahájit operaci"),
                              Rows("Norvik_TermETH", "Akce=10 AND IDZam=2 AND IDStroje=2", 1),
                              Rows("Norvik_TermETH",
                                   "Akce=11 AND IDZam=2 AND KusyDobre=4 AND KusySpatne_opr=2", 1),
                              Rows("TabPrikazMzdyAZmetky",
                                   "IDZam=2 AND IDStroje=2 AND kusy_odv=4 AND kusy_zmet_opr=2 AND "
                                   "KodZavady=N'Z03'",
                                   1),
                              Rows("TabRozpisZavadMezd", "IDZavady=3 AND kusy_zmet_opr=2", 1),
                              Key(27),
                              See("PŘIHLÁŠENÍ")}},
      {"the crew of an operation of several people",
       {Params({{ppRezimViceLidiNaOperaci, "1"}})},
       Login("1003", 4) + Start("140") +
           std::vector<TStep>{
               Button(2), See("Dobré"), Type("3"), See("Počet lidí"), Type("0"), Type("3"),
               See("Operace byla ukončena."), See("Zahájit operaci"),
               Rows("Norvik_TermETH", "Akce=11 AND IDZam=3 AND KusyDobre=3 AND SkutecnyPocetLidi=3",
                    1),
               // the host is booked one person's share
               Rows("TabPrikazMzdyAZmetky", "IDZam=3 AND kusy_odv=1", 1), Key(27),
               See("PŘIHLÁŠENÍ")}},
      {"a combined operation ended operation by operation, with a serial number",
       {Params({{ppOperVyrobniCislo, "1"}})},
       Login("1005", 3) +
           std::vector<TStep>{
               Button(1),
               See("ZAHÁJENÍ OPERACE"),
               Type("0.45"),
               See("Sdružení: 1"),
               Button(1),
               See("Operace byla zahájena."),
               See("Ukončit operaci"),
               Rows("Norvik_TermETH",
                    "Akce=10 AND IDZam=5 AND IDKolegy IS NULL AND "
                    "IDSdruzVyrOperaceR IS NOT NULL",
                    2),
               Button(2),
               See("UKONČENÍ OPER.  1/2"),
               See("Výrobní číslo"),
               Type("XYZ"),
               See("Výrobní číslo nenalezeno."),
               See("1/2"),
               Type("HRI-2026-0002"),
               See("Dobré"),
               Type("4"),
               See("UKONČENÍ OPER.  2/2"),
               Type(""),
               See("Dobré"),
               Type("6"),
               See("Operace byla ukončena."),
               See("Zahájit operaci"),
               Rows("Norvik_TermETH",
                    "Akce=11 AND IDZam=5 AND IDPrikaz=1 AND KusyDobre=4 AND "
                    "IDVyrCis=2",
                    1),
               Rows("Norvik_TermETH", "Akce=11 AND IDZam=5 AND IDPrikaz=2 AND KusyDobre=6", 1),
               Rows("TabPrikazMzdyAZmetky", "IDZam=5 AND IDPrikaz=1 AND kusy_odv=4 AND IDVyrCis=2",
                    1),
               Rows("TabPrikazMzdyAZmetky", "IDZam=5 AND IDPrikaz=2 AND kusy_odv=6", 1),
               Rows("Norvik_TermETH", "Akce=10 AND IDZam=5 AND IDKolegy IS NULL", 0),
               Key(27),
               See("PŘIHLÁŠENÍ")}},
      {"two operations at once, their state pages, and their ends with the concurrent count",
       {Params({{ppRezimViceStrojoveObsluhy, "1"}})},
       // the assembly takes half of a worker's time: the concurrent count is asked at its end
       std::vector<TStep>{Sql("UPDATE dbo.TabPrPostup SET KVO=0.5 WHERE IDPrikaz=1 AND Doklad=4")} +
           Login("1004", 4) + Start("140") +
           std::vector<TStep>{
               Button(1),
               See("ZAHÁJ/PŘEV"),
               Button(1),
               See("ZAHÁJENÍ OPERACE"),
               Type("140"),
               See("Tuto operaci máte již zahájenou."),
               See("Kód operace"),
               Type("240"),
               See("ZAHÁJIT OPERACI ?"),
               See("VP-2"),
               Button(1),
               See("Operace byla zahájena."),
               See("Ukončit operaci"),
               Rows("Norvik_TermETH", "Akce=10 AND IDZam=4 AND IDKolegy IS NULL", 2),
               Button(3),
               See("1A/2"),
               See("VÝROBNÍ PŘÍKAZ"),
               Key(213),
               See("1B/2"),
               See("OPERACE"),
               Key(213),
               See("1C/2"),
               See("MON-01"),
               Key(213),
               See("1D/2"),
               See("ČAS ZAHÁJENÍ"),
               Key(213),
               See("2A/2"),
               Key(212),
               See("1D/2"),
               Key(27),
               See("Zahájit operaci"),
               Button(2),
               See("Kód operace"),
               Type("140"),
               See("Dobré"),
               Type("2"),
               See("souběžných"),
               Type("2"),
               See("Operace byla ukončena."),
               See("Ukončit operaci"),
               Button(2),
               See("Dobré"),
               Type("5"),
               See("Operace byla ukončena."),
               See("Zahájit operaci"),
               Rows("Norvik_TermETH",
                    "Akce=11 AND IDZam=4 AND IDPrikaz=1 AND KusyDobre=2 AND "
                    "SkutecnyPocetSoubeznychOperaci=2",
                    1),
               Rows("Norvik_TermETH", "Akce=11 AND IDZam=4 AND IDPrikaz=2 AND KusyDobre=5", 1),
               Rows("Norvik_TermETH", "Akce=10 AND IDZam=4 AND IDKolegy IS NULL", 0),
               Rows("TabPrikazMzdyAZmetky", "IDZam=4", 2),
               Key(27),
               See("PŘIHLÁŠENÍ")}},
  });
}

// Four scenarios: an operation taken over at another terminal, switching into and out of
// unattended running, a general downtime, and a downtime on a running operation.
TEST_P(ServiceWorkerTest, TakeoverUnattendedRunningAndDowntimes) {
  // The takeover ends worker 1005's start with 0 good pieces and opens a start for worker 1006.
  // The machine time "1.5" is read as hours.minutes, so 1 h 5 min gives 3600 + 300 = 3900 seconds,
  // which the row checks expect in CelkCasS and Sk_Cas_S.
  Run({
      {"takeover at another terminal",
       {Params(), Params()},
       std::vector<TStep>{Term(0)} + Login("1005", 1) + Start("110") +
           std::vector<TStep>{Key(27), See("PŘIHLÁŠENÍ"), Term(1)} + Login("1006", 1) +
           std::vector<TStep>{Button(1), See("PŘEVZETÍ OPERACE"), Type("110"),
                              See("PŘEVZÍT OPERACI ?"), Button(1), See("Operace převzata."),
                              See("Ukončit operaci"),
                              Rows("Norvik_TermETH", "Akce=11 AND IDZam=5 AND KusyDobre=0", 1),
                              Rows("Norvik_TermETH", "Akce=10 AND IDZam=6 AND IDKolegy IS NULL", 1),
                              Button(2), See("Dobré"), Type("3"), See("Operace byla ukončena."),
                              Rows("Norvik_TermETH", "Akce=11 AND IDZam=6 AND KusyDobre=3", 1),
                              Rows("TabPrikazMzdyAZmetky", "IDZam=6 AND kusy_odv=3", 1),
                              Rows("Norvik_TermETH", "Akce=10 AND IDKolegy IS NULL", 0), Key(27),
                              See("PŘIHLÁŠENÍ")}},
      {"switches into and out of unattended running, and the machine time",
       {Params()},
       Login("1006", 5) + Start("125") +
           std::vector<TStep>{
               Button(2), See("UKON/PŘEP OPERACE"), Button(1), See("PŘEPNUTÍ B.P."), Type("125"),
               See("Přepnutí do B.P. proběhlo úspěšně."), See("Ukončit operaci"),
               Rows("Norvik_TermETH", "Akce=10 AND IDZam=6 AND IDKolegy IS NULL AND BezobProvoz=1",
                    1),
               // only unattended operations run: the machine time is asked at once
               Button(2), See("Čas stroje"), Type("1.5"), See("Dobré"), Type("2"),
               See("Operace byla ukončena."), See("Zahájit operaci"),
               // 1.5 is an hour and five minutes of the machine; the end of an unattended run
               // books the machine time and no quantities, whatever the worker typed
               Rows("Norvik_TermETH",
                    "Akce=11 AND IDZam=6 AND Doklad=5 AND KusyDobre=0 AND CelkCasS=3900", 1),
               Rows("TabPrikazMzdyAZmetky",
                    "IDZam=6 AND DokladPrPostup=5 AND kusy_odv=0 AND Sk_Cas_S=3900 AND "
                    "Sk_Cas_Obsluhy_S=0",
                    1),
               Rows("Norvik_TermETH", "Akce=10 AND IDZam=6 AND IDKolegy IS NULL", 0)} +
           Start("125") +
           std::vector<TStep>{
               Button(2), See("UKON/PŘEP OPERACE"), Button(1), See("PŘEPNUTÍ B.P."), Type("125"),
               See("Přepnutí do B.P. proběhlo úspěšně."), See("Ukončit operaci"), Button(2),
               See("Čas stroje"), Type("0"), See("Přepnutí z B.P. proběhlo úspěšně."),
               See("Ukončit operaci"),
               // the unattended part's wage record is marked
               Rows("TabPrikazMzdyAZmetky_EXT", "_BezobProvoz=1", 1),
               Rows("Norvik_TermETH",
                    "Akce=10 AND IDZam=6 AND IDKolegy IS NULL AND ISNULL(BezobProvoz,0)=0", 1),
               Rows("Norvik_TermETH", "Akce=10 AND IDZam=6 AND IDKolegy IS NULL", 1), Button(2),
               See("UKON/PŘEP OPERACE"), Button(2), See("Kód operace"), Type("125"), See("Dobré"),
               Type("0"), See("Operace byla ukončena."),
               Rows("Norvik_TermETH", "Akce=10 AND IDZam=6 AND IDKolegy IS NULL", 0), Key(27),
               See("PŘIHLÁŠENÍ")}},
      {"general downtime by code, refused code first",
       {Params({{ppProstoje, "2"}})},
       Login("1003", 1) +
           std::vector<TStep>{Button(6),
                              See("Kód prostoje"),
                              Type("P77"),
                              See("Kód prostoje nenalezen."),
                              See("Kód prostoje"),
                              Key(27),
                              See("Kód prostoje"),
                              Type("P02"),
                              See("Prostoj \"Porucha stroje\" byl zahájen."),
                              See("Ukončit prostoj"),
                              Rows("Norvik_TermETH",
                                   "Akce=20 AND IDZam=3 AND IDPrikaz IS NULL AND "
                                   "Prostoj_Zavada=N'P02'",
                                   1),
                              Button(7),
                              See("UKONČIT PROSTOJ ?"),
                              Button(1),
                              See("Prostoj byl ukončen."),
                              See("Zahájit operaci"),
                              Rows("Norvik_TermETH", "Akce=21 AND IDZam=3", 1),
                              Rows("Norvik_TermETH", "Akce=20 AND IDZam=3 AND IDKolegy IS NULL", 0),
                              Key(27),
                              See("PŘIHLÁŠENÍ")}},
      {"downtime from the list on a running operation, its end, and the cancel",
       {Params({{ppProstoje, "1"}, {ppOperPrefixProstoju, "p"}})},
       Login("1004", 1) + Start("120") +
           std::vector<TStep>{Button(6),
                              See("Důvod"),
                              See("Čekání na materiál"),
                              Type("2"),
                              See("Prostoj \"Seřízení stroje\" byl zahájen."),
                              See("Ukončit prostoj"),
                              Rows("Norvik_TermETH",
                                   "Akce=20 AND IDZam=4 AND Prostoj_Zavada=N'P03' AND "
                                   "IDPrikaz=1 AND Doklad=2",
                                   1),
                              Rows("Norvik_TermETH", "Akce=10 AND IDZam=4 AND IDKolegy<0", 1),
                              Button(7),
                              See("UKONČIT PROSTOJ ?"),
                              Button(1),
                              See("Prostoj byl ukončen."),
                              See("Ukončit operaci"),
                              Rows("Norvik_TermETH", "Akce=21 AND IDZam=4", 1),
                              Rows("Norvik_TermETH", "Akce=10 AND IDZam=4 AND IDKolegy IS NULL", 1),
                              Button(4),
                              See("ZRUŠIT ZAHÁJENOU"),
                              Button(1),
                              See("Zahájení opereace bylo zrušeno."),
                              See("Zahájit operaci"),
                              Rows("Norvik_TermETH", "Akce=10 AND IDZam=4", 0),
                              Key(27),
                              See("PŘIHLÁŠENÍ")}},
  });
}

// Five scenarios: evidence of an operation, evidence of a cooperation, and three failures. In each
// failure the terminal shows "CHYBA", nothing is booked, and the open start stays.
TEST_P(ServiceWorkerTest, EvidenceAndDatabaseErrorsShownOnTheTerminal) {
  // The first scenario types "1,5" for the worked time and expects 3900 seconds, as the machine
  // time above. The closed operation is closed with an Sql step after the start, behind the
  // worker's back. In the combined case only the second part is closed, yet no end row and no wage
  // record remain for the first part either. Dropping hp_EvidenceOperace makes the terminal show
  // the server's error number 2812.
  Run({
      {"evidence of an operation with the worked time, at once in the end-only mode",
       {Params({{ppPracovniRezim, "1"}, {ppOperOdpracovanyCas, "3"}})},
       std::vector<TStep>{
           See("PŘIHLÁŠENÍ"), Type("1005"), See("pracovist"), Type("1"), See("Kód operace"),
           Type("110"), See("Dobré"), Type("5"), See("Čas [hh.mm]"), Type("1,5"),
           See("Operace byla zaevidována."), See("Evidence operace"),
           Rows("Norvik_TermETH", "Akce=50 AND IDZam=5 AND KusyDobre=5 AND CelkCasS=3900", 1),
           Rows("TabPrikazMzdyAZmetky", "IDZam=5 AND kusy_odv=5", 1), Key(27), See("PŘIHLÁŠENÍ")}},
      {"evidence of a cooperation",
       {Params({{ppPovolitEvidenciKooperaci, "1"}})},
       Login("1006", 3) +
           std::vector<TStep>{
               Button(8), See("Kód operace"), Type("230"), See("Dobré"), Type("40"),
               See("Kooperace byla zaevidována."), See("Zahájit operaci"),
               Rows("Norvik_TermETH", "Akce=60 AND IDZam=6 AND KusyDobre=40 AND Doklad=3", 1),
               Key(27), See("PŘIHLÁŠENÍ")}},
      {"an operation closed meanwhile: the host's refusal, nothing booked",
       {Params()},
       Login("1001", 1) + Start("110") +
           std::vector<TStep>{
               Sql("UPDATE dbo.TabPrPostup SET Uzavreno=1 WHERE IDPrikaz=1 AND Doklad=1"),
               Button(2), See("Dobré"), Type("5"), See("CHYBA"),
               See("Operace je uzavřena. Nelze evidovat."), Enter(), See("Ukončit operaci"),
               Rows("Norvik_TermETH", "Akce=11", 0), Rows("TabPrikazMzdyAZmetky", "1=1", 0),
               Rows("Norvik_TermETH", "Akce=10 AND IDZam=1 AND IDKolegy IS NULL", 1), Key(27),
               See("PŘIHLÁŠENÍ")}},
      {"a combined operation whose second part fails: the first is rolled back too",
       {Params()},
       Login("1002", 3) +
           std::vector<TStep>{
               Button(1),
               See("ZAHÁJENÍ OPERACE"),
               Type("0.45"),
               See("Sdružení"),
               Button(1),
               See("Operace byla zahájena."),
               See("Ukončit operaci"),
               Rows("Norvik_TermETH", "Akce=10 AND IDZam=2 AND IDKolegy IS NULL", 2),
               Sql("UPDATE dbo.TabPrPostup SET Uzavreno=1 WHERE IDPrikaz=2 AND Doklad=2"),
               Button(2),
               See("1/2"),
               Type("4"),
               See("2/2"),
               Type("6"),
               See("CHYBA"),
               Enter(),
               See("Ukončit operaci"),
               Rows("Norvik_TermETH", "Akce=11", 0),
               Rows("TabPrikazMzdyAZmetky", "1=1", 0),
               Rows("TabPrPostup", "Kusy_odv>0", 0),
               Rows("Norvik_TermETH", "Akce=10 AND IDZam=2 AND IDKolegy IS NULL", 2),
               Key(27),
               See("PŘIHLÁŠENÍ")}},
      {"a host procedure missing: the server's error, nothing booked",
       {Params()},
       Login("1003", 4) + Start("140") +
           std::vector<TStep>{Sql("DROP PROCEDURE dbo.hp_EvidenceOperace"), Button(2), See("Dobré"),
                              Type("3"), See("CHYBA"), See("Nelze provést. [2812]"), Enter(),
                              See("Ukončit operaci"), Rows("Norvik_TermETH", "Akce=11", 0),
                              Rows("TabPrikazMzdyAZmetky", "1=1", 0),
                              Rows("Norvik_TermETH", "Akce=10 AND IDZam=3 AND IDKolegy IS NULL", 1),
                              Key(27), See("PŘIHLÁŠENÍ")}},
  });
}

// Where the rows of a screen land: both displays fill their rows to the width, and an empty row
// is a CR after a full row. The yes/no row of a start confirmation and the paging row of the
// current-state pages are the last row of the display, whatever the screen holds above them.
TEST_P(ServiceWorkerTest, ConfirmationAndStatePagesPutTheirRowsWhereTheyBelong) {
  // The 4 x 20 character display. The Params scenarios keep the graphic 8 x 21 default.
  constexpr auto kText = termsim::DisplayKind::kText;
  // The yes/no row that ends each graphic confirmation screen.
  const std::string anoNe = "  [1:ANO]   [2:NE ]";
  // A start confirmed, its four pages paged through with Enter (the last one returns to the
  // menu), and the start cancelled again, so that the workplace is free for the next scenario.
  auto strany = [](const std::vector<std::vector<std::string>>& stranky, bool ctyri) {
    // ctyri selects the strings without diacritics of the character display. Button(1) confirms
    // the start, and Button(3) in the menu opens the state pages.
    std::vector<TStep> kroky = {
        Button(1), See(ctyri ? "Operace byla zahajena." : "Operace byla zahájena."), Button(3)};
    // Each page must match exactly, then Enter moves to the next one. The Enter after the last
    // page takes the worker back to the menu.
    for (const std::vector<std::string>& s : stranky) {
      kroky.push_back(Display(s));
      kroky.push_back(Enter());
    }
    // Button(4) then Button(1) cancels the start again, so the workplace is free, and Key(27)
    // returns to the login screen.
    return kroky + std::vector<TStep>{See(ctyri ? "Zrusit" : "Zrušit"), Button(4), Button(1),
                                      See(ctyri ? "bylo zruseno." : "bylo zrušeno."), Key(27)};
  };
  // Unlike Login, it does not wait for the menu text before pressing Button(1), and it ends on the
  // start screen, where the scenario types the bar code.
  auto prihlaseni = [](const std::string& cislo, int pracoviste, bool ctyri) {
    return std::vector<TStep>{See(ctyri ? "PRIHLASENI" : "PŘIHLÁŠENÍ"),
                              Type(cislo),
                              See(ctyri ? "Pracoviste" : "pracovist"),
                              Type(std::to_string(pracoviste)),
                              Button(1),
                              See(ctyri ? "ZAHAJENI OPERACE" : "ZAHÁJENÍ OPERACE")};
  };
  // Six scenarios, three on the graphic 8 x 21 display and three on the 4 x 20 character display.
  // "*" rows stand where the content depends on the plant's names or on the date and time of the
  // start. Empty rows must be blank on the display.
  Run({
      {"8 x 21, one operation without a machine: confirmation and pages",
       {Params()},
       prihlaseni("1001", 1, false) +
           std::vector<TStep>{Type("110"), Display({"  ZAHÁJIT OPERACI ?", "Př:VP-1",
                                                    "Dí:100-HRI-100", "   Hřídel převodovky",
                                                    "Op:10 Soustružení hru", "", "", anoNe})} +
           strany({{"   VÝROBNÍ PŘÍKAZ:", "VP-1", "", "       DÍLEC:", "100-HRI-100",
                    "Hřídel převodovky", "", "        1A/1     ->"},
                   {"      OPERACE:", "Doklad: 1A", "Číslo : 10", "Soustružení hrubé", "", "", "",
                    "  <-    1B/1     ->"},
                   {"     STŘEDISKO:", "*", "     PRACOVIŠTĚ:", "SOU-01", "*", "       STROJ:", "",
                    "  <-    1C/1     ->"},
                   {"    ČAS ZAHÁJENÍ:", "Datum: *", "Čas  : *", "", "", "", "", "  <-    1D/1"}},
                  false)},
      {"8 x 21, one operation with a machine and the live quantity: confirmation",
       {Params({{ppOperStroj, "1"}, {ppOperZiveMnozstvi, "1"}})},
       prihlaseni("1002", 1, false) +
           std::vector<TStep>{Type("110"), See("Stroj"), Type("S02"),
                              Display({"  ZAHÁJIT OPERACI ?", "Př:VP-1", "Dí:100-HRI-100",
                                       "   Hřídel převodovky", "Op:10 Soustružení hru",
                                       "St:Soustruh SP 280", "                Ks:20", anoNe}),
                              Button(2), See("Zahájit operaci"), Key(27)}},
      {"8 x 21, a combined operation: confirmation and pages",
       {Params()},
       prihlaseni("1003", 3, false) +
           std::vector<TStep>{Type("0.45"),
                              Display({"  ZAHÁJIT OPERACI ?", "Sdružení: 1", "Počet pol: 2",
                                       "Op:Vrtání sdružené 45", "", "", "", anoNe})} +
           strany(
               {{"  SDRUŽENÍ OPERACÍ", "Číslo: 1", "", "Počet pol: 2", "", "", "",
                 "        1A/1     ->"},
                {"      OPERACE:", "Vrtání sdružené 45", "", "", "", "", "", "  <-    1B/1     ->"},
                {"     STŘEDISKO:", "*", "     PRACOVIŠTĚ:", "VRT-01", "*", "       STROJ:", "",
                 "  <-    1C/1     ->"},
                {"    ČAS ZAHÁJENÍ:", "Datum: *", "Čas  : *", "", "", "", "", "  <-    1D/1"}},
               false)},
      {"4 x 20, one operation without a machine: confirmation and pages",
       {{Menu(), kText}},
       prihlaseni("1004", 1, true) +
           std::vector<TStep>{Type("110"), Display({"ZAHAJIT ?    [1:ANO]", "Pr:VP-1      [2:NE ]",
                                                    "Dil:100-HRI-100", "Op:10 Soustruzeni hr"})} +
           strany(
               {{"Vyr.pr.:VP-1", "Dil:100-HRI-100", "    Hridel prevodovk", "        1A/1    ->"},
                {"Cislo op:10", "Op:Soustruzeni hrube", "", "  <-    1B/1    ->"},
                {"Cis.stred:*", "Cis.prac:SOU-01", "Prac:*", "  <-    1C/1    ->"},
                {"Cas zahajeni:", "Datum: *", "Cas  : *", "  <-    1D/1"}},
               true)},
      {"4 x 20, one operation with a machine: confirmation",
       {{Menu({{ppOperStroj, "1"}}), kText}},
       prihlaseni("1005", 1, true) +
           std::vector<TStep>{Type("110"), See("Stroj"), Type("S02"),
                              Display({"ZAHAJIT ?    [1:ANO]", "Pr:VP-1      [2:NE ]",
                                       "Op:10 Soustruzeni hr", "Str:Soustruh SP 280"}),
                              Button(2), See("1:Zahajit"), Key(27)}},
      {"4 x 20, a combined operation: confirmation and pages",
       {{Menu(), kText}},
       prihlaseni("1006", 3, true) +
           std::vector<TStep>{Type("0.45"), Display({"ZAHAJIT ?    [1:ANO]", "Sdruz:1      [2:NE ]",
                                                     "Pocet pol:2", "Op:Vrtani sdruzene 4"})} +
           strany({{"Sdruzeni operaci:", "Cislo: 1", "Pocet pol: 2", "        1A/1    ->"},
                   {"Operace:", "Vrtani sdruzene 45", "", "  <-    1B/1    ->"},
                   {"Cis.stred:*", "Cis.prac:VRT-01", "Prac:*", "  <-    1C/1    ->"},
                   {"Cas zahajeni:", "Datum: *", "Cas  : *", "  <-    1D/1"}},
                  true)},
  });
}

// The stock documents a booking leaves in the host's tables, with the terminal's parameters that
// ask for them: turned bushings (0.12 m of tube each, 0.05 kg of chips back), their delivery (the
// gearbox order takes 10 of them) and the gearbox assembly (2 retaining rings each).
TEST_P(ServiceWorkerTest, StockDocumentsFollowTheBookings) {
  // The value that turns each stock-document parameter on.
  const std::string ano = "1";
  // Worked numbers. Bushings: 6 good + 1 + 2 scrap = 9 pieces, times 0.12 m of tube = 1.08, and 6
  // good times 0.05 kg of chips = 0.3. Delivery: 12 good pieces, 10 go to the gearbox order and 2
  // are received. Evidence: 24 kg of bar for 20 shafts gives 6 for 5. Refused issue: 2 gearboxes
  // times 2 rings = 4, and the replaced procedure leaves the issue and the receipt unposted.
  Run({
      {"bushings with scrap: tube issued, chips and scrap received, everything posted",
       {Params({{ppOperOpravitelneZmetky, ano},
                {ppOperNeopravitelneZmetky, ano},
                {ppGenerovatVydejkuMaterialu, ano},
                {ppRealizovatVydejky, ano},
                {ppGenerovatPrijemkuNeopravZmetku, ano},
                {ppRealizovatPrijemkuNeopravZmetku, ano},
                {ppGenerovatPrijemkuVedlProduktu, ano},
                {ppRealizovatPrijemkuVedlProduktu, ano}})},
       Login("1001", 1) + Start("410") +
           std::vector<TStep>{
               Button(2), See("Dobré"), Type("6"), See("Opravitelné zmetky"), Type("1"),
               See("Neopravitelné"), Type("2"), See("Operace byla ukončena."),
               See("Zahájit operaci"),
               // material for all nine pieces, chips for the six good ones
               Rows("TabPohybyZbozi", "IDKmenZbozi=8 AND Mnozstvi=1.08", 1),
               Rows("TabPohybyZbozi", "IDKmenZbozi=5 AND Mnozstvi=0.3", 1),
               Rows("TabPohybyZbozi", "IDKmenZbozi=6 AND Mnozstvi=2", 1),
               Rows("TabDokladyZbozi", "DruhPohybuZbo=2 AND Sklad=N'500' AND realizovano=1", 1),
               Rows("TabDokladyZbozi", "DruhPohybuZbo=0 AND Sklad=N'510' AND realizovano=1", 1),
               Rows("TabDokladyZbozi", "DruhPohybuZbo=0 AND Sklad=N'900' AND realizovano=1", 1),
               Rows("TabDokladyZbozi", "realizovano=0", 0),
               Rows("TabPrikazMzdyAZmetky",
                    "IDZam=1 AND IDPrikaz=4 AND ZbyvaOdvestNaSkladNeshod=0 AND "
                    "GenerovanaMatVydejka=1 AND GenerovanaPrijemkaVP=1",
                    1),
               Key(27), See("PŘIHLÁŠENÍ")}},
      {"delivered bushings: ten straight into the gearbox order, the rest received and posted",
       {Params({{ppGenerovatPrijemkuNaSklad, ano},
                {ppRealizovatPrijemkuNaSklad, ano},
                {ppPrimyPrevodDoNadrizenehoCelku, ano}})},
       Login("1002", 4) + Start("420") +
           std::vector<TStep>{
               Button(2), See("Dobré"), Type("12"), See("Operace byla ukončena."),
               See("Zahájit operaci"),
               Rows("TabPrikazPrevodPolotov",
                    "IDPrikazZdroj=4 AND IDPrikazCil=5 AND IDDilec=6 AND mnozstvi=10", 1),
               Rows("TabPohybyZbozi", "IDKmenZbozi=6 AND Mnozstvi=2", 1),
               Rows("TabDokladyZbozi", "DruhPohybuZbo=0 AND Sklad=N'100' AND realizovano=1", 1),
               Rows("TabDokladyZbozi", "1=1", 1), Key(27), See("PŘIHLÁŠENÍ")}},
      {"an evidence of an operation issues its material",
       {Params({{ppPracovniRezim, ano},
                {ppGenerovatVydejkuMaterialu, ano},
                {ppRealizovatVydejky, ano}})},
       {See("PŘIHLÁŠENÍ"), Type("1003"), See("pracovist"), Type("1"), See("Kód operace"),
        Type("110"), See("Dobré"), Type("5"), See("Operace byla zaevidována."),
        See("Evidence operace"),
        // 24 kg of bar for 20 shafts
        Rows("TabPohybyZbozi", "IDKmenZbozi=3 AND Mnozstvi=6", 1),
        Rows("TabDokladyZbozi", "DruhPohybuZbo=2 AND realizovano=1", 1), Key(27),
        See("PŘIHLÁŠENÍ")}},
      {"an issue the host refuses to post: the booking and the documents stay, the gearboxes' "
       "receipt unposted",
       {Params({{ppGenerovatVydejkuMaterialu, ano},
                {ppRealizovatVydejky, ano},
                {ppGenerovatPrijemkuNaSklad, ano},
                {ppRealizovatPrijemkuNaSklad, ano}})},
       std::vector<TStep>{Sql("ALTER PROCEDURE dbo.hp_realizuj_vydej @IDDoklad int, "
                              "@DatRealizace datetime = NULL, @Zobrazit bit = 0, "
                              "@KontrolaMnozstvi bit = 0, @BylaChyba bit = 0 OUTPUT AS "
                              "SET NOCOUNT ON SET @BylaChyba=1 "
                              "RAISERROR(N'50034|Nedostatek množství na skladě.', 16, 1) "
                              "RETURN 1")} +
           Login("1004", 4) + Start("510") +
           std::vector<TStep>{
               Button(2), See("Dobré"), Type("2"), See("Operace byla ukončena."),
               See("Zahájit operaci"),
               Rows("Norvik_TermETH", "Akce=11 AND IDZam=4 AND IDPrikaz=5 AND KusyDobre=2", 1),
               Rows("TabPrikazMzdyAZmetky", "IDZam=4 AND IDPrikaz=5 AND kusy_odv=2", 1),
               Rows("TabPohybyZbozi", "IDKmenZbozi=9 AND Mnozstvi=4", 1),
               Rows("TabPohybyZbozi", "IDKmenZbozi=10 AND Mnozstvi=0.3", 1),
               Rows("TabDokladyZbozi", "DruhPohybuZbo=2 AND realizovano=0", 1),
               Rows("TabDokladyZbozi", "DruhPohybuZbo=0 AND Sklad=N'200' AND realizovano=0", 1),
               Rows("TabDokladyZbozi", "realizovano=1", 0), Key(27), See("PŘIHLÁŠENÍ")}},
  });
}

}  // namespace
}  // namespace vardex
