/*
 * Builds the test plant and drives terminals through it. The demo database is created once per
 * test program in a temporary folder. Each TDatabaze copies that folder and opens a
 * four-connection pool on the copy. TTerminalTestu calls the service's connect, form-data and
 * resume handlers as the control would, then reads back the forms and messages that TDispleje
 * recorded.
 */
#include "provoz.h"

#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <stdexcept>

#include "management/text_codec.h"

#include "host_db/host_db.h"
#include "recording/dbobjects/db_struk_srv.h"
#include "recording/sql/sql.h"

namespace vardex::testing {

namespace fs = std::filesystem;

namespace {

// mkdtemp replaces the trailing XXXXXX in place; the result is empty when it fails.
std::string NovaSlozka(const char* jmeno) {
  std::string sablona = (fs::path(::testing::TempDir()) / jmeno).string() + ".XXXXXX";
  if (mkdtemp(sablona.data()) == nullptr) return {};
  return sablona;
}

// Names the embedded engine's server by its folder, e.g. "/tmp/a" gives "(localdb)\/tmp/a".
std::string Server(const std::string& slozka) { return "(localdb)\\" + slozka; }

// The demo plant loaded once per test program; each test works on a copy of its files.
struct TSablona {
  std::string Slozka;
  std::string Chyba;
  ~TSablona() {
    std::error_code ec;
    if (!Slozka.empty()) fs::remove_all(Slozka, ec);
  }
};

// call_once loads the plant only on the first call. Any exception is caught into Chyba, so every
// later test sees the same message instead of a throw.
const TSablona& Sablona() {
  static TSablona s;
  static std::once_flag jednou;
  std::call_once(jednou, [] {
    s.Slozka = NovaSlozka("session_engine_plant");
    // Opens with empty user and password and the flag true; a failure throws into the catch below.
    auto otevri = [](TSQL& sql, const char* db) {
      std::string chyba;
      if (!sql.OpenSQLServer("VardexTest", chyba, Server(s.Slozka), db, "", "", true))
        throw std::runtime_error("the embedded engine is not available: " + chyba);
    };
    try {
      TSQL master;
      otevri(master, "master");
      // The database is created through master before a second connection opens it by name.
      master.ExecSQL("CREATE DATABASE Vyroba");
      TSQL sql;
      otevri(sql, "Vyroba");
      // The schema scripts run before the demo data that fills their tables; the two calls after
      // it work on the filled database.
      for (const auto& skript : hostdb::SchemaScripts()) sql.ExecSQL(skript.Text);
      sql.ExecSQL(hostdb::DemoDataScript().Text);
      TestDBStrukSrv(sql, "");
      VentraOnStartService(sql);
      // Closed before any test copies the folder.
      sql.CloseSQLServer();
    } catch (const std::exception& e) {
      s.Chyba = std::string("the embedded engine cannot load the demo plant: ") + e.what();
    }
  });
  return s;
}

}  // namespace

void TDatabaze::Otevri(TSQLBackend backend) {
  const TSablona& sablona = Sablona();
  // A failed load leaves FPool null; SetUp asserts on Chyba, so Pool is not reached.
  if (!sablona.Chyba.empty()) {
    FChyba = sablona.Chyba;
    return;
  }
  FSlozka = NovaSlozka("session_engine");
  std::error_code ec;
  fs::copy(sablona.Slozka, FSlozka,
           fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
  if (ec) {
    FChyba = "cannot copy the demo plant: " + ec.message();
    return;
  }
  try {
    FBackend = std::make_unique<TLocalDBBackend>(backend, FSlozka);
  } catch (const std::exception& e) {
    FChyba = std::string("the database server does not start: ") + e.what();
    return;
  }
  FPool = std::make_unique<TMultiThreadSQL>(4);
  std::string chyba;
  if (!FPool->OpenSQLServer("Vardex", chyba, FBackend->Server(), "Vyroba", FBackend->UserName(),
                            FBackend->Password(), FBackend->NTAuthority()))
    FChyba = chyba;
}

TDatabaze::~TDatabaze() {
  FPool.reset();
  FBackend.reset();
  std::error_code ec;
  if (!FSlozka.empty()) fs::remove_all(FSlozka, ec);
}

int64_t TDatabaze::Cislo(const std::string& dotaz) {
  TVariant v;
  FPool->SELECT(dotaz, {&v}, "test");
  // Anything else is read as a 64-bit integer.
  return v.IsNullOrEmpty() ? -999999 : v.AsInt64();
}

std::string TDatabaze::Text(const std::string& dotaz) {
  TVariant v;
  FPool->SELECT(dotaz, {&v}, "test");
  return v.AsString();
}

int64_t TDatabaze::Radku(const std::string& tabulka, const std::string& kde) {
  // kde is pasted in as given; the default "1=1" counts every row.
  return Cislo("SELECT COUNT(*) FROM " + tabulka + " WHERE " + kde);
}

void TTerminalTestu::Pripoj() {
  // The connected flag and the working thread are set before the handler runs, so it may draw from
  // the test thread.
  T->SetConnected(true);
  T->SaveCurrentWorkingThreadId();
  if (SessionOf(T) == nullptr) {
    VentraOnConnect(T, false);  // creates the session, so that it waits without sleeping
    // Waits are recorded in milliseconds into FCekani instead of being slept.
    Sezeni().SetCekani([this](int ms) { FCekani.push_back(ms); });
  }
  VentraOnConnect(T, true);
}

void TTerminalTestu::Odpoj() {
  T->SaveCurrentWorkingThreadId();
  VentraOnConnect(T, false);
  T->SetConnected(false);
}

void TTerminalTestu::Odpovez(int32_t code, const std::string& text) {
  T->SaveCurrentWorkingThreadId();
  // Form 1; the text follows a fixed number and a CR.
  VentraOnFormData(T, 1, code, "1765530000\r" + text);
}

void TTerminalTestu::Obnov() { VentraOnResume(T); }

void TTerminalTestu::Potvrd() {
  T->SaveCurrentWorkingThreadId();
  // Form 127 with result 0 and only the number prefix.
  VentraOnFormData(T, 127, 0, "1765530000\r");
}

std::vector<std::string> TTerminalTestu::Texty() const {
  std::vector<std::string> r;
  for (const std::string& p : Formular()) {
    if (p.rfind("T|", 0) != 0) continue;
    std::string t = p.substr(2);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    r.push_back(t);
  }
  return r;
}

bool TTerminalTestu::Obsahuje(const std::string& polozka) const {
  for (const std::string& p : Formular()) {
    if (p == polozka) return true;
  }
  return false;
}

bool TTerminalTestu::Nabizi(int32_t vysledek) const {
  const std::string kod = std::to_string(vysledek);
  for (const std::string& p : Formular()) {
    // "B|result|caption|flags" and "K|key|result|flags"
    const size_t a = p.find('|'), b = p.find('|', a + 1), c = p.find('|', b + 1);
    if (p.rfind("B|", 0) == 0 && p.substr(a + 1, b - a - 1) == kod) return true;
    if (p.rfind("K|", 0) == 0 && p.substr(b + 1, c - b - 1) == kod) return true;
  }
  return false;
}

void TTerminalTestu::Stiskni(int32_t code) {
  // The failure is non-fatal, and the answer is still sent.
  EXPECT_TRUE(Nabizi(code)) << "the form offers no result " << code << ": "
                            << ::testing::PrintToString(Formular());
  Odpovez(code);
}

std::vector<std::string> TTerminalTestu::Zpravy() {
  const std::vector<std::string> vse = X.Displej(T->IDTerm()).Zpravy;
  const size_t W = static_cast<size_t>(T->PocetSloupcu());
  std::vector<std::string> r;
  for (size_t i = FPrectenoZprav; i < vse.size(); ++i) {
    // Messages containing "Zpracov" are skipped as the busy screen.
    if (vse[i].find("Zpracov") != std::string::npos) continue;
    // The rows of the display, each trimmed, joined by one blank.
    std::string zprava;
    for (const std::string& radek : RozdelNaRadky(vse[i])) {
      const std::u32string u = DecodeUtf8(radek);
      // Decoded to code points so that each letter counts once. With W=21, a 30-character row
      // gives chunks 0-20 and 21-29.
      for (size_t z = 0; z < u.size(); z += W) {
        std::string kus = EncodeUtf8(u.substr(z, W));
        const size_t a = kus.find_first_not_of(' ');
        // Chunks of only blanks add nothing.
        if (a == std::string::npos) continue;
        kus = kus.substr(a, kus.find_last_not_of(' ') - a + 1);
        zprava += (zprava.empty() ? "" : " ") + kus;
      }
    }
    r.push_back(zprava);
  }
  // The next call starts after the messages returned here.
  FPrectenoZprav = vse.size();
  return r;
}

std::string TTerminalTestu::PosledniZprava() {
  const std::vector<std::string> z = Zpravy();
  return z.empty() ? std::string() : z.back();
}

std::string Parametry(const std::map<int, std::string>& hodnoty) {
  std::string p;
  // The map iterates by ascending number, and SetParamText appends empty lines for any gaps.
  for (const auto& [n, v] : hodnoty) p = SetParamText(p, n, v);
  return p;
}

}  // namespace vardex::testing
