// The system's access layer on one connection, in process against through ODBC over TDS from
// vardex-localdb-server: a point query and a procedure call with its return value, as the
// operations send them. The ratio of the two paths' figures is what the wire costs.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "recording/sql/sql.h"
#include "recording/sql/testing/localdb_backend.h"

namespace {

using vardex::TSQL;
using vardex::testing::TLocalDBBackend;
using vardex::testing::TSQLBackend;

struct Plant {
  std::filesystem::path dir;
  std::unique_ptr<TLocalDBBackend> backend;
  TSQL sql;
  explicit Plant(TSQLBackend kind) {
    dir = std::filesystem::temp_directory_path() /
          ("odbc_bench_" + vardex::testing::BackendName(kind) + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    backend = std::make_unique<TLocalDBBackend>(kind, dir);
    std::string error;
    TSQL master;
    if (!backend->Open(master, "master", error)) throw std::runtime_error(error);
    master.ExecSQL("CREATE DATABASE bench");
    if (!backend->Open(sql, "bench", error)) throw std::runtime_error(error);
    sql.ExecSQL(
        "CREATE TABLE t(id int NOT NULL PRIMARY KEY, a int NULL, b nvarchar(40) NULL)\r\n"
        "CREATE TABLE cnt(id int NOT NULL PRIMARY KEY, n int NOT NULL)\r\n"
        "CREATE TABLE rec(ID int IDENTITY(1,1) NOT NULL PRIMARY KEY, k int NOT NULL, "
        "v nvarchar(20) NULL)\r\nGO\r\n"
        "CREATE PROCEDURE dbo.book @k int, @v nvarchar(20) AS\r\nSET NOCOUNT ON\r\n"
        "INSERT INTO rec(k, v) VALUES(@k, @v)\r\nUPDATE cnt SET n = n + 1 WHERE id = @k % 100\r\n"
        "RETURN 0\r\nGO\r\n"
        "BEGIN TRAN DECLARE @i int = 0 WHILE @i < 10000 BEGIN "
        "INSERT INTO t(id, a, b) VALUES(@i, @i * 2, N'row') SET @i = @i + 1 END "
        "SET @i = 0 WHILE @i < 100 BEGIN INSERT cnt VALUES(@i, 0) SET @i = @i + 1 END COMMIT");
  }
  ~Plant() {
    sql.CloseSQLServer();
    backend.reset();
    std::filesystem::remove_all(dir);
  }
};

void PointQuery(benchmark::State& state, TSQLBackend kind) {
  Plant p(kind);
  int64_t i = 0;
  for (auto _ : state) {
    int64_t a = 0;
    vardex::TVariant b;
    p.sql.SELECT("SELECT a, b FROM t WHERE id = " + std::to_string(i++ % 10000), {&a, &b});
    benchmark::DoNotOptimize(a);
  }
  state.SetItemsProcessed(state.iterations());
}

void ProcedureCall(benchmark::State& state, TSQLBackend kind) {
  Plant p(kind);
  int64_t i = 0;
  for (auto _ : state) {
    int32_t ret = p.sql.ExecProcSQL("dbo.book", {static_cast<int32_t>(i++), std::string("x")});
    benchmark::DoNotOptimize(ret);
  }
  state.SetItemsProcessed(state.iterations());
}

// Wall-clock time: over TDS the server works in another process.
BENCHMARK_CAPTURE(PointQuery, InProcess, TSQLBackend::InProcess)->UseRealTime();
BENCHMARK_CAPTURE(PointQuery, OdbcOverTds, TSQLBackend::Odbc)->UseRealTime();
BENCHMARK_CAPTURE(ProcedureCall, InProcess, TSQLBackend::InProcess)->UseRealTime();
BENCHMARK_CAPTURE(ProcedureCall, OdbcOverTds, TSQLBackend::Odbc)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
