// One recording on one borrowed connection: the connection stays borrowed from the first to the
// last statement, and a booking is one client transaction.
#pragma once

#include <string>
#include <string_view>

#include "recording/sql/multi_thread_sql.h"
#include "recording/sql/sql.h"

namespace vardex::evidence {

class TZaznam {
 public:
  struct TZapis {};
  static constexpr TZapis kZapis{};

  // Reads: with aTransakce they are one transaction ("BEGIN TRAN").
  TZaznam(TMultiThreadSQL& aPool, std::string_view aPodpis, bool aTransakce);
  // A booking: always one transaction, which also records the booking's token in
  // Norvik_TermETH_Zaznamy, so that a lost reply to the commit can be cleared up.
  TZaznam(TMultiThreadSQL& aPool, std::string_view aPodpis, TZapis);
  // Without Commit: "IF @@trancount>0 ROLLBACK TRAN" (its own failure is swallowed, the error
  // that ended the recording is the one that counts); then the connection is returned.
  ~TZaznam();
  TZaznam(const TZaznam&) = delete;
  TZaznam& operator=(const TZaznam&) = delete;

  TSQL& SQL() { return *FLease; }
  // Commits. When the reply to the commit is lost, the booking's token decides: the booking is
  // in the database (Commit returns) or it is not and never will be (the drop is raised).
  void Commit();

 private:
  bool TokenZapsan();

  TSQLLease FLease;
  bool FTransakce;
  std::string FToken;  // empty for reads
  bool FHotovo = false;
};

// Runs a wage batch that ends in "SELECT @IDMzdy, @IDSkupiny", with the breakdown table dropped
// afterwards when aRozpis; answers the wage record's identifier and puts the group's into aSkupina.
int32_t ZaevidujMzdu(TSQL& aSQL, const std::string& aDavka, bool aRozpis, TVariant& aSkupina);

}  // namespace vardex::evidence
