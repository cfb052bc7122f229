#include "metrics/http_server.h"

#include <gtest/gtest.h>

#include <asio.hpp>
#include <atomic>
#include <string>
#include <vector>

namespace vardex {
namespace {

using namespace std::chrono_literals;
using asio::ip::tcp;

class MetricsHttpServerTest : public ::testing::Test {
 protected:
  void Start(TMetricsHttpLimits limits) {
    FServer = std::make_unique<TMetricsHttpServer>(
        "127.0.0.1", 0,
        [this] {
          ++FRenders;
          return std::string("vardex_up 1\n");
        },
        limits);
  }
  tcp::socket Connect() {
    tcp::socket s(FIo);
    s.connect({asio::ip::make_address("127.0.0.1"), FServer->LocalPort()});
    return s;
  }
  // Everything the server sends until it closes.
  static std::string ReadAll(tcp::socket& s) {
    std::string all;
    asio::error_code ec;
    std::array<char, 4096> buf;
    while (!ec) all.append(buf.data(), s.read_some(asio::buffer(buf), ec));
    return all;
  }
  std::string Exchange(const std::string& request) {
    tcp::socket s = Connect();
    asio::write(s, asio::buffer(request));
    return ReadAll(s);
  }
  std::string Status(const std::string& request) {
    const std::string a = Exchange(request);
    return a.substr(0, a.find("\r\n"));
  }

  asio::io_context FIo;
  std::atomic<int> FRenders{0};
  std::unique_ptr<TMetricsHttpServer> FServer;
};

TEST_F(MetricsHttpServerTest, ServesThePageAndRefusesEverythingElse) {
  Start({.MinRenderInterval = 0ms});
  const std::string ok = Exchange("GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(ok,
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain; version=0.0.4; charset=utf-8\r\n"
            "Content-Length: 12\r\nConnection: close\r\n\r\nvardex_up 1\n");
  EXPECT_EQ(Status("GET /metrics?x=1 HTTP/1.0\r\n\r\n"), "HTTP/1.1 200 OK");
  const std::string head = Exchange("HEAD /metrics HTTP/1.1\r\n\r\n");
  EXPECT_EQ(head.substr(head.size() - 4), "\r\n\r\n");  // the headers, no body
  const std::pair<const char*, const char*> cases[] = {
      {"GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
      {"GET /metricsx HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
      {"POST /metrics HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", "HTTP/1.1 405 Method Not Allowed"},
      {"GET /metrics SPDY/3\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"GET\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"\x16\x03\x01\x02\x01\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"\r\n\r\n", "HTTP/1.1 400 Bad Request"},
  };
  for (const auto& [request, status] : cases) EXPECT_EQ(Status(request), status) << request;
  EXPECT_EQ(FRenders, 3);  // the two GETs and the HEAD; refusals make no page
}

TEST_F(MetricsHttpServerTest, HugeAndSlowRequestsAreCutOff) {
  Start({.MaxRequestBytes = 1024, .Timeout = 300ms, .MinRenderInterval = 0ms});
  // Headers that never end: answered once the limit is reached, without reading the rest.
  EXPECT_EQ(Status("GET /metrics HTTP/1.1\r\n" + std::string(5000, 'a')),
            "HTTP/1.1 431 Request Header Fields Too Large");
  // Complete but above the limit.
  EXPECT_EQ(Status("GET /metrics HTTP/1.1\r\nX: " + std::string(1100, 'a') + "\r\n\r\n"),
            "HTTP/1.1 431 Request Header Fields Too Large");
  // A peer that sends half a request and waits is closed by the time-out, without an answer.
  tcp::socket slow = Connect();
  asio::write(slow, asio::buffer(std::string("GET /metr")));
  EXPECT_EQ(ReadAll(slow), "");
  tcp::socket silent = Connect();
  EXPECT_EQ(ReadAll(silent), "");
  EXPECT_EQ(Status("GET /metrics HTTP/1.1\r\n\r\n"), "HTTP/1.1 200 OK");
}

TEST_F(MetricsHttpServerTest, AFloodHoldsNoMoreThanTheBoundAndServingGoesOnAfterwards) {
  Start({.MaxConnections = 4, .Timeout = 60s, .MinRenderInterval = 0ms});
  // Four idle connections take every slot; each further one is closed at once, long before the
  // time-out of a minute: its read ends without an answer.
  std::vector<tcp::socket> held;
  for (int i = 0; i < 4; ++i) held.push_back(Connect());
  // The server accepts them in order; a request on the last one proves all four are accepted.
  for (int i = 0; i < 200; ++i) {
    tcp::socket extra = Connect();
    asio::error_code ec;
    asio::write(extra, asio::buffer(std::string("GET /metrics HTTP/1.1\r\n\r\n")), ec);
    EXPECT_EQ(ReadAll(extra), "") << i;
  }
  held.clear();
  // The slots come free as the server sees the closes; a good request is served soon after.
  std::string status;
  for (int i = 0; i < 1000 && status != "HTTP/1.1 200 OK"; ++i)
    status = Status("GET /metrics HTTP/1.1\r\n\r\n");
  EXPECT_EQ(status, "HTTP/1.1 200 OK");
}

TEST_F(MetricsHttpServerTest, ThePageIsMadeAtMostOncePerInterval) {
  Start({.MinRenderInterval = 1h});
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Status("GET /metrics HTTP/1.1\r\n\r\n"), "HTTP/1.1 200 OK");
  EXPECT_EQ(FRenders, 1);
}

TEST(MetricsHttpServerAddressTest, ABadAddressOrABusyPortThrows) {
  EXPECT_ANY_THROW(TMetricsHttpServer("no.such.address", 0, [] { return std::string(); }));
  TMetricsHttpServer first("127.0.0.1", 0, [] { return std::string(); });
  EXPECT_THROW(TMetricsHttpServer("127.0.0.1", first.LocalPort(), [] { return std::string(); }),
               std::system_error);
}

}  // namespace
}  // namespace vardex
