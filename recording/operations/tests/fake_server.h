// A scripted server behind the SQL access layer: it records every batch the operations send and
// answers by rules the test gives, so that the exact texts, their order and the transaction
// frame can be checked without a database.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "recording/operations/evidence.h"
#include "recording/sql/multi_thread_sql.h"
#include "recording/sql/sql_driver.h"

namespace vardex::testing {

// One result set of one row.
inline TSQLBatchResult Radek(std::vector<TVariant> hodnoty) {
  TSQLBatchResult r;
  TSQLResultSet set;
  for (size_t i = 0; i < hodnoty.size(); ++i) set.Columns.push_back("C" + std::to_string(i));
  set.Rows.push_back(std::move(hodnoty));
  r.ResultSets.push_back(std::move(set));
  return r;
}

inline ESQLServerError ChybaServeru(int cislo, const std::string& text) {
  TSQLServerMessage m;
  m.Number = cislo;
  m.Severity = 16;
  m.State = 1;
  m.Message = text;
  return ESQLServerError(m, {m});
}

// The batch that records a booking's token, as Davky gives it: the token in place of "<token>".
inline const std::string kZapisTokenu =
    "INSERT INTO dbo.Norvik_TermETH_Zaznamy(Token, DatumPor, Zapsano) VALUES(<token>, GETDATE(), "
    "1)";

// The batches of a booking: its transaction, which first records the booking's token.
inline std::vector<std::string> Zapis(std::vector<std::string> davky) {
  davky.insert(davky.begin(), {"BEGIN TRAN", kZapisTokenu});
  davky.push_back("COMMIT TRAN");
  return davky;
}

class TFakeServer {
 public:
  // A rule answers a batch (without its tag line) or returns nothing to pass it on.
  using TPravidlo = std::function<std::optional<TSQLBatchResult>(const std::string&)>;

  void Pravidlo(TPravidlo p) { FPravidla.push_back(std::move(p)); }
  // Batches sent so far, without the session settings sent on connect.
  std::vector<std::string> Davky() const {
    std::lock_guard<std::mutex> g(FLock);
    return FDavky;
  }
  void Vymaz() {
    std::lock_guard<std::mutex> g(FLock);
    FDavky.clear();
  }
  // The tokens of the bookings so far.
  std::vector<std::string> Tokeny() const {
    std::lock_guard<std::mutex> g(FLock);
    return FTokeny;
  }

  TSQLBatchResult Proved(std::string davka) {
    // The pool tags each statement with its caller; the tag is not part of the statement.
    if (davka.rfind("/* ", 0) == 0) davka.erase(0, davka.find("\r\n") + 2);
    // Statements run through ExecSQL come back with a line end after every line.
    while (davka.size() >= 2 && davka.compare(davka.size() - 2, 2, "\r\n") == 0)
      davka.resize(davka.size() - 2);
    if (davka.rfind("SET NOCOUNT ON", 0) == 0) return {};
    // The access layer's look at the link before a writing batch.
    if (davka == "SELECT 1") return Radek({TVariant::Integer(1)});
    // The access layer asks after statements that may open or end a transaction.
    if (davka == "SELECT @@TRANCOUNT") return Radek({TVariant::Integer(FTranCount)});
    if (davka == "BEGIN TRAN") ++FTranCount;
    if (davka == "COMMIT TRAN" && FTranCount > 0) --FTranCount;
    if (davka == "IF @@trancount>0 ROLLBACK TRAN") FTranCount = 0;
    {
      std::lock_guard<std::mutex> g(FLock);
      const std::string zapis = "INSERT INTO dbo.Norvik_TermETH_Zaznamy(";
      const size_t token = davka.find("VALUES(N'");
      if (davka.rfind(zapis, 0) == 0 && token != std::string::npos) {
        const size_t konec = davka.find('\'', token + 9);
        FTokeny.push_back(davka.substr(token + 9, konec - token - 9));
        davka.replace(token + 7, konec + 1 - token - 7, "<token>");
      }
      FDavky.push_back(davka);
    }
    for (auto& p : FPravidla) {
      if (auto r = p(davka)) return *r;
    }
    return {};
  }

  TSQLDriverFactory Tovarna() {
    return [this](std::string_view) -> std::unique_ptr<ISQLDriverConnection> {
      return std::make_unique<TSpojeni>(*this);
    };
  }

 private:
  class TSpojeni : public ISQLDriverConnection {
   public:
    explicit TSpojeni(TFakeServer& s) : FServer(s) {}
    void Connect(const TSQLConnectParams&) override { FOpen = true; }
    void Disconnect() override { FOpen = false; }
    bool Connected() const override { return FOpen; }
    TSQLBatchResult Execute(std::string_view batch) override {
      return FServer.Proved(std::string(batch));
    }

   private:
    TFakeServer& FServer;
    bool FOpen = false;
  };

  int FTranCount = 0;  // one client at a time in these tests
  mutable std::mutex FLock;
  std::vector<std::string> FDavky;
  std::vector<std::string> FTokeny;
  std::vector<TPravidlo> FPravidla;
};

// What the operations asked the session to show and do.
class TZaznamOdezvy : public IOdezvaEvidence {
 public:
  struct TInfo {
    std::string Text;
    TZvuk Zvuk;
    int Sleep;
  };
  void ShowInfo(const std::string& S, TZvuk Zvuk, int aSleep, bool) override {
    Info.push_back({S, Zvuk, aSleep});
  }
  void SetPopisStavu(const std::string& S) override { PopisStavu = S; }
  void KonecAkce() override { ++PocetKonecAkce; }
  std::string SText(const std::string& S, int I) const override {
    const int n = I < 0 ? Sloupcu + I : I;
    return S.substr(0, static_cast<size_t>(std::max(n, 0)));
  }
  std::string SLeft(const std::string& S, int I) const override {
    std::string r = SText(S, I);
    const int n = I < 0 ? Sloupcu + I : I;
    r.resize(static_cast<size_t>(std::max(n, 0)), ' ');
    return r;
  }

  int Sloupcu = 21;
  std::vector<TInfo> Info;
  std::string PopisStavu;
  int PocetKonecAkce = 0;
};

}  // namespace vardex::testing
