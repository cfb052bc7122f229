// One terminal: its record (identity, builder state, last form data) and its connection, which
// runs the protocol on the server's I/O thread. Host threads call the sending operations; all
// socket work happens on the I/O thread.
#pragma once

#include <array>
#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "event_dispatcher.h"
#include "frame_slots.h"
#include "port_buffer.h"
#include "receive_window.h"
#include "state_events.h"
#include "ventra/form_builder.h"
#include "ventra/form_data.h"

namespace ventra {

class Server;

struct TerminalIdentity {
  std::uint32_t address = 0;  // host byte order
  std::string identifier;     // 12 characters, empty until known; texts 8-bit
  std::string name;
  std::string version = "N/A";
  std::string date = "N/A";
  std::string description = "N/A";
};

class Terminal : public std::enable_shared_from_this<Terminal>, private ReceiveWindow::Handler {
 public:
  using Clock = std::chrono::steady_clock;

  Terminal(Server& server, int id, std::uint32_t address, std::string identifier, std::string name);

  int id() const { return id_; }
  void Start();     // I/O thread: raises NewTerminal and starts connecting
  void Shutdown();  // I/O thread: closes everything; nothing happens afterwards
  // I/O thread, from the server's sweep: the acknowledgement that is due while connected.
  void AcknowledgeIfDue(Clock::time_point now);

  // Identity (a leaf lock: nothing else is taken while it is held).
  TerminalIdentity Identity() const;
  void SetIdentifier(const std::string& identifier);
  void SetName(const std::string& name);
  // A new address: a connection to the old one is dropped and made again.
  void MoveTo(std::uint32_t address);
  void Drop();  // drops the connection if there is one (greeting completed or not)
  void DropIfConnected();

  // State read by the host's methods.
  bool connected() const { return connected_; }
  bool graphic() const { return graphic_; }
  bool trv05() const { return trv05_; }
  int inputs() const { return inputs_; }
  bool RoomForCommand();
  int PortCredit(int port);
  std::string LastFormData();

  // Sending. SendNumbered: 0, or -2 when the send queue is full (the connection is dropped).
  int SendNumbered(std::string_view payload);
  bool SendLarge(char letter, std::string_view payload);
  int SendOutput(int state);              // "S" with the new output value
  int SendSound(std::string_view sound);  // "S" with the output value and the sound
  int WritePort(int port, std::string_view data, const std::atomic<bool>& stopping);

  // Per-terminal builder state; the host serialises its calls for one terminal.
  FormBuilder& builder() { return builder_; }

 private:
  // ReceiveWindow::Handler, called with mu_ held.
  void SendControl(char letter, std::string_view payload) override;
  void OnControl(char letter, std::string_view payload) override;
  void OnNumbered(std::string_view payload) override;

  void KickLocked();  // a pass on the I/O thread soon: flushes, closes, reconnects
  void OnKick();
  void Receive(Clock::time_point now);
  void OnTimer(std::uint64_t seq);
  bool PortDataWaiting() const;
  void Pass(Clock::time_point now);
  void Schedule(Clock::time_point now);
  void PublishAcknowledgementDue();
  void StartConnect(Clock::time_point now);
  void OnConnect(std::uint64_t gen, const asio::error_code& ec);
  void Opened(Clock::time_point now);  // the socket is connected: a new connection begins
  void StartRead(std::uint64_t gen);
  void OnRead(std::uint64_t gen, const asio::error_code& ec, std::size_t n);
  void Flush();
  void OnWritten(std::uint64_t gen, const asio::error_code& ec);
  void DropLocked(Clock::time_point now);
  int SendNumberedLocked(std::string_view payload, Clock::time_point now);
  void Transmit(const std::string& frame);
  // Without a kick: for callers on the I/O thread, which flush afterwards.
  void Queue(const std::string& frame);
  void OnGreeting(char kind, std::string_view payload, Clock::time_point now);
  void RefuseGreeting(const std::string& identifier, std::uint32_t holder, Clock::time_point now);
  void OnAck(const Acknowledgement& ack, Clock::time_point now);
  void SendPortData(Clock::time_point now);
  void RaiseState(int state);
  void ReportConnectedWhenReady(Clock::time_point now);
  void NoteRoom(Clock::time_point now);
  bool InTakeoverEpisode(Clock::time_point now);
  void CountTakeover(Clock::time_point now);
  void OnClosedByTerminal(Clock::time_point now);
  void ReturnHome();
  bool Away() const;
  void LookHome(Clock::time_point now);
  void OnLookConnect(std::uint64_t gen, const asio::error_code& ec);
  void StartLookRead(std::uint64_t gen);
  void OnLookRead(std::uint64_t gen, const asio::error_code& ec, std::size_t n);
  void EndLook();
  void TakeHomeConnection(Clock::time_point now);

