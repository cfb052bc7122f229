/*
 * Backs the driver interface with the embedded engine when VARDEX_HAVE_LOCALDB is defined;
 * otherwise Connect raises ESQLClientMissing and Execute raises the pool's connection-lost error.
 * All connections to one data folder share one engine, which SharedServer holds only weakly, so it
 * lives as long as some connection holds it. Execute turns the engine's batch result into
 * TSQLBatchResult, or raises ESQLServerError when the batch failed.
 */
#include "localdb_driver.h"

#include <stdexcept>

#ifdef VARDEX_HAVE_LOCALDB
#include <map>
#include <mutex>

#include "localdb/localdb.h"
#endif

namespace vardex {

#ifdef VARDEX_HAVE_LOCALDB

namespace {

// One engine per data folder in the process, so that every connection to it sees the others (the
// upgrade lock looks at the open connections), as connections to one server do.
std::shared_ptr<localdb::Server> SharedServer(const std::string& folder) {
  // The mutex gives two threads that open the same folder at once one engine, not two.
  static std::mutex lock;
  static std::map<std::string, std::weak_ptr<localdb::Server>> servers;
  std::lock_guard<std::mutex> guard(lock);
  // An expired or never-filled entry locks to null, so the engine is opened again; for example,
  // after the last connection to a folder ends, the next Connect opens a new engine.
  std::shared_ptr<localdb::Server> s = servers[folder].lock();
  if (!s) {
    s = localdb::Server::open(folder);
    servers[folder] = s;
  }
  return s;
}

// Maps each engine type to the nearest variant kind; Numeric becomes Double, and a type the switch
// does not list gives Null.
TVariant ToVariant(const localdb::Value& v) {
  switch (v.type()) {
    case localdb::Type::Null:
      return TVariant::Null();
    case localdb::Type::Bit:
      return TVariant::Boolean(v.asInt() != 0);
    case localdb::Type::Int:
    case localdb::Type::BigInt:
      return TVariant::Integer(v.asInt());
    case localdb::Type::Float:
    case localdb::Type::Numeric:
      return TVariant::Double(v.asFloat());
    case localdb::Type::NVarChar:
      return TVariant::String(v.asText());
    case localdb::Type::DateTime:
      // The engine counts days from 1 January 1900, the system from 30 December 1899.
      return TVariant::Date(v.asFloat() + 2.0);
  }
  return TVariant::Null();
}

TSQLServerMessage ToMessage(const localdb::Message& m) {
  TSQLServerMessage r;
  r.Number = m.number;
  r.Severity = m.severity;
  r.State = m.state;
  r.ProcName = m.procedure;
  r.Line = m.line;
  r.Message = m.text;
  return r;
}

class TLocalDBConnection : public ISQLDriverConnection {
 public:
  void Connect(const TSQLConnectParams& params) override {
    // Disconnecting first means that connecting again releases the earlier connection. FServer is
    // set only after connect succeeds, so a failure leaves Connected false.
    Disconnect();
    std::string folder = LocalDBFolder(params.Server);
    try {
      std::shared_ptr<localdb::Server> server = SharedServer(folder);
      FConnection = server->connect(params.Database);
      FServer = std::move(server);
    } catch (const localdb::Error& e) {
      throw std::runtime_error(e.what());
    }
  }

  void Disconnect() override {
    FConnection.reset();
    FServer.reset();
  }

  bool Connected() const override { return FConnection != nullptr; }

  TSQLBatchResult Execute(std::string_view batch) override {
    if (!FConnection) throw CreateConnectionLostError();
    localdb::BatchResult r = FConnection->execute(batch);
    TSQLBatchResult out;
    std::vector<TSQLServerMessage> all;
    for (const auto& m : r.messages) all.push_back(ToMessage(m));
    // The reported error is the first message with severity above 10, else the first message;
    // every message travels in Errors.
    if (r.hasError()) {
      TSQLServerMessage main = all.front();
      for (const auto& m : all) {
        if (m.Severity > 10) {
          main = m;
          break;
        }
      }
      throw ESQLServerError(main, std::move(all));
    }
    out.Messages = std::move(all);
    for (const auto& rs : r.resultSets) {
      TSQLResultSet set;
      for (const auto& c : rs.columns) set.Columns.push_back(c.name);
      set.Rows.reserve(rs.rows.size());
      for (const auto& row : rs.rows) {
        std::vector<TVariant> vals;
        vals.reserve(row.size());
        for (const auto& v : row) vals.push_back(ToVariant(v));
        set.Rows.push_back(std::move(vals));
      }
      out.ResultSets.push_back(std::move(set));
    }
    return out;
  }

 private:
  std::shared_ptr<localdb::Server> FServer;  // declared first: connections end before it
  std::unique_ptr<localdb::Connection> FConnection;
};

}  // namespace

std::unique_ptr<ISQLDriverConnection> CreateLocalDBConnection() {
  return std::make_unique<TLocalDBConnection>();
}

#else

namespace {
// Connected is always false, so every Execute raises the pool's connection-lost error.
class TNoLocalDB : public ISQLDriverConnection {
 public:
  void Connect(const TSQLConnectParams&) override {
    throw ESQLClientMissing("The embedded database engine is not part of this build.");
  }
  void Disconnect() override {}
  bool Connected() const override { return false; }
  TSQLBatchResult Execute(std::string_view) override { throw CreateConnectionLostError(); }
};
}  // namespace

std::unique_ptr<ISQLDriverConnection> CreateLocalDBConnection() {
  return std::make_unique<TNoLocalDB>();
}

#endif

}  // namespace vardex
