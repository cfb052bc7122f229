// The session's state and its dialogs. One object per terminal; the dialogs live in their own
// files (login, menu, start, quantities, downtimes, current state) as members of this class.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "recording/operations/evidence.h"
#include "recording/operations/hledani.h"
#include "session/engine/main_usr_data.h"
#include "session/parametry.h"
#include "session/terminal.h"

namespace vardex {

// The steps of one of the three quantity dialogs: end of operation, evidence of an operation and
// evidence of cooperation. Phases a dialog does not have are tfNic.
struct TProfilMnozstvi {
  TAkce Akce;
  TFaze Operace, VyrCislo, KusyDobre, OprZmetky, ZmetkyIO, NeoprZmetky, KodZavady, DalsiZmetek,
      PocetSoubeznych, PocetLidi;
  // Terminal parameters of the dialog.
  int pOprZmetky, pZmetkyIO, pNeoprZmetky, pKodZavady, pPrefixZavad, pZiveKusy, pRozpisZavad,
      pVyrobniCislo;
  const char* TitulMnozstvi;      // title of the quantity screens
  const char* TitulRozpisu;       // title with the live quantity or the defect line
  const char* PrvniRadekPopisu;   // first status line of the quantity screens
  const char* PrefixPopisu;       // status prefix of the other screens
  const char* PrefixPopisuPoctu;  // status prefix of the count screens
  bool Kooperace;
};

const TProfilMnozstvi& ProfilUkonceni();
const TProfilMnozstvi& ProfilEvidenceOperace();
const TProfilMnozstvi& ProfilEvidenceKooperace();

class TMainUsrData::TSezeni : private IOdezvaEvidence {
 public:
  explicit TSezeni(TTerminal* aTerminal);

  void OnConnect(bool State);
  void OnFormData(int32_t fid, int32_t code, const std::string& dat);
  void OnResume();
  std::string GetIdentifikaciObsluhy() const;

  // --- state ---
  TTerminal* const T4;
  std::atomic<TAkce> Akce{taNic};
  std::atomic<TFaze> Faze{tfNic};
  std::vector<std::string> ZasobnikFazi;  // phase ordinals as decimal text
  TStavEvidence S;  // worker, shift, workplace, counters, lists and the action data DA
  // The worker other terminals see logged in here: set by the login only, so that a takeover,
  // which works as the previous owner for a moment, does not show up elsewhere.
  std::atomic<int32_t> FPrihlaseny{0};
  int32_t GCisZam = 0;
  std::string GJmenoZam;
  std::string GNazevPracoviste;
  std::string GPracoviste;
  std::string GPracovTabStrom;
  bool GAutoStartAkce = false;
  std::string PomBOP;
  std::function<void(int)> FCekani;

 private:
  // --- one answer at a time ---
  // A handler waits for the one before it; ending the session never waits (it may be called
  // while the terminal list is locked, which a running login needs): it is then carried out by
  // the running handler when it finishes. The service's handlers already come one at a time, in
  // the order of the terminal's turns (TTerminal::RunInTurn).
  class TObsluha;
  void UkonciSezeni();
  std::mutex FZamek;
  std::condition_variable FVolno;
  bool FBezi = false;
  bool FUkoncitPozdeji = false;
  // The current form has not reached the terminal: it was away, or another answer took over.
  std::atomic<bool> FNedoruceno{false};

  // --- common ---
  void NactiParametry();
  bool P(int n) const { return ParamPriznak(FPar, n); }
  int V(int n) const { return ParamVolba(FPar, n); }
  std::string Tx(int n) const { return ParamText(FPar, n); }
  bool ProstojePoOperacich() const;
  TEvidence E();
  THledani H();
  TDataAkce& DA() { return S.DA; }
  TEvidOperace& EO();  // the current operation, or an empty one

  void UlozFaziDoZasobniku();
  void VratFaziZeZasobniku();
  void SetFazePrihlaseni();
  void SetFazeMainMenu();
  void KonecAkce() override;

  // Shows a message (word-wrapped without dividing words when aZalomit) and waits.
  void Zprava(const std::string& aText, bool aZalomit, TTypSound aZvuk, int aCekat);
  void Chyba(const std::string& aText) { Zprava(aText, true, tsError, 2000); }

