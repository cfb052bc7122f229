#include "zaznam.h"

#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include "recording/sql/sql_literals.h"

#include "texty.h"

namespace vardex::evidence {
namespace {

// Drops the temporary breakdown table after a batch that created it, also when the batch failed.
class TRozpisZavadGuard {
 public:
  TRozpisZavadGuard(TSQL& aSQL, bool aPouzit) : FSQL(aSQL), FPouzit(aPouzit) {}
  ~TRozpisZavadGuard() {
    if (!FPouzit) return;
    try {
      FSQL.DropTempTab("#TabRozpisZavad");
    } catch (...) {
      // Raised only while another failure is on its way out.
    }
  }
  TRozpisZavadGuard(const TRozpisZavadGuard&) = delete;
  TRozpisZavadGuard& operator=(const TRozpisZavadGuard&) = delete;

  void Drop() {  // drops now; a failure is raised
    if (!FPouzit) return;
    FPouzit = false;
    FSQL.DropTempTab("#TabRozpisZavad");
  }

 private:
  TSQL& FSQL;
  bool FPouzit;
};

// A failed booking's transaction is rolled back; the failure that ended it is the one to raise,
// and a lost connection has rolled back anyway.
void ZpetBezChyby(TSQL& aSQL) {
  try {
    aSQL.ExecSQL("IF @@trancount>0 ROLLBACK TRAN");
  } catch (...) {
  }
}

// 128 random bits in hexadecimal: no two bookings of any terminal or service share one.
std::string NovyToken() {
  std::random_device zdroj;
  std::string t;
  for (int i = 0; i < 4; ++i) {
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08x", static_cast<unsigned>(zdroj()));
    t += buf;
  }
  return t;
}

// How long a booking whose reply was lost waits for the server to say whether it is recorded.
constexpr int kPokusuOvereni = 5;
constexpr auto kPauzaOvereni = std::chrono::seconds(1);

}  // namespace

TZaznam::TZaznam(TMultiThreadSQL& aPool, std::string_view aPodpis, bool aTransakce)
    : FLease(aPool, aPodpis), FTransakce(aTransakce) {
  if (FTransakce) FLease->ExecSQL("BEGIN TRAN");
}

TZaznam::TZaznam(TMultiThreadSQL& aPool, std::string_view aPodpis, TZapis)
    : FLease(aPool, aPodpis), FTransakce(true), FToken(NovyToken()) {
  // "BEGIN TRAN" alone may be sent again on a new connection; the token then goes in inside the
  // transaction, so a link lost from here to the commit takes everything back with it.
  FLease->ExecSQL("BEGIN TRAN");
  try {
    FLease->ExecSQL("INSERT INTO dbo.Norvik_TermETH_Zaznamy(Token, DatumPor, Zapsano) VALUES(" +
                    SQLStr(FToken) + ", GETDATE(), 1)");
  } catch (...) {
    ZpetBezChyby(*FLease);
    throw;
  }
}

TZaznam::~TZaznam() {
  if (FTransakce && !FHotovo) ZpetBezChyby(*FLease);
}

void TZaznam::Commit() {
  if (FTransakce) {
    try {
      FLease->ExecSQL("COMMIT TRAN");
    } catch (const ESQLOutcomeUnknown& ztraceno) {
      FHotovo = true;  // the server ended the transaction one way or the other
      if (FToken.empty() || !TokenZapsan()) throw static_cast<const ESQLServerError&>(ztraceno);
    }
  }
  FHotovo = true;
}

// Whether the booking committed, asked on a new connection after its reply was lost. A row of
// the same token with Zapsano 0 goes in: its key waits for the booking's own transaction if the
// server still runs it, and once in it keeps that transaction from ever committing. A duplicate
// key means the booking's row (or this check's own, made before its reply was lost too) is
// there; its Zapsano tells which.
bool TZaznam::TokenZapsan() {
  TSQL& sql = *FLease;
  const std::string token = SQLStr(FToken);
  for (int pokus = 1;; ++pokus) {
    try {
      if (!sql.IsSQLOpen() && !sql.Reconnect()) throw CreateConnectionLostError();
      try {
        sql.ExecuteBatch(
            "INSERT INTO dbo.Norvik_TermETH_Zaznamy(Token, DatumPor, Zapsano) VALUES(" + token +
                ", GETDATE(), 0)",
            TRerun::rrAlways);
        return false;
      } catch (const ESQLServerError& e) {
        if (e.Number() != 2627 && e.Number() != 2601) throw;
      }
      int64_t zapsano = 0;
      sql.SELECT("SELECT Zapsano FROM dbo.Norvik_TermETH_Zaznamy WHERE Token=" + token, {&zapsano});
      return zapsano == 1;
    } catch (const ESQLServerError& e) {
      // The server is out of reach for now; what happened stays unknown until it answers.
      if (pokus >= kPokusuOvereni) throw ESQLOutcomeUnknown(e);
      std::this_thread::sleep_for(kPauzaOvereni);
    }
  }
}

int32_t ZaevidujMzdu(TSQL& aSQL, const std::string& aDavka, bool aRozpis, TVariant& aSkupina) {
  TVariant idMzdy;
  TRozpisZavadGuard tabulka(aSQL, aRozpis);
  aSQL.SELECT(aDavka, {&idMzdy, &aSkupina});
  tabulka.Drop();
  return PrectiIDMzdy(idMzdy);
}

}  // namespace vardex::evidence
