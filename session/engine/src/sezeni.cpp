// The session's life, the dispatch of answers and screens, the phase stack and the common helpers.
#include "sezeni.h"

#include <chrono>
#include <optional>
#include <stdexcept>
#include <thread>

#include "cisla.h"

namespace vardex {

namespace {

// All session screens use form ID 1. Answers from form 127 are not processed, and OnFormData only
// redraws the current form for them.
constexpr int kFormular = 1;
constexpr int kFormularInfo = 127;

TTypSound Zvuk(TZvuk z) {
  switch (z) {
    case TZvuk::zvOk:
      return tsOk;
    case TZvuk::zvError:
      return tsError;
    // Any other sound kind maps to no sound.
    default:
      return tsNone;
  }
}

}  // namespace

// Marks the session busy for one answer; carries out an end of the session that arrived
// meanwhile.
class TMainUsrData::TSezeni::TObsluha {
 public:
  // The constructor blocks until no other answer of this session is running, then claims the
  // session. This keeps handlers of one session one after another.
  explicit TObsluha(TSezeni& s) : F(s) {
    std::unique_lock lock(F.FZamek);
    F.FVolno.wait(lock, [this] { return !F.FBezi; });
    F.FBezi = true;
  }
  // A session end that arrived during the handler runs here, under the same lock, before the next
  // waiting handler is woken.
  ~TObsluha() {
    std::lock_guard lock(F.FZamek);
    if (F.FUkoncitPozdeji) {
      F.FUkoncitPozdeji = false;
      F.UkonciSezeni();
    }
    F.FBezi = false;
    F.FVolno.notify_one();
  }
  TObsluha(const TObsluha&) = delete;
  TObsluha& operator=(const TObsluha&) = delete;

