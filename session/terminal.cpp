/*
 * Holds one terminal's record and state for its two places of use. The service side owns a
 * TVentraTerminal and draws screens on the device. The manager side, built by CreateForSpravce,
 * owns a list row in FNode and a table connection. Each change is applied locally and then sent as
 * a net message whose first argument is the terminal's IP. The receiving TSezTerminalu finds the
 * terminal by that IP, and ZpracujNetMessage applies item 2, refreshes the row and, on the service
 * side, relays the message onward. Texts are guarded by FTexts and drawing by the terminal's own
 * lock, while RunInTurn queues work so that one handler at a time owns the working thread.
 */
#include "session/terminal.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "management/catalogue.h"
#include "management/date_time.h"
#include "management/text_codec.h"
#include "recording/sql/sql_literals.h"

namespace vardex {
namespace {

constexpr int kFormInfo = 127;
constexpr int kFormParametry = 1;
// How often and how long a drawing step refused for a full send window is tried again.
constexpr int kPokusuBezMista = 20;
constexpr std::chrono::milliseconds kCekaniNaMisto{100};

// A multi-line text on one row of the terminal list: line feeds go, carriage returns become "; ".
std::string JednimRadkem(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '\n') continue;
    // Example: "a\r\nb" becomes "a; b".
    if (c == '\r') {
      out += "; ";
    } else {
      out += c;
    }
  }
  return out;
}

std::string Bool(bool b) { return b ? "True" : "False"; }

}  // namespace

// Gives the text that PlaySound receives for each sound kind; tsNone and any other kind give an
// empty text.
std::string SoundString(TTypSound s) {
  switch (s) {
    case tsOk:
      return "x";
    case tsError:
      return std::string(10, '\n');
    default:
      return {};
  }
}

// --- construction ---

TTerminal::TTerminal(TNetSocket* aNetSocket, TSezTerminalu* aSeznamTerminalu, int32_t aIDRec,
                     bool aBlokovano, std::string aIP, std::string aDBName, std::string aNazev,
                     std::string aParametry)
    : FNetSocket(aNetSocket),
      FSeznamTerminalu(aSeznamTerminalu),
      FBlokovano(aBlokovano),
      FIP(std::move(aIP)),
      FIDRec(aIDRec),
      FDBName(std::move(aDBName)),
      FNazev(std::move(aNazev)),
      FParametry(std::move(aParametry)) {}

TTerminal::~TTerminal() {
  UsrData.reset();  // the session may still draw through the wrapper while it ends
  FVentraTerminal.reset();
}

TTerminal* TTerminal::CreateForService(TNetSocket* aNetSocket, TSezTerminalu* aSeznamTerminalu,
                                       TVentra* aX, TMultiThreadSQL* aMultiThreadSQL,
                                       int32_t aIDRec, bool aBlokovano, std::string aIP,
                                       std::string aDBName, std::string aNazev,
                                       std::string aParametry, std::string aGlobParametry) {
  std::unique_ptr<TTerminal> t(new TTerminal(aNetSocket, aSeznamTerminalu, aIDRec, aBlokovano,
                                             std::move(aIP), std::move(aDBName), std::move(aNazev),
                                             std::move(aParametry)));
  // The wrapper is given the address of FBinding, through which it reaches FIDTerm and
  // FRozliseniTerminalu.
  t->FVentraTerminal = std::make_unique<TVentraTerminal>(aX, &t->FBinding);
  t->FMultiThreadSQL = aMultiThreadSQL;
  t->FGlobParametry = std::move(aGlobParametry);
  t->FBinding.FRozliseniTerminalu = rt8x21;
  // The control may raise the new terminal's first event before AddTerminal returns its id; the
  // handler's lookup by id (under the list's lock) waits until the id is kept.
  std::lock_guard list(*aSeznamTerminalu);
  // Add takes the list's lock again while it is already held here, so that lock must be
  // re-entrant.
  TTerminal* raw = aSeznamTerminalu->Add(std::move(t));
  raw->FBinding.FIDTerm = aX->AddTerminal(raw->FIP);
  return raw;
}

