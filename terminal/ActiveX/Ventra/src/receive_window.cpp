#include "receive_window.h"

#include <string>

namespace ventra {

namespace {
constexpr std::chrono::milliseconds kTick{1};
}

void ReceiveWindow::OnConnect(Clock::time_point now) {
  // Bytes left over from the previous connection would be glued to the new stream and could
  // form a corrupted frame; a new connection starts with an empty buffer.
  buffer_.Clear();
  halted_ = false;
  last_ack_ = last_processed_time_ = now;
}

void ReceiveWindow::OnConnected(Clock::time_point now) {
  last_ack_ = last_processed_time_ = now;
  since_ack_ = 0;
}

void ReceiveWindow::Forget() {
  last_.reset();
  last_stored_.reset();
  gap_.reset();
  store_.Clear();
}

void ReceiveWindow::OnDrop() {
  store_.Clear();
  gap_.reset();
  since_ack_ = 0;
  halted_ = true;
}

void ReceiveWindow::SendAck(Clock::time_point now, Handler& handler) {
  if (last_) handler.SendControl('A', std::string{Byte7(*last_)});
  since_ack_ = 0;
  last_ack_ = now;
}

void ReceiveWindow::Store(int number, std::string_view frame) {
  store_.Put(number, frame);
  last_stored_ = number;
}

void ReceiveWindow::Arrived(int number, std::string_view frame, Clock::time_point now,
                            Handler& handler) {
  if (Old(number)) return;  // a duplicate or an old frame
  if (gap_) {
    if (number == *gap_) {
      // The gap is closed: the frames stored behind it are due again, the last stored included.
      gap_.reset();
      last_stored_.reset();
      Process(number, frame, now, handler);
    } else {
      Store(number, frame);
    }
    return;
  }
  int expected = last_ ? (*last_ + 1) & 0x7F : 0;
  if (!last_ || number == expected) {
    Process(number, frame, now, handler);
    return;
  }
  gap_ = expected;
  gap_time_ = now;
  second_request_due_ = true;
  SendAck(now, handler);
  handler.SendControl('L', std::string{Byte7(expected)});
  Store(number, frame);
}

void ReceiveWindow::Process(int number, std::string_view frame, Clock::time_point now,
                            Handler& handler) {
  if (last_ && (number == *last_ || ((number - *last_) & 0x7F) > 100)) return;
  last_ = number;
  last_processed_time_ = now;
  // Seven frames are acknowledged at once; fewer by the acknowledgement timer.
  if (++since_ack_ >= 7) SendAck(now, handler);
  handler.OnNumbered(frame.substr(2));
}

void ReceiveWindow::Pump(Clock::time_point now, Handler& handler) {
  std::string frame;
  while (!halted_) {
    // The reorder store first: the frame waited for, or old frames to throw away.
    std::optional<int> closest;
    if (last_) {
      int x = gap_ ? *gap_ : (*last_ + 1) & 0x7F;
      closest = store_.Closest(x);
      if (closest && Old(*closest)) {
        store_.Remove(*closest);
        continue;
      }
      if (std::optional<std::string_view> waited = store_.Find(x)) {
        frame.assign(*waited);
        store_.Remove(x);
        Arrived(x, frame, now, handler);
        continue;
      }
    }
    if (buffer_.Next(frame) == ReceiveBuffer::Result::kFrame) {
      if (frame.size() < 2) continue;  // "#" alone: a control frame without its letter, ignored
      if (Unsigned(frame[1]) < 0x80) {
        handler.OnControl(frame[1], std::string_view(frame).substr(2));
      } else {
        Arrived(Value7(frame[1]), frame, now, handler);
      }
      continue;
    }
    // No complete frame: take the closest stored one unless it is the one stored last.
    if (!closest || (last_stored_ && *closest == *last_stored_)) return;
    last_stored_.reset();
    frame.assign(*store_.Find(*closest));
    store_.Remove(*closest);
    Arrived(*closest, frame, now, handler);
  }
}

void ReceiveWindow::AcknowledgeIfDue(Clock::time_point now, Handler& handler) {
  // Repeated also when nothing new arrived: the terminal hears from the host at this pace.
  if (now - last_ack_ > timings_.ack_interval) SendAck(now, handler);
}

bool ReceiveWindow::Supervise(Clock::time_point now, Handler& handler) {
  AcknowledgeIfDue(now, handler);
  if (now - last_processed_time_ > timings_.processed) return true;
  if (!gap_) return false;
  if (now - gap_time_ > timings_.gap_drop) {
    SendAck(now, handler);
    if (gap_drop_number_ == gap_) {
      ++gap_drops_;
    } else {
      gap_drop_number_ = gap_;
      gap_drops_ = 0;
    }
    if (gap_drops_ > timings_.gap_drop_limit) {
      // The terminal cannot supply the missing frame: start the numbering over.
      last_.reset();
      gap_.reset();
    }
    return true;
  }
  if (second_request_due_ && now - gap_time_ > timings_.gap_second_request) {
    handler.SendControl('L', std::string{Byte7(*gap_)});
    second_request_due_ = false;
  }
  return false;
}

ReceiveWindow::Clock::time_point ReceiveWindow::NextDeadline() const {
  Clock::time_point next = last_processed_time_ + timings_.processed;
  if (gap_) {
    next = std::min(next, gap_time_ + timings_.gap_drop);
    if (second_request_due_) next = std::min(next, gap_time_ + timings_.gap_second_request);
  }
  return next + kTick;
}

}  // namespace ventra
