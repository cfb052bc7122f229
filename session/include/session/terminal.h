// Terminal records and the terminal list. The same classes serve both halves of the program:
// in the service a record is bound to the terminal-server control through its wrapper, owns the
// terminal's session and draws the information screens; in the manager it mirrors one row of the
// terminal list table and one row of the manager's terminal list. Both halves keep each other's
// copy current with the terminal notifications (management messages 102 to 112).
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "management/net_connection.h"
#include "management/net_message.h"
#include "session/booking_stats.h"
#include "session/screen_text.h"
#include "strini/date_time.h"
#include "terminal_binding/rozliseni.h"
#include "terminal_binding/ventra.h"
#include "terminal_binding/ventra_terminal.h"

namespace vardex {

class TMultiThreadSQL;  // the database's connection pool, used by the terminal's session
class TSezTerminalu;

// Sound played with an information screen.
enum TTypSound { tsNone, tsOk, tsError };
// The sound string given to the control's PlaySound; empty for tsNone.
std::string SoundString(TTypSound s);

// Manager side: the row of the terminal list that shows one terminal.
class TTerminalNode {
 public:
  virtual ~TTerminalNode() = default;
  virtual void BeginUpdate() = 0;
  // Sets the cell of the column with this component name; false when there is no such column.
  virtual bool SetColumn(std::string_view aComponentName, const std::string& aText) = 0;
  virtual void EndUpdate() = 0;
};

// Manager side: the connection through which the terminal list table is written.
class TTerminalTableSQL {
 public:
  virtual ~TTerminalTableSQL() = default;
  // Runs one statement; throws on failure.
  virtual void ExecSQL(const std::string& aSQL) = 0;
};

// The terminal's session, created by the service on the first connection.
class TTerminalSession {
 public:
  virtual ~TTerminalSession() = default;
};

class TTerminal {
 public:
  // Service side: creates the record with its wrapper, appends it to the list and registers the
  // IP with the control. The list owns the record.
  static TTerminal* CreateForService(TNetSocket* aNetSocket, TSezTerminalu* aSeznamTerminalu,
                                     TVentra* aX, TMultiThreadSQL* aMultiThreadSQL, int32_t aIDRec,
                                     bool aBlokovano, std::string aIP, std::string aDBName,
                                     std::string aNazev, std::string aParametry,
                                     std::string aGlobParametry);
  // Service side: re-uses the record for a terminal added to a list again. Connection state,
  // control identifier and session stay.
  void ReCreateForService(TMultiThreadSQL* aMultiThreadSQL, int32_t aIDRec, std::string aDBName,
                          std::string aGlobParametry);
  // Manager side: creates the record for one row of the terminal list table.
  static TTerminal* CreateForSpravce(TNetSocket* aNetSocket, TSezTerminalu* aSeznamTerminalu,
                                     std::unique_ptr<TTerminalNode> aNode, TTerminalTableSQL* aSQL,
                                     int32_t aIDRec, bool aBlokovano, std::string aIP,
                                     std::string aDBName, std::string aNazev,
                                     std::string aParametry);
  void ReCreateForSpravce(std::unique_ptr<TTerminalNode> aNode, int32_t aIDRec,
                          std::string aDBName);
  ~TTerminal();
  TTerminal(const TTerminal&) = delete;
  TTerminal& operator=(const TTerminal&) = delete;

  // Manager side: deletes the table row, marks the record deleted, frees its row and announces
  // it (110). Does nothing in the service. A failed delete throws before anything changes.
  void DeleteTerm();

  // The terminal lock: everything drawn on the terminal happens under it. Re-entrant.
  void Lock() { CS_Term.lock(); }
  void UnLock() { CS_Term.unlock(); }
  void lock() { Lock(); }
  void unlock() { UnLock(); }

  // Records the calling thread as the one entitled to draw.
  void SaveCurrentWorkingThreadId();
  // Not blocked, not deleted and connected; with aTestujWorkingThreadID also called from the
  // recorded thread.
  bool ReadyToWork(bool aTestujWorkingThreadID) const;

  // What a handler does in its turn on the terminal: an answer, a session start or a resume.
  enum TDruhTahu { dtOdpoved, dtStart, dtObnova };
  // Runs aPrace in the handler's turn on the terminal. Events of one terminal reach the service on
  // several threads at once; their work takes turns, one at a time, in the order of the calls. An
  // answer or a start takes the working thread at once, so that older work still running stops
  // drawing; the newest work is thus the last one to handle and to draw, and the terminal ends on
  // what it drew. A resume only keeps its place in the order. The caller never waits for its turn:
  // while other work runs, aPrace is queued and run after it by the thread that runs that work,
  // and the call returns at once. Waiting starts and resumes are superseded by a newer start or
  // resume (a start covers a resume), so that a terminal whose connection comes and goes queues
  // at most one of them. aPrace must not throw.
  void RunInTurn(TDruhTahu aDruh, std::function<void()> aPrace);