void TTerminal::ReCreateForService(TMultiThreadSQL* aMultiThreadSQL, int32_t aIDRec,
                                   std::string aDBName, std::string aGlobParametry) {
  {
    std::lock_guard texts(FTexts);
    FMultiThreadSQL = aMultiThreadSQL;
    FIDRec = aIDRec;
    FDBName = std::move(aDBName);
    FGlobParametry = std::move(aGlobParametry);
    FNazev.clear();
    FParametry.clear();
    FPopisStavu.clear();
  }
  FBlokovano = false;
  FDeleted = false;
  FLastWorkingTime = 0;
  FTimeOfDisconnect = 0;
}

TTerminal* TTerminal::CreateForSpravce(TNetSocket* aNetSocket, TSezTerminalu* aSeznamTerminalu,
                                       std::unique_ptr<TTerminalNode> aNode,
                                       TTerminalTableSQL* aSQL, int32_t aIDRec, bool aBlokovano,
                                       std::string aIP, std::string aDBName, std::string aNazev,
                                       std::string aParametry) {
  std::unique_ptr<TTerminal> t(new TTerminal(aNetSocket, aSeznamTerminalu, aIDRec, aBlokovano,
                                             std::move(aIP), std::move(aDBName), std::move(aNazev),
                                             std::move(aParametry)));
  t->FNode = std::move(aNode);
  t->FSQL = aSQL;
  // A manager-side terminal has no control, so its resolution is rtNULL. RefreshNode fills the row
  // once the terminal is in the list.
  t->FBinding.FRozliseniTerminalu = rtNULL;
  TTerminal* raw = aSeznamTerminalu->Add(std::move(t));
  raw->RefreshNode();
  return raw;
}

void TTerminal::ReCreateForSpravce(std::unique_ptr<TTerminalNode> aNode, int32_t aIDRec,
                                   std::string aDBName) {
  // The new row replaces the old one and is filled by RefreshNode at the end. On this side the
  // global parameters are cleared as well.
  FNode = std::move(aNode);
  {
    std::lock_guard texts(FTexts);
    FIDRec = aIDRec;
    FDBName = std::move(aDBName);
    FNazev.clear();
    FParametry.clear();
    FGlobParametry.clear();
    FPopisStavu.clear();
  }
  FBlokovano = false;
  FDeleted = false;
  FLastWorkingTime = 0;
  RefreshNode();
}

void TTerminal::DeleteTerm() {
  // Only the manager side deletes records. The table row goes first, so if ExecSQL throws, the
  // terminal stays undeleted and no message is sent.
  if (IsServiceSide()) return;
  char sql[64];
  std::snprintf(sql, sizeof sql, " WHERE ID=%d", IDRec());
  if (FSQL == nullptr) throw std::logic_error("terminal record without a table connection");
  FSQL->ExecSQL("DELETE " + SQLName(DBName()) + ".dbo.TabVardexSezTerm" + sql);
  // With the row dropped, RefreshNode does nothing. Other connections receive nmTermDeleted and
  // mark their own copy the same way in ZpracujNetMessage.
  FDeleted = true;
  FNode.reset();
  SendNetMessageTerm(nmTermDeleted, {}, nullptr, nullptr);
}

// --- state ---

void TTerminal::SaveCurrentWorkingThreadId() {
  FCurrentWorkingThreadId = std::this_thread::get_id();
}

// A blocked or disconnected terminal is never ready. With aTestujWorkingThreadID, only the thread
// that RunInTurn recorded passes, so a handler whose turn was taken over stops drawing at its next
// check.
bool TTerminal::ReadyToWork(bool aTestujWorkingThreadID) const {
  if (Blokovano() || !FConnected) return false;
  return !aTestujWorkingThreadID || FCurrentWorkingThreadId.load() == std::this_thread::get_id();
}

