// A client's socket served on the I/O threads: messages are read and put together there, then
// answered one after another on a worker thread, while the socket goes on being read so that an
// attention or the client's leaving reaches the running request. Replies are written from a
// bounded buffer: a client that does not read holds its worker until it reads, sends an
// attention, leaves, or has taken nothing for the stall time-out; then it is dropped.
#pragma once

#include <asio.hpp>

#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "connection.h"
#include "packet.h"
#include "worker_pool.h"

namespace localdb::tds {

struct ClientLimits {
  int loginTimeoutSeconds = 30;
  int pieceTimeoutSeconds = kPieceTimeoutSeconds;
  int stallTimeoutSeconds = 60;
  size_t replyBufferBytes = 1024 * 1024;
};

class SocketClient : public ReplyChannel, public std::enable_shared_from_this<SocketClient> {
 public:
  // onEnd runs once, when the connection ends and before its client can see that.
  SocketClient(asio::ip::tcp::socket socket, WorkerPool& workers, std::shared_ptr<Server> engine,
               Credentials credentials, ClientLimits limits, std::optional<size_t> refuseLimit,
               std::function<void()> onEnd);
  void start();
  // From any thread: ends the connection; a running request is cancelled.
  void close();
  bool write(std::vector<uint8_t> bytes, bool abandonable) override;

 private:
  void read();
  void received(const asio::error_code& ec, size_t n);
  void work();
  void startWrite();
  size_t queuedBytes() const { return pending_.size() + sending_.size(); }

  asio::ip::tcp::socket socket_;
  asio::strand<asio::any_io_executor> strand_;  // the socket's reads, timers and writes
  asio::steady_timer loginTimer_, pieceTimer_;
  WorkerPool& workers_;
  ClientLimits limits_;
  std::function<void()> onEnd_;
  ClientConnection core_;
  MessageAssembler assembler_{kMaxMessageSize};
  std::array<uint8_t, 16384> in_;
  uint64_t reads_ = 0;  // tells a piece time-out from the read it was set for

  std::mutex mu_;  // guards everything below
  std::condition_variable space_;
  std::deque<TdsMessage> queue_;  // read, not yet answered
  bool working_ = false;          // a worker answers the queue
  bool readPaused_ = false;       // the queue is full
  bool closed_ = false;
  std::vector<uint8_t> pending_, sending_;  // replies waiting; replies being written
  bool writing_ = false;                    // someone writes to the socket
  uint64_t progress_ = 0;                   // writes that took bytes
};

}  // namespace localdb::tds
