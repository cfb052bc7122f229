#include "zaznam.h"

namespace vardex::evidence {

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

void TRozpisZavadGuard::Drop() {
  if (!FPouzit) return;
  FPouzit = false;
  FSQL.DropTempTab("#TabRozpisZavad");
}

TRozpisZavadGuard::~TRozpisZavadGuard() {
  if (!FPouzit) return;
  try {
    FSQL.DropTempTab("#TabRozpisZavad");
  } catch (...) {
    // Raised only while another failure is on its way out.
  }
}

}  // namespace vardex::evidence