// Runs work items one at a time in arrival order, on whichever thread is already draining the
// queue; a caller that arrives while an item runs only queues its work and returns. A new item
// other than dtOdpoved supersedes queued dtObnova items, and a new dtStart also supersedes queued
// dtStart items. A new dtObnova is dropped while a dtStart is queued, and dtOdpoved items are
// never dropped.
void TTerminal::RunInTurn(TDruhTahu aDruh, std::function<void()> aPrace) {
  auto beruPracovniVlakno = [](TDruhTahu d) { return d != dtObnova; };
  {
    std::lock_guard turns(FTurns);
    if (aDruh != dtOdpoved) {
      auto start = [](const TTah& t) { return t.Druh == dtStart; };
      if (aDruh == dtObnova && std::any_of(FTahy.begin(), FTahy.end(), start)) return;
      std::erase_if(FTahy, [&](const TTah& t) {
        return t.Druh == dtObnova || (aDruh == dtStart && t.Druh == dtStart);
      });
    }
    // The working thread is taken with the place in the order: while other work runs, by nobody
    // until this work's turn comes.
    if (beruPracovniVlakno(aDruh)) {
      FCurrentWorkingThreadId = FTahBezi ? std::thread::id() : std::this_thread::get_id();
    }
    FTahy.push_back({aDruh, std::move(aPrace)});
    if (FTahBezi) return;
    FTahBezi = true;
  }
  for (;;) {
    TTah tah;
    {
      std::lock_guard turns(FTurns);
      if (FTahy.empty()) {
        FTahBezi = false;
        return;
      }
      tah = std::move(FTahy.front());
      FTahy.pop_front();
      const bool novejsi = std::any_of(FTahy.begin(), FTahy.end(),
                                       [&](const TTah& t) { return beruPracovniVlakno(t.Druh); });
      // Example: while item A runs, answer B arrives. The recorded id is cleared, so A's next
      // ReadyToWork(true) fails. When B is popped with no newer item behind it, the draining
      // thread's id is recorded and B may draw. dtObnova items never change the id.
      if (beruPracovniVlakno(tah.Druh) && !novejsi) SaveCurrentWorkingThreadId();
    }
    tah.Prace();
  }
}

// Repeats aKrok while it answers kNoRoomForCommand, with at most kPokusuBezMista calls in all and
// kCekaniNaMisto between them, which is about 1.9 seconds. It stops early once SetConnected has
// changed FStavSpojeni.
int32_t TTerminal::SMistemVOkne(const std::function<int32_t()>& aKrok) {
  const uint64_t spojeni = FStavSpojeni;
  int32_t answer = aKrok();
  // A terminal acknowledges within a quarter of a second. One that stays silent for two seconds
  // is losing its connection; when it resumes, its session draws the form it missed.
  for (int attempt = 1;
       answer == kNoRoomForCommand && attempt < kPokusuBezMista && FStavSpojeni == spojeni;
       ++attempt) {
    std::this_thread::sleep_for(kCekaniNaMisto);
    answer = aKrok();
  }
  return answer;
}

// Service side only. Reads the device version and begins form kFormParametry under the terminal
// lock.
void TTerminal::NactiParametryTerminalu() {
  if (!IsServiceSide()) return;
  try {
    std::lock_guard lock(*this);
    std::string ver, verdat;
    if (FVentraTerminal->GetTerminalVersion(ver, verdat) >= 0) {
      SetVerzeTerm(ver);
      SetDatVerzeTerm(verdat);
    }
    const TRozliseniTerminalu previous = RozliseniTerminalu();
    SetRozliseniTerminalu(rt8x21);
    if (FVentraTerminal->BeginForm(kFormParametry, 0) != 0) {
      SetRozliseniTerminalu(previous);  // nothing learnt about the display
      return;
    }
    FVentraTerminal->SendForm(0);
    FVentraTerminal->FormOpen();
    FVentraTerminal->FormClose(2, -1);
  } catch (...) {
    // Talking to the terminal must never break the caller.
  }
}

