/*
 * Serves one client socket: reads and timers run on the strand, finished messages go into a queue
 * that one worker at a time answers through core_.handle, and replies come back through write. The
 * mutex-guarded fields are the hand-off between the strand and the worker. When the queue reaches
 * kReadAhead no read is pending until work takes a message off it. A reply is sent straight from
 * the worker's thread when nothing else is going out; otherwise it is appended to pending_, which
 * startWrite drains on the strand.
 */
#include "socket_client.h"

#include <sys/socket.h>

#include <cerrno>
#include <iostream>

#include "wire.h"

namespace localdb::tds {

namespace {

// Messages read ahead of the one being answered: enough for an attention, bounded in memory.
constexpr size_t kReadAhead = 2;

}  // namespace

SocketClient::SocketClient(asio::ip::tcp::socket socket, WorkerPool& workers,
                           std::shared_ptr<Server> engine, Credentials credentials,
                           ClientLimits limits, std::optional<size_t> refuseLimit,
                           std::function<void()> onEnd)
    : socket_(std::move(socket)),
      strand_(asio::make_strand(socket_.get_executor())),
      loginTimer_(strand_),
      pieceTimer_(strand_),
      workers_(workers),
      limits_(limits),
      onEnd_(std::move(onEnd)),
      core_(*this, std::move(engine), std::move(credentials), refuseLimit) {}

void SocketClient::start() {
  // Each handler holds a shared_from_this copy, so the object must already be owned by a
  // shared_ptr and stays alive while any handler is outstanding.
  asio::dispatch(strand_, [self = shared_from_this()] {
    self->loginTimer_.expires_after(std::chrono::seconds(self->limits_.loginTimeoutSeconds));
    self->loginTimer_.async_wait([self](const asio::error_code& ec) {
      if (!ec && !self->core_.loggedIn()) self->close();
    });
    self->read();
  });
}

void SocketClient::close() {
  {
    std::lock_guard lock(mu_);
    // Only the first call gets past this check, so onEnd_ and core_.cancel run once however many
    // threads close.
    if (closed_) return;
    closed_ = true;
  }
  // Writers blocked in write wake up, see closed_ and return false.
  space_.notify_all();
  onEnd_();
  core_.cancel();
  // The descriptor stays open until the last owner lets go: a worker may still write to it.
  asio::post(strand_, [self = shared_from_this()] {
    asio::error_code ignored;
    self->socket_.shutdown(asio::socket_base::shutdown_both, ignored);
    self->loginTimer_.cancel();
    self->pieceTimer_.cancel();
  });
}

void SocketClient::read() {
  if (core_.loggedIn() && assembler_.midMessage()) {
    pieceTimer_.expires_after(std::chrono::seconds(limits_.pieceTimeoutSeconds));
    // The captured read count lets a handler that was already queued before the read completed do
    // nothing.
    pieceTimer_.async_wait([self = shared_from_this(), read = reads_](const asio::error_code& ec) {
      if (ec || read != self->reads_) return;
      std::cerr << "vardex-localdb-server: a client that stopped in the middle of a message is "
                   "dropped\n";
      self->close();
    });
  }
  socket_.async_read_some(asio::buffer(in_),
                          asio::bind_executor(strand_, [self = shared_from_this()](
                                                           const asio::error_code& ec, size_t n) {
                            self->received(ec, n);
                          }));
}

void SocketClient::received(const asio::error_code& ec, size_t n) {
  // Counted first, so a piece-timer handler set for the previous read sees a different count.
  ++reads_;
  pieceTimer_.cancel();
  if (ec) {
    close();  // gone: a request that runs for it ends
    return;
  }
  std::vector<TdsMessage> done;
  try {
    assembler_.feed(in_.data(), n, done);
  } catch (const ProtocolError& e) {
    std::cerr << "vardex-localdb-server: a client connection ends: " << e.what() << "\n";
    close();
    return;
  }
  bool start = false, pause = false;
  {
    std::lock_guard lock(mu_);
    if (closed_) return;
    for (TdsMessage& m : done) {
      // The running request learns of the cancel here on the I/O thread; the attention is still
      // queued so the worker answers it in order.
      if (m.type == MessageType::Attention && core_.loggedIn()) core_.attentionArrived();
      queue_.push_back(std::move(m));
    }
    // At most one worker runs: working_ stays set until work finds the queue empty.
    start = !working_ && !queue_.empty();
    working_ = working_ || start;
    // A paused read is not re-armed here; work posts read once the queue is below kReadAhead, e.g.
    // two queued, one taken.
    pause = readPaused_ = queue_.size() >= kReadAhead;
  }
  space_.notify_all();  // a writer that an attention abandons
  if (start) workers_.submit([self = shared_from_this()] { self->work(); });
  if (!pause) read();
}

void SocketClient::work() {
  for (;;) {
    TdsMessage m;
    bool resume = false;
    {
      std::lock_guard lock(mu_);
      // The empty check and clearing working_ share one critical section, so received cannot miss
      // submitting a new worker.
      if (queue_.empty() || closed_) {
        working_ = false;
        return;
      }
      m = std::move(queue_.front());
      queue_.pop_front();
      resume = readPaused_ && queue_.size() < kReadAhead;
      if (resume) readPaused_ = false;
    }
    if (resume) asio::post(strand_, [self = shared_from_this()] { self->read(); });
    bool keep = false;
    try {
      keep = core_.handle(m);
    } catch (const std::exception& e) {
      // A broken client ends only its own connection.
      std::cerr << "vardex-localdb-server: a client connection ends: " << e.what() << "\n";
    }
    // A false result or an exception both end the connection.
    if (!keep) {
      close();
      std::lock_guard lock(mu_);
      working_ = false;
      return;
    }
  }
}

// Blocks while at least replyBufferBytes are buffered. At each stall time-out the client is
// dropped only if progress_ has not moved; any taken bytes restart the wait.
bool SocketClient::write(std::vector<uint8_t> bytes, bool abandonable) {
  std::unique_lock lock(mu_);
  const auto stall = std::chrono::seconds(limits_.stallTimeoutSeconds);
  uint64_t seen = progress_;
  auto deadline = std::chrono::steady_clock::now() + stall;
  for (;;) {
    if (closed_) return false;
    if (abandonable && core_.attentionPending()) return false;
    // Only earlier bytes count, so a single large reply is still accepted whole.
    if (queuedBytes() < limits_.replyBufferBytes) break;
    if (space_.wait_until(lock, deadline) == std::cv_status::timeout) {
      if (progress_ == seen) {
        lock.unlock();
        std::cerr << "vardex-localdb-server: a client that takes none of its reply is dropped\n";
        close();
        return false;
      }
      seen = progress_;
      deadline = std::chrono::steady_clock::now() + stall;
    }
  }
  // Appending behind a write in flight keeps replies in order.
  if (writing_ || !pending_.empty()) {
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    return true;
  }
  // Nothing else is on its way: the bytes go out from this thread, as far as the socket takes
  // them at once, without a turn through the I/O thread.
  writing_ = true;
  lock.unlock();
  size_t sent = 0;
  bool failed = false;
  while (sent < bytes.size()) {
    // The worker never blocks in send; EAGAIN just stops the loop and leaves the rest to the
    // strand.
    const ssize_t r = ::send(socket_.native_handle(), bytes.data() + sent, bytes.size() - sent,
                             MSG_DONTWAIT | MSG_NOSIGNAL);
    if (r > 0) {
      sent += static_cast<size_t>(r);
    } else if (r < 0 && errno == EINTR) {
      continue;
    } else {
      failed = !(r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
      break;
    }
  }
  lock.lock();
  if (sent > 0) ++progress_;
  if (failed) {
    writing_ = false;
    lock.unlock();
    close();
    return false;
  }
  if (sent == bytes.size()) {
    writing_ = false;
    return true;
  }
  // writing_ stays true, so later writes append behind this remainder.
  pending_.assign(bytes.begin() + static_cast<std::ptrdiff_t>(sent), bytes.end());
  asio::post(strand_, [self = shared_from_this()] { self->startWrite(); });
  return true;
}

void SocketClient::startWrite() {
  {
    std::lock_guard lock(mu_);
    // writing_ is cleared only under the lock and only with nothing left, so write never finds it
    // stale.
    if (pending_.empty() || closed_) {
      writing_ = false;
      return;
    }
    sending_.swap(pending_);
  }
  asio::async_write(
      socket_, asio::buffer(sending_),
      asio::bind_executor(strand_, [self = shared_from_this()](const asio::error_code& ec, size_t) {
        {
          std::lock_guard lock(self->mu_);
          // Memory of a reply that went out comes back at once.
          std::vector<uint8_t>().swap(self->sending_);
          ++self->progress_;
        }
        // Freed space wakes writers waiting in write.
        self->space_.notify_all();
        if (ec) {
          self->close();
          std::lock_guard lock(self->mu_);
          self->writing_ = false;
          return;
        }
        self->startWrite();
      }));
}

}  // namespace localdb::tds