 private:
  TSezeni& F;
};

TMainUsrData::TSezeni::TSezeni(TTerminal* aTerminal)
    : T4(aTerminal),
      FCekani([](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }) {}

void TMainUsrData::TSezeni::UkonciSezeni() {
  S.GIDZam = 0;
  SetPrihlaseny(0);
  // Action taNic makes OnFormData, OnResume and ShowForm do nothing until the next connect.
  Akce = taNic;
  Faze = tfNic;
}

void TMainUsrData::TSezeni::OnConnect(bool State) {
  if (!State) {
    std::lock_guard lock(FZamek);
    // A running handler must not have its state cleared under it, so the end is left to that
    // handler's TObsluha destructor.
    if (FBezi) {
      FUkoncitPozdeji = true;
    } else {
      UkonciSezeni();
    }
    return;
  }
  TObsluha obsluha(*this);
  FUkoncitPozdeji = false;  // this start comes after any end asked for before it
  // Parameters are read before SetFazePrihlaseni, which needs the work mode.
  NactiParametry();
  S.GIDZam = 0;
  SetPrihlaseny(0);
  SetFazePrihlaseni();
  ShowForm();
}

void TMainUsrData::TSezeni::OnFormData(int32_t fid, int32_t code, const std::string& dat) {
  TObsluha obsluha(*this);
  if (Akce == taNic) return;
  // Both times start at the confirmation. FZprava equal to FPotvrzeni means no booking result has
  // been shown yet.
  FPotvrzeni = FZprava = std::chrono::steady_clock::now();
  NactiParametry();
  T4->ShowInfo_ProbihaZpracovaniDat();
  const std::vector<std::string> radky = RozdelNaRadky(dat);
  // The answer text is the second line of the data. With fewer lines it is empty.
  const std::string text = radky.size() > 1 ? radky[1] : std::string();
  // A false from Zpracuj means the handler left its own screen up, so the form is not redrawn.
  if (fid != kFormularInfo && !Zpracuj(code, text)) return;
  ShowForm();
}

void TMainUsrData::TSezeni::OnResume() {
  // No answer of this session runs meanwhile: its current form is the one to show. An answer
  // that waits for its turn draws its own form afterwards.
  TObsluha obsluha(*this);
  // A redraw happens only when the last form was not delivered.
  if (!FNedoruceno || Akce == taNic) return;
  NactiParametry();
  ShowForm(true);
}

void TMainUsrData::TSezeni::NactiParametry() {
  // Parameters are copied again on each call, so a change takes effect at the next answer or
  // connect.
  FPar = T4->Parametry();
  FTermEvid.IP = T4->IP();
  FTermEvid.Nazev = T4->Nazev();
  TParametryEvidence& p = FTermEvid.Parametry;
  p.TBCJedenkrat = P(ppOperPripravnyCasJednou);
  p.ZiveKusy = V(ppOperZiveMnozstvi);
  p.KalendarPreruseni = Tx(ppOperKalendarPreruseni);
  p.EvidovaneMnozstvi = V(ppOperTypEvidMnozstvi);
  p.PrefixProstoju = Tx(ppOperPrefixProstoju);
  p.ZiveKusyKooperace = V(ppKoopZiveMnozstvi);
  p.VyrobniCislo = V(ppOperVyrobniCislo);
  TParametryDokladu& d = p.Doklady;
  d.VydejkaMaterialu = P(ppGenerovatVydejkuMaterialu);
  d.VydejkaPolotovaru = P(ppGenerovatVydejkuPolotovaru);
  d.RealizovatVydejky = P(ppRealizovatVydejky);
  d.PrijemkaZmetku = P(ppGenerovatPrijemkuNeopravZmetku);
  d.RealizovatPrijemkuZmetku = P(ppRealizovatPrijemkuNeopravZmetku);
  d.PrijemkaNaSklad = P(ppGenerovatPrijemkuNaSklad);
  d.RealizovatPrijemkuNaSklad = P(ppRealizovatPrijemkuNaSklad);
  d.PrijemkaVedlProduktu = P(ppGenerovatPrijemkuVedlProduktu);
  d.RealizovatPrijemkuVedlProduktu = P(ppRealizovatPrijemkuVedlProduktu);
  d.PrimyPrevod = P(ppPrimyPrevodDoNadrizenehoCelku);
}

bool TMainUsrData::TSezeni::ProstojePoOperacich() const {
  // All three conditions must hold: the option itself, downtime mode not 0, and multi-machine
  // mode.
  return P(ppProstojePoOperacich) && V(ppProstoje) != 0 && P(ppRezimViceStrojoveObsluhy);
}

TEvidence TMainUsrData::TSezeni::E() {
  TMultiThreadSQL* pool = T4->MultiThreadSQL();
  if (pool == nullptr) throw std::runtime_error("Terminál nemá připojenou databázi.");
  // Each call builds a new TEvidence over the terminal's pool, sharing this session's evidence
  // parameters, state and callbacks. It throws when no database is attached.
  return TEvidence(*pool, FTermEvid, S, *this);
}

THledani TMainUsrData::TSezeni::H() {
  TMultiThreadSQL* pool = T4->MultiThreadSQL();
  if (pool == nullptr) throw std::runtime_error("Terminál nemá připojenou databázi.");
  return THledani(*pool, T4->IP());
}

TEvidOperace& TMainUsrData::TSezeni::EO() {
  if (TEvidOperace* eo = DA().GetEO()) return *eo;
  // A screen drawn without a loaded operation shows empty fields.
  FPrazdna = TEvidOperace();
  return FPrazdna;
}

// --- phases ---

void TMainUsrData::TSezeni::UlozFaziDoZasobniku() {
  // The phase is kept as its decimal number in text. VratFaziZeZasobniku parses it back with stoi.
  ZasobnikFazi.push_back(std::to_string(static_cast<int>(Faze.load())));
}

void TMainUsrData::TSezeni::VratFaziZeZasobniku() {
  // An empty stack falls back to the main menu.
  if (ZasobnikFazi.empty()) {
    SetFazeMainMenu();
    return;
  }
  Faze = static_cast<TFaze>(std::stoi(ZasobnikFazi.back()));
  ZasobnikFazi.pop_back();
}

void TMainUsrData::TSezeni::SetFazePrihlaseni() {
  S.GIDZam = 0;
  SetPrihlaseny(0);
  // Work mode 2 replaces the login with code-assignment mode.
  if (V(ppPracovniRezim) == 2) {
    Akce = taRezimPrirazKodu;
    Faze = tfRezimPriKodu_CisloZam;
  } else {
    Akce = taPrihlaseni;
    Faze = tfPrihl_Osoba;
  }
}

void TMainUsrData::TSezeni::SetFazeMainMenu() {
  Akce = taMainMenu;
  Faze = tfNic;
}

void TMainUsrData::TSezeni::KonecAkce() {
  // With automatic logout the next worker is asked for. Otherwise the main menu comes back with
  // the evidence state reloaded.
  if (P(ppAutomatickeOdhlasovani)) {
    SetFazePrihlaseni();
  } else {
    SetFazeMainMenu();
    E().NactiAktualniStavEvidence();
  }
}

std::string TMainUsrData::TSezeni::GetIdentifikaciObsluhy() const {
  // With no worker the text is empty, so Popis shows only its own description.
  if (S.GIDZam == 0) return {};
  std::string s = "Obsluha: " + std::to_string(GCisZam) + " - " + GJmenoZam;
  if (S.GIDSmeny > 0) {
    for (const std::string& radek : S.GSeznamSmen) {
      const size_t rovno = radek.find('=');
      // Each row whose ID text equals GIDSmeny adds a shift line. For example, GIDSmeny 2 and the
      // row "2=Morning" add "Směna: Morning".
      if (rovno != std::string::npos && radek.substr(0, rovno) == std::to_string(S.GIDSmeny))
        s += "\rSměna: " + radek.substr(rovno + 1);
    }
  }
  // The two line breaks separate the worker from the description that Popis appends.
  return s + "\r\r";
}

// --- messages ---

void TMainUsrData::TSezeni::Zprava(const std::string& aText, bool aZalomit, TTypSound aZvuk,
                                   int aCekat) {
  std::lock_guard lock(*T4);
  // On a terminal that is not ready nothing is shown and there is no wait.
  if (!T4->ReadyToWork(true)) return;
  T4->ShowInfo(aZalomit ? T4->SWordWrap(aText, false, kCelaSirka, false) : aText, aZvuk, 0);
  // The wait happens while the terminal is still locked.
  if (aCekat > 0) FCekani(aCekat);
}

void TMainUsrData::TSezeni::ShowInfo(const std::string& Text, TZvuk Zvuk_, int aSleep,
                                     bool aZalomit) {
  if (aSleep > 0) FZprava = std::chrono::steady_clock::now();  // a booking's result, held
  Zprava(Text, aZalomit, Zvuk(Zvuk_), aSleep);
}

// The worker sees a booking's result when it is drawn, or, for a failure, the error the service
// draws right after: the time until then is what the booking cost him.
void TMainUsrData::TSezeni::ZaznamUkoncen(bool aZapsano, int32_t aCisloChyby) {
  // Only booking actions are counted. Any other action records nothing.
  std::optional<TBookingKind> kind;
  switch (Akce) {
    case taZahajeniOper:
      kind = TBookingKind::bkStart;
      break;
    case taUkonceniOper:
      kind = TBookingKind::bkEnd;
      break;
    case taZahajeniProstoje:
      kind = TBookingKind::bkDowntimeStart;
      break;
    case taUkonceniProstoje:
      kind = TBookingKind::bkDowntimeEnd;
      break;
    case taZruseniAktualniOperace:
      kind = TBookingKind::bkCancel;
      break;
    case taEvidenceOperace:
      kind = TBookingKind::bkEvidence;
      break;
    case taEvidenceKooperace:
      kind = TBookingKind::bkCooperation;
      break;
    default:
      break;
  }
  if (!kind || T4->SeznamTerminalu() == nullptr) return;
  TBookingStats& stats = T4->SeznamTerminalu()->Bookings();
  const size_t i = static_cast<size_t>(*kind);
  // A successful booking whose result was shown after the confirmation is measured up to that
  // moment. Anything else is measured up to now. For example, a result shown 300 ms after the
  // confirmation records 300 ms.
  const auto shown = aZapsano && FZprava > FPotvrzeni ? FZprava : std::chrono::steady_clock::now();
  stats.ConfirmationToResult.Observe(shown - FPotvrzeni);
  if (aZapsano) {
    stats.Booked[i].Add();
  } else {
    stats.Failed[i].Add(aCisloChyby);
  }
}

void TMainUsrData::TSezeni::SetPrihlaseny(int32_t aIDZam) {
  FPrihlaseny = aIDZam;
  // The terminal is told only whether some worker is logged in.
  T4->SetWorkerLoggedIn(aIDZam != 0);
}

void TMainUsrData::TSezeni::SetPopisStavu(const std::string& Text) { T4->SetPopisStavu(Text); }

std::string TMainUsrData::TSezeni::SText(const std::string& Text, int I) const {
  return T4->SText(Text, I);
}

std::string TMainUsrData::TSezeni::SLeft(const std::string& Text, int I) const {
  return T4->SLeft(Text, I);
}

// --- dispatch ---

bool TMainUsrData::TSezeni::Zpracuj(int32_t code, const std::string& text) {
  switch (Akce.load()) {
    case taPrihlaseni:
      return Zpracuj_Prihlaseni(code, text);
    case taRezimPrirazKodu:
      return Zpracuj_RezimKodu(code, text);
    case taMainMenu:
      return Zpracuj_Menu(code);
    case taZahajeniOper:
      return Zpracuj_Zahajeni(code, text);
    case taUkonceniOper:
      // The three quantity actions share one handler, each with its own profile.
      return Zpracuj_Mnozstvi(ProfilUkonceni(), code, text);
    case taEvidenceOperace:
      return Zpracuj_Mnozstvi(ProfilEvidenceOperace(), code, text);
    case taEvidenceKooperace:
      return Zpracuj_Mnozstvi(ProfilEvidenceKooperace(), code, text);
    case taZruseniAktualniOperace:
      return Zpracuj_Zruseni(code, text);
    case taZahajeniProstoje:
      return Zpracuj_ZahajeniProstoje(code, text);
    case taUkonceniProstoje:
      return Zpracuj_UkonceniProstoje(code);
    case taInfo:
      return Zpracuj_Info(code);
    case taNic:
      break;
  }
  return true;
}

void TMainUsrData::TSezeni::ShowForm(bool aObnova) {
  if (Akce == taNic) return;
  // Until a form is sent, the terminal shows something else; a resume draws it then.
  FNedoruceno = true;
  // A terminal that is not ready keeps the form marked undelivered, so OnResume can draw it later.
  if (!T4->ReadyToWork(!aObnova)) return;
  // Lists are loaded before the terminal lock is taken.
  PripravForm();
  TVentraTerminal* X = T4->X();
  std::lock_guard lock(*T4);
  // The form is the one screen the terminal must end on: it waits for room in the send window,
  // which the screens before it may have filled, as long as this handler may draw.
  if (T4->SMistemVOkne([&] {
        return T4->ReadyToWork(!aObnova) ? X->BeginForm(kFormular, 0) : TTerminal::kNotReady;
      }) != 0)
    return;
  switch (Akce.load()) {
    case taPrihlaseni:
      ShowForm_Prihlaseni();
      break;
    case taRezimPrirazKodu:
      ShowForm_RezimKodu();
      break;
    case taMainMenu:
      ShowForm_Menu();
      break;
    case taZahajeniOper:
      ShowForm_Zahajeni();
      break;
    case taUkonceniOper:
      ShowForm_Mnozstvi(ProfilUkonceni());
      break;
    case taEvidenceOperace:
      ShowForm_Mnozstvi(ProfilEvidenceOperace());
      break;
    case taEvidenceKooperace:
      ShowForm_Mnozstvi(ProfilEvidenceKooperace());
      break;
    case taZruseniAktualniOperace:
      ShowForm_Zruseni();
      break;
    case taZahajeniProstoje:
    case taUkonceniProstoje:
      ShowForm_Prostoje();
      break;
    case taInfo:
      ShowForm_Info();
      break;
    case taNic:
      break;
  }
  // The form counts as delivered only when SendForm returns 0.
  FNedoruceno = X->SendForm(0) != 0;
}

void TMainUsrData::TSezeni::PripravForm() {
  // The shift and reason lists are loaded only for the screens that use them. The matching
  // handlers read the same lists.
  if (Akce == taPrihlaseni && Faze == tfPrihl_Smena) E().NactiSmeny();
  if (Akce == taZahajeniProstoje && Faze == tfZahProstoje_Kod && V(ppProstoje) == 1)
    E().NactiDuvodyProstoje();
}

// --- form items ---

void TMainUsrData::TSezeni::Txt(const std::string& s) {
  // Text is converted for the terminal's resolution before it is put on the form.
  T4->X()->FormPutText(TextProDisplej(T4->RozliseniTerminalu(), s));
}

void TMainUsrData::TSezeni::Editace(int size, const std::string& def, int flags) {
  T4->X()->FormPutEditBox(size, TextProDisplej(T4->RozliseniTerminalu(), def), flags);
}

void TMainUsrData::TSezeni::Tlacitko(int code, const std::string& caption, int flags) {
  T4->X()->FormPutButton(code, TextProDisplej(T4->RozliseniTerminalu(), caption), flags);
}

void TMainUsrData::TSezeni::Klavesa(int key, int index, int flags) {
  T4->X()->FormKeybCommand(key, index, flags);
}

void TMainUsrData::TSezeni::KlavesyDialogu() {
  // Key 220 sends 50, the main menu. Key 27 sends 51, back.
  Klavesa(220, 50);
  Klavesa(27, 51);
}

void TMainUsrData::TSezeni::AnoNe() { T4->X()->FormPut_OneLineDotaz_Ano_Ne(); }

void TMainUsrData::TSezeni::Popis(const std::string& s) {
  T4->SetPopisStavu(GetIdentifikaciObsluhy() + s);
}

int TMainUsrData::TSezeni::PriznakyIdentifikace() const {
  // A card reader gives 8 on its own. Otherwise keyboard adds 1 and barcode scanner adds 6, so
  // both give 7.
  if (P(ppVstupCteckaKaret)) return 8;
  return (P(ppVstupKlavesnice) ? 1 : 0) + (P(ppVstupSnimacCarKodu) ? 6 : 0);
}

// --- TMainUsrData ---

TMainUsrData::TMainUsrData(TTerminal* aTerminal) : F(std::make_unique<TSezeni>(aTerminal)) {}
// TMainUsrData forwards each call to the TSezeni it owns.
TMainUsrData::~TMainUsrData() = default;

void TMainUsrData::OnConnect(bool State) { F->OnConnect(State); }

void TMainUsrData::OnFormData(int32_t fid, int32_t code, const std::string& dat) {
  F->OnFormData(fid, code, dat);
}

void TMainUsrData::OnResume() { F->OnResume(); }

TAkce TMainUsrData::Akce() const { return F->Akce; }
TFaze TMainUsrData::Faze() const { return F->Faze; }
int32_t TMainUsrData::PrihlasenyZamestnanec() const { return F->FPrihlaseny; }
std::string TMainUsrData::GetIdentifikaciObsluhy() const { return F->GetIdentifikaciObsluhy(); }
const TStavEvidence& TMainUsrData::Stav() const { return F->S; }

void TMainUsrData::SetCekani(std::function<void(int)> aCekani) { F->FCekani = std::move(aCekani); }

}  // namespace vardex