// Opens and closes an empty form. ShowInfo and ShowFormInfo already hold the terminal lock when
// they call this, so that lock must be re-entrant.
void TTerminal::InterniInicializaceTerminalu() {
  if (!IsServiceSide()) return;
  std::lock_guard lock(*this);
  FVentraTerminal->SendForm(0);
  FVentraTerminal->FormOpen();
  FVentraTerminal->FormClose(2, -1);
}

// --- information screens ---

// The information screens check under the terminal lock that the caller may draw: a newer handler
// that takes over meanwhile draws after them.
void TTerminal::ShowInfo(std::string_view S, TTypSound TypSound, int aSleep) {
  if (!IsServiceSide()) return;
  std::string text(S);
  // On rt8x21, text whose first 21 characters are not all blank gets a leading "\r", the same row
  // break that ShowInfo_ProbihaZpracovaniDat uses. "Done" becomes "\rDone", while empty text or
  // text already starting with "\r" is left alone.
  if (RozliseniTerminalu() == rt8x21 && !text.empty() && text.front() != '\r') {
    const std::u32string first = DecodeUtf8(text).substr(0, 21);
    if (first.find_first_not_of(U' ') != std::u32string::npos) text.insert(0, "\r");
  }
  std::lock_guard lock(*this);
  if (!ReadyToWork(true)) return;
  InterniInicializaceTerminalu();
  // Readiness is checked again in every retry, so a takeover during the wait ends it with
  // kNotReady.
  SMistemVOkne([&] {
    return ReadyToWork(true) ? FVentraTerminal->WriteToDisplay(
                                   TextProDisplej(RozliseniTerminalu(), text), true, rtNULL)
                             : kNotReady;
  });
  if (TypSound != tsNone) FVentraTerminal->PlaySound(SoundString(TypSound));
  // The sleep runs with the terminal lock still held, so other drawing on this terminal waits for
  // it.
  if (aSleep > 0) std::this_thread::sleep_for(std::chrono::milliseconds(aSleep));
}

void TTerminal::ShowFormInfo(std::string_view S, TTypSound TypSound) {
  if (!IsServiceSide()) return;
  std::lock_guard lock(*this);
  if (!ReadyToWork(true)) return;
  InterniInicializaceTerminalu();
  // The sound plays before the form is begun. If BeginForm still fails after the retries, nothing
  // is drawn.
  if (TypSound != tsNone) FVentraTerminal->PlaySound(SoundString(TypSound));
  if (SMistemVOkne([&] {
        return ReadyToWork(true) ? FVentraTerminal->BeginForm(kFormInfo, 0) : kNotReady;
      }) != 0)
    return;
  // The font choice may have dropped the terminal to 4 x 20: lay out by the geometry now.
  const TRozliseniTerminalu g = RozliseniTerminalu();
  const int rows = vardex::PocetRadku(g);
  const int32_t W = vardex::PocetSloupcu(g);
  int row = 1;
  // Stripping keeps the character count, so SLeft strips each piece as the geometry needs.
  for (const std::string& line : RozdelNaRadky(S)) {
    std::u32string rest = DecodeUtf8(line);
    while (!rest.empty() && row <= rows) {
      const std::string piece = EncodeUtf8(rest.substr(0, W));
      FVentraTerminal->FormPutText(vardex::SLeft(g, piece, row == rows ? W - 6 : W));
      rest.erase(0, W);
      ++row;
    }
    if (row > rows) break;
  }
  // Example on 4 x 20 with "abc": row 1 holds "abc" padded to 20, rows 2 and 3 get 20 spaces and
  // row 4 gets 14. Text that already filled row 4 leaves row at 5, so nothing is added.
  for (; row < rows; ++row) FVentraTerminal->FormPutText(std::string(W, ' '));
  if (row == rows) FVentraTerminal->FormPutText(std::string(W - 6, ' '));
  FVentraTerminal->FormPutText(" ");
  FVentraTerminal->FormPutButton(0, "OK", 160);
  // Escape (27) and Enter (13) are bound to the same value 160 as the OK button.
  FVentraTerminal->FormKeybCommand(27, 0, 160);
  FVentraTerminal->FormKeybCommand(13, 0, 160);
  FVentraTerminal->SendForm(0);
}

