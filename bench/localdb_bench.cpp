// Statement throughput of localdb against the same work done directly on SQLite: single-row
// INSERTs in one transaction, a point SELECT by key, and a procedure call that inserts a row and
// updates another. localdb receives the statements as texts with literals, as the system sends
// them; direct SQLite binds parameters to statements prepared once.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "localdb/localdb.h"

namespace {

// The process id in the name keeps parallel runs apart, and removing the directory first clears
// anything left by an earlier run with the same id, so each fixture starts from an empty database.
std::filesystem::path freshDir(const std::string& name) {
  auto dir = std::filesystem::temp_directory_path() /
             ("localdb_bench_" + name + "_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// Marks the benchmark as failed with the batch's last message, so a statement error shows up in
// the report instead of a throughput figure.
void check(const localdb::BatchResult& r, benchmark::State& state) {
  if (r.hasError()) state.SkipWithError(r.messages.back().text.c_str());
}

// One batch with statements separated by newlines. The constructor fills t with 10000 rows and cnt
// with 100 counters; rec gets its ID from IDENTITY.
const char* kSchema =
    "CREATE TABLE t(id int NOT NULL PRIMARY KEY, a int NULL, b nvarchar(40) NULL)\n"
    "CREATE TABLE rec(ID int IDENTITY(1,1) NOT NULL PRIMARY KEY, k int NOT NULL, v nvarchar(20) "
    "NULL)\n"
    "CREATE TABLE cnt(id int NOT NULL PRIMARY KEY, n int NOT NULL)\n";

// Does the same work as the two statements prepared in BM_Direct_ProcedureCall. @k % 100 picks one
// of the 100 cnt rows, so @k = 257 updates id 57.
const char* kProc =
    "CREATE PROCEDURE dbo.book @k int, @v nvarchar(20) AS\n"
    "SET NOCOUNT ON\n"
    "INSERT INTO rec(k, v) VALUES(@k, @v)\n"
    "UPDATE cnt SET n = n + 1 WHERE id = @k % 100\n"
    "RETURN 0\n";

struct Localdb {
  std::filesystem::path dir;
  std::shared_ptr<localdb::Server> server;
  std::unique_ptr<localdb::Connection> conn;
  // The database is created over a connection to master, and only then is the bench connection
  // opened. The "l" prefix keeps this directory apart from the Direct fixture's directory of the
  // same name.
  explicit Localdb(const std::string& name) : dir(freshDir("l" + name)) {
    server = localdb::Server::open(dir);
    server->connect("master")->execute("CREATE DATABASE bench");
    conn = server->connect("bench");
    conn->execute(std::string(kSchema) + "SET NOCOUNT ON");
    conn->execute(kProc);
    // One transaction inserts ids 0..9999 into t with a = 2*id, then cnt ids 0..99 with n = 0.
    std::string fill =
        "SET NOCOUNT ON BEGIN TRAN DECLARE @i int = 0 WHILE @i < 10000 BEGIN "
        "INSERT INTO t(id, a, b) VALUES(@i, @i * 2, N'row') SET @i = @i + 1 END "
        "SET @i = 0 WHILE @i < 100 BEGIN INSERT cnt VALUES(@i, 0) SET @i = @i + 1 END COMMIT";
    conn->execute(fill);
  }
  // The connection is released before the server, and the directory is removed only after both are
  // gone.
  ~Localdb() {
    conn.reset();
    server.reset();
    std::filesystem::remove_all(dir);
  }
};

struct Direct {
  std::filesystem::path dir;
  sqlite3* db = nullptr;
  // WAL and synchronous=NORMAL are set before the tables. The recursive CTE counts i from 0 while
  // i < 9999 (and 99), which builds the same rows as the localdb fill.
  explicit Direct(const std::string& name) : dir(freshDir("d" + name)) {
    sqlite3_open((dir / "bench.sqlite").c_str(), &db);
    exec(
        "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
        "CREATE TABLE t(id INTEGER NOT NULL PRIMARY KEY, a INTEGER, b TEXT);"
        "CREATE TABLE rec(ID INTEGER PRIMARY KEY AUTOINCREMENT, k INTEGER NOT NULL, v TEXT);"
        "CREATE TABLE cnt(id INTEGER NOT NULL PRIMARY KEY, n INTEGER NOT NULL);"
        "WITH RECURSIVE c(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM c WHERE i < 9999) "
        "INSERT INTO t SELECT i, i*2, 'row' FROM c;"
        "WITH RECURSIVE c(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM c WHERE i < 99) INSERT INTO "
        "cnt SELECT i, 0 FROM c;");
  }
  ~Direct() {
    sqlite3_close(db);
    std::filesystem::remove_all(dir);
  }
  void exec(const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    return st;
  }
};

void BM_Localdb_InsertInTransaction(benchmark::State& state) {
  Localdb l("ins");
  // The whole timed loop runs inside one transaction, so the single COMMIT is not counted per row.
  l.conn->execute("BEGIN TRAN");
  // Keys start above the filled range 0..9999, so every insert gets a fresh primary key.
  int64_t i = 100000;
  for (auto _ : state) {
    ++i;
    // For i = 100001 this sends "INSERT INTO t(id, a, b) VALUES(100001, 6, N'name 100001')".
    check(l.conn->execute("INSERT INTO t(id, a, b) VALUES(" + std::to_string(i) + ", " +
                          std::to_string(i % 7) + ", N'name " + std::to_string(i) + "')"),
          state);
  }
  l.conn->execute("COMMIT TRAN");
  state.SetItemsProcessed(state.iterations());
}

void BM_Direct_InsertInTransaction(benchmark::State& state) {
  Direct d("ins");
  d.exec("BEGIN");
  sqlite3_stmt* st = d.prepare("INSERT INTO t(id, a, b) VALUES(?1, ?2, ?3)");
  int64_t i = 100000;
  for (auto _ : state) {
    ++i;
    std::string name = "name " + std::to_string(i);
    sqlite3_bind_int64(st, 1, i);
    sqlite3_bind_int64(st, 2, i % 7);
    // SQLITE_TRANSIENT makes SQLite copy the text, because name is destroyed at the end of the
    // iteration.
    sqlite3_bind_text(st, 3, name.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(st) != SQLITE_DONE) state.SkipWithError("insert failed");
    // The reset lets the same prepared statement run again. The next iteration rebinds all three
    // parameters.
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  d.exec("COMMIT");
  state.SetItemsProcessed(state.iterations());
}

void BM_Localdb_PointSelect(benchmark::State& state) {
  Localdb l("sel");
  int64_t i = 0, sum = 0;
  for (auto _ : state) {
    // 7919 and 10000 share no factor, so the keys run through all 10000 rows in a scattered order:
    // 7919, 5838, 3757, and so on.
    i = (i + 7919) % 10000;
    auto r = l.conn->execute("SELECT a, b FROM t WHERE id = " + std::to_string(i));
    // at() throws if the result has no set or no row, so a missing key stops the run.
    sum += r.resultSets.at(0).rows.at(0).at(0).asInt();
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}

void BM_Direct_PointSelect(benchmark::State& state) {
  Direct d("sel");
  sqlite3_stmt* st = d.prepare("SELECT a, b FROM t WHERE id = ?1");
  int64_t i = 0, sum = 0;
  for (auto _ : state) {
    i = (i + 7919) % 10000;
    sqlite3_bind_int64(st, 1, i);
    if (sqlite3_step(st) == SQLITE_ROW) {
      sum += sqlite3_column_int64(st, 0);
      // Copies column b so the direct path also builds a string for each row, as the localdb
      // result does.
      std::string b(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
      benchmark::DoNotOptimize(b);
    }
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}

void BM_Localdb_ProcedureCall(benchmark::State& state) {
  Localdb l("proc");
  l.conn->execute("SET NOCOUNT ON");
  int64_t i = 0;
  for (auto _ : state) {
    ++i;
    // For i = 5 the batch is "DECLARE @ret integer\nEXEC @ret=book 5, N'v5'\nSELECT @ret", which
    // calls the procedure and reads back its return value.
    check(l.conn->execute("DECLARE @ret integer\nEXEC @ret=book " + std::to_string(i) + ", N'v" +
                          std::to_string(i) + "'\nSELECT @ret"),
          state);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_Direct_ProcedureCall(benchmark::State& state) {
  Direct d("proc");
  // No BEGIN is issued here, so each step commits on its own, just as the procedure's two
  // statements run outside an explicit transaction.
  sqlite3_stmt* ins = d.prepare("INSERT INTO rec(k, v) VALUES(?1, ?2)");
  sqlite3_stmt* upd = d.prepare("UPDATE cnt SET n = n + 1 WHERE id = ?1");
  int64_t i = 0;
  for (auto _ : state) {
    ++i;
    std::string v = "v" + std::to_string(i);
    sqlite3_bind_int64(ins, 1, i);
    sqlite3_bind_text(ins, 2, v.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(ins) != SQLITE_DONE) state.SkipWithError("insert failed");
    sqlite3_reset(ins);
    // Uses the same counter row the procedure picks with @k % 100.
    sqlite3_bind_int64(upd, 1, i % 100);
    if (sqlite3_step(upd) != SQLITE_DONE) state.SkipWithError("update failed");
    sqlite3_reset(upd);
  }
  sqlite3_finalize(ins);
  sqlite3_finalize(upd);
  state.SetItemsProcessed(state.iterations());
}

// Each direct benchmark is registered before its localdb twin, so the report shows them in pairs.
BENCHMARK(BM_Direct_InsertInTransaction);
BENCHMARK(BM_Localdb_InsertInTransaction);
BENCHMARK(BM_Direct_PointSelect);
BENCHMARK(BM_Localdb_PointSelect);
BENCHMARK(BM_Direct_ProcedureCall);
BENCHMARK(BM_Localdb_ProcedureCall);

}  // namespace

BENCHMARK_MAIN();
