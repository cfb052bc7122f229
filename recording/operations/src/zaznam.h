// One recording on one borrowed connection: the connection stays borrowed from the first to the
// last statement, and a recording of several rows is one client transaction.
#pragma once

#include <string>
#include <string_view>

#include "recording/sql/multi_thread_sql.h"
#include "recording/sql/sql.h"

namespace vardex::evidence {

class TZaznam {
 public:
  // Borrows a connection; with aTransakce begins "BEGIN TRAN".
  TZaznam(TMultiThreadSQL& aPool, std::string_view aPodpis, bool aTransakce);
  // Without Commit: "IF @@trancount>0 ROLLBACK TRAN" (its own failure is swallowed, the error
  // that ended the recording is the one that counts); then the connection is returned.
  ~TZaznam();
  TZaznam(const TZaznam&) = delete;
  TZaznam& operator=(const TZaznam&) = delete;

  TSQL& SQL() { return *FLease; }
  void Commit();

 private:
  TSQLLease FLease;
  bool FTransakce;
  bool FHotovo = false;
};

// Runs a wage batch that ends in "SELECT @IDMzdy, @IDSkupiny", with the breakdown table dropped
// afterwards when aRozpis; answers the wage record's identifier and puts the group's into aSkupina.
int32_t ZaevidujMzdu(TSQL& aSQL, const std::string& aDavka, bool aRozpis, TVariant& aSkupina);

}  // namespace vardex::evidence