void TTerminal::ShowInfo_ProbihaZpracovaniDat() {
  // PocetRadku()-1 carriage returns put the right-aligned text on the last row. Because the text
  // already starts with "\r", ShowInfo adds none of its own.
  ShowInfo(std::string(PocetRadku() - 1, '\r') + SRight("Zpracování dat ...", kCelaSirka), tsNone,
           0);
}

// --- notifications ---

void TTerminal::SendNetMessageTerm(int MsgNo, const TNetArgs& ArgMsg, TNetConnection* JenSocket,
                                   const TNetConnection* MimoSocket) {
  // The IP goes first because TSezTerminalu::ZpracujNetMessage finds the receiver's copy by item
  // 1, and ZpracujNetMessage reads the value from item 2.
  TNetArgs args{FIP};
  args.insert(args.end(), ArgMsg.begin(), ArgMsg.end());
  SendNetMessage(FNetSocket, MsgNo, args, {}, MimoSocket, JenSocket);
}

void TTerminal::ZpracujNetMessage(const TNetMessage& NetMessage) {
  const TNetMessageItem& value = NetMessage.ReadItem(2);
  switch (NetMessage.MsgNo()) {
    case nmPopisStavu: {
      std::lock_guard texts(FTexts);
      FPopisStavu = value.AsString();
      break;
    }
    case nmConnected:
      FConnected = value.AsBoolean();
      break;
    // Blocking also resets the disconnect time. On the service side it clears the status text,
    // which sends nmPopisStavu and stamps the last working time.
    case nmBlokovano:
      FBlokovano = value.AsBoolean();
      FTimeOfDisconnect = 0;
      if (Blokovano()) SetPopisStavu("");
      break;
    case nmNazev: {
      std::lock_guard texts(FTexts);
      FNazev = value.AsString();
      break;
    }
    case nmParametry: {
      std::lock_guard texts(FTexts);
      FParametry = value.AsString();
      break;
    }
    case nmVerzeTerm: {
      std::lock_guard texts(FTexts);
      FVerzeTerm = value.AsString();
      break;
    }
    case nmDatVerzeTerm: {
      std::lock_guard texts(FTexts);
      FDatVerzeTerm = value.AsString();
      break;
    }
    // The row is dropped, so RefreshNode below leaves it alone. FDeleted lets getTermIP with
    // NoDeleted skip this terminal.
    case nmTermDeleted:
      FDeleted = true;
      FTimeOfDisconnect = 0;
      FNode.reset();
      break;
    case nmLastWorkingTime:
      FLastWorkingTime = value.AsDateTime();
      break;
    default:
      break;
  }
  RefreshNode();
  // On the service side every item is relayed as text. The message's own connection is passed in
  // the position where SendNetMessageTerm passes MimoSocket.
  if (IsServiceSide()) {
    TNetArgs relay;
    for (int i = 1; i <= NetMessage.ItemCount(); ++i) {
      relay.emplace_back(NetMessage.ReadItem(i).AsString());
    }
    SendNetMessage(FNetSocket, NetMessage.MsgNo(), relay, {}, NetMessage.Socket(), nullptr);
  }
}

// --- properties ---

TMultiThreadSQL* TTerminal::MultiThreadSQL() const {
  // Each getter returns a copy taken under FTexts, so a caller never holds a reference into a
  // field that a setter or ZpracujNetMessage may replace.
  std::lock_guard texts(FTexts);
  return FMultiThreadSQL;
}

int32_t TTerminal::IDRec() const {
  std::lock_guard texts(FTexts);
  return FIDRec;
}

std::string TTerminal::DBName() const {
  std::lock_guard texts(FTexts);
  return FDBName;
}

std::string TTerminal::Nazev() const {
  std::lock_guard texts(FTexts);
  return FNazev;
}

std::string TTerminal::Parametry() const {
  std::lock_guard texts(FTexts);
  return FParametry;
}

std::string TTerminal::GlobalniParametry() const {
  std::lock_guard texts(FTexts);
  return FGlobParametry;
}

