// The service's listening socket for management connections, over Asio. Its events (accept, read,
// disconnect) run on the thread that runs the io_context; sends from other threads are carried
// there (Execute). Socket errors never raise: a failing connection is closed and reported as a
// disconnect, and so is one whose connect or read event throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "management/net_connection.h"

namespace asio {
class io_context;
}

namespace vardex {

class TAsioNetServer : public TNetSocket {
 public:
  // Outgoing bytes one connection may have queued; a peer that reads nothing is cut off beyond.
  static constexpr size_t kMaxPendingSend = 8 * 1024 * 1024;
  // The most bytes handed to OnClientRead at once.
  static constexpr size_t kReadChunk = 64 * 1024;

  using TConnectionEvent = std::function<void(TNetConnection&)>;
  using TReadEvent = std::function<void(TNetConnection&, std::string_view bytes)>;

  // Starts listening on address:port (port 0: any free one); throws std::system_error on failure.
  TAsioNetServer(asio::io_context& io, const std::string& address, uint16_t port);
  // Closes every connection and the listener; no event runs afterwards. Destroy it on the
  // io_context's thread or after that has stopped, and before the io_context.
  ~TAsioNetServer() override;
  TAsioNetServer(const TAsioNetServer&) = delete;
  TAsioNetServer& operator=(const TAsioNetServer&) = delete;

  // Assigned before the io_context runs.
  TConnectionEvent OnClientConnect;
  TReadEvent OnClientRead;
  TConnectionEvent OnClientDisconnect;

  uint16_t LocalPort() const;
  // The open connections in order of accept; on the io_context's thread only.
  std::vector<TNetConnection*> ActiveConnections() override;
  void Execute(std::function<void()> work) override;
  // Closes every connection, last first, then the listener (each reported as a disconnect).
  void CloseAllConnections();

 private:
  struct State;
  class Connection;
  void StartAccept();
  std::shared_ptr<State> state_;
};

}  // namespace vardex
