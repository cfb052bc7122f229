// The receiving half of the numbered delivery: numbering, gaps, the reorder store, resend
// requests and acknowledgements of the frames a terminal sends. Pure logic over a clock value
// passed in; the connection feeds it bytes and acts on what it reports.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "frame_slots.h"
#include "protocol_timings.h"
#include "ventra/frame_codec.h"

namespace ventra {

class ReceiveWindow {
 public:
  using Clock = std::chrono::steady_clock;

  class Handler {
   public:
    virtual ~Handler() = default;
    // A control frame for the terminal ("A" acknowledgement, "L" resend request).
    virtual void SendControl(char letter, std::string_view payload) = 0;
    // A received control frame: its letter and the payload after it.
    virtual void OnControl(char letter, std::string_view payload) = 0;
    // A numbered frame taken in order: its payload after the number.
    virtual void OnNumbered(std::string_view payload) = 0;
  };

  explicit ReceiveWindow(const ProtocolTimings& timings) : timings_(timings) {}

  void Append(std::string_view bytes) { buffer_.Append(bytes); }
  // Runs the receive cycles until one handles no frame.
  void Pump(Clock::time_point now, Handler& handler);
  // Acknowledgement timer, processing time-out and gap handling; true: drop the connection.
  bool Supervise(Clock::time_point now, Handler& handler);
  // The acknowledgement timer alone: once the interval has passed since the last
  // acknowledgement, another one, whether or not a frame arrived meanwhile.
  void AcknowledgeIfDue(Clock::time_point now, Handler& handler);
  void SendAck(Clock::time_point now, Handler& handler);
  // The next time-out of Supervise other than the acknowledgement timer, which the server's
  // sweep keeps for all terminals.
  Clock::time_point NextDeadline() const;
  // From this moment on, AcknowledgeIfDue sends.
  Clock::time_point AcknowledgementDue() const { return last_ack_ + timings_.ack_interval; }

  void OnConnect(Clock::time_point now);    // a new TCP connection: nothing old is kept
  void OnConnected(Clock::time_point now);  // the greeting completed
  void Forget();                            // a fresh start: the numbering begins anew
  void OnDrop();                            // the connection was dropped

  std::optional<int> last_processed() const { return last_; }
  std::optional<int> gap() const { return gap_; }

 private:
  void Arrived(int number, std::string_view frame, Clock::time_point now, Handler& handler);
  void Process(int number, std::string_view frame, Clock::time_point now, Handler& handler);
  void Store(int number, std::string_view frame);
  bool Old(int number) const { return last_ && ((*last_ - number) & 0x7F) < 64; }

  const ProtocolTimings& timings_;
  ReceiveBuffer buffer_;
  FrameSlots store_;
  std::optional<int> last_;  // last processed number
  std::optional<int> gap_;   // the number waited for
  std::optional<int> last_stored_;
  Clock::time_point gap_time_{};
  bool second_request_due_ = false;
  int since_ack_ = 0;
  Clock::time_point last_ack_{};
  Clock::time_point last_processed_time_{};
  std::optional<int> gap_drop_number_;
  int gap_drops_ = 0;
  bool halted_ = false;  // dropped meanwhile: stop handling buffered frames
};

}  // namespace ventra
