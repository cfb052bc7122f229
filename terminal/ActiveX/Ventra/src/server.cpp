/*
 * Runs every terminal on one asio I/O thread and passes host events to the dispatcher. Start marks
 * the server live and posts the acknowledgement sweep and, if configured, the discovery tick. Stop
 * posts a cleanup that runs on that thread, then joins it. Each raised event carries the shared
 * live flag and is delivered only if the flag still holds, so nothing reaches the sinks after
 * Stop. Discovery broadcasts a request over UDP and finds or creates a terminal record for each
 * valid answer.
 */
#include "server.h"

#include <cstring>

#include "platform/event_log.h"
#include "terminal.h"

namespace ventra {

void WriteEventLog(const std::string& text) { vardex::EventLogWriter().LogMessage("\r" + text); }

Server::Server(const ServerConfig& config, const CodePage& code_page, EventDispatcher& dispatcher,
               const SinkSet& sinks, TrafficCounters& traffic)
    : config_(config),
      code_page_(code_page),
      dispatcher_(dispatcher),
      sinks_(sinks),
      traffic_(traffic) {}

Server::~Server() { Stop(); }

void Server::Start() {
  *live_ = true;
  thread_ = std::thread([this] {
    // Every terminal runs on this thread: a handler that fails must not end it for the others.
    for (;;) {
      // io_.run rethrows an exception from a handler; running it again keeps the other terminals
      // served, and a normal return after io_.stop ends the thread.
      try {
        io_.run();
        return;
      } catch (...) {
      }
    }
  });
  asio::post(io_, [this] { AcknowledgementTick(); });
  if (config_.broadcast) asio::post(io_, [this] { DiscoveryTick(); });
}

void Server::Stop() {
  if (!thread_.joinable()) return;
  *live_ = false;
  stopping_ = true;
  // Timers, the UDP socket and swept_ belong to the I/O thread, so they are closed there rather
  // than from the calling thread.
  asio::post(io_, [this] {
    asio::error_code ignored;
    discovery_timer_.cancel();
    ack_timer_.cancel();
    udp_.close(ignored);
    for (const std::shared_ptr<Terminal>& t : terminals_.Snapshot()) t->Shutdown();
    swept_.clear();
    io_.stop();
  });
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();  // cannot happen from the host's threads; kept safe anyway
  } else {
    thread_.join();
  }
  terminals_.Clear();
}

void Server::Raise(EventCall call) {
  if (!*live_) return;
  // The lambda holds its own copy of the live pointer, so the flag stays valid for a delivery that
  // runs after Stop.
  dispatcher_.Post([live = live_, &sinks = sinks_, call = std::move(call)] {
    if (*live) sinks.Deliver(call);
  });
}

std::shared_ptr<EventDispatcher::Serial> Server::NewSerial(std::size_t workers,
                                                           std::size_t max_queued) const {
  return std::make_shared<EventDispatcher::Serial>(workers, max_queued);
}

void Server::RaiseSerial(const std::shared_ptr<EventDispatcher::Serial>& serial, EventCall call) {
  if (!*live_) return;
  dispatcher_.PostSerial(serial, [live = live_, &sinks = sinks_, call = std::move(call)] {
    if (*live) sinks.Deliver(call);
  });
}

void Server::RaiseStates(int id, const std::shared_ptr<StateEvents>& states) {
  if (!*live_) return;
  dispatcher_.Post([live = live_, &sinks = sinks_, id, states] {
    // Next returns nothing once the states are drained, which ends the delivery so that a later
    // Push starts a new one.
    while (std::optional<int> state = states->Next()) {
      if (*live) sinks.Deliver([id, s = *state](IVentraEvents& sink) { sink.TermState(id, s); });
    }
  });
}

void Server::SweepAcknowledgements(std::chrono::steady_clock::time_point now) {
  terminals_.AppendNewer(swept_);
  for (const std::shared_ptr<Terminal>& t : swept_) t->AcknowledgeIfDue(now);
}

void Server::AcknowledgementTick() {
  if (stopping_) return;
  SweepAcknowledgements(std::chrono::steady_clock::now());
  ack_timer_.expires_after(config_.timings.ack_sweep);
  // A cancelled wait reports an error, which ends the chain of ticks.
  ack_timer_.async_wait([this](const asio::error_code& ec) {
    if (!ec) AcknowledgementTick();
  });
}

void Server::OpenDiscovery() {
  asio::error_code ec;
  udp_.open(asio::ip::udp::v4(), ec);
  // Each step runs only if the previous one succeeded; on any failure the socket is closed and
  // DiscoveryTick retries after discovery_reopen.
  if (!ec) udp_.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) udp_.set_option(asio::socket_base::broadcast(true), ec);
  if (!ec) {
    udp_.bind({asio::ip::address_v4::any(), static_cast<std::uint16_t>(config_.port + 1)}, ec);
  }
  if (ec) {
    udp_.close(ec);
    return;
  }
  ReceiveDiscovery();
}

void Server::DiscoveryTick() {
  if (stopping_) return;
  auto now = std::chrono::steady_clock::now();
  if (!udp_.is_open()) OpenDiscovery();
  // last_request_ starts at the clock's epoch, so the first tick sends at once.
  if (udp_.is_open() && now - last_request_ > config_.timings.discovery) {
    last_request_ = now;
    // sizeof counts the terminating zero, so five bytes are sent.
    static constexpr char kRequest[] = {'Q', 'R', 'A', '!', '\0'};
    asio::error_code ec;
    udp_.send_to(asio::buffer(kRequest, sizeof kRequest),
                 {asio::ip::address_v4(config_.broadcast_address), config_.port}, 0, ec);
    // would_block keeps the socket; any other error closes it, so the timer below picks the reopen
    // interval.
    if (ec && ec != asio::error::would_block) udp_.close(ec);
  }
  // Wake for the next request, or soon to reopen a socket that failed.
  discovery_timer_.expires_after(udp_.is_open() ? config_.timings.discovery
                                                : config_.timings.discovery_reopen);
  discovery_timer_.async_wait([this](const asio::error_code& ec) {
    if (!ec) DiscoveryTick();
  });
}

void Server::ReceiveDiscovery() {
  udp_.async_receive_from(
      asio::buffer(datagram_), sender_, [this](const asio::error_code& ec, std::size_t n) {
        // A closed socket or Stop cancels the receive; no new one is started.
        if (ec == asio::error::operation_aborted || stopping_) return;
        if (ec) {
          asio::error_code ignored;
          udp_.close(ignored);
          discovery_timer_.expires_after(config_.timings.discovery_reopen);
          discovery_timer_.async_wait([this](const asio::error_code& e) {
            if (!e) DiscoveryTick();
          });
          return;
        }
        // An answer is exactly "QRA1" and the terminal's 12-character identifier.
        if (n == 16 && std::memcmp(datagram_.data(), "QRA1", 4) == 0 && sender_.address().is_v4()) {
          terminals_.FindOrCreate(std::string(datagram_.data() + 4, 12),
                                  sender_.address().to_v4().to_uint(), std::string());
        }
        // Re-armed after every datagram, including one that is not a valid answer.
        ReceiveDiscovery();
      });
}

}  // namespace ventra
