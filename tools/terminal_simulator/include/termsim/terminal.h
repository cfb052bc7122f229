// One simulated terminal: listens on its own address and the terminal port, speaks the terminal
// side of the wire protocol with the host that connects to it, shows what it receives on a
// Screen and answers forms as a worker at the keypad does.
//
// All protocol work runs on the simulator's event loop. The public methods may be called from any
// other thread: they run their work on the loop and wait for it.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <asio.hpp>

#include "termsim/screen.h"

namespace termsim {

struct TerminalConfig {
  std::string address;   // IPv4 address to listen on, e.g. 127.0.1.1
  uint16_t port = 1234;  // the terminal port
  std::string id;        // 12 hexadecimal digits; empty: made from the address
  std::string name;      // UTF-8, at most 20 characters; empty: "SIM " + address
  DisplayKind display = DisplayKind::kGraphic;
  std::string model = "TRV04";   // "TRV05" takes forms and display text as large frames
  std::string version = "1.00";  // firmware version and its date, sent with the greeting
  std::string version_date = "01.12.2026";
  std::string description;                         // sent in an "S" frame when not empty
  std::array<int, 3> port_credit{1024, 1024, -1};  // credit granted per port; -1: no such port
  bool auto_answer = false;  // confirm every form as soon as it is shown (load benchmark)
};

// Misbehaviour on purpose, for tests of the host's recovery.
struct Faults {
  int drop_next = 0;          // the next numbered frames are queued but not transmitted
  bool reorder_next = false;  // the next numbered frame goes out after the one that follows it
  bool acknowledge = true;    // false: never acknowledge the host's frames
  // false: the host's acknowledgements release nothing, as if its host died before they left;
  // every frame sent meanwhile goes again on the next resume.
  bool take_acknowledgements = true;
  bool keep_alive = true;     // false: send no keep-alive frames
  bool answer_resend = true;  // false: ignore the host's resend requests
};

struct ReceivedFrame {
  enum class Kind { kControl, kNumbered, kLarge };
  Kind kind = Kind::kControl;
  std::string bytes;  // the whole frame without its NUL
};

// What an observer can see of a terminal; texts are UTF-8 unless noted.
struct TerminalState {
  bool listening = false;
  bool connected = false;     // a host is connected and has been greeted
  int connections = 0;        // TCP connections accepted
  int greetings = 0;          // greetings answered
  char last_greeting = 0;     // 'F' or 'I': how this terminal answered the last host greeting
  std::string host_greeting;  // payload of the host's last "#F"/"#I" frame
  std::vector<std::string> rows;
  bool form_active = false;
  int form_id = -1;
  int active = -1;
  int forms_shown = 0;
  int change_sets = 0;
  int displays = 0;               // display texts and display-command batches
  std::vector<Element> elements;  // 8-bit texts as on the wire
  std::vector<std::string> sounds;
  std::vector<int> beeps;
  int outputs = 0;
  std::optional<bool> scanner;
  std::array<std::string, 3> port_data;  // bytes received per port, unescaped
  int gaps = 0;                          // gaps found in the host's numbering
  int resend_requests = 0;               // "#L" received from the host
  int duplicates = 0;                    // old or repeated frames ignored
  int garbage = 0;                       // receive buffers discarded
  int last_acknowledged = -1;            // by the host, of this terminal's frames
  std::vector<ReceivedFrame> frames;     // the most recent frames from the host
  std::string error;                     // the last thing that could not be decoded
};

class SimulatedTerminal {
 public:
  SimulatedTerminal(asio::io_context& io, TerminalConfig config);
  ~SimulatedTerminal();
  SimulatedTerminal(const SimulatedTerminal&) = delete;
  SimulatedTerminal& operator=(const SimulatedTerminal&) = delete;

  const TerminalConfig& config() const { return config_; }

  void Start();  // starts listening; throws std::system_error when the address cannot be bound

  // Worker actions (UTF-8 texts); they throw ActionError when the shown form cannot take them.
  void Type(const std::string& text);
  void Enter();
  void Key(int code);
  void Button(int result);
  void Scan(const std::string& text);