std::string TTerminal::VerzeTerm() const {
  std::lock_guard texts(FTexts);
  return FVerzeTerm;
}

std::string TTerminal::DatVerzeTerm() const {
  std::lock_guard texts(FTexts);
  return FDatVerzeTerm;
}

std::string TTerminal::PopisStavu() const {
  std::lock_guard texts(FTexts);
  return FPopisStavu;
}

void TTerminal::SetGlobalniParametry(std::string aValue) {
  std::lock_guard texts(FTexts);
  FGlobParametry = std::move(aValue);
}

// aValue is inserted as written, so callers must pass a ready SQL literal: SQLStr for texts, "1"
// or "0" for flags.
void TTerminal::UpdateTable(std::string_view aColumn, const std::string& aValue) {
  if (FSQL == nullptr) throw std::logic_error("terminal record without a table connection");
  char where[64];
  std::snprintf(where, sizeof where, " WHERE ID=%d", IDRec());
  FSQL->ExecSQL("UPDATE " + SQLName(DBName()) + ".dbo.TabVardexSezTerm SET " +
                std::string(aColumn) + "=" + aValue + where);
}

void TTerminal::SetBlokovano(bool aValue) {
  // Manager side only. The table is written first, so if ExecSQL throws, neither the field nor the
  // other connections change; SetNazev and SetParametry keep the same order.
  if (IsServiceSide()) return;
  UpdateTable("Blokovano", aValue ? "1" : "0");
  FBlokovano = aValue;
  SendNetMessageTerm(nmBlokovano, {aValue}, nullptr, nullptr);
  RefreshNode();
}

void TTerminal::SetNazev(std::string_view aValue) {
  if (IsServiceSide()) return;
  UpdateTable("nazev", SQLStr(aValue));
  {
    std::lock_guard texts(FTexts);
    FNazev = aValue;
  }
  SendNetMessageTerm(nmNazev, {aValue}, nullptr, nullptr);
  RefreshNode();
}

void TTerminal::SetParametry(std::string_view aValue) {
  if (IsServiceSide()) return;
  UpdateTable("Parametry", SQLStr(aValue));
  {
    std::lock_guard texts(FTexts);
    FParametry = aValue;
  }
  SendNetMessageTerm(nmParametry, {aValue}, nullptr, nullptr);
  RefreshNode();
}

void TTerminal::SetConnected(bool aValue) {
  // Service side only. Each call bumps FStavSpojeni, which ends any SMistemVOkne retry loop that
  // started before it.
  if (!IsServiceSide()) return;
  FConnected = aValue;
  ++FStavSpojeni;
  SendNetMessageTerm(nmConnected, {aValue}, nullptr, nullptr);
}

void TTerminal::SetVerzeTerm(std::string aValue) {
  if (!IsServiceSide()) return;
  {
    std::lock_guard texts(FTexts);
    FVerzeTerm = aValue;
  }
  SendNetMessageTerm(nmVerzeTerm, {std::move(aValue)}, nullptr, nullptr);
}

void TTerminal::SetDatVerzeTerm(std::string aValue) {
  if (!IsServiceSide()) return;
  {
    std::lock_guard texts(FTexts);
    FDatVerzeTerm = aValue;
  }
  SendNetMessageTerm(nmDatVerzeTerm, {std::move(aValue)}, nullptr, nullptr);
}

void TTerminal::SetPopisStavu(std::string aValue) {
  if (!IsServiceSide()) return;
  {
    std::lock_guard texts(FTexts);
    FPopisStavu = aValue;
  }
  SendNetMessageTerm(nmPopisStavu, {std::move(aValue)}, nullptr, nullptr);
  // Every status change also stamps the local time as the last working time and sends it on.
  SetLastWorkingTime(NowLocal());
}

void TTerminal::SetLastWorkingTime(TDateTime aValue) {
  if (!IsServiceSide()) return;
  FLastWorkingTime = aValue;
  SendNetMessageTerm(nmLastWorkingTime, {FormatCompactDateTime(aValue)}, nullptr, nullptr);
}

