// A worker of a generated plant at his simulated terminal, and the check of what the workers
// booked against the database. Shared by the load benchmark and the tests of the service process.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "host_db/generated_plant.h"
#include "termsim/terminal.h"

namespace vardex {

class TSQL;

// What one worker's terminal confirmed.
struct WorkerResult {
  int starts = 0;
  std::vector<int> ends;  // the pieces of each confirmed end
  std::vector<double> latencies_ms;
  // Where the worker stopped when a screen never came. A worker who stopped may or may not have
  // booked his last confirmation.
  std::string failure;
};

// The text on one row, or across rows as a word-wrapped message shows it.
bool HasText(const termsim::TerminalState& s, const std::string& text);
// The login screen, where a worker gives his personal number.
bool AtLogin(const termsim::TerminalState& s);

// Acts on the forms the service draws and waits for the screens they lead to; a screen that does
// not come within the wait throws. Every end books a count of pieces that is new for the worker
// (the number of his end), so that each booking can be told from the others in the database.
class PlantWorker {
 public:
  using Clock = std::chrono::steady_clock;

  PlantWorker(termsim::SimulatedTerminal& t, hostdb::GeneratedLine line, int workplaceId,
              std::chrono::milliseconds screenWait = std::chrono::seconds(30));

  // Loops log in, start, log in, end until `until`; a missing screen ends the loop.
  WorkerResult Run(Clock::time_point until);

  // From the login to the confirmation of the start of his operation.
  void ToStartConfirmation();
  void ConfirmStart();
  // From the login to the good pieces of his running operation.
  void ToGoodPieces();
  void ConfirmEnd();
  // The confirmation leaves the terminal; nothing is waited for.
  void SendStartConfirmation();
  void SendEnd();
  int NextPieces() const { return static_cast<int>(result_.ends.size()) + 1; }

  // Does the action on the form drawn since the last action and waits for the screen with the
  // text.
  void Act(const std::string& text, const std::function<void()>& action);
  // Waits for a screen with the text, drawn since the last action.
  void WaitFor(const std::string& text);
  // The screen that is up now counts as the form to act on (the login of a new session).
  void TakeCurrentScreen() { mark_ = -1; }
  WorkerResult& result() { return result_; }
  termsim::SimulatedTerminal& terminal() { return t_; }
  const hostdb::GeneratedLine& line() const { return line_; }
  std::string ScreenText() const;

 private:
  void LogIn(const std::string& menu);
  void Confirm(const std::string& text, const std::function<void()>& action);
  void Send(const std::function<void()>& action);
  void WaitForForm();

  termsim::SimulatedTerminal& t_;
  hostdb::GeneratedLine line_;
  std::string workplace_;
  std::chrono::milliseconds screenWait_;
  int mark_ = -1;  // the first screen counts as drawn since the last action
  WorkerResult result_;
};

// The ID of the line's workplace in the host's workplace list.
int WorkplaceId(TSQL& sql, const hostdb::GeneratedLine& line);

// Compares the recording table and the host's wage records with what the workers' terminals
// confirmed (results[k] is line k's): every booking exactly once, none missing, none extra, every
// start closed by its end, every end with its own wage record. A worker whose result has a failure
// may have booked his last confirmation or not. Answers one text per difference.
std::vector<std::string> CheckBookings(TSQL& sql, const std::vector<hostdb::GeneratedLine>& lines,
                                       const std::vector<WorkerResult>& results);

}  // namespace vardex
