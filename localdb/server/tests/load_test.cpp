// Many clients at once on a few threads, long requests beside short ones, and clients that do not
// read their replies: the server's threads and memory stay bounded.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "in_process_server.h"
#include "listener.h"
#include "tds_client.h"
#include "tokens.h"

extern char** environ;

namespace localdb::tds {
namespace {

using testing::Client;
using testing::InProcessServer;
using testing::Reply;

constexpr const char* kLogin = testing::kTestLogin;
constexpr const char* kPassword = testing::kTestPassword;

std::filesystem::path freshDir(const std::string& name) {
  auto dir = std::filesystem::temp_directory_path() /
             ("localdb_load_" + std::to_string(::getpid()) + "_" + name);
  std::filesystem::remove_all(dir);
  return dir;
}

// A descriptor limit high enough for `n` sockets and the files of their sessions.
bool allowDescriptors(rlim_t n) {
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0) return false;
  if (files.rlim_cur >= n) return true;
  if (files.rlim_max < n) return false;
  files.rlim_cur = n;
  return ::setrlimit(RLIMIT_NOFILE, &files) == 0;
}

size_t threadsOfThisProcess() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// A thousand logged-in clients each have a query in flight at once; the server answers every one
// of them on its few I/O threads and bounded workers. (The clients are the tests' own TDS client
// on blocking sockets in this one thread: a thousand client processes would not fit this machine.)
TEST(ServerLoad, AThousandClientsAtOnceOnFewThreads) {
  constexpr size_t kClients = 1000;
  if (!allowDescriptors(8 * kClients)) GTEST_SKIP() << "the descriptor limit is too low";
  ListenerLimits limits;
  limits.maxClients = kClients;
  InProcessServer server("thousand", limits);
  const size_t threadsBefore = threadsOfThisProcess();
  std::vector<std::unique_ptr<Client>> clients;
  for (size_t i = 0; i < kClients; ++i) clients.push_back(server.loggedIn());
  for (size_t i = 0; i < kClients; ++i)
    clients[i]->send(MessageType::SqlBatch,
                     testing::batchPayload("SELECT " + std::to_string(i) + " AS i, @@SPID AS s"));
  for (size_t i = 0; i < kClients; ++i) {
    auto reply = clients[i]->receive();
    ASSERT_TRUE(reply) << i;
    EXPECT_EQ(testing::parseReply(*reply).rows.at(0).at(0), std::to_string(i));
  }
  const size_t threads = threadsOfThisProcess();
  RecordProperty("threads", std::to_string(threads));
  // The server's I/O threads may have started after the first count; the workers grow on demand.
  EXPECT_LE(threads, threadsBefore + limits.ioThreads + limits.maxWorkers)
      << "threads for 1000 clients";
  // The 1001st is told that the server is full.
  Client over(server.port());
  Reply refused = over.login(kLogin, kPassword, "db");
  EXPECT_FALSE(refused.loginAck);
  EXPECT_EQ(refused.messages.at(0).number, 17809);
}

// Requests that wait long take workers, never the threads that read and write the sockets:
// another client is answered meanwhile, and an attention still reaches each waiting request.
TEST(ServerLoad, LongRequestsHoldNoOtherClientBack) {
  InProcessServer server("long");
  std::vector<std::unique_ptr<Client>> waiting;
  for (int i = 0; i < 4; ++i) {
    waiting.push_back(server.loggedIn());
    waiting.back()->send(MessageType::SqlBatch,
                         testing::batchPayload("WAITFOR DELAY '00:10:00' SELECT 1"));
  }
  auto other = server.loggedIn();
  EXPECT_EQ(other->batch("SELECT 41 + 1").rows.at(0).at(0), "42");
  for (auto& c : waiting) {
    c->send(MessageType::Attention, {});
    Reply cut = testing::parseReply(*c->receive());
    EXPECT_TRUE(cut.rows.empty());
    Reply ack = testing::parseReply(*c->receive());
    ASSERT_EQ(ack.dones.size(), 1u);
    EXPECT_EQ(ack.dones[0].status, kDoneAttention);
    EXPECT_EQ(c->batch("SELECT 7").rows.at(0).at(0), "7");
  }
}

// vardex-localdb-server as its own process, so that its memory can be read from /proc.
class ServerProcess {
 public:
  explicit ServerProcess(const std::filesystem::path& data) {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // In a sanitised build, freed memory would wait in the sanitiser's quarantine, and its
    // allocator hands free pages back at most once an interval per size class, so that pages
    // freed all at once when the clients leave would stay: both go back at once.
    std::vector<std::string> env = {
        std::string("VARDEX_LOCALDB_LOGIN=") + kLogin,
        std::string("VARDEX_LOCALDB_PASSWORD=") + kPassword,
        "ASAN_OPTIONS=quarantine_size_mb=0:thread_local_quarantine_size_kb=0:"
        "allocator_release_to_os_interval_ms=0"};
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = LOCALDB_SERVER_PROGRAM, dataArg = data.string();
    std::vector<std::string> args = {program, "--data", dataArg, "--port", "0"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
      ::close(out[0]);
      throw std::runtime_error("cannot start " + program);
    }
    std::string line;
    char ch;
    while (::read(out[0], &ch, 1) == 1 && ch != '\n') line += ch;
    ::close(out[0]);
    port_ = static_cast<uint16_t>(std::stoi(line.substr(line.rfind(':') + 1)));
  }
  ~ServerProcess() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  uint16_t port() const { return port_; }
  // Resident memory in MB.
  double residentMb() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(in, line);)
      if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024;
    return -1;
  }

 private:
  pid_t pid_ = -1;
  uint16_t port_ = 0;
};

