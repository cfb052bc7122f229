/*
 * A scripted terminal for the protocol tests, driven by two threads that share one lock. The
 * constructor binds a listening socket, and Accept takes one connection at a time, clears what the
 * last one left behind and starts a reader thread for it. That reader splits the incoming bytes
 * into NUL-ended frames and queues them for Next and its variants. Between reads it also runs the
 * autopilot. Every write goes through Write under the same lock as the queue, so bytes sent by the
 * test thread and by the reader never interleave.
 */
#include "fake_terminal.h"

#include <poll.h>

#include <random>

#include "ventra/frame_codec.h"

namespace ventra::testing {

namespace {

std::mt19937& Random() {
  // Each thread gets its own generator, so no lock is needed; the seed differs from run to run.
  static thread_local std::mt19937 rng(std::random_device{}());
  return rng;
}

bool WaitReadable(int fd, std::chrono::milliseconds timeout) {
  pollfd p{fd, POLLIN, 0};
  // Both a time-out (0) and a poll error (-1) give false. On a listening socket, readable means a
  // connection is waiting.
  return ::poll(&p, 1, static_cast<int>(timeout.count())) > 0;
}

}  // namespace

std::string RandomLoopbackAddress() {
  // Parts run 1 to 254, so no part of the address is ever 0 or 255.
  std::uniform_int_distribution<int> part(1, 254);
  return "127." + std::to_string(part(Random())) + "." + std::to_string(part(Random())) + "." +
         std::to_string(part(Random()));
}

std::uint16_t RandomPort() {
  return static_cast<std::uint16_t>(std::uniform_int_distribution<int>(20000, 60000)(Random()));
}

FakeTerminal::FakeTerminal(const std::string& address, std::uint16_t port) : address_(address) {
  acceptor_.emplace(io_);
  asio::ip::tcp::endpoint endpoint(asio::ip::make_address_v4(address), port);
  acceptor_->open(endpoint.protocol());
  // Set before bind, so a later fake can bind the same address and port while an earlier
  // connection still lingers.
  acceptor_->set_option(asio::socket_base::reuse_address(true));
  acceptor_->bind(endpoint);
  acceptor_->listen();
}

FakeTerminal::~FakeTerminal() {
  // Close goes first: it joins the reader before the acceptor is closed.
  Close();
  StopListening();
}

bool FakeTerminal::Accept(std::chrono::milliseconds timeout) {
  // Dropping any earlier connection first means at most one reader thread runs at a time.
  Close();
  if (!acceptor_ || !WaitReadable(acceptor_->native_handle(), timeout)) return false;
  auto socket = std::make_shared<asio::ip::tcp::socket>(io_);
  asio::error_code ec;
  acceptor_->accept(*socket, ec);
  if (ec) return false;
  socket->set_option(asio::ip::tcp::no_delay(true), ec);
  {
    std::lock_guard lock(mu_);
    socket_ = socket;
    frames_.clear();
    last_host_number_.reset();
  }
  // stop_ is cleared only after Close has joined the old reader, so that reader cannot miss its
  // stop.
  ++accepted_;
  stop_ = false;
  // The thread holds its own reference to the socket.
  reader_ = std::thread([this, socket] { ReadLoop(socket); });
  return true;
}

void FakeTerminal::Close() {
  stop_ = true;
  // The join happens before taking mu_, because the reader takes mu_ for each frame and would
  // otherwise block forever. The join waits at most about one 20 ms poll.
  if (reader_.joinable()) reader_.join();
  std::lock_guard lock(mu_);
  if (socket_) {
    asio::error_code ec;
    socket_->shutdown(asio::socket_base::shutdown_both, ec);
    socket_->close(ec);
    socket_.reset();
  }
}

void FakeTerminal::StopListening() {
  if (acceptor_) {
    asio::error_code ec;
    acceptor_->close(ec);
    acceptor_.reset();
  }
}

void FakeTerminal::Write(const std::string& bytes) {
  std::lock_guard lock(mu_);
  if (!socket_) return;
  asio::error_code ec;
  // Errors are ignored. With no connection, the bytes are dropped.
  asio::write(*socket_, asio::buffer(bytes), ec);
}

void FakeTerminal::SendRaw(const std::string& bytes) { Write(bytes); }

void FakeTerminal::SendControl(char letter, const std::string& payload) {
  Write(ControlFrame(letter, payload));
}

int FakeTerminal::SendNumbered(const std::string& payload) {
  // The number wraps after 127. For example, a counter of 127 gives n = 127, becomes 128, and is
  // masked back to 0.
  int n = next_number_.fetch_add(1) & 0x7F;
  next_number_ &= 0x7F;
  SendNumberedAs(n, payload);
  return n;
}

void FakeTerminal::SendNumberedAs(int number, const std::string& payload) {
  Write(NumberedFrame(number, payload));
}

void FakeTerminal::Greet(char kind, const std::string& identifier, const std::string& name,
                         const std::string& version, const std::string& date) {
  SendControl(kind, GreetingPayload({identifier, name, version, date}));
}

void FakeTerminal::Ack(int number, int inputs, int credit0, int credit1, int credit2) {
  std::string payload{Byte7(number), Byte7(inputs)};
  payload += EncodeCredit14(credit0);
  payload += EncodeCredit14(credit1);
  payload += EncodeCredit8(credit2);
  SendControl('A', payload);
}

void FakeTerminal::Autopilot(bool acks, bool keep_alives) {
  std::lock_guard lock(mu_);
  auto_acks_ = acks;
  auto_keep_alives_ = keep_alives;
}

void FakeTerminal::SetCredits(int credit0, int credit1, int credit2) {
  std::lock_guard lock(mu_);
  credits_[0] = credit0, credits_[1] = credit1, credits_[2] = credit2;
}

std::optional<int> FakeTerminal::last_host_number() const {
  // mu_ is not mutable, so the const method casts it.
  std::lock_guard lock(const_cast<std::mutex&>(mu_));
  return last_host_number_;
}

void FakeTerminal::ReadLoop(std::shared_ptr<asio::ip::tcp::socket> socket) {
  std::string pending;
  auto last_pilot = std::chrono::steady_clock::now();
  auto last_keep_alive = last_pilot;
  while (!stop_) {
    if (WaitReadable(socket->native_handle(), 20ms)) {
      char bytes[1024];
      asio::error_code ec;
      std::size_t n = socket->read_some(asio::buffer(bytes), ec);
      if (ec) return;
      pending.append(bytes, n);
      std::size_t nul;
      // A frame cut across two reads stays in pending. For example, "#A\x84\0#L" yields "#A\x84"
      // and keeps "#L" until its NUL arrives.
      while ((nul = pending.find('\0')) != std::string::npos) {
        std::string frame = pending.substr(0, nul);
        pending.erase(0, nul + 1);
        std::lock_guard lock(mu_);
        if (IsNumbered(frame)) last_host_number_ = NumberOf(frame);
        frames_.push_back(std::move(frame));
        arrived_.notify_all();
      }
    }
    auto now = std::chrono::steady_clock::now();
    bool acks, keep_alives;
    std::optional<int> last;
    int credits[3];
    {
      // The settings are copied under the lock, and Ack and SendNumbered run outside it, since
      // Write takes the same non-recursive mutex.
      std::lock_guard lock(mu_);
      acks = auto_acks_, keep_alives = auto_keep_alives_, last = last_host_number_;
      std::copy(std::begin(credits_), std::end(credits_), credits);
    }
    // An acknowledgement goes out at most every 100 ms, and only after the host has sent a
    // numbered frame.
    if (acks && last && now - last_pilot > 100ms) {
      last_pilot = now;
      Ack(*last, 0, credits[0], credits[1], credits[2]);
    }
    if (keep_alives && now - last_keep_alive > 400ms) {
      last_keep_alive = now;
      SendNumbered("X");
    }
  }
}

std::optional<std::string> FakeTerminal::Next(const std::function<bool(const std::string&)>& pred,
                                              std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock lock(mu_);
  for (;;) {
    while (!frames_.empty()) {
      std::string frame = std::move(frames_.front());
      frames_.pop_front();
      // Frames that fail pred are dropped for good.
      if (pred(frame)) return frame;
    }
    // A frame that arrives as the deadline passes is still examined once more. Spurious wake-ups
    // just loop.
    if (arrived_.wait_until(lock, deadline) == std::cv_status::timeout && frames_.empty()) {
      return std::nullopt;
    }
  }
}

std::optional<std::string> FakeTerminal::NextNumbered(char letter,
                                                      std::chrono::milliseconds timeout) {
  return Next(
      [letter](const std::string& f) { return IsNumbered(f) && f.size() > 2 && f[2] == letter; },
      timeout);
}

std::optional<std::string> FakeTerminal::NextControl(char letter,
                                                     std::chrono::milliseconds timeout) {
  return Next(
      [letter](const std::string& f) { return f.size() >= 2 && f[0] == '#' && f[1] == letter; },
      timeout);
}

}  // namespace ventra::testing
