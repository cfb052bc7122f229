// The service's listening socket for management connections, over Asio. Its events (accept, read,
// disconnect) run on the thread that runs the io_context; sends from other threads are carried
// there (Execute). Socket errors never raise: a failing connection is closed and reported as a
// disconnect, and so is one whose connect or read event throws.
//
// No peer takes the service's descriptors, CPU or memory through it (TNetServerLimits), and no
// peer keeps the managers out: a new connection beyond the bounds per address or in all is served,
// and an older one of the fullest address makes room for it (one without a role first, otherwise
// the one that has sent nothing for the longest time), so that a flood of connections from one
// address costs that flood its own connections; one that has no admitted role (tray manager,
// manager window, logged-in remote manager) when its time to identify is over is closed; when
// accepting fails the listener rests before it tries again; and when the outgoing bytes of all
// connections together exceed their bound, the connection with the most unsent bytes is cut off,
// and so on until they fit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "management/net_connection.h"
#include "management/net_server_limits.h"

namespace asio {
class io_context;
}

namespace vardex {

class TAsioNetServer : public TNetSocket {
 public:
  // The most bytes handed to OnClientRead at once.
  static constexpr size_t kReadChunk = 64 * 1024;

  using TConnectionEvent = std::function<void(TNetConnection&)>;
  using TReadEvent = std::function<void(TNetConnection&, std::string_view bytes)>;
  // A connection about to be cut off because it does not take what it is sent; unsent: the
  // bytes queued for it.
  using TSlowReaderEvent = std::function<void(TNetConnection&, size_t unsent)>;
  // Accepting failed; failuresInARow counts the failures since the last accepted connection.
  using TAcceptErrorEvent = std::function<void(const std::error_code&, int failuresInARow)>;
  // A connection of this address is about to be closed to make room for a new one; told once per
  // episode (until the address has needed no room for a minute). connections: those the address
  // holds.
  using TCrowdedEvent = std::function<void(const std::string& address, size_t connections)>;

  // Starts listening on address:port (port 0: any free one); throws std::system_error on failure.
  TAsioNetServer(asio::io_context& io, const std::string& address, uint16_t port,
                 TNetServerLimits limits = {});
  // Closes every connection and the listener; no event runs afterwards. Destroy it on the
  // io_context's thread or after that has stopped, and before the io_context.
  ~TAsioNetServer() override;
  TAsioNetServer(const TAsioNetServer&) = delete;
  TAsioNetServer& operator=(const TAsioNetServer&) = delete;

  // Assigned before the io_context runs.
  TConnectionEvent OnClientConnect;
  TReadEvent OnClientRead;
  TConnectionEvent OnClientDisconnect;
  TSlowReaderEvent OnSlowReaderDropped;  // followed by OnClientDisconnect
  TAcceptErrorEvent OnAcceptError;
  TCrowdedEvent OnAddressCrowded;  // followed by OnClientDisconnect of the connection closed

  uint16_t LocalPort() const;
  // The open connections in order of accept; on the io_context's thread only.
  std::vector<TNetConnection*> ActiveConnections() override;
  // The outgoing bytes queued on all connections; on the io_context's thread only.
  size_t PendingSendBytes() const;
  void Execute(std::function<void()> work) override;
  // Closes this connection once the bytes handed to it have gone out; what it sends meanwhile is
  // not handed on. On the io_context's thread only.
  void CloseWhenSent(TNetConnection& c);
  // Closes every connection, last first, then the listener (each reported as a disconnect).
  void CloseAllConnections();

 private:
  struct State;
  class Connection;
  static void StartAccept(const std::shared_ptr<State>& state);
  static void RetryAcceptLater(const std::shared_ptr<State>& state, const std::error_code& ec);
  std::shared_ptr<State> state_;
};

}  // namespace vardex
