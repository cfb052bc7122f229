#include "terminal.h"

#include <algorithm>
#include <ctime>
#include <thread>

#include "server.h"
#include "terminal_list.h"

namespace ventra {

namespace {

constexpr std::chrono::milliseconds kTick{1};
// Bytes a terminal has not taken from its socket; beyond this it has stopped reading.
constexpr std::size_t kMaxPendingBytes = 64 * 1024;
constexpr std::size_t kPortPiece = 512;      // input bytes escaped and buffered at once
constexpr std::size_t kPortFrameBytes = 59;  // port bytes in one "D" frame
// Answers and input changes of one terminal: two handlers at a time, so that a newer answer can
// take the terminal over from an older one still running; more wait without a worker, and beyond
// this many the oldest waiting is dropped: a terminal sends that many only when it is broken.
constexpr std::size_t kAnswerWorkers = 2;
constexpr std::size_t kMaxWaitingAnswers = 256;

}  // namespace

Terminal::Terminal(Server& server, int id, std::uint32_t address, std::string identifier,
                   std::string name)
    : server_(server),
      id_(id),
      home_address_(identifier.empty() ? address : 0),
      socket_(server.io()),
      timer_(server.io()),
      look_(server.io()),
      window_(server.timings()),
      port_events_(server.NewSerial()),
      answer_events_(server.NewSerial(kAnswerWorkers, kMaxWaitingAnswers)) {
  identity_.address = address;
  identity_.identifier = std::move(identifier);
  identity_.name = std::move(name);
}

// ---- identity --------------------------------------------------------------------------------

TerminalIdentity Terminal::Identity() const {
  std::lock_guard lock(id_mu_);
  return identity_;
}

void Terminal::SetIdentifier(const std::string& identifier) {
  std::lock_guard lock(id_mu_);
  identity_.identifier = identifier;
}

void Terminal::SetName(const std::string& name) {
  std::lock_guard lock(id_mu_);
  identity_.name = name;
}

void Terminal::MoveTo(std::uint32_t address) {
  {
    std::lock_guard lock(id_mu_);
    if (identity_.address == address) return;
    identity_.address = address;
  }
  std::lock_guard lock(mu_);
  restart_numbering_ = true;  // another device, or one that has seen another host meanwhile
  if (socket_open_ || connecting_) DropLocked(Clock::now());
}

void Terminal::Drop() {
  std::lock_guard lock(mu_);
  if (socket_open_ || connecting_) DropLocked(Clock::now());
}

void Terminal::DropIfConnected() {
  std::lock_guard lock(mu_);
  if (connected_) DropLocked(Clock::now());
}

// ---- host side -------------------------------------------------------------------------------

bool Terminal::RoomForCommand() {
  std::lock_guard lock(mu_);
  return connected_ && send_queue_.free() > 5;
}

int Terminal::PortCredit(int port) {
  std::lock_guard lock(mu_);
  return credits_[static_cast<std::size_t>(port)];
}

std::string Terminal::LastFormData() {
  std::lock_guard lock(mu_);
  return form_data_.text();
}

int Terminal::SendNumbered(std::string_view payload) {
  std::lock_guard lock(mu_);
  return SendNumberedLocked(payload, Clock::now());
}

bool Terminal::SendLarge(char letter, std::string_view payload) {
  std::lock_guard lock(mu_);
  if (!socket_open_) return false;
  Transmit(LargeFrame(letter, payload));
  return socket_open_;
}

int Terminal::SendOutput(int state) {
  std::lock_guard lock(mu_);
  outputs_ = (state & 0x3F) ^ 0x30;
  return SendNumberedLocked(std::string{'S', Byte7(outputs_)}, Clock::now());
}

int Terminal::SendSound(std::string_view sound) {
  std::lock_guard lock(mu_);
  std::string payload{'S', static_cast<char>(outputs_ | 0xC0)};
  payload.append(sound);
  return SendNumberedLocked(payload, Clock::now());
}

int Terminal::WritePort(int port, std::string_view data, const std::atomic<bool>& stopping) {
  const Clock::time_point deadline = Clock::now() + server_.timings().port_deadline;
  PortBuffer& buffer = ports_[static_cast<std::size_t>(port)];
  for (std::size_t at = 0; at < data.size();) {
    const std::string piece = EscapePortData(data.substr(at, kPortPiece));
    while (!buffer.Write(piece)) {
      if (stopping || !connected_) return -109;
      if (Clock::now() >= deadline) return -59;
      std::this_thread::sleep_for(server_.timings().port_poll);
    }
    at += kPortPiece;
    {
      std::lock_guard lock(mu_);
      KickLocked();
    }
    if (at < data.size()) {
      std::this_thread::sleep_for(server_.timings().port_poll);
      if (stopping || !connected_) return -109;
      if (Clock::now() >= deadline) return -59;
    }
  }
  return 0;
}

int Terminal::SendNumberedLocked(std::string_view payload, Clock::time_point now) {
  if (send_queue_.full()) {
    // The terminal stopped acknowledging: start over with a new connection.
    send_queue_.Clear();
    DropLocked(now);
    return -2;
  }
  std::string frame = NumberedFrame(next_number_, payload);
  if (socket_open_) Transmit(frame);
  last_sent_ = now;
  send_queue_.Push(next_number_, frame);
  next_number_ = (next_number_ + 1) & 0x7F;
  NoteRoom(now);
  return 0;
}

void Terminal::Transmit(const std::string& frame) {
  Queue(frame);
  KickLocked();
}

void Terminal::Queue(const std::string& frame) {
  server_.traffic().frames_out.fetch_add(1, std::memory_order_relaxed);
  out_ += frame;
  if (out_.size() > kMaxPendingBytes) DropLocked(Clock::now());  // the terminal does not read
}

void Terminal::KickLocked() {
  if (kick_pending_ || shut_down_) return;
  kick_pending_ = true;
  asio::post(server_.io(), [weak = weak_from_this()] {
    if (std::shared_ptr<Terminal> self = weak.lock()) self->OnKick();
  });
}

void Terminal::OnKick() {
  std::lock_guard lock(mu_);
  kick_pending_ = false;
  if (shut_down_) return;
  Clock::time_point now = Clock::now();
  Pass(now);
  Flush();
  Schedule(now);
}

// ---- I/O thread ------------------------------------------------------------------------------

void Terminal::Start() {
  std::string name = Identity().name;
  server_.Raise([id = id_, info = server_.code_page().FromWire(name)](IVentraEvents& sink) {
    sink.NewTerminal(id, info);
  });
  std::lock_guard lock(mu_);
  if (shut_down_) return;
  Clock::time_point now = Clock::now();
  reconnect_at_ = now;
  Pass(now);
  Schedule(now);
}

void Terminal::AcknowledgeIfDue(Clock::time_point now) {
  if (now.time_since_epoch().count() <= ack_due_.load(std::memory_order_relaxed)) return;
  std::lock_guard lock(mu_);
  if (shut_down_ || !connected_) return;
  window_.AcknowledgeIfDue(now, *this);
  PublishAcknowledgementDue();
  Flush();
}

void Terminal::PublishAcknowledgementDue() {
  const Clock::time_point due =
      connected_ ? window_.AcknowledgementDue() : Clock::time_point::max();
  ack_due_.store(due.time_since_epoch().count(), std::memory_order_relaxed);
}

void Terminal::Shutdown() {
  std::lock_guard lock(mu_);
  shut_down_ = true;
  connected_ = false;
  socket_open_ = connecting_ = false;
  ++gen_;
  asio::error_code ignored;
  socket_.close(ignored);
  timer_.cancel();
  EndLook();
}

void Terminal::DropLocked(Clock::time_point now) {
  window_.OnDrop();
  if (socket_open_ || connecting_) {
    socket_open_ = connecting_ = false;
    ++gen_;  // completions of the old socket are ignored from now on
  }
  out_.clear();
  reconnect_at_ = now + server_.timings().reconnect;
  closed_by_terminal_ = false;
  stalled_since_.reset();
  ReturnHome();
  if (connected_) {
    connected_ = false;
    // A connection the host never heard of ends without an event.
    if (unreported_state_) {
      unreported_state_.reset();
    } else {
      RaiseState(0);
    }
  }
  KickLocked();  // the I/O thread closes the socket and reconnects
}

void Terminal::RaiseState(int state) {
  if (state_events_->Push(state)) server_.RaiseStates(id_, state_events_);
}

void Terminal::NoteRoom(Clock::time_point now) {
  if (connected_ && send_queue_.free() <= 5) {
    if (!stalled_since_) stalled_since_ = now;
  } else {
    stalled_since_.reset();
  }
}

bool Terminal::InTakeoverEpisode(Clock::time_point now) {
  if (takeover_episode_ &&
      (takeovers_.empty() || now - takeovers_.back() > server_.timings().takeover_window)) {
    takeover_episode_ = false;
    takeovers_.clear();
  }
  return takeover_episode_;
}

void Terminal::CountTakeover(Clock::time_point now) {
  const ProtocolTimings& t = server_.timings();
  InTakeoverEpisode(now);
  takeovers_.push_back(now);
  while (now - takeovers_.front() > t.takeover_window) takeovers_.pop_front();
  if (takeover_episode_ || static_cast<int>(takeovers_.size()) <= t.takeover_limit) return;
  takeover_episode_ = true;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(t.takeover_window);
  server_.ReportError("Terminál " + asio::ip::address_v4(connect_address_).to_string() +
                      " ukončil spojení " + std::to_string(takeovers_.size()) + "krát během " +
                      std::to_string(seconds.count()) +
                      " s, protože se k němu připojil jiný počítač. Terminál obsluhuje ještě "
                      "jiný počítač nebo jiná služba Vardex.");
  // Only the newest takeover matters from here on: the episode lasts while they come.
  takeovers_.erase(takeovers_.begin(), takeovers_.end() - 1);
}

void Terminal::ReportConnectedWhenReady(Clock::time_point now) {
  if (!connected_ || !unreported_state_) return;
  if (now < report_state_at_ && (!model_known_ || resume_marker_)) return;
  // From here on the host draws its own forms: what answers them must be acted on.
  resume_marker_.reset();
  RaiseState(*unreported_state_);
  unreported_state_.reset();
}

void Terminal::Pass(Clock::time_point now) {
  if (shut_down_) return;
  const ProtocolTimings& t = server_.timings();
  asio::error_code ignored;
  if (connecting_ && now - connect_time_ > t.connect_timeout) {
    connecting_ = false;
    ++gen_;
    socket_.close(ignored);
    reconnect_at_ = now + t.connect_retry;
    ReturnHome();
  }
  if (socket_open_ &&
      ((!connected_ && now - connect_time_ > t.greeting) || now - rx_time_ > t.silence)) {
    DropLocked(now);
  }
  ReportConnectedWhenReady(now);
  if (inputs_ != reported_inputs_) {
    reported_inputs_ = inputs_;
    server_.RaiseSerial(answer_events_, [id = id_, state = reported_inputs_](IVentraEvents& sink) {
      sink.TerminalInput(id, state);
    });
  }
  if (connected_) {
    SendPortData(now);
    if (window_.Supervise(now, *this)) DropLocked(now);
  }
  if (connected_ && stalled_since_ && now - *stalled_since_ > t.stalled) {
    // The terminal answers but takes none of the host's frames: their numbering is lost.
    send_queue_.Clear();
    restart_numbering_ = true;
    DropLocked(now);
  }
  if (connected_ && now - last_sent_ > t.keep_alive && send_queue_.free() > 5) {
    SendNumberedLocked("X", now);
  }
  if (connected_) Receive(now);
  LookHome(now);
  if (!socket_open_ && !connecting_) {
    if (socket_.is_open()) socket_.close(ignored);
    if (now >= reconnect_at_) {
      // A record that followed its terminal here serves it: this one waits its turn.
      if (server_.terminals().ServedByAnother(Identity().address, *this)) {
        reconnect_at_ = now + t.greeting;
      } else {
        StartConnect(now);
      }
    }
  }
}

bool Terminal::PortDataWaiting() const {
  if (send_queue_.free() <= 10) return false;
  for (std::size_t port = 0; port < ports_.size(); ++port) {
    if (credits_[port] > 0 && !ports_[port].empty()) return true;
  }
  return false;
}

void Terminal::Schedule(Clock::time_point now) {
  if (shut_down_) return;
  PublishAcknowledgementDue();
  const ProtocolTimings& t = server_.timings();
  Clock::time_point next;
  if (connecting_) {
    next = connect_time_ + t.connect_timeout + kTick;
  } else if (!socket_open_) {
    next = reconnect_at_;
  } else {
    next = rx_time_ + t.silence + kTick;
    if (!connected_) {
      next = std::min(next, connect_time_ + t.greeting + kTick);
    } else {
      next = std::min(next, window_.NextDeadline());
      // No keep-alive goes while the send window has no room: its time waits for the room.
      if (send_queue_.free() > 5) next = std::min(next, last_sent_ + t.keep_alive + kTick);
      if (stalled_since_) next = std::min(next, *stalled_since_ + t.stalled + kTick);
      if (unreported_state_) next = std::min(next, report_state_at_);
      if (PortDataWaiting()) next = std::min(next, now + kTick);
    }
  }
  if (look_.open) {
    next = std::min(next, look_.deadline + kTick);
  } else if (Away()) {
    next = std::min(next, look_.next);
  }
  if (inputs_ != reported_inputs_) next = now;
  if (next == armed_) return;
  armed_ = next;
  timer_.expires_at(next);
  timer_.async_wait([weak = weak_from_this(), seq = ++timer_seq_](const asio::error_code& ec) {
    if (ec) return;
    if (std::shared_ptr<Terminal> self = weak.lock()) self->OnTimer(seq);
  });
}

void Terminal::OnTimer(std::uint64_t seq) {
  std::lock_guard lock(mu_);
  if (seq == timer_seq_) armed_ = Clock::time_point::max();
  if (shut_down_) return;
  Clock::time_point now = Clock::now();
  Pass(now);
  Flush();
  Schedule(now);
}

void Terminal::StartConnect(Clock::time_point now) {
  asio::error_code ignored;
  socket_.close(ignored);
  socket_ = asio::ip::tcp::socket(server_.io());
  connecting_ = true;
  connect_time_ = now;
  connect_address_ = Identity().address;
  asio::ip::tcp::endpoint endpoint(asio::ip::address_v4(connect_address_), server_.port());
  socket_.async_connect(endpoint, [self = shared_from_this(), gen = ++gen_](
                                      const asio::error_code& ec) { self->OnConnect(gen, ec); });
}

void Terminal::OnConnect(std::uint64_t gen, const asio::error_code& ec) {
  std::lock_guard lock(mu_);
  if (shut_down_ || gen != gen_) return;
  Clock::time_point now = Clock::now();
  connecting_ = false;
  if (ec) {
    closed_by_terminal_ = false;  // the terminal is away, not served elsewhere
    ReturnHome();
    asio::error_code ignored;
    socket_.close(ignored);
    reconnect_at_ = now + server_.timings().connect_retry;
    Schedule(now);
    return;
  }
  Opened(now);
  std::time_t seconds = std::time(nullptr);
  std::tm local{};
  localtime_r(&seconds, &local);
  Transmit(HostClockFrame(first_connection_, seconds, local));
  Transmit(HostSecondsFrame(first_connection_, seconds));
  first_connection_ = false;
  Flush();
  StartRead(gen_);
  Schedule(now);
}

void Terminal::Opened(Clock::time_point now) {
  asio::error_code ignored;
  socket_.set_option(asio::socket_base::send_buffer_size(256), ignored);
  socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
  socket_.non_blocking(true, ignored);  // Flush writes directly what the socket takes at once
  socket_open_ = true;
  connect_time_ = rx_time_ = now;
  window_.OnConnect(now);
  model_known_ = false;
  out_.clear();
  reconnected_at_once_ = closed_by_terminal_;
  closed_by_terminal_ = false;
  unknown_screen_ = restart_numbering_ || InTakeoverEpisode(now);
  if (unknown_screen_) {
    // Nothing sent before counts: the terminal has shown another host's screens meanwhile. Nor
    // does the numbering of what it sent: it may be another device's. (What it resends after
    // resuming is not acted on anyway, see OnGreeting.)
    first_connection_ = true;
    send_queue_.Clear();
    last_acked_.reset();
    window_.Forget();
  }
}

void Terminal::StartRead(std::uint64_t gen) {
  socket_.async_read_some(
      asio::buffer(read_bytes_),
      [self = shared_from_this(), gen](const asio::error_code& ec, std::size_t n) {
        self->OnRead(gen, ec, n);
      });
}

void Terminal::OnRead(std::uint64_t gen, const asio::error_code& ec, std::size_t n) {
  std::lock_guard lock(mu_);
  if (shut_down_ || gen != gen_) return;
  Clock::time_point now = Clock::now();
  if (ec) {
    DropLocked(now);  // an error or the terminal closed the connection
    OnClosedByTerminal(now);
    Schedule(now);
    return;
  }
  rx_time_ = now;
  server_.traffic().bytes_in.fetch_add(n, std::memory_order_relaxed);
  window_.Append(std::string_view(read_bytes_.data(), n));
  Pass(now);
  if (socket_open_ && gen == gen_) Receive(now);
  Flush();
  if (socket_open_ && gen == gen_) StartRead(gen);
  Schedule(now);
}

void Terminal::OnClosedByTerminal(Clock::time_point now) {
  closed_by_terminal_ = true;
  if (InTakeoverEpisode(now)) reconnect_at_ = now + server_.timings().takeover_backoff;
}

void Terminal::ReturnHome() {
  if (home_address_ == 0 || connect_address_ == home_address_) return;
  std::string identifier;
  {
    std::lock_guard lock(id_mu_);
    // Only from the address the ended connection went to: a record moved on meanwhile stays.
    if (identity_.address != connect_address_) return;
    identity_.address = home_address_;
    identifier = identity_.identifier;
  }
  server_.ReportError("Terminál " + server_.code_page().FromWire(identifier) + " na adrese " +
                      asio::ip::address_v4(connect_address_).to_string() +
                      " už není. Jeho záznam se vrátil na adresu " +
                      asio::ip::address_v4(home_address_).to_string() + ".");
  connect_address_ = home_address_;
  reconnect_at_ = Clock::now();
  restart_numbering_ = true;
  EndLook();
}

bool Terminal::Away() const {
  if (home_address_ == 0) return false;
  std::lock_guard lock(id_mu_);
  return identity_.address != home_address_;
}

void Terminal::LookHome(Clock::time_point now) {
  if (look_.open) {
    if (now > look_.deadline) EndLook();
    return;
  }
  if (!Away() || now < look_.next) return;
  const ProtocolTimings& t = server_.timings();
  look_.next = now + t.home_look;
  // Another record serving the home address keeps its connection.
  if (server_.terminals().ServedByAnother(home_address_, *this)) return;
  look_.open = true;
  look_.deadline = now + t.connect_timeout;
  look_.received.clear();
  look_.socket = asio::ip::tcp::socket(server_.io());
  asio::ip::tcp::endpoint endpoint(asio::ip::address_v4(home_address_), server_.port());
  look_.socket.async_connect(
      endpoint, [self = shared_from_this(), gen = ++look_.gen](const asio::error_code& ec) {
        self->OnLookConnect(gen, ec);
      });
}

void Terminal::OnLookConnect(std::uint64_t gen, const asio::error_code& ec) {
  std::lock_guard lock(mu_);
  if (shut_down_ || gen != look_.gen) return;
  const Clock::time_point now = Clock::now();
  if (!ec) {
    // Greeted as the record greets a device it has not served: should the terminal be there,
    // the connection goes on as the record's own.
    std::time_t seconds = std::time(nullptr);
    std::tm local{};
    localtime_r(&seconds, &local);
    const std::string frames =
        HostClockFrame(true, seconds, local) + HostSecondsFrame(true, seconds);
    asio::error_code write_ec;
    look_.socket.non_blocking(true, write_ec);
    if (!write_ec) asio::write(look_.socket, asio::buffer(frames), write_ec);
    if (!write_ec) {
      look_.deadline = now + server_.timings().greeting;
      StartLookRead(gen);
      Schedule(now);
      return;
    }
  }
  EndLook();
  Schedule(now);
}

void Terminal::StartLookRead(std::uint64_t gen) {
  look_.socket.async_read_some(
      asio::buffer(look_.bytes),
      [self = shared_from_this(), gen](const asio::error_code& ec, std::size_t n) {
        self->OnLookRead(gen, ec, n);
      });
}

void Terminal::OnLookRead(std::uint64_t gen, const asio::error_code& ec, std::size_t n) {
  std::lock_guard lock(mu_);
  if (shut_down_ || gen != look_.gen) return;
  const Clock::time_point now = Clock::now();
  if (!ec) look_.received.append(look_.bytes.data(), n);
  const std::size_t end = look_.received.find('\0');
  if (!ec && end == std::string::npos && look_.received.size() <= kMaxFrameText) {
    StartLookRead(gen);
    return;
  }
  const std::string_view first(look_.received.data(), std::min(end, look_.received.size()));
  const bool greeting =
      !ec && first.size() >= 2 && first[0] == '#' && (first[1] == 'F' || first[1] == 'I');
  if (greeting && Away() && ParseGreeting(first.substr(2)).identifier == Identity().identifier) {
    TakeHomeConnection(now);
    Flush();
  } else {
    EndLook();
  }
  Schedule(now);
}

void Terminal::EndLook() {
  if (!look_.open) return;
  look_.open = false;
  ++look_.gen;
  asio::error_code ignored;
  look_.socket.close(ignored);
  look_.received.clear();
}

void Terminal::TakeHomeConnection(Clock::time_point now) {
  std::uint32_t away;
  std::string identifier;
  {
    std::lock_guard lock(id_mu_);
    away = identity_.address;
    identifier = identity_.identifier;
    identity_.address = home_address_;
  }
  server_.terminals().ReportMove(identifier, away, home_address_);
  // The connection away ends here; it does not send the record home a second time.
  connect_address_ = home_address_;
  DropLocked(now);
  restart_numbering_ = true;
  asio::error_code ignored;
  socket_.close(ignored);
  socket_ = std::move(look_.socket);
  std::string received;
  received.swap(look_.received);
  look_.open = false;
  ++look_.gen;
  ++gen_;
  Opened(now);
  first_connection_ = false;  // the look greeted the terminal as a host starting afresh
  window_.Append(received);
  Receive(now);
  if (socket_open_) StartRead(gen_);
}

void Terminal::Flush() {
  if (!socket_open_ || write_pending_ || out_.empty()) return;
  // Mostly a frame or two, which the socket takes at once: written without an asynchronous
  // operation, so that the acknowledgements of a sweep cost no allocation. What the socket does
  // not take, and an error, go the asynchronous way, which reports the error in OnWritten.
  asio::error_code ec;
  std::size_t written = socket_.write_some(asio::buffer(out_), ec);
  server_.traffic().bytes_out.fetch_add(written, std::memory_order_relaxed);
  if (!ec) out_.erase(0, written);
  if (out_.empty()) return;
  writing_.swap(out_);
  out_.clear();
  write_pending_ = true;
  asio::async_write(
      socket_, asio::buffer(writing_),
      [self = shared_from_this(), gen = gen_](const asio::error_code& ec, std::size_t n) {
        self->server_.traffic().bytes_out.fetch_add(n, std::memory_order_relaxed);
        self->OnWritten(gen, ec);
      });
}

void Terminal::OnWritten(std::uint64_t gen, const asio::error_code& ec) {
  std::lock_guard lock(mu_);
  write_pending_ = false;
  writing_.clear();
  if (shut_down_) return;
  if (gen == gen_ && ec) {
    Clock::time_point now = Clock::now();
    DropLocked(now);
    OnClosedByTerminal(now);
    Schedule(now);
    return;
  }
  Flush();
}

// ---- receiving -------------------------------------------------------------------------------

// Everything a terminal sends is decoded from here. Whatever fails on its bytes costs that
// terminal its connection, never the I/O thread that serves all the others.
void Terminal::Receive(Clock::time_point now) {
  try {
    window_.Pump(now, *this);
  } catch (...) {
    DropLocked(now);
  }
}

// Only the receive logic sends control frames, always on the I/O thread, which flushes them.
void Terminal::SendControl(char letter, std::string_view payload) {
  if (letter == 'L') server_.traffic().gap_requests.fetch_add(1, std::memory_order_relaxed);
  if (socket_open_) Queue(ControlFrame(letter, payload));
}

void Terminal::OnControl(char letter, std::string_view payload) {
  server_.traffic().frames_in.fetch_add(1, std::memory_order_relaxed);
  Clock::time_point now = Clock::now();
  switch (letter) {
    case 'A':
      if (std::optional<Acknowledgement> ack = ParseAcknowledgement(payload)) OnAck(*ack, now);
      break;
    case 'F':
    case 'I':
      OnGreeting(letter, payload, now);
      break;
    case 'L':
      if (!payload.empty()) {
        if (std::optional<std::string_view> queued = send_queue_.Find(Value7(payload[0]))) {
          server_.traffic().resent.fetch_add(1, std::memory_order_relaxed);
          Transmit(std::string(*queued));
          last_sent_ = now;
        }
      }
      break;
    case 'S': {
      std::lock_guard lock(id_mu_);
      identity_.description = FirstField(payload);
      break;
    }
    case 'V': {
      TerminalModel model = ParseModel(payload);
      trv05_ = model.model == "TRV05";
      graphic_ = model.driver == "gdrv128x64";
      model_known_ = true;
      ReportConnectedWhenReady(now);
      break;
    }
    default:
      break;
  }
}

void Terminal::OnAck(const Acknowledgement& ack, Clock::time_point now) {
  if (ack.inputs) inputs_ = *ack.inputs;
  for (std::size_t port = 0; port < credits_.size(); ++port) {
    if (ack.credits[port]) credits_[port] = *ack.credits[port];
  }
  while (!send_queue_.empty()) {
    int oldest = send_queue_.OldestNumber();
    if (((ack.number - oldest) & 0x7F) >= 65) break;
    send_queue_.RemoveOldest();
    if (oldest == ack.number) break;
  }
  last_acked_ = ack.number;
  NoteRoom(now);
  if (resume_marker_ && ((ack.number - *resume_marker_) & 0x7F) < 64) {
    // The terminal has taken a frame sent after its greeting: whatever it resent came before.
    resume_marker_.reset();
    ReportConnectedWhenReady(now);
  }
}

void Terminal::OnGreeting(char kind, std::string_view payload, Clock::time_point now) {
  Greeting greeting = ParseGreeting(payload);
  const TerminalList::Binding binding =
      server_.terminals().BindGreeting(greeting, connect_address_, *this);
  if (binding.kind == TerminalList::Binding::kHeldElsewhere) {
    RefuseGreeting(greeting.identifier, binding.holder, now);
    return;
  }
  if (binding.kind == TerminalList::Binding::kMovedHere) {
    // The record of this identifier connects here itself.
    DropLocked(now);
    reconnect_at_ = now + server_.timings().greeting;
    return;
  }
  refused_identifier_.clear();
  if (reconnected_at_once_ && kind == 'I') CountTakeover(now);
  reconnected_at_once_ = false;
  {
    std::lock_guard lock(id_mu_);
    identity_.version = greeting.version;
    identity_.date = greeting.date;
  }
  int state;
  if (kind == 'F') {
    window_.Forget();
    last_acked_.reset();
    send_queue_.Clear();
    resume_marker_.reset();  // a fresh start resends nothing
    state = 2;
  } else {
    if (last_acked_) {
      for (int k = 1; k <= static_cast<int>(FrameSlots::kSlots); ++k) {
        std::optional<std::string_view> queued = send_queue_.Find((*last_acked_ + k) & 0x7F);
        if (!queued) break;
        server_.traffic().resent.fetch_add(1, std::memory_order_relaxed);
        Transmit(std::string(*queued));
      }
    } else {
      // Nothing acknowledged yet on this numbering: every queued frame is still owed.
      for (std::size_t i = 0; i < send_queue_.size(); ++i) Transmit(std::string(send_queue_.At(i)));
      server_.traffic().resent.fetch_add(send_queue_.size(), std::memory_order_relaxed);
    }
    state = was_connected_ && !unknown_screen_ ? 1 : 3;
  }
  if (connected_ || !socket_open_) return;
  connected_ = true;
  restart_numbering_ = false;
  connect_time_ = rx_time_ = last_sent_ = now;
  window_.OnConnected(now);
  if (kind == 'F') SendNumberedLocked("QRA", now);
  // A terminal resuming on a record that has not seen its numbering resends, right after its
  // greeting, frames that a host before a restart may already have acted on; nobody can tell
  // which. Booking one twice is worse than asking the worker again: they are acknowledged and
  // not acted on, up to the terminal's acknowledgement of a keep-alive sent now.
  if (kind == 'I' && (!was_connected_ || resume_marker_ || unknown_screen_)) {
    resume_marker_ = next_number_;
    SendNumberedLocked("X", now);
  }
  // The terminal sends its "V" frame right after the greeting; a host acting on the state event
  // must already see its capabilities, and no resent frame may reach the session it starts.
  NoteRoom(now);
  unreported_state_ = state;
  report_state_at_ =
      now + (resume_marker_ ? server_.timings().resume : server_.timings().capabilities);
  ReportConnectedWhenReady(now);
  was_connected_ = true;
}

void Terminal::RefuseGreeting(const std::string& identifier, std::uint32_t holder,
                              Clock::time_point now) {
  if (refused_identifier_ != identifier) {
    refused_identifier_ = identifier;
    const std::string here = asio::ip::address_v4(connect_address_).to_string();
    server_.ReportError("Terminál " + server_.code_page().FromWire(identifier) +
                        " se ohlásil z adresy " + here + ", ale je již připojen z adresy " +
                        asio::ip::address_v4(holder).to_string() + ". Spojení z adresy " + here +
                        " bylo odmítnuto.");
  }
  DropLocked(now);
  // Tried again at the pace of a terminal that does not greet, not every millisecond.
  reconnect_at_ = now + server_.timings().greeting;
}

void Terminal::OnNumbered(std::string_view payload) {
  server_.traffic().frames_in.fetch_add(1, std::memory_order_relaxed);
  if (resume_marker_) return;  // resent to a host that cannot know it: see OnGreeting
  if (std::optional<PortData> received = ParsePortData(payload)) {
    const std::string& data = received->bytes;
    std::string text = server_.code_page().FromWire(data.substr(0, data.find('\0')));
    server_.RaiseSerial(port_events_, [id = id_, fid = received->form_id, port = received->port,
                                       text = std::move(text),
                                       len = static_cast<int>(data.size())](IVentraEvents& sink) {
      sink.TerminalData(id, fid, port, text, len);
    });
    return;
  }
  std::optional<FormDataPart> part = ParseFormDataPart(payload);
  if (!part || !form_data_.Add(*part)) return;  // other frames are counted, without effect
  server_.RaiseSerial(answer_events_,
                      [id = id_, fid = part->form_id, code = part->code,
                       dat = server_.code_page().FromWire(form_data_.text())](IVentraEvents& sink) {
                        sink.FormData(id, fid, code, dat);
                      });
}

void Terminal::SendPortData(Clock::time_point now) {
  for (std::size_t port = 0; port < ports_.size(); ++port) {
    if (send_queue_.free() <= 10) return;
    if (credits_[port] <= 0) continue;
    std::string bytes = ports_[port].Read(
        std::min<std::size_t>(kPortFrameBytes, static_cast<std::size_t>(credits_[port])));
    if (bytes.empty()) continue;
    credits_[port] = std::max(0, credits_[port] - static_cast<int>(bytes.size()));
    std::string payload{'D', static_cast<char>(0x80 | port)};
    payload += bytes;
    SendNumberedLocked(payload, now);
  }
}

}  // namespace ventra
