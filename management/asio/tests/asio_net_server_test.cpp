#include "management/asio_net_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <asio.hpp>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "management/catalogue.h"

namespace vardex {
namespace {

using namespace std::chrono_literals;
constexpr auto kWait = 30s;  // only ever reached when something is broken

// A server on a loopback port whose messages land in a list; the io_context runs on its own thread.
// A connection from an address listed in rolesAtAccept has that role from its accept on; any
// other becomes a local manager with message 116, as the service admits one.
class ServerTest : public ::testing::Test {
 protected:
  ServerTest() : work(asio::make_work_guard(io)) {
    server = MakeServer({});
    thread = std::thread([this] { io.run(); });
  }
  ~ServerTest() override {
    asio::post(io, [this] { server.reset(); });
    work.reset();
    thread.join();
  }

  std::unique_ptr<TAsioNetServer> MakeServer(const TNetServerLimits& limits) {
    auto s = std::make_unique<TAsioNetServer>(io, "127.0.0.1", 0, limits);
    s->OnClientConnect = [this](TNetConnection& c) {
      TNetSocketBuffer& buffer = c.AttachNetBuffer(kConnectionEncoding, kConnectionBufferSize);
      std::lock_guard lock(mutex);
      if (rolesAtAccept.count(c.RemoteAddress())) buffer.SetTag(rolesAtAccept[c.RemoteAddress()]);
    };
    s->OnClientRead = [this](TNetConnection& c, std::string_view bytes) {
      ReceiveNetData(c, bytes, [&](TNetMessage& m) {
        if (m.MsgNo() == kUndecodable) throw std::runtime_error("cannot decode the message");
        if (m.MsgNo() == nmIdentLocalManager) c.NetBuffer()->SetTag(nrLocalManager);
        std::lock_guard lock(mutex);
        received.push_back(c.RemoteAddress() + " " + std::to_string(m.MsgNo()) + " " +
                           m.ReadItem(1).AsString());
        changed.notify_all();
      });
      std::lock_guard lock(mutex);
      maxBuffered = std::max(maxBuffered, c.NetBuffer() ? c.NetBuffer()->Size() : 0);
    };
    s->OnClientDisconnect = [this](TNetConnection& c) {
      c.FreeNetBuffer();
      std::lock_guard lock(mutex);
      ++disconnects;
      changed.notify_all();
    };
    s->OnSlowReaderDropped = [this](TNetConnection& c, size_t) {
      std::lock_guard lock(mutex);
      slowReaders.push_back(c.RemoteAddress());
    };
    s->OnAddressCrowded = [this](const std::string& address, size_t connections) {
      std::lock_guard lock(mutex);
      crowded.push_back(address + " " + std::to_string(connections));
    };
    s->OnAcceptError = [this](const std::error_code& ec, int inARow) {
      std::lock_guard lock(mutex);
      acceptErrors.push_back(ec);
      EXPECT_EQ(inARow, static_cast<int>(acceptErrors.size()));
      changed.notify_all();
    };
    return s;
  }
  // Runs work on the io thread and waits for it.
  template <typename Work>
  auto OnIo(Work work) {
    std::packaged_task<decltype(work())()> task(work);
    auto result = task.get_future();
    asio::post(io, [&] { task(); });
    return result.get();
  }