  // The answer of a drawing step whose caller may not draw (any more); no control answer is this.
  static constexpr int32_t kNotReady = -1000;
  // Runs aKrok, a drawing step that begins with a command of the control. While the control
  // refuses it because the terminal's send window is full (it then sends nothing), the step is run
  // again, whole, once the terminal has had time to acknowledge; bounded, and never beyond the
  // connection it waits on (a state change of the terminal ends the wait). The step checks itself
  // that its caller may still draw, and answers kNotReady otherwise. Answers the step's last
  // answer.
  int32_t SMistemVOkne(const std::function<int32_t()>& aKrok);

  // Service side: reads the firmware version and finds out the display geometry by starting an
  // empty form. Failures are swallowed; the record keeps its previous versions and geometry.
  void NactiParametryTerminalu();
  // Sends whatever form is pending, then opens and closes it again.
  void InterniInicializaceTerminalu();

  // Geometry and text layout (see screen_text.h).
  int PocetRadku() const { return vardex::PocetRadku(RozliseniTerminalu()); }
  int PocetSloupcu() const { return vardex::PocetSloupcu(RozliseniTerminalu()); }
  bool PodporaDiakritiky() const { return vardex::PodporaDiakritiky(RozliseniTerminalu()); }
  std::string SText(std::string_view S, int32_t MaxDelka) const {
    return vardex::SText(RozliseniTerminalu(), S, MaxDelka);
  }
  std::string SLeft(std::string_view S, int32_t I) const {
    return vardex::SLeft(RozliseniTerminalu(), S, I);
  }
  std::string SRight(std::string_view S, int32_t I) const {
    return vardex::SRight(RozliseniTerminalu(), S, I);
  }
  std::string SCenter(std::string_view S, int32_t I) const {
    return vardex::SCenter(RozliseniTerminalu(), S, I);
  }
  std::string SCenterWith(std::string_view Prefix, std::string_view S,
                          std::string_view Postfix) const {
    return vardex::SCenterWith(RozliseniTerminalu(), Prefix, S, Postfix);
  }
  std::string SWordWrap(std::string_view S, bool aDeleniSlov, int32_t aMaxPocetRadku,
                        bool aDoplnChybejiciRadky) const {
    return vardex::SWordWrap(RozliseniTerminalu(), S, aDeleniSlov, aMaxPocetRadku,
                             aDoplnChybejiciRadky);
  }

  // Information screens; each does nothing unless ReadyToWork(true).
  // Writes S straight to the display, plays the sound, then waits aSleep milliseconds.
  void ShowInfo(std::string_view S, TTypSound TypSound, int aSleep);
  // Shows S as a form with an "OK" button that Enter and Esc also press (form 127).
  void ShowFormInfo(std::string_view S, TTypSound TypSound);
  // The busy screen shown while a recording runs.
  void ShowInfo_ProbihaZpracovaniDat();

  // Applies a notification from the other side; a service-side record then relays it to every
  // other management connection.
  void ZpracujNetMessage(const TNetMessage& NetMessage);
  // Sends message MsgNo with the terminal's IP as item 1 and ArgMsg after it.
  void SendNetMessageTerm(int MsgNo, const TNetArgs& ArgMsg, TNetConnection* JenSocket,
                          const TNetConnection* MimoSocket);

  // Properties. Writes that belong to the other side do nothing.
  TSezTerminalu* SeznamTerminalu() const { return FSeznamTerminalu; }
  TVentraTerminal* X() const { return FVentraTerminal.get(); }
  TTerminalNode* Node() const { return FNode.get(); }
  TTerminalTableSQL* SQL() const { return FSQL; }
  TMultiThreadSQL* MultiThreadSQL() const;
  int32_t IDRec() const;
  std::string DBName() const;
  int32_t IDTerm() const { return FBinding.FIDTerm; }
  const std::string& IP() const { return FIP; }
  bool IsServiceSide() const { return FVentraTerminal != nullptr; }