  Server& server_;
  const int id_;
  // The address the record was added with (0 for a record found by discovery): a record that
  // followed its identifier elsewhere returns there when its connection there ends.
  const std::uint32_t home_address_;
  // When the next acknowledgement is due, as last published (ticks of Clock; the end of time
  // while not connected): a sweep passes over a terminal not yet due with one read, without its
  // lock. It may be early, never late; the check under the lock decides.
  std::atomic<Clock::rep> ack_due_{0};

  mutable std::mutex id_mu_;
  TerminalIdentity identity_;

  std::mutex mu_;  // the protocol state below; the send lock of numbered frames
  asio::ip::tcp::socket socket_;
  asio::steady_timer timer_;
  Clock::time_point armed_{Clock::time_point::max()};
  std::uint64_t timer_seq_ = 0;
  std::uint32_t connect_address_ = 0;
  std::array<char, 255> read_bytes_{};
  std::string out_;      // bytes waiting for the socket
  std::string writing_;  // bytes being written
  bool write_pending_ = false;
  bool kick_pending_ = false;
  bool shut_down_ = false;
  std::uint64_t gen_ = 0;  // the current socket; completions of earlier ones are ignored
  bool connecting_ = false;
  bool socket_open_ = false;
  bool first_connection_ = true;
  Clock::time_point connect_time_{}, rx_time_{}, last_sent_{}, reconnect_at_{};
  std::atomic<bool> connected_{false};
  bool was_connected_ = false;
  // The connected state not yet reported: the host hears of a connection only once the
  // terminal's model flags are known and its resent frames have gone by, or once the terminal has
  // kept them back too long.
  std::optional<int> unreported_state_;
  bool model_known_ = false;  // a "V" frame arrived on this connection
  Clock::time_point report_state_at_{};
  // A terminal that resumes on a record that never saw its numbering (the host has just started)
  // resends frames an earlier host may already have acted on. Until it acknowledges this number,
  // the host's first frame after the greeting, what it sends is taken as seen and not acted on.
  std::optional<int> resume_marker_;
  std::string refused_identifier_;  // of the last greeting refused on this record, logged once
  // Since when the send window has had no room for a command while connected: a terminal that
  // answers but takes none of the host's frames has lost their numbering.
  std::optional<Clock::time_point> stalled_since_;
  // The next connection starts the host's numbering afresh ("#F"), and the host hears of it as of
  // a terminal whose screen it does not know (state 3): after the numbering was lost, or while
  // another host takes the terminal's connection.
  bool restart_numbering_ = false;
  bool unknown_screen_ = false;  // of the current connection, see restart_numbering_
  // Takeovers: the terminal closed the connection, and the next one, made at once, found it
  // listening and resuming: it had gone to another host.
  bool closed_by_terminal_ = false;
  bool reconnected_at_once_ = false;
  std::deque<Clock::time_point> takeovers_;  // within the last takeover_window
  bool takeover_episode_ = false;
  // While the record serves its identifier away from its home address, it looks for its terminal
  // at home now and then on a connection of its own, greeted as a host starting its numbering
  // afresh. The terminal greeting there with the identifier takes the record home on that very
  // connection; anything else ends the look, and the connection away goes on undisturbed.
  struct HomeLook {
    explicit HomeLook(asio::io_context& io) : socket(io) {}
    asio::ip::tcp::socket socket;
    std::uint64_t gen = 0;  // of the current look; completions of earlier ones are ignored
    bool open = false;      // connecting, or waiting for the greeting
    Clock::time_point deadline{}, next{};
    std::array<char, 255> bytes{};
    std::string received;  // up to the greeting and what came with it
  };
  HomeLook look_;
  ReceiveWindow window_;
  FrameSlots send_queue_;
  int next_number_ = 0;
  std::optional<int> last_acked_;
  std::array<int, 3> credits_{-1, -1, -1};
  std::atomic<int> inputs_{0};
  int reported_inputs_ = 0;
  int outputs_ = 0;
  std::atomic<bool> graphic_{false};
  std::atomic<bool> trv05_{false};
  FormDataText form_data_;
  std::array<PortBuffer, 3> ports_;
  std::shared_ptr<EventDispatcher::Serial> port_events_;
  std::shared_ptr<EventDispatcher::Serial> answer_events_;  // form data and inputs
  std::shared_ptr<StateEvents> state_events_ = std::make_shared<StateEvents>();

  FormBuilder builder_;
};

}  // namespace ventra