void TTerminal::SetTimeOfDisconnect(TDateTime aValue) {
  if (!IsServiceSide()) return;
  FTimeOfDisconnect = aValue;
}

void TTerminal::RefreshNode() {
  TTerminalNode* node = FNode.get();
  if (node == nullptr) return;
  // Read once, so that the zero test and the formatting see the same value; zero shows as an empty
  // column.
  const TDateTime last = FLastWorkingTime;
  node->BeginUpdate();
  node->SetColumn("ColPripojen", Bool(FConnected));
  node->SetColumn("ColBlokovan", Bool(Blokovano()));
  node->SetColumn("ColIP", FIP);
  node->SetColumn("ColDBName", DBName());
  node->SetColumn("ColNazevTerm", Nazev());
  node->SetColumn("ColPopisStavu", JednimRadkem(PopisStavu()));
  node->SetColumn("ColVerzeTerm", VerzeTerm());
  node->SetColumn("ColDatVerzeTerm", DatVerzeTerm());
  node->SetColumn("ColParametry", JednimRadkem(Parametry()));
  node->SetColumn("ColLastWorkingTime", last == 0 ? std::string() : FormatDisplayDateTime(last));
  node->EndUpdate();
}

// --- TSezTerminalu ---

TTerminal* TSezTerminalu::Add(std::unique_ptr<TTerminal> aTerminal) {
  // The list locks itself for each call. The returned pointers outlive that lock and stay valid
  // until Clear.
  std::lock_guard lock(*this);
  FItems.push_back(std::move(aTerminal));
  return FItems.back().get();
}

int TSezTerminalu::Count() {
  std::lock_guard lock(*this);
  return static_cast<int>(FItems.size());
}

TTerminal* TSezTerminalu::getTerm(int I) {
  std::lock_guard lock(*this);
  return I >= 0 && static_cast<size_t>(I) < FItems.size() ? FItems[I].get() : nullptr;
}

TTerminal* TSezTerminalu::getTermID(int32_t IDTerm) {
  if (IDTerm < 0) return nullptr;
  std::lock_guard lock(*this);
  for (const auto& t : FItems) {
    if (t->IDTerm() == IDTerm) return t.get();
  }
  return nullptr;
}

TTerminal* TSezTerminalu::getTermNode(const TTerminalNode* Node) {
  if (Node == nullptr) return nullptr;
  std::lock_guard lock(*this);
  for (const auto& t : FItems) {
    if (t->Node() == Node) return t.get();
  }
  return nullptr;
}

TTerminal* TSezTerminalu::getTermIP(std::string_view IP, bool NoDeleted) {
  // The query is trimmed, and an empty one gives nullptr. The first match in insertion order wins,
  // and NoDeleted skips terminals marked deleted.
  IP = Trim(IP);
  if (IP.empty()) return nullptr;
  std::lock_guard lock(*this);
  for (const auto& t : FItems) {
    if (t->IP() == IP && !(NoDeleted && t->Deleted())) return t.get();
  }
  return nullptr;
}

TTerminal* TSezTerminalu::getTermNazev(std::string_view Nazev) {
  // Only the query is trimmed; stored names are compared as they are.
  Nazev = Trim(Nazev);
  if (Nazev.empty()) return nullptr;
  std::lock_guard lock(*this);
  for (const auto& t : FItems) {
    if (t->Nazev() == Nazev) return t.get();
  }
  return nullptr;
}

void TSezTerminalu::ZpracujNetMessage(const TNetMessage& NetMessage, TTerminal*& T) {
  // T is set to the terminal found by item 1, or to nullptr when no terminal has that IP, in which
  // case the message is ignored.
  T = getTermIP(NetMessage.ReadItem(1).AsString(), false);
  if (T != nullptr) T->ZpracujNetMessage(NetMessage);
}

void TSezTerminalu::Clear() {
  std::lock_guard lock(*this);
  // Destroys every terminal, so all pointers handed out by the lookups become invalid.
  FItems.clear();
}

}  // namespace vardex