  // Connection lost (the terminal stops listening), resumed (it greets with "I"), and a fresh
  // start (screen, numbering and queues reset; it greets with "F"). Throw ActionError when the
  // terminal is not in the state the step needs.
  void Drop();
  void Restore();
  void Fresh();

  void SetInputs(int state);
  void SendPortData(int port, const std::string& bytes, int fid = -1);

  // Fault injection.
  void SetFaults(const Faults& faults);
  void SendNumbered(const std::string& payload);  // any payload, numbered and queued
  void SendRaw(const std::string& bytes);         // bytes as they stand, no NUL added

  TerminalState State() const;
  std::vector<std::string> Rows() const;  // UTF-8
  bool WaitUntil(const std::function<bool(const TerminalState&)>& done,
                 std::chrono::milliseconds timeout) const;
  bool WaitForText(const std::string& text, std::chrono::milliseconds timeout) const;

 private:
  using Clock = std::chrono::steady_clock;

  template <class F>
  auto Run(F f) -> decltype(f());

  void Listen();
  void Accept();
  void OnAccepted(asio::ip::tcp::socket socket);
  void Read();
  void CloseConnection();
  void Transmit(const std::string& frame);
  void WriteNext();
  std::optional<Clock::time_point> NextDeadline() const;
  void Arm();
  void OnDeadline();

  void HandleReceived();
  void HandleFrame(const std::string& frame);
  void HandleGreeting(char host_letter, const std::string& payload);
  void HandleNumbered(int number, std::string payload);
  void Process(int number, const std::string& payload);
  void Drain();
  void OpenGap(int expected);
  void Release(int acknowledged);
  void ShowForm(int flags, int active, int fid, const std::string& content);

  void Queue(const std::string& payload);
  void SendAck();
  void SendAnswer(const FormAnswer& answer);
  void Answered(std::optional<FormAnswer> answer);
  void ResetProtocol();
  void Publish();
  void Log(ReceivedFrame::Kind kind, const std::string& frame);

  asio::io_context& io_;
  TerminalConfig config_;
  Screen screen_;
  std::string published_screen_;  // the rows last published, as the terminal shows them
  std::optional<asio::ip::tcp::acceptor> acceptor_;
  std::optional<asio::ip::tcp::socket> socket_;
  asio::steady_timer tick_;  // armed for the next deadline of the protocol only
  bool armed_ = false;
  uint64_t wait_generation_ = 0;    // of the timer's wait; an overtaken one does nothing
  uint64_t generation_ = 0;         // of the connection; handlers of an older one do nothing
  uint64_t listen_generation_ = 0;  // of the acceptor, likewise
  std::array<char, 512> read_buffer_{};
  std::string received_;
  std::deque<std::shared_ptr<std::string>> outbox_;
  bool writing_ = false;

  bool dropped_ = false;
  bool fresh_ = true;
  bool greeted_ = false;
  int connections_ = 0;
  int greetings_ = 0;
  char last_greeting_ = 0;
  std::string host_greeting_;

  // Numbered frames to the host: not yet acknowledged, in sending order.
  int next_send_ = 0;
  std::deque<std::pair<int, std::string>> queue_;
  std::optional<std::string> held_;
  Clock::time_point last_sent_;
  int last_acknowledged_ = -1;

  // Numbered frames from the host.
  std::optional<int> last_processed_;
  std::optional<int> gap_;
  Clock::time_point gap_time_;
  std::map<int, std::string> store_;
  int since_ack_ = 0;
  Clock::time_point last_ack_;
  int inputs_ = 0;
  bool inputs_pending_ = false;

  // A form arriving in numbered pieces.
  bool assembling_ = false;
  std::string form_header_;
  std::string form_content_;

  Faults faults_;
  int gaps_ = 0, resend_requests_ = 0, duplicates_ = 0, garbage_ = 0;
  int forms_shown_ = 0, change_sets_ = 0, displays_ = 0;
  std::vector<std::string> sounds_;
  std::vector<int> beeps_;
  int outputs_ = 0;
  std::optional<bool> scanner_;
  std::array<std::string, 3> port_data_;
  std::string error_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  TerminalState state_;  // guarded by mutex_; the loop publishes into it
};

}  // namespace termsim
