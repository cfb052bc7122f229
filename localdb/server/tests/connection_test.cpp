// The server as clients meet it on loopback: login, batches, cancel, and clients that break the
// protocol or vanish while the others go on being served.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <thread>

#include "in_process_server.h"
#include "listener.h"
#include "memory_stream.h"
#include "tds_client.h"
#include "tokens.h"

namespace localdb::tds {
namespace {

using testing::Client;
using testing::Reply;

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.emplace(::testing::UnitTest::GetInstance()->current_test_info()->name());
    engine_ = server_->engine();
    engine_->connect("db")->execute("CREATE TABLE t(a int)");
  }
  void TearDown() override { server_.reset(); }
  uint16_t port() const { return server_->port(); }
  // A logged-in client; the test fails when the login does.
  std::unique_ptr<Client> loggedIn() { return server_->loggedIn(); }
  // Proof that the server still serves: a new client logs in and runs a batch.
  void expectServing() {
    auto c = loggedIn();
    EXPECT_EQ(c->batch("SELECT 41 + 1").rows.at(0).at(0), "42");
  }

  std::optional<testing::InProcessServer> server_;
  std::shared_ptr<Server> engine_;
};

TEST_F(ServerTest, ALoginNamesTheDatabaseAndThePacketSize) {
  Client c(port());
  c.send(MessageType::PreLogin, testing::preLoginPayload(0));
  ASSERT_TRUE(c.receive());
  c.send(MessageType::Login7, testing::login7Payload("VARDEX", "Tajné heslo", "db", kTds74, 8192));
  Reply r = testing::parseReply(*c.receive());
  EXPECT_TRUE(r.loginAck);
  EXPECT_EQ(r.envChanges.at(0), (std::pair<uint8_t, std::string>{1, "db"}));
  EXPECT_EQ(r.messages.at(0).number, 5701);
  EXPECT_EQ(r.envChanges.back(), (std::pair<uint8_t, std::string>{4, "8192"}));
  EXPECT_EQ(r.dones.back().status, 0);
  // Replies now come in packets of that size.
  Reply big = c.batch("SELECT REPLICATE(N'x', 3000) AS a, REPLICATE(N'y', 3000) AS b");
  EXPECT_EQ(big.rows.at(0).at(1), std::string(3000, 'y'));
}

TEST_F(ServerTest, AWrongLoginIsRefusedWith18456AndTheConnectionCloses) {
  struct Case {
    const char* user;
    const char* password;
    const char* database;
    std::vector<int> numbers;
  } cases[] = {
      {"vardex", "tajné heslo", "db", {18456}},  // the password compares exactly
      {"sa", "Tajné heslo", "db", {18456}},
      {"vardex", "Tajné heslo", "nothere", {4060, 18456}},
  };
  for (const Case& k : cases) {
    Client c(port());
    Reply r = c.login(k.user, k.password, k.database);
    EXPECT_FALSE(r.loginAck) << k.user;
    std::vector<int> numbers;
    for (const auto& m : r.messages) numbers.push_back(m.number);
    EXPECT_EQ(numbers, k.numbers) << k.user;
    EXPECT_EQ(r.messages.back().severity, 14);
    EXPECT_EQ(r.messages.back().text, std::string("Login failed for user '") + k.user + "'.");
    EXPECT_TRUE(c.closedByServer());
  }
  EXPECT_FALSE(std::filesystem::exists(server_->dir() / "nothere.sqlite"));
}

TEST_F(ServerTest, NothingRunsBeforeALogin) {
  Client c(port());
  c.send(MessageType::SqlBatch, testing::batchPayload("INSERT t VALUES(1)"));
  EXPECT_TRUE(c.closedByServer());
  auto d = loggedIn();
  EXPECT_EQ(d->batch("SELECT count(*) FROM t").rows.at(0).at(0), "0");
}

