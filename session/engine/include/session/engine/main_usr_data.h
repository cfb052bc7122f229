// The worker's session at one terminal: a state machine over the action the worker chose (TAkce)
// and the step of its dialog on the display (TFaze). Every answer of the terminal arrives as form
// data; the session interprets it for the current phase, moves on, records through the recording
// operations at the end of an action and draws the next form.
//
// The service owns one session per terminal and drives it through the hooks below, with the
// terminal first. Database failures leave the hooks as exceptions; the service shows them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "session/terminal.h"

namespace vardex {

class TSQL;
struct TStavEvidence;

enum TAkce {
  taNic,                     // no session
  taPrihlaseni,              // login
  taMainMenu,                //
  taZahajeniOper,            // start of operation
  taUkonceniOper,            // end of operation
  taZruseniAktualniOperace,  // cancel a started operation
  taZahajeniProstoje,        // start of downtime
  taUkonceniProstoje,        // end of downtime
  taInfo,                    // current state
  taEvidenceOperace,         // evidence of an operation
  taEvidenceKooperace,       // evidence of cooperation
  taRezimPrirazKodu,         // external-code assignment mode
};

// The ordinals are stacked and compared by range: the order matters.
enum TFaze {
  tfNic,
  tfPrihl_Osoba,
  tfPrihl_Smena,
  tfPrihl_Pracoviste,
  tfZahOp_Operace,
  tfZahOp_Stroj,
  tfZahOp_Potvrzeni,
  tfZahOp_Prevzit,
  tfZahOp_Vyber,
  tfUkoOp_Operace,
  tfUkoOp_VyrCislo,
  tfUkoOp_KusyDobre,
  tfUkoOp_OprZmetky,
  tfUkoOp_ZmetkyIO,
  tfUkoOp_NeoprZmetky,
  tfUkoOp_KodZavady,
  tfUkoOp_DalsiZmetek,
  tfUkoOp_PocetSoubeznychOperaci,
  tfUkoOp_PocetLidi,
  tfUkoOp_Vyber,
  tfUkoOp_CasStroje,
  tfUkoOp_Operace_Prepnuti,
  tfZrusOper_Operace,
  tfZrusOper_Potvrzeni,
  tfZahProstoje_Operace,  // never entered
  tfZahProstoje_Kod,
  tfUkonProstoje_Operace,  // never entered
  tfUkonProstoje_Potvrzeni,
  tfEvidOp_Operace,
  tfEvidOp_Stroj,
  tfEvidOp_VyrCislo,
  tfEvidOp_KusyDobre,
  tfEvidOp_OprZmetky,
  tfEvidOp_ZmetkyIO,
  tfEvidOp_NeoprZmetky,
  tfEvidOp_KodZavady,
  tfEvidOp_DalsiZmetek,
  tfEvidOp_SkutOdpracCas,
  tfEvidOp_PocetSoubeznychOperaci,
  tfEvidOp_PocetLidi,
  tfEvidKoop_Operace,
  tfEvidKoop_VyrCislo,
  tfEvidKoop_KusyDobre,
  tfEvidKoop_OprZmetky,
  tfEvidKoop_ZmetkyIO,
  tfEvidKoop_NeoprZmetky,
  tfEvidKoop_KodZavady,
  tfEvidKoop_DalsiZmetek,
  tfRezimPriKodu_CisloZam,
  tfRezimPriKodu_ExtKod,
};

class TMainUsrData : public TTerminalSession {
 public:
  // The session of aTerminal, which outlives it (the terminal record owns its session).
  explicit TMainUsrData(TTerminal* aTerminal);
  ~TMainUsrData() override;
  TMainUsrData(const TMainUsrData&) = delete;
  TMainUsrData& operator=(const TMainUsrData&) = delete;

  // Starts (true: the login screen of the working mode) or ends the session. Ending never waits:
  // when an answer is being handled, the session ends as soon as that handling is over.
  void OnConnect(bool State);
  // Interprets the terminal's answer: form fid, result code, data lines (the second one is the
  // value of the form's input), then draws the next form.
  void OnFormData(int32_t fid, int32_t code, const std::string& dat);
  // The terminal is back within the disconnect time-out: the session's current form is drawn
  // again when it could not be sent while the terminal was away.
  void OnResume();

  TAkce Akce() const;
  TFaze Faze() const;
  // The worker logged in at this terminal (0: nobody); read by the other terminals' logins.
  int32_t PrihlasenyZamestnanec() const;
  // "Obsluha: ..." line that begins every status description; empty when nobody is logged in.
  std::string GetIdentifikaciObsluhy() const;
  // The worker, workplace, counters and action data; read only between two hook calls.
  const TStavEvidence& Stav() const;

  // How the session waits while a message stays on the display (default: sleeps).
  void SetCekani(std::function<void(int aMilisekund)> aCekani);

  class TSezeni;

 private:
  std::unique_ptr<TSezeni> F;
};

// The session of a terminal; nullptr before the service first connected it.
TMainUsrData* SessionOf(TTerminal* aTerminal);

// Hooks of the service, the terminal first.
// Creates the terminal's session when it has none, then starts or ends it.
void VentraOnConnect(TTerminal* aTerminal, bool State);
void VentraOnFormData(TTerminal* aTerminal, int32_t fid, int32_t code, const std::string& dat);
// The terminal came back within the disconnect time-out.
void VentraOnResume(TTerminal* aTerminal);
void VentraOnTerminalData(TTerminal* aTerminal, int32_t fid, int32_t Port, const std::string& data,
                          int32_t len);
void VentraOnTerminalInput(TTerminal* aTerminal, int32_t state);
// Checks and upgrades the recording table and procedures of one database.
void VentraOnStartService(TSQL& sql);

}  // namespace vardex
