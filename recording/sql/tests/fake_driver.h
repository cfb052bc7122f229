// A scripted database client for the layer's own logic: records every batch, answers from a
// handler, and can refuse to connect or drop the link on chosen calls.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "recording/sql/sql_driver.h"

namespace vardex::testing {

struct FakeServer {
  std::mutex Lock;
  std::vector<std::string> Batches;                          // every batch sent, in order
  std::vector<TSQLConnectParams> Connects;                   // every successful connect
  std::function<TSQLBatchResult(std::string_view)> Handler;  // answers; empty: no rows
  std::string ConnectError;                                  // non-empty: connects fail with it
  bool ClientMissing = false;                                // connects fail as a missing client
  int DropsToInject = 0;                                     // the next calls report a dropped link
  int DropAtCall = -1;  // the call with this index (from 0) drops once

  std::vector<std::string> BatchesCopy() {
    std::lock_guard<std::mutex> g(Lock);
    return Batches;
  }
  // Batches that are not the session settings, the link probe or the transaction probe.
  std::vector<std::string> WorkBatches() {
    std::vector<std::string> r;
    for (auto& b : BatchesCopy()) {
      if (b.find("SET NOCOUNT ON") == std::string::npos && b != "SELECT @@TRANCOUNT" &&
          b != "SELECT 1")
        r.push_back(b);
    }
    return r;
  }
};

inline TSQLResultSet Rows(std::vector<std::string> cols, std::vector<std::vector<TVariant>> rows) {
  TSQLResultSet s;
  s.Columns = std::move(cols);
  s.Rows = std::move(rows);
  return s;
}

class FakeConnection : public ISQLDriverConnection {
 public:
  explicit FakeConnection(std::shared_ptr<FakeServer> s) : FServer(std::move(s)) {}

  void Connect(const TSQLConnectParams& p) override {
    std::lock_guard<std::mutex> g(FServer->Lock);
    if (FServer->ClientMissing) throw ESQLClientMissing("driver not found");
    if (!FServer->ConnectError.empty()) throw std::runtime_error(FServer->ConnectError);
    FServer->Connects.push_back(p);
    FConnected = true;
    FTranCount = 0;
  }
  void Disconnect() override { FConnected = false; }
  bool Connected() const override { return FConnected; }

  TSQLBatchResult Execute(std::string_view batch) override {
    // Two threads inside one connection at once would be a fault of the pool.
    if (FBusy.exchange(true)) throw std::logic_error("connection used by two threads at once");
    struct Release {
      std::atomic<bool>& b;
      ~Release() { b = false; }
    } release{FBusy};
    std::function<TSQLBatchResult(std::string_view)> handler;
    {
      std::lock_guard<std::mutex> g(FServer->Lock);
      const int index = static_cast<int>(FServer->Batches.size());
      FServer->Batches.emplace_back(batch);
      if (FServer->DropsToInject > 0 || index == FServer->DropAtCall) {
        if (FServer->DropsToInject > 0) --FServer->DropsToInject;
        FConnected = false;
        TSQLServerMessage m;
        m.Message = "Communication link failure";
        m.Severity = 16;
        throw ESQLConnectionDropped(ESQLServerError(m));
      }
      handler = FServer->Handler;
    }
    if (batch == "SELECT @@TRANCOUNT") {
      TSQLBatchResult r;
      r.ResultSets.push_back(Rows({""}, {{TVariant::Integer(FTranCount)}}));
      return r;
    }
    std::string up(batch);
    for (char& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (up.find("BEGIN TRAN") != std::string::npos) ++FTranCount;
    if (up.find("COMMIT") != std::string::npos && FTranCount > 0) --FTranCount;
    if (up.find("ROLLBACK") != std::string::npos) FTranCount = 0;
    return handler ? handler(batch) : TSQLBatchResult{};
  }

 private:
  std::shared_ptr<FakeServer> FServer;
  bool FConnected = false;
  int FTranCount = 0;
  std::atomic<bool> FBusy{false};
};

inline TSQLDriverFactory FakeFactory(std::shared_ptr<FakeServer> s) {
  return [s](std::string_view) { return std::make_unique<FakeConnection>(s); };
}

}  // namespace vardex::testing