int bytesWaiting(int fd) {
  int n = 0;
  ::ioctl(fd, FIONREAD, &n);
  return n;
}

// Sixteen clients ask for about 40 MB each and read none of it: each holds only its bounded reply
// buffer in the server, which goes on serving, and gives that back when it leaves.
TEST(ServerLoad, ClientsThatDoNotReadHoldABoundedBuffer) {
  const auto dir = freshDir("nonreaders");
  {
    auto engine = Server::open(dir);
    engine->connect("master")->execute("CREATE DATABASE db");
    const BatchResult r = engine->connect("db")->execute(
        "SET NOCOUNT ON CREATE TABLE d(n int) DECLARE @i int = 0\n"
        "WHILE @i < 100 BEGIN INSERT d VALUES(@i) SET @i = @i + 1 END\n"
        "CREATE TABLE big(id int, s nvarchar(2000))\n"
        "INSERT big SELECT a.n * 100 + b.n, REPLICATE(N'x', 2000) FROM d a CROSS JOIN d b");
    ASSERT_FALSE(r.hasError()) << r.messages.back().text;
  }
  constexpr int kRows = 10000;  // of 4 kB on the wire each
  {
    ServerProcess server(dir);
    auto reader = std::make_unique<Client>(server.port());
    ASSERT_TRUE(reader->login(kLogin, kPassword, "db").loginAck);
    EXPECT_EQ(reader->batch("SELECT count(*) FROM big").rows.at(0).at(0), std::to_string(kRows));
    const double before = server.residentMb();

    std::vector<std::unique_ptr<Client>> idle;
    for (int i = 0; i < 16; ++i) {
      idle.push_back(std::make_unique<Client>(server.port()));
      ASSERT_TRUE(idle.back()->login(kLogin, kPassword, "db").loginAck);
      idle.back()->send(MessageType::SqlBatch, testing::batchPayload("SELECT id, s FROM big"));
    }
    // Until each non-reader's socket is full, and a moment for the server to fill its buffers.
    for (auto& c : idle) {
      for (int tries = 0; tries < 600 && bytesWaiting(c->fd()) < 100 * 1024; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      EXPECT_GE(bytesWaiting(c->fd()), 100 * 1024);
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double held = server.residentMb();
    EXPECT_LT(held, 200) << "MB with 16 clients that do not read; " << before << " MB before";

    // Meanwhile a reader gets the whole result, row by row as it streams.
    Reply all = reader->batch("SELECT id, s FROM big ORDER BY id");
    ASSERT_EQ(all.rows.size(), static_cast<size_t>(kRows));
    EXPECT_EQ(all.rows.back().at(0), std::to_string(kRows - 1));
    EXPECT_EQ(all.rows.back().at(1), std::string(2000, 'x'));

    idle.clear();
    // Their requests end and their buffers go; the memory comes back.
    double after = server.residentMb();
    for (int tries = 0; tries < 300 && after > before + 40; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      after = server.residentMb();
    }
    EXPECT_LE(after, before + 40) << "MB after the non-readers left; " << held << " MB with them";
    EXPECT_EQ(reader->batch("SELECT 5").rows.at(0).at(0), "5");
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace localdb::tds
