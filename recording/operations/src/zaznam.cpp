#include "zaznam.h"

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

}  // namespace

TZaznam::TZaznam(TMultiThreadSQL& aPool, std::string_view aPodpis, bool aTransakce)
    : FLease(aPool, aPodpis), FTransakce(aTransakce) {
  if (FTransakce) FLease->ExecSQL("BEGIN TRAN");
}

TZaznam::~TZaznam() {
  if (FTransakce && !FHotovo) {
    try {
      FLease->ExecSQL("IF @@trancount>0 ROLLBACK TRAN");
    } catch (...) {
      // The failure that got us here is raised; a lost connection has rolled back anyway.
    }
  }
}

void TZaznam::Commit() {
  if (FTransakce) FLease->ExecSQL("COMMIT TRAN");
  FHotovo = true;
}

int32_t ZaevidujMzdu(TSQL& aSQL, const std::string& aDavka, bool aRozpis, TVariant& aSkupina) {
  TVariant idMzdy;
  TRozpisZavadGuard tabulka(aSQL, aRozpis);
  aSQL.SELECT(aDavka, {&idMzdy, &aSkupina});
  tabulka.Drop();
  return PrectiIDMzdy(idMzdy);
}

}  // namespace vardex::evidence