  // Replaces the server by one with these limits; before any connection.
  void UseLimits(const TNetServerLimits& limits) {
    OnIo([&] {
      server.reset();
      server = MakeServer(limits);
    });
  }
  asio::ip::tcp::socket Connect(const std::string& from = "127.0.0.1") {
    asio::ip::tcp::socket s(clientIo);
    s.open(asio::ip::tcp::v4());
    s.bind({asio::ip::make_address(from), 0});
    s.connect({asio::ip::make_address("127.0.0.1"), server->LocalPort()});
    return s;
  }
  // True when the server ends the connection before sending anything.
  static bool ClosedByServer(asio::ip::tcp::socket& s) {
    pollfd p{s.native_handle(), POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kWait).count())) != 1)
      return false;
    char byte;
    return ::recv(s.native_handle(), &byte, 1, 0) <= 0;
  }
  template <typename Pred>
  bool WaitFor(Pred pred) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, kWait, pred);
  }
  size_t OpenConnections() {
    return OnIo([&] { return server->ActiveConnections().size(); });
  }
  std::vector<std::string> OpenAddresses() {
    return OnIo([&] {
      std::vector<std::string> out;
      for (TNetConnection* c : server->ActiveConnections()) out.push_back(c->RemoteAddress());
      return out;
    });
  }
  // Queues bytes for the connection from this address; answers the bytes queued on all.
  size_t QueueFor(const std::string& address, size_t n) {
    return OnIo([&] {
      for (TNetConnection* c : server->ActiveConnections()) {
        if (c->RemoteAddress() == address) c->SendBytes(std::string(n, 'x'));
      }
      return server->PendingSendBytes();
    });
  }
  std::vector<std::string> CutOff() {
    std::lock_guard lock(mutex);
    return slowReaders;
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
  std::map<std::string, int32_t> rolesAtAccept;
  std::vector<std::string> received;
  size_t maxBuffered = 0;
  int disconnects = 0;
  std::vector<std::string> slowReaders;
  std::vector<std::string> crowded;
  std::vector<std::error_code> acceptErrors;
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

// A new connection beyond the bounds is served, and one of the fullest address makes room for it:
// one without a role first, the oldest of them, then the one that has sent nothing for the longest
// time. The address is reported once for the whole episode.
TEST_F(ServerTest, ANewConnectionBeyondTheBoundsTakesTheRoomOfTheFullestAddressIdlest) {
  TNetServerLimits limits;
  limits.MaxConnectionsPerAddress = 3;
  limits.MaxConnections = 4;
  UseLimits(limits);
  size_t expected = 0;
  // Sends to the server and waits until it has handled it.
  auto send = [&](asio::ip::tcp::socket& s, int no) {
    asio::write(s, asio::buffer(Framed(no, {})));
    ++expected;
    ASSERT_TRUE(WaitFor([&] { return received.size() == expected; }));
  };
  auto a = Connect("127.0.0.2");
  send(a, nmIdentLocalManager);
  auto b = Connect("127.0.0.2");  // never identifies
  auto c = Connect("127.0.0.2");
  send(c, nmIdentLocalManager);
  auto d = Connect("127.0.0.2");
  EXPECT_TRUE(ClosedByServer(b));
  send(d, nmIdentLocalManager);
  send(a, nmStavVsechTerminalu);  // a was the idlest of the admitted, now c is
  auto e = Connect("127.0.0.2");
  EXPECT_TRUE(ClosedByServer(c));

  // The bound in all: the fullest address gives room to another one.
  auto x = Connect("127.0.0.3");
  send(x, nmIdentLocalManager);
  auto y = Connect("127.0.0.4");
  EXPECT_TRUE(ClosedByServer(e));  // the one of 127.0.0.2 without a role
  EXPECT_EQ(OpenAddresses(),
            (std::vector<std::string>{"127.0.0.2", "127.0.0.2", "127.0.0.3", "127.0.0.4"}));
  ASSERT_NO_FATAL_FAILURE(send(y, nmStavVsechTerminalu));
  EXPECT_EQ(received.back(), "127.0.0.4 109 ");
  std::lock_guard lock(mutex);
  EXPECT_EQ(crowded, (std::vector<std::string>{"127.0.0.2 3"}));
}

// A last answer goes out whole before its connection closes.
TEST_F(ServerTest, ClosingWhenSentDeliversWhatWasHandedOverFirst) {
  auto s = Connect();
  asio::write(s, asio::buffer(Framed(nmIdentLocalManager, {})));
  ASSERT_TRUE(WaitFor([&] { return received.size() == 1; }));
  const std::string last(3 * 1024 * 1024, 'z');  // more than the sockets' buffers take at once
  OnIo([&] {
    TNetConnection* c = server->ActiveConnections().at(0);
    c->SendBytes(last);
    server->CloseWhenSent(*c);
  });
  std::string got;
  asio::error_code ec;
  asio::read(s, asio::dynamic_buffer(got), ec);
  EXPECT_EQ(ec, asio::error::eof);
  EXPECT_EQ(got, last);
  EXPECT_TRUE(WaitFor([&] { return disconnects == 1; }));
}

TEST_F(ServerTest, ConnectionsWithoutARoleAreClosedWhenTheirTimeToIdentifyIsOver) {
  TNetServerLimits limits;
  limits.IdentifyTimeout = 100ms;
  UseLimits(limits);
  const std::map<std::string, int32_t> roles = {{"127.0.0.2", nrTrayManager},
                                                {"127.0.0.3", nrLocalManager},
                                                {"127.0.0.4", nrRemoteManager},
                                                {"127.0.0.5", nrNone},
                                                {"127.0.0.6", 7}};
  {
    std::lock_guard lock(mutex);
    rolesAtAccept = roles;
  }
  // The admitted first: their time is over before that of the others.
  std::vector<asio::ip::tcp::socket> admitted;
  for (const char* from : {"127.0.0.2", "127.0.0.3", "127.0.0.4"})
    admitted.push_back(Connect(from));
  auto silent = Connect("127.0.0.7");
  auto talking = Connect("127.0.0.8");  // sends what only an admitted manager may send
  asio::write(talking, asio::buffer(Framed(109, {}) + Framed(104, {"10.0.0.1", true})));
  auto unadmittedRole = Connect("127.0.0.5");
  auto unknownRole = Connect("127.0.0.6");
  for (auto* s : {&silent, &talking, &unadmittedRole, &unknownRole})
    EXPECT_TRUE(ClosedByServer(*s));
  EXPECT_EQ(OpenAddresses(), (std::vector<std::string>{"127.0.0.2", "127.0.0.3", "127.0.0.4"}));
}

// Takes every descriptor the process may still open, and gives them back at the end.
class TDescriptorsExhausted {
 public:
  TDescriptorsExhausted() {
    // The sanitizers check a call on a polymorphic object of a type they have not met yet by
    // probing its memory through a pipe, which needs descriptors: the error-code comparisons that
    // connecting and a failing accept make (both categories, either side) are made once now.
    EXPECT_NE(std::error_code(), asio::error::would_block);
    EXPECT_NE(asio::error::would_block, std::error_code());
    ::getrlimit(RLIMIT_NOFILE, &FSaved);
    int highest = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
      highest = std::max(highest, std::stoi(entry.path().filename().string()));
    const int spare = ::open("/dev/null", O_RDONLY);
    rlimit lowered = FSaved;
    lowered.rlim_cur = static_cast<rlim_t>(highest + 16);
    EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    FTaken.push_back(spare);
    for (int fd; (fd = ::dup(spare)) >= 0;) FTaken.push_back(fd);
    EXPECT_EQ(errno, EMFILE);
  }
  ~TDescriptorsExhausted() { Release(); }
  void Release() {
    for (int fd : FTaken) ::close(fd);
    FTaken.clear();
    ::setrlimit(RLIMIT_NOFILE, &FSaved);
  }

 private:
  rlimit FSaved{};
  std::vector<int> FTaken;
};

TEST_F(ServerTest, AFailingAcceptRestsBetweenTriesAndServesOnceDescriptorsAreFree) {
  TNetServerLimits limits;
  limits.AcceptRetryDelay = 50ms;
  UseLimits(limits);
  asio::ip::tcp::socket manager(clientIo);
  manager.open(asio::ip::tcp::v4());  // its descriptor is taken before they run out
  TDescriptorsExhausted exhausted;
  manager.connect({asio::ip::make_address("127.0.0.1"), server->LocalPort()});
  ASSERT_TRUE(WaitFor([&] { return !acceptErrors.empty(); }));
  const auto first = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(500ms);
  size_t failures;
  {
    std::lock_guard lock(mutex);
    failures = acceptErrors.size();
  }
  // One try per pause at most: a listener that retried at once would have failed thousands of
  // times by now.
  const auto pauses = (std::chrono::steady_clock::now() - first) / limits.AcceptRetryDelay;
  EXPECT_LE(failures, static_cast<size_t>(pauses) + 1);

  exhausted.Release();
  EXPECT_EQ(acceptErrors.front().value(), EMFILE);
  asio::write(manager, asio::buffer(Framed(116, {})));
  ASSERT_TRUE(WaitFor([&] { return received.size() == 1; }));
  EXPECT_EQ(received[0], "127.0.0.1 116 ");
}

TEST_F(ServerTest, BeyondTheTotalOutgoingBoundTheSlowestReaderIsCutOffFirst) {
  // Well above what the kernel takes into the buffers of a socket whose peer does not read
  // (some MiB on loopback), so that the queues, not the sockets, decide.
  constexpr size_t kTotal = 16 * 1024 * 1024;
  TNetServerLimits limits;
  limits.MaxPendingSend = kTotal;
  limits.MaxPendingSendTotal = kTotal;
  UseLimits(limits);
  auto slowest = Connect("127.0.0.2");  // neither of these two reads
  auto slow = Connect("127.0.0.3");
  auto manager = Connect("127.0.0.1");
  while (OpenConnections() < 3) std::this_thread::sleep_for(5ms);

  // The slowest has seven eighths of the bound queued.
  size_t pending = 0;
  for (int i = 0; i < 128 && pending < kTotal / 8 * 7; ++i)
    pending = QueueFor("127.0.0.2", 256 * 1024);
  ASSERT_GE(pending, kTotal / 8 * 7);
  // The other one's queue then grows until the sum crosses the bound: the slowest goes, although
  // it was the other one's bytes that crossed it.
  for (int i = 0; i < 512 && CutOff().empty(); ++i) pending = QueueFor("127.0.0.3", 128 * 1024);
  EXPECT_EQ(CutOff(), (std::vector<std::string>{"127.0.0.2"}));
  EXPECT_LE(pending, kTotal);
  EXPECT_GT(pending, 0u);  // what the other one has queued
  EXPECT_EQ(OpenAddresses(), (std::vector<std::string>{"127.0.0.3", "127.0.0.1"}));

  // The manager that reads is still served.
  SendNetMessage(server.get(), MsgErrorReport("Chyba"));
  const std::string expected = Framed(114, {"Chyba"});
  std::string got(expected.size(), '\0');
  asio::read(manager, asio::buffer(got));
  EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace vardex