TEST_F(ServerTest, AClientThatDemandsEncryptionIsToldThereIsNone) {
  for (uint8_t demand : {1, 3}) {
    Client c(port());
    c.send(MessageType::PreLogin, testing::preLoginPayload(demand));
    auto answer = c.receive();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->back(), 0);  // the last option, MARS off
    EXPECT_TRUE(c.closedByServer());
  }
}

TEST_F(ServerTest, BatchesAnswerInOrderWithCountsStatusAndErrors) {
  auto c = loggedIn();
  c->batch(
      "CREATE PROCEDURE dbo.p @x int AS\nSELECT @x AS x\nRAISERROR('warn %d', 10, 1, @x)\n"
      "RETURN @x + 1");
  Reply r = c->batch("INSERT t VALUES(1),(2)\nEXEC p 5\nSELECT * FROM missing");
  EXPECT_EQ(std::string(r.order.begin(), r.order.end()), "DCRDMSDMD");
  EXPECT_EQ(r.dones[0].count, 2u);
  EXPECT_EQ(r.rows.at(0).at(0), "5");
  EXPECT_EQ(r.messages.at(0).text, "warn 5");
  EXPECT_EQ(r.messages.at(0).procedure, "p");
  EXPECT_EQ(r.messages.at(0).line, 3);
  EXPECT_EQ(r.statuses.at(0), 6);
  EXPECT_EQ(r.messages.at(1).number, 208);
  EXPECT_EQ(r.messages.at(1).severity, 16);
  EXPECT_EQ(r.dones.back().status, kDoneError);
  Reply use = c->batch("USE master");
  EXPECT_EQ(use.envChanges.at(0), (std::pair<uint8_t, std::string>{1, "master"}));
}

// The reply of the cancelled batch ends, then the acknowledgement comes as a message of its own;
// the transaction stays open until the client ends it.
TEST_F(ServerTest, ACancelEndsTheBatchAndLeavesItsTransactionOpen) {
  auto c = loggedIn();
  c->send(MessageType::SqlBatch,
          testing::batchPayload("BEGIN TRAN INSERT t VALUES(7) WAITFOR DELAY '00:10:00'"));
  c->send(MessageType::Attention, {});
  Reply cut = testing::parseReply(*c->receive());
  ASSERT_FALSE(cut.dones.empty());
  EXPECT_EQ(cut.dones.back().status & kDoneAttention, 0);
  Reply ack = testing::parseReply(*c->receive());
  ASSERT_EQ(ack.dones.size(), 1u);
  EXPECT_EQ(ack.dones[0].status, kDoneAttention);
  EXPECT_EQ(c->batch("SELECT @@TRANCOUNT").rows.at(0).at(0), "1");
  EXPECT_EQ(c->batch("ROLLBACK SELECT count(*) FROM t").rows.at(0).at(0), "0");
  auto other = loggedIn();
  EXPECT_TRUE(other->batch("INSERT t VALUES(8)").messages.empty());
  // An attention while nothing runs is acknowledged as well, and stops no later batch.
  c->send(MessageType::Attention, {});
  EXPECT_EQ(testing::parseReply(*c->receive()).dones.at(0).status, kDoneAttention);
  EXPECT_EQ(c->batch("SELECT count(*) FROM t").rows.at(0).at(0), "1");
}

TEST_F(ServerTest, AClientThatVanishesMidBatchLeavesNoLockBehind) {
  {
    auto c = loggedIn();
    c->send(MessageType::SqlBatch,
            testing::batchPayload("BEGIN TRAN INSERT t VALUES(7) WAITFOR DELAY '00:10:00'"));
  }
  auto other = loggedIn();
  EXPECT_TRUE(other->batch("INSERT t VALUES(8)").messages.empty());
  EXPECT_EQ(other->batch("SELECT count(*) FROM t").rows.at(0).at(0), "1");
}

