// The metrics page over HTTP/1.1 on a port of its own, served by a thread of its own: nothing a
// peer sends here waits on, or holds up, the terminals or the management connections. A peer
// gets one answer per connection (GET /metrics); every connection is bounded in number, time and
// request size, and the page is made at most once per MinRenderInterval however often it is
// asked for.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vardex {

struct TMetricsHttpLimits {
  // Prometheus asks once per scrape interval, a person with curl now and then: a few
  // connections at once are plenty; the ones beyond are closed as soon as they are accepted.
  size_t MaxConnections = 8;
  // A scraper's request is a few hundred bytes.
  size_t MaxRequestBytes = 8192;
  // For the whole exchange, the request read and the answer written.
  std::chrono::milliseconds Timeout{10000};
  std::chrono::milliseconds MinRenderInterval{1000};
};

class TMetricsHttpServer {
 public:
  using TPage = std::function<std::string()>;

  // Listens on address:port (port 0: any free one) and serves page; throws std::system_error
  // when the address cannot be listened on.
  TMetricsHttpServer(const std::string& address, uint16_t port, TPage page,
                     TMetricsHttpLimits limits = {});
  // Closes the listener and every connection; page is not called afterwards.
  ~TMetricsHttpServer();
  TMetricsHttpServer(const TMetricsHttpServer&) = delete;
  TMetricsHttpServer& operator=(const TMetricsHttpServer&) = delete;

  uint16_t LocalPort() const;

 private:
  struct State;
  class Connection;
  std::unique_ptr<State> FState;
};

}  // namespace vardex