  // IOdezvaEvidence: what the recording operations need of the session.
  void ShowInfo(const std::string& S, TZvuk Zvuk, int aSleep, bool aZalomit) override;
  void SetPopisStavu(const std::string& S) override;
  std::string SText(const std::string& S, int I) const override;
  std::string SLeft(const std::string& S, int I) const override;
  void ZaznamUkoncen(bool aZapsano, int32_t aCisloChyby) override;

  // Sets FPrihlaseny, and the terminal's mark of a logged-in worker with it.
  void SetPrihlaseny(int32_t aIDZam);
  // --- what the bookings of this answer cost the worker, for monitoring ---
  std::chrono::steady_clock::time_point FPotvrzeni;  // the answer arrived
  std::chrono::steady_clock::time_point FZprava;     // the latest message held on the display

  // --- answers; each returns whether the next form is to be drawn ---
  bool Zpracuj(int32_t code, const std::string& text);
  bool Zpracuj_Prihlaseni(int32_t code, const std::string& text);
  bool Zpracuj_RezimKodu(int32_t code, const std::string& text);
  bool Zpracuj_Menu(int32_t code);
  bool Zpracuj_Zahajeni(int32_t code, const std::string& text);
  bool Zpracuj_Mnozstvi(const TProfilMnozstvi& p, int32_t code, const std::string& text);
  void Zpracuj_UkonceniZvlast(int32_t code, const std::string& text, bool& kreslit);
  void Zpracuj_EvidenceZvlast(int32_t code, const std::string& text, bool& kreslit);
  bool Zpracuj_Zruseni(int32_t code, const std::string& text);
  bool Zpracuj_ZahajeniProstoje(int32_t code, const std::string& text);
  bool Zpracuj_UkonceniProstoje(int32_t code);
  bool Zpracuj_Info(int32_t code);

  // Steps shared by the quantity dialogs.
  void KrokVyrobnihoCisla(const TProfilMnozstvi& p);
  bool PoradiZmetku(const TProfilMnozstvi& p, TFaze aPo);
  bool KodZavadyNebo(const TProfilMnozstvi& p);
  bool KonecRetezce(const TProfilMnozstvi& p);
  bool Uloz(const TProfilMnozstvi& p);
  void ResetRozpisu(const TProfilMnozstvi& p);
  void Zpet(const TProfilMnozstvi& p);

  // --- screens ---
  // aObnova: drawn again for a resumed terminal, by whichever thread reports the resume.
  void ShowForm(bool aObnova = false);
  void PripravForm();  // the reads a screen needs, done before the form is started
  void ShowForm_Prihlaseni();
  void ShowForm_RezimKodu();
  void ShowForm_Menu();
  void ShowForm_Zahajeni();
  void ShowForm_Mnozstvi(const TProfilMnozstvi& p);
  void ShowForm_Zruseni();
  void ShowForm_Prostoje();
  void ShowForm_Info();

  // Form items; rows are cut or padded to the row width.
  int W() const { return T4->PocetSloupcu(); }
  bool Velky() const { return T4->RozliseniTerminalu() == rt8x21; }
  void Txt(const std::string& s);
  void Radek(const std::string& s) { Txt(T4->SLeft(s, kCelaSirka)); }
  void Stred(const std::string& s) { Txt(T4->SCenter(s, kCelaSirka)); }
  void Editace(int size, const std::string& def, int flags);
  void Tlacitko(int code, const std::string& caption, int flags = 160);
  void Klavesa(int key, int index, int flags = 160);
  void KlavesyDialogu();  // 220 back to the menu, 27 back
  void AnoNe();
  void Popis(const std::string& s);  // status description after the worker line
  int PriznakyIdentifikace() const;

  // Header rows shared by the dialogs.
  void VelkaHlavicka();       // grouped or single, 8 x 21
  void VelkaHlavickaJedne();  // single operation, 8 x 21
  void MalaHlavicka();        // grouped or single, 4 rows
  void DotazNaStroj();        // the operation's header and the machine's edit box
  void MalaHlavickaPrvniRadek();
  std::string TextStroje();
  std::string GetZobrazeniZivychKs(bool aZobrazitZiveKs, const std::string& aTextPredZiveKs,
                                   const std::string& aTextBezZivychKs, int32_t aDelka);
  std::string PocetOperaci();

  std::string FPar;  // the terminal's parameters, read once per answer
  TEvidOperace FPrazdna;
  TTerminalEvidence FTermEvid;
};

}  // namespace vardex