TEST_F(ServerTest, GarbageTruncationAndHugeLengthsEndOnlyThatClient) {
  auto bystander = loggedIn();
  auto batchWithHeaders = [](uint32_t headersLength) {
    return testing::packet(1, kStatusEndOfMessage,
                           testing::batchPayload("SELECT 1", headersLength));
  };
  auto login2GB = testing::login7Payload("vardex", "Tajné heslo", "db");
  login2GB[3] = 0x80;  // the record claims 2 GB
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
      {"garbage", std::vector<uint8_t>(64, 0xEE)},
      {"truncated packet", {18, 1, 0, 100, 0, 0, 1, 0, 1, 2}},
      {"login of 2 GB", testing::packet(16, kStatusEndOfMessage, login2GB)},
  };
  for (const auto& [name, bytes] : cases) {
    Client c(port());
    c.sendRaw(bytes);
    if (std::string(name) == "truncated packet")
      c.close();
    else
      EXPECT_TRUE(c.closedByServer()) << name;
  }
  for (uint32_t headers : {0x80000000u, 2u}) {  // batch headers of 2 GB, and too short
    auto c = loggedIn();
    c->sendRaw(batchWithHeaders(headers));
    EXPECT_TRUE(c->closedByServer()) << headers;
  }
  {
    // A message that never ends: refused at the bound, long before memory runs out.
    auto c = loggedIn();
    std::vector<uint8_t> piece = testing::packet(1, 0, std::vector<uint8_t>(32000, 'x'));
    bool closed = false;
    for (size_t sent = 0; sent <= kMaxMessageSize + piece.size() && !closed; sent += piece.size()) {
      try {
        c->sendRaw(piece);
      } catch (const std::runtime_error&) {
        closed = true;
      }
    }
    EXPECT_TRUE(closed || c->closedByServer());
  }
  EXPECT_EQ(bystander->batch("SELECT 2").rows.at(0).at(0), "2");
  expectServing();
}

// A client beyond the limit is told so with SQL Server's error 17809, which tsql shows too; a
// logged-in client that stops in the middle of a packet is dropped and frees its place.
TEST_F(ServerTest, ClientsBeyondTheLimitAreToldSoAndHalfSentPacketsAreDropped) {
  Listener limited(engine_, Credentials{"Vardex", "Tajné heslo"}, "127.0.0.1", 0,
                   ListenerLimits{2, 1, 1});
  std::thread serving([&] { limited.run(); });
  Client a(limited.port()), b(limited.port());
  EXPECT_TRUE(a.login("vardex", "Tajné heslo", "db").loginAck);
  EXPECT_TRUE(b.login("vardex", "Tajné heslo", "db").loginAck);
  {
    Client c(limited.port());
    Reply r = c.login("vardex", "Tajné heslo", "db");
    EXPECT_FALSE(r.loginAck);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].number, 17809);
    EXPECT_EQ(r.messages[0].severity, 20);
    EXPECT_TRUE(c.closedByServer());
  }
  const std::string command = "tsql -H 127.0.0.1 -p " + std::to_string(limited.port()) +
                              " -U vardex -P 'Tajné heslo' -o q < /dev/null 2>&1";
  std::string shown;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) shown.append(buf, n);
    ::pclose(p);
  }
  EXPECT_NE(shown.find("maximum number of '2' user connections"), std::string::npos) << shown;
  a.sendRaw({1, 0, 0, 100, 0, 0, 1, 0, 'x'});  // a header of 100 bytes, one of them sent
  EXPECT_TRUE(a.closedByServer());
  // The place is free once the dropped connection's threads have ended, which can be a moment
  // after its client saw the end.
  bool admitted = false;
  for (int attempt = 0; attempt < 50 && !admitted; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Client d(limited.port());
    admitted = d.login("vardex", "Tajné heslo", "db").loginAck;
  }
  EXPECT_TRUE(admitted);
  EXPECT_EQ(b.batch("SELECT 6").rows.at(0).at(0), "6");
  limited.stop();
  serving.join();
}

}  // namespace
}  // namespace localdb::tds
