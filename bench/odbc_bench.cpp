// The system's access layer on one connection, in process against through ODBC over TDS from
// vardex-localdb-server: a point query and a procedure call with its return value, as the
// operations send them, beside the bare loopback round trip. The ratio of the two paths' figures
// is what the wire costs.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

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

// The bare round trip of this machine's loopback, for scale: a small request written to a TCP
// socket, answered by a thread that waits in its read, as a server's answer is.
void LoopbackRoundTrip(benchmark::State& state) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(listener, 1) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length) != 0)
    throw std::runtime_error("no loopback listener");
  const int client = ::socket(AF_INET, SOCK_STREAM, 0);
  if (::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
    throw std::runtime_error("no loopback connection");
  const int server = ::accept(listener, nullptr, nullptr);
  const int on = 1;
  for (int fd : {client, server}) ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  std::thread echo([server] {
    char buf[64];
    for (ssize_t n; (n = ::recv(server, buf, sizeof buf, 0)) > 0;) ::send(server, buf, n, 0);
  });
  char buf[64] = {};
  for (auto _ : state) {
    ::send(client, buf, sizeof buf, 0);
    for (size_t got = 0; got < sizeof buf;) {
      const ssize_t n = ::recv(client, buf + got, sizeof buf - got, 0);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
  }
  ::shutdown(client, SHUT_RDWR);
  echo.join();
  for (int fd : {client, server, listener}) ::close(fd);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(LoopbackRoundTrip)->UseRealTime();
// Wall-clock time: over TDS the server works in another process.
BENCHMARK_CAPTURE(PointQuery, InProcess, TSQLBackend::InProcess)->UseRealTime();
BENCHMARK_CAPTURE(PointQuery, OdbcOverTds, TSQLBackend::Odbc)->UseRealTime();
BENCHMARK_CAPTURE(ProcedureCall, InProcess, TSQLBackend::InProcess)->UseRealTime();
BENCHMARK_CAPTURE(ProcedureCall, OdbcOverTds, TSQLBackend::Odbc)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
