/*
 * Drives simulated workers through the service's login, start and end dialogs, then checks the
 * database against what each worker saw confirmed. Before every action a step records mark_, the
 * terminal's draw counter, and each wait accepts only screens drawn after it, so the screen
 * already up is never taken for the answer. CheckBookings compares the recording table and the
 * wage records with the WorkerResults per worker.
 */
#include "plant_worker.h"

#include <cstdlib>
#include <map>
#include <stdexcept>

#include "recording/sql/sql.h"
#include "recording/sql/sql_literals.h"

namespace vardex {
namespace {

// Grows with every form, change set or display the terminal gets, so a value above mark_ means a
// screen drawn since the last action.
int Counter(const termsim::TerminalState& s) { return s.forms_shown + s.change_sets + s.displays; }

std::vector<std::vector<std::string>> Query(TSQL& sql, const std::string& select) {
  TSQLQuery q(sql);
  q.SetSQL(select);
  q.Open();
  std::vector<std::vector<std::string>> rows;
  for (q.First(); !q.Eof(); q.Next()) {
    std::vector<std::string> row;
    for (int i = 0; i < q.FieldCount(); ++i)
      row.push_back(q.Fields(i).IsNull() ? "" : q.Fields(i).AsString());
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace

// A single row that holds the text matches at once; otherwise non-blank rows are trimmed and
// joined with one space, so rows "  Operace byla" and "zahájena. " are searched as "Operace byla
// zahájena.".
bool HasText(const termsim::TerminalState& s, const std::string& text) {
  std::string joined;
  for (const std::string& row : s.rows) {
    if (row.find(text) != std::string::npos) return true;
    const size_t begin = row.find_first_not_of(' ');
    if (begin == std::string::npos) continue;
    joined +=
        (joined.empty() ? "" : " ") + row.substr(begin, row.find_last_not_of(' ') - begin + 1);
  }
  return joined.find(text) != std::string::npos;
}

bool AtLogin(const termsim::TerminalState& s) {
  // The text "pracov" tells it apart from the screen that LogIn waits for after typing the
  // personal number.
  return s.connected && s.form_active && HasText(s, "PŘIHLÁŠENÍ") && !HasText(s, "pracov");
}

PlantWorker::PlantWorker(termsim::SimulatedTerminal& t, hostdb::GeneratedLine line, int workplaceId,
                         std::chrono::milliseconds screenWait)
    : t_(t),
      line_(std::move(line)),
      workplace_(std::to_string(workplaceId)),
      screenWait_(screenWait) {}

// The clock is checked only between cycles, so a cycle begun before until runs to its end or its
// failure; result_ is moved out.
WorkerResult PlantWorker::Run(Clock::time_point until) {
  try {
    while (Clock::now() < until) {
      ToStartConfirmation();
      ConfirmStart();
      ToGoodPieces();
      ConfirmEnd();
    }
  } catch (const std::exception& e) {
    result_.failure = e.what();
  }
  return std::move(result_);
}

void PlantWorker::ToStartConfirmation() {
  LogIn("1:Zahájit operaci");
  Act("ZAHÁJENÍ OPERACE", [&] { t_.Button(1); });
  Act("ZAHÁJIT OPERACI ?", [&] { t_.Scan(line_.BarCode); });
}

void PlantWorker::ConfirmStart() {
  Confirm("Operace byla zahájena.", [&] { t_.Button(1); });
  ++result_.starts;
}

void PlantWorker::ToGoodPieces() {
  LogIn("2:Ukončit operaci");
  Act("Dobré kusy", [&] { t_.Button(2); });
}

void PlantWorker::ConfirmEnd() {
  // The count is taken before the confirmation but pushed only after it, so ends book 1, 2, 3, and
  // a failed end leaves ends.size() + 1, the pieces CheckBookings treats as possibly booked.
  const int pieces = NextPieces();
  Confirm("Operace byla ukončena.", [&] {
    t_.Type(std::to_string(pieces));
    t_.Enter();
  });
  result_.ends.push_back(pieces);
}

void PlantWorker::SendStartConfirmation() {
  Send([&] { t_.Button(1); });
}

void PlantWorker::SendEnd() {
  Send([&] {
    // Nothing is pushed to ends here, so repeated sends book the same count.
    t_.Type(std::to_string(NextPieces()));
    t_.Enter();
  });
}

void PlantWorker::LogIn(const std::string& menu) {
  Act("pracovist", [&] {
    t_.Type(std::to_string(line_.Worker));
    t_.Enter();
  });
  Act(menu, [&] {
    t_.Type(workplace_);
    t_.Enter();
  });
}

// The mark moves to the current count only after the form came, so the next wait needs a screen
// drawn in answer to this action.
void PlantWorker::Send(const std::function<void()>& action) {
  WaitForForm();
  mark_ = Counter(t_.State());
  action();
}

void PlantWorker::Act(const std::string& text, const std::function<void()>& action) {
  Send(action);
  WaitFor(text);
}

// The latency excludes the wait for the form to act on.
void PlantWorker::Confirm(const std::string& text, const std::function<void()>& action) {
  WaitForForm();
  mark_ = Counter(t_.State());
  const auto t0 = Clock::now();
  action();
  WaitFor(text);
  result_.latencies_ms.push_back(
      std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  // The message stays until the service draws the next form.
  mark_ = Counter(t_.State());
}

void PlantWorker::WaitForForm() {
  if (!t_.WaitUntil(
          [&](const termsim::TerminalState& s) { return s.form_active && Counter(s) > mark_; },
          screenWait_)) {
    throw std::runtime_error("no form to act on; screen: " + ScreenText());
  }
}

void PlantWorker::WaitFor(const std::string& text) {
  if (!t_.WaitUntil(
          [&](const termsim::TerminalState& s) { return Counter(s) > mark_ && HasText(s, text); },
          screenWait_)) {
    throw std::runtime_error("\"" + text + "\" not shown; screen: " + ScreenText());
  }
}

std::string PlantWorker::ScreenText() const {
  std::string s;
  for (const std::string& row : t_.Rows()) s += "|" + row;
  return s + "|";
}

// No row makes at() throw std::out_of_range; a NULL ID, read as "", makes std::stoi throw.
int WorkplaceId(TSQL& sql, const hostdb::GeneratedLine& line) {
  return std::stoi(
      Query(sql, "SELECT ID FROM dbo.TabCPraco WHERE Pracoviste = " + SQLStr(line.Workplace))
          .at(0)
          .at(0));
}

std::vector<std::string> CheckBookings(TSQL& sql, const std::vector<hostdb::GeneratedLine>& lines,
                                       const std::vector<WorkerResult>& results) {
  struct Booked {
    std::vector<int> startIds, openStarts;
    std::map<int, int> endsByPieces;  // pieces -> rows
    std::map<int, int> wageByPieces;  // pieces -> wage rows
    int wagesSharedOrForeign = 0;
  };
  std::map<int, Booked> booked;  // by personal number
  // Wage ID to "personal number/pieces", the key each end row must match.
  std::map<std::string, std::string> wageOwner;
  for (const auto& r : Query(sql,
                             "SELECT Z.Cislo, M.ID, CAST(M.kusy_odv AS int) FROM "
                             "dbo.TabPrikazMzdyAZmetky M JOIN dbo.TabCisZam Z ON Z.ID = M.IDZam")) {
    ++booked[std::stoi(r[0])].wageByPieces[std::stoi(r[2])];
    wageOwner[r[1]] = r[0] + "/" + r[2];
  }
  std::map<std::string, int> wageUses;
  for (const auto& r :
       Query(sql,
             "SELECT Z.Cislo, T.Akce, T.ID, ISNULL(T.IDKolegy, 0), CAST(ISNULL(T.KusyDobre, -1) "
             "AS int), ISNULL(T.IDMzdy, 0) FROM dbo.Norvik_TermETH T JOIN dbo.TabCisZam Z ON "
             "Z.ID = T.IDZam")) {
    Booked& b = booked[std::stoi(r[0])];
    // Action 10 rows count as starts and 11 as ends. For a wage ID the first query did not return,
    // wageOwner[] adds an empty owner, so the end counts as without its own record.
    if (r[1] == "10") {
      b.startIds.push_back(std::stoi(r[2]));
      if (std::stoi(r[3]) <= 0) b.openStarts.push_back(std::stoi(r[2]));
    } else if (r[1] == "11") {
      ++b.endsByPieces[std::stoi(r[4])];
      if (wageOwner[r[5]] != r[0] + "/" + r[4]) ++b.wagesSharedOrForeign;
      // Every use of a wage ID after its first counts against the worker whose end reused it.
      if (++wageUses[r[5]] > 1) ++b.wagesSharedOrForeign;
    }
  }
  std::vector<std::string> faults;
  auto fault = [&](int worker, const std::string& what) {
    faults.push_back("worker " + std::to_string(worker) + ": " + what);
  };
  // results needs an entry for every line.
  for (size_t k = 0; k < lines.size(); ++k) {
    const int worker = lines[k].Worker;
    const WorkerResult& w = results[k];
    Booked& b = booked[worker];
    const bool unsure = !w.failure.empty();
    const int starts = static_cast<int>(b.startIds.size());
    if (starts != w.starts && !(unsure && starts == w.starts + 1))
      fault(worker,
            std::to_string(starts) + " starts booked, " + std::to_string(w.starts) + " confirmed");
    std::map<int, int> confirmed;
    for (int pieces : w.ends) ++confirmed[pieces];
    const int next = static_cast<int>(w.ends.size()) + 1;  // the unsure end's pieces
    // For a failed worker one booking of the next pieces is dropped first: with ends 1 and 2
    // confirmed, {1:1, 2:1, 3:1} passes and {1:1, 2:1, 3:2} does not.
    for (const auto* booking : {&b.endsByPieces, &b.wageByPieces}) {
      std::map<int, int> found = *booking;
      if (unsure && found.count(next) && found[next] == 1) found.erase(next);
      if (found != confirmed)
        faults.push_back("worker " + std::to_string(worker) + ": " +
                         (booking == &b.endsByPieces ? "end rows" : "wage records") +
                         " differ from the confirmed ends (" + std::to_string(found.size()) +
                         " piece counts booked, " + std::to_string(confirmed.size()) +
                         " confirmed)");
    }
    // Confirmed starts that no confirmed end closed stay open; an unsure start or end changes
    // that by one.
    const int open = static_cast<int>(b.openStarts.size());
    const int expectedOpen = w.starts - static_cast<int>(w.ends.size());
    // Example: 3 starts and 2 ends confirmed expect 1 open; a failed worker also passes with 0 or
    // 2.
    if (open != expectedOpen && !(unsure && std::abs(open - expectedOpen) == 1))
      fault(worker,
            std::to_string(open) + " starts open, " + std::to_string(expectedOpen) + " expected");
    if (b.wagesSharedOrForeign > 0) fault(worker, "an end row without its own wage record");
  }
  // Takes lines as nonempty and ordered by worker; any other personal number in the bookings is
  // reported.
  for (const auto& [worker, b] : booked) {
    if (worker < lines.front().Worker || worker > lines.back().Worker)
      fault(worker, "bookings of a worker who never booked");
  }
  return faults;
}

}  // namespace vardex
