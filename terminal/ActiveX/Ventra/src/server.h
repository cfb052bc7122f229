// The running terminal server, from StartServer to StopServer: the I/O thread that runs every
// terminal's connection and protocol timers, the terminal list and UDP discovery.
#pragma once

#include <asio.hpp>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "event_dispatcher.h"
#include "protocol_timings.h"
#include "state_events.h"
#include "terminal_list.h"
#include "ventra/code_page.h"

namespace ventra {

// Writes one error entry to the machine's event log.
using ErrorLog = std::function<void(const std::string& text)>;
// The service's own convention: an error entry of its source, the text after a CR.
void WriteEventLog(const std::string& text);

struct ServerConfig {
  std::uint16_t port = 1234;
  std::uint32_t broadcast_address = 0;  // host byte order
  bool broadcast = true;
  ProtocolTimings timings;
  ErrorLog error_log = WriteEventLog;
};

class Server {
 public:
  Server(const ServerConfig& config, const CodePage& code_page, EventDispatcher& dispatcher,
         const SinkSet& sinks, TrafficCounters& traffic);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  void Start();  // throws std::system_error when the I/O thread cannot be created
  void Stop();   // no terminal acts and no event is raised afterwards

  asio::io_context& io() { return io_; }
  const ProtocolTimings& timings() const { return config_.timings; }
  std::uint16_t port() const { return config_.port; }
  const CodePage& code_page() const { return code_page_; }
  TerminalList& terminals() { return terminals_; }
  TrafficCounters& traffic() { return traffic_; }
  const std::atomic<bool>& stopping() const { return stopping_; }

  // I/O thread: every connected terminal whose acknowledgement is due sends it. One sweep for
  // all terminals, every ack_sweep, instead of a timer per terminal.
  void SweepAcknowledgements(std::chrono::steady_clock::time_point now);

  using EventCall = std::function<void(IVentraEvents&)>;
  void Raise(EventCall call);
  std::shared_ptr<EventDispatcher::Serial> NewSerial(std::size_t workers = 1,
                                                     std::size_t max_queued = 0) const;
  void RaiseSerial(const std::shared_ptr<EventDispatcher::Serial>& serial, EventCall call);
  // Delivers a terminal's TermState events, one at a time, as StateEvents hands them out.
  void RaiseStates(int id, const std::shared_ptr<StateEvents>& states);
  void ReportError(const std::string& text) const { config_.error_log(text); }

 private:
  void AcknowledgementTick();
  void OpenDiscovery();
  void DiscoveryTick();
  void ReceiveDiscovery();

  asio::io_context io_;  // first member: destroyed last, after everything that uses it
  const ServerConfig config_;
  const CodePage& code_page_;
  EventDispatcher& dispatcher_;
  const SinkSet& sinks_;
  TrafficCounters& traffic_;
  std::shared_ptr<std::atomic<bool>> live_ = std::make_shared<std::atomic<bool>>(false);
  std::atomic<bool> stopping_{false};
  TerminalList terminals_{*this};
  asio::executor_work_guard<asio::io_context::executor_type> work_{io_.get_executor()};
  std::thread thread_;

  // The acknowledgement sweep, I/O thread only: the terminals in id order, extended as records
  // are created, so that a sweep allocates nothing.
  asio::steady_timer ack_timer_{io_};
  std::vector<std::shared_ptr<Terminal>> swept_;

  // Discovery, I/O thread only.
  asio::ip::udp::socket udp_{io_};
  asio::steady_timer discovery_timer_{io_};
  std::chrono::steady_clock::time_point last_request_{};
  std::array<char, 64> datagram_{};
  asio::ip::udp::endpoint sender_;
};

}  // namespace ventra
