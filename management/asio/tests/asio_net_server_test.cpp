#include "management/asio_net_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <asio.hpp>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "management/catalogue.h"

namespace vardex {
namespace {

using namespace std::chrono_literals;

// A server on a loopback port whose messages land in a list; the io_context runs on its own thread.
class ServerTest : public ::testing::Test {
 protected:
  ServerTest() : work(asio::make_work_guard(io)) {
    server = std::make_unique<TAsioNetServer>(io, "127.0.0.1", 0);
    server->OnClientConnect = [](TNetConnection& c) {
      c.AttachNetBuffer(kConnectionEncoding, kConnectionBufferSize);
    };
    server->OnClientRead = [this](TNetConnection& c, std::string_view bytes) {
      ReceiveNetData(c, bytes, [&](TNetMessage& m) {
        if (m.MsgNo() == kUndecodable) throw std::runtime_error("cannot decode the message");
        std::lock_guard lock(mutex);
        received.push_back(c.RemoteAddress() + " " + std::to_string(m.MsgNo()) + " " +
                           m.ReadItem(1).AsString());
        changed.notify_all();
      });
      std::lock_guard lock(mutex);
      maxBuffered = std::max(maxBuffered, c.NetBuffer() ? c.NetBuffer()->Size() : 0);
    };
    server->OnClientDisconnect = [this](TNetConnection& c) {
      c.FreeNetBuffer();
      std::lock_guard lock(mutex);
      ++disconnects;
      changed.notify_all();
    };
    thread = std::thread([this] { io.run(); });
  }
  ~ServerTest() override {
    asio::post(io, [this] { server.reset(); });
    work.reset();
    thread.join();
  }

  asio::ip::tcp::socket Connect() {
    asio::ip::tcp::socket s(clientIo);
    s.connect({asio::ip::make_address("127.0.0.1"), server->LocalPort()});
    return s;
  }
  template <typename Pred>
  bool WaitFor(Pred pred) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 30s, pred);
  }
  size_t OpenConnections() {
    std::promise<size_t> n;
    asio::post(io, [&] { n.set_value(server->ActiveConnections().size()); });
    return n.get_future().get();
  }
  // The message that the handler fails on, as a decoder might fail on a peer's bytes.
  static constexpr int kUndecodable = 999;

  static std::string Framed(int no, const TNetArgs& args) {
    return TNetMessage(no, args, kConnectionEncoding).GetNetMessage(true);
  }

  asio::io_context io;
  asio::io_context clientIo;
  asio::executor_work_guard<asio::io_context::executor_type> work;
  std::unique_ptr<TAsioNetServer> server;
  std::thread thread;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> received;
  size_t maxBuffered = 0;
  int disconnects = 0;
};

TEST_F(ServerTest, MessagesArriveInOrderWhateverTheWrites) {
  auto c = Connect();
  const std::string wire = Framed(115, {}) + Framed(104, {"10.0.0.1", true}) + Framed(109, {});
  asio::write(c, asio::buffer(wire.substr(0, 3)));
  std::this_thread::sleep_for(20ms);  // let the pieces arrive as separate reads
  asio::write(c, asio::buffer(wire.substr(3, 14)));
  std::this_thread::sleep_for(20ms);
  asio::write(c, asio::buffer(wire.substr(17)));
  ASSERT_TRUE(WaitFor([&] { return received.size() == 3; }));
  EXPECT_EQ(received, (std::vector<std::string>{"127.0.0.1 115 ", "127.0.0.1 104 10.0.0.1",
                                                "127.0.0.1 109 "}));
}

TEST_F(ServerTest, SendingFromAnotherThreadReachesEveryConnection) {
  auto a = Connect();
  auto b = Connect();
  while (OpenConnections() < 2) std::this_thread::sleep_for(5ms);
  SendNetMessage(server.get(), MsgErrorReport("Chyba"));  // this test thread is not the io thread
  const std::string expected = Framed(114, {"Chyba"});
  for (auto* s : {&a, &b}) {
    std::string got(expected.size(), '\0');
    asio::read(*s, asio::buffer(got));
    EXPECT_EQ(got, expected);
  }
}

TEST_F(ServerTest, GarbageFloodCostsBoundedMemoryAndOthersAreStillServed) {
  auto flooder = Connect();
  auto manager = Connect();
  const std::string endless = "\xff\xff\xff\x7f";
  asio::write(flooder, asio::buffer(endless));
  const std::string garbage(1 << 20, 'g');
  for (int i = 0; i < 16; ++i) {
    asio::write(flooder, asio::buffer(garbage));
    if (i == 8) asio::write(manager, asio::buffer(Framed(116, {})));
  }
  asio::write(manager, asio::buffer(Framed(109, {})));
  ASSERT_TRUE(WaitFor([&] { return received.size() == 2; }));
  EXPECT_EQ(received[1], "127.0.0.1 109 ");
  std::lock_guard lock(mutex);
  EXPECT_LE(maxBuffered, static_cast<size_t>(kConnectionBufferSize));
}

TEST_F(ServerTest, AHandlerThatFailsOnItsBytesCostsOnlyThatConnection) {
  auto failing = Connect();
  auto manager = Connect();
  asio::write(failing, asio::buffer(Framed(kUndecodable, {}) + Framed(116, {})));
  ASSERT_TRUE(WaitFor([&] { return disconnects == 1; }));
  char byte;
  asio::error_code ec;
  failing.read_some(asio::buffer(&byte, 1), ec);
  EXPECT_EQ(ec, asio::error::eof);
  auto later = Connect();
  asio::write(manager, asio::buffer(Framed(116, {})));
  asio::write(later, asio::buffer(Framed(109, {})));
  ASSERT_TRUE(WaitFor([&] { return received.size() == 2; }));
  EXPECT_EQ(OpenConnections(), 2u);
  std::lock_guard lock(mutex);
  std::sort(received.begin(), received.end());
  EXPECT_EQ(received, (std::vector<std::string>{"127.0.0.1 109 ", "127.0.0.1 116 "}));
}

TEST_F(ServerTest, DisconnectsAndClosingAll) {
  auto a = Connect();
  auto b = Connect();
  while (OpenConnections() < 2) std::this_thread::sleep_for(5ms);
  a.close();
  ASSERT_TRUE(WaitFor([&] { return disconnects == 1; }));
  EXPECT_EQ(OpenConnections(), 1u);

  asio::post(io, [this] { server->CloseAllConnections(); });
  ASSERT_TRUE(WaitFor([&] { return disconnects == 2; }));
  char byte;
  asio::error_code ec;
  b.read_some(asio::buffer(&byte, 1), ec);
  EXPECT_EQ(ec, asio::error::eof);
}

}  // namespace
}  // namespace vardex