  bool Connected() const { return FConnected; }
  void SetConnected(bool aValue);  // service: 103
  // A worker is logged in to the terminal's session (set by the session).
  bool WorkerLoggedIn() const { return FWorkerLoggedIn; }
  void SetWorkerLoggedIn(bool aValue) { FWorkerLoggedIn = aValue; }
  // Blocked or deleted.
  bool Blokovano() const { return FBlokovano || FDeleted; }
  void SetBlokovano(bool aValue);  // manager: table, 104, row
  bool Deleted() const { return FDeleted; }
  std::string Nazev() const;
  void SetNazev(std::string_view aValue);  // manager: table, 105, row
  std::string Parametry() const;
  void SetParametry(std::string_view aValue);  // manager: table, 106, row
  std::string GlobalniParametry() const;
  void SetGlobalniParametry(std::string aValue);
  std::string VerzeTerm() const;
  void SetVerzeTerm(std::string aValue);  // service: 107
  std::string DatVerzeTerm() const;
  void SetDatVerzeTerm(std::string aValue);  // service: 108
  std::string PopisStavu() const;
  // Service: 102, then LastWorkingTime := now.
  void SetPopisStavu(std::string aValue);
  TDateTime LastWorkingTime() const { return FLastWorkingTime; }
  void SetLastWorkingTime(TDateTime aValue);  // service: 112
  TDateTime TimeOfDisconnect() const { return FTimeOfDisconnect; }
  void SetTimeOfDisconnect(TDateTime aValue);  // service, no message
  TRozliseniTerminalu RozliseniTerminalu() const { return FBinding.FRozliseniTerminalu; }
  void SetRozliseniTerminalu(TRozliseniTerminalu aValue) { FBinding.FRozliseniTerminalu = aValue; }

  // The terminal's session; created and freed by the service, freed with the record.
  std::unique_ptr<TTerminalSession> UsrData;

 private:
  TTerminal(TNetSocket* aNetSocket, TSezTerminalu* aSeznamTerminalu, int32_t aIDRec,
            bool aBlokovano, std::string aIP, std::string aDBName, std::string aNazev,
            std::string aParametry);
  void RefreshNode();
  // Manager-side table write of column = value for this record; throws on failure.
  void UpdateTable(std::string_view aColumn, const std::string& aValue);

  std::recursive_mutex CS_Term;
  TNetSocket* FNetSocket;
  TSezTerminalu* FSeznamTerminalu;
  std::unique_ptr<TTerminalNode> FNode;
  TTerminalBinding FBinding;  // FIDTerm and FRozliseniTerminalu, shared with the wrapper
  std::unique_ptr<TVentraTerminal> FVentraTerminal;
  TTerminalTableSQL* FSQL = nullptr;
  std::atomic<bool> FConnected{false};
  std::atomic<bool> FWorkerLoggedIn{false};
  std::atomic<bool> FBlokovano;
  std::atomic<bool> FDeleted{false};
  const std::string FIP;
  std::atomic<TDateTime> FLastWorkingTime{0};
  std::atomic<TDateTime> FTimeOfDisconnect{0};
  std::atomic<std::thread::id> FCurrentWorkingThreadId{};
  // The handlers' turns: the work waiting for its turn, and whether a thread runs them.
  struct TTah {
    TDruhTahu Druh;
    std::function<void()> Prace;
  };
  std::mutex FTurns;
  std::deque<TTah> FTahy;
  bool FTahBezi = false;
  // Counts the terminal's state changes: a wait for its send window ends with its connection.
  std::atomic<uint64_t> FStavSpojeni{0};

  // The texts are written by session threads and read by the service thread.
  mutable std::mutex FTexts;
  TMultiThreadSQL* FMultiThreadSQL = nullptr;
  int32_t FIDRec;
  std::string FDBName;
  std::string FNazev;
  std::string FParametry;
  std::string FGlobParametry;
  std::string FVerzeTerm;
  std::string FDatVerzeTerm;
  std::string FPopisStavu;
};

// The owning list of terminal records, with its lock for whole-list scans and membership changes.
// The finders take the lock themselves; it is re-entrant.
class TSezTerminalu {
 public:
  TSezTerminalu() = default;
  TSezTerminalu(const TSezTerminalu&) = delete;
  TSezTerminalu& operator=(const TSezTerminalu&) = delete;

  void Lock() { CS_SezTerm.lock(); }
  void UnLock() { CS_SezTerm.unlock(); }
  void lock() { Lock(); }
  void unlock() { UnLock(); }

  int Count();
  TTerminal* getTerm(int I);
  // None for a value below zero.
  TTerminal* getTermID(int32_t IDTerm);
  // None for null.
  TTerminal* getTermNode(const TTerminalNode* Node);
  // The IP is trimmed; an empty IP finds nothing. Exact comparison; NoDeleted skips deleted ones.
  TTerminal* getTermIP(std::string_view IP, bool NoDeleted);
  TTerminal* getTermNazev(std::string_view Nazev);
  // Finds the record by item 1 (deleted ones included) and lets it apply the message.
  void ZpracujNetMessage(const TNetMessage& NetMessage, TTerminal*& T);
  // Frees every record.
  void Clear();
  // What the sessions of the listed terminals booked.
  TBookingStats& Bookings() { return FBookings; }

 private:
  friend class TTerminal;
  TTerminal* Add(std::unique_ptr<TTerminal> aTerminal);

  std::recursive_mutex CS_SezTerm;
  std::vector<std::unique_ptr<TTerminal>> FItems;
  TBookingStats FBookings;
};

}  // namespace vardex
