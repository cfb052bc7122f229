/*
 * Simulates one terminal of the host wire protocol: it listens on its address, serves the newest
 * host connection and splits the stream into NUL-ended large, control and numbered frames. Host
 * numbered frames are processed in sequence, with out-of-order ones stored and the missing one
 * requested; numbered frames it sends stay queued until acknowledged, subject to injected faults.
 * Protocol state lives on the I/O context thread: public actions enter through Run, and handlers
 * end in Publish, which arms the timer and copies a snapshot into state_ under mutex_. Generation
 * counters make callbacks of a closed connection, an older acceptor or a superseded wait do
 * nothing.
 */
#include "termsim/terminal.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "termsim/codepage.h"
#include "termsim/wire.h"

namespace termsim {
namespace {

using namespace std::chrono_literals;
using asio::ip::tcp;

constexpr auto kAckPeriod = 250ms;
constexpr auto kKeepAlivePeriod = 1000ms;
constexpr auto kResendRequestPeriod = 1000ms;
// Process sends an acknowledgement once this many numbered frames have been processed, even before
// kAckPeriod has elapsed.
constexpr int kAckAfterFrames = 7;
// Log keeps at most this many received frames and drops the oldest first.
constexpr size_t kFrameLogSize = 256;
constexpr size_t kFormDataPiece = kMaxTerminalFrame - 5;  // "#", number, letter, code, fid
constexpr size_t kPortDataPiece = kMaxTerminalFrame - 5;  // "#", number, "D", port, fid

std::string IdFromAddress(const std::string& address) {
  asio::ip::address_v4::bytes_type b = asio::ip::make_address_v4(address).to_bytes();
  char id[13];
  std::snprintf(id, sizeof(id), "020000%02X%02X%02X", b[1], b[2], b[3]);
  return id;
}

// Passes credit and credit >> 7 to Byte7, low part first; a negative credit becomes two 0xFF
// bytes. Values above 16382 are clamped, so 20000 sends Byte7(16382) and then Byte7(127).
std::string Credit14(int credit) {
  if (credit < 0) return "\xFF\xFF";
  credit = std::min(credit, 127 * 128 + 126);
  return {Byte7(credit), Byte7(credit >> 7)};
}

}  // namespace

SimulatedTerminal::SimulatedTerminal(asio::io_context& io, TerminalConfig config)
    : io_(io), config_(std::move(config)), screen_(config_.display), tick_(io) {
  if (config_.id.empty()) config_.id = IdFromAddress(config_.address);
  if (config_.name.empty()) config_.name = "SIM " + config_.address;
  // Arm does nothing here yet, because no host has greeted.
  Publish();
}

SimulatedTerminal::~SimulatedTerminal() = default;

template <class F>
auto SimulatedTerminal::Run(F f) -> decltype(f()) {
  if (io_.get_executor().running_in_this_thread()) return f();
  std::packaged_task<decltype(f())()> task(std::move(f));
  auto result = task.get_future();
  asio::post(io_, [&task] { task(); });
  return result.get();
}

void SimulatedTerminal::Start() {
  Run([this] { Listen(); });
}

// Bumping listen_generation_ makes a pending accept on an older acceptor return without acting. If
// bind or listen fails, the acceptor is dropped so that the published listening flag shows no
// listener, and the error reaches Run's caller.
void SimulatedTerminal::Listen() {
  tcp::endpoint endpoint(asio::ip::make_address_v4(config_.address), config_.port);
  acceptor_.emplace(io_);
  ++listen_generation_;
  acceptor_->open(endpoint.protocol());
  acceptor_->set_option(tcp::acceptor::reuse_address(true));
  try {
    acceptor_->bind(endpoint);
    acceptor_->listen();
  } catch (...) {
    acceptor_.reset();
    throw;
  }
  Accept();
  Publish();
}

void SimulatedTerminal::Accept() {
  acceptor_->async_accept(
      [this, listening = listen_generation_](std::error_code ec, tcp::socket socket) {
        // Ends the accept chain on error, after Drop reset the acceptor, or once Listen has made a
        // newer one.
        if (ec || !acceptor_ || listening != listen_generation_) return;
        OnAccepted(std::move(socket));
        Accept();
      });
}

void SimulatedTerminal::OnAccepted(tcp::socket socket) {
  CloseConnection();  // a terminal serves one host connection: the newest one wins
  // no_delay sends small frames at once instead of holding them back for coalescing.
  socket.set_option(tcp::no_delay(true));
  socket_.emplace(std::move(socket));
  ++connections_;
  Read();
  Publish();
}

// A read that completes for an earlier connection is ignored, because every CloseConnection
// changes generation_. Frames may split across reads, so bytes collect in received_ until
// HandleReceived finds a NUL. Handling may itself close the connection, which is why generation is
// checked again before reading on.
void SimulatedTerminal::Read() {
  socket_->async_read_some(asio::buffer(read_buffer_),
                           [this, generation = generation_](std::error_code ec, size_t n) {
                             if (generation != generation_) return;
                             if (ec) {
                               CloseConnection();
                               Publish();
                               return;
                             }
                             received_.append(read_buffer_.data(), n);
                             HandleReceived();
                             if (generation == generation_) Read();
                             Publish();
                           });
}

// Resets everything tied to one connection, including the greeting, so the next host must greet
// again. The send queue and numbering survive until ResetProtocol, and last_processed_ until a
// host 'F' greeting or ResetProtocol, so a reconnecting host answered with 'I' gets the
// unacknowledged frames again.
void SimulatedTerminal::CloseConnection() {
  ++generation_;
  if (socket_) {
    std::error_code ignored;
    socket_->shutdown(tcp::socket::shutdown_both, ignored);
    socket_->close(ignored);
    socket_.reset();
  }
  tick_.cancel();
  armed_ = false;
  received_.clear();
  outbox_.clear();
  writing_ = false;
  greeted_ = false;
  gap_.reset();
  store_.clear();
  since_ack_ = 0;
  assembling_ = false;
}

void SimulatedTerminal::Transmit(const std::string& frame) {
  // With no socket, or before the greeting, frames are dropped rather than buffered. Numbered
  // frames stay in queue_ and are resent after an 'I' greeting.
  if (!socket_ || !greeted_) return;
  outbox_.push_back(std::make_shared<std::string>(frame));
  // Only one async_write is outstanding at a time; the rest wait in outbox_ in order.
  if (!writing_) WriteNext();
}

void SimulatedTerminal::WriteNext() {
  if (outbox_.empty()) {
    writing_ = false;
    return;
  }
  writing_ = true;
  std::shared_ptr<std::string> frame = outbox_.front();
  outbox_.pop_front();
  asio::async_write(*socket_, asio::buffer(*frame),
                    [this, frame, generation = generation_](std::error_code ec, size_t) {
                      if (generation != generation_) return;
                      if (ec) {
                        CloseConnection();
                        Publish();
                        return;
                      }
                      WriteNext();
                    });
}

// Supervision while a host is connected: the protocol's own deadlines (an acknowledgement owed, a
// resend request to repeat, a keep-alive to send). The timer is armed for the earliest of them
// only, so that an idle terminal sleeps between them.
std::optional<SimulatedTerminal::Clock::time_point> SimulatedTerminal::NextDeadline() const {
  std::optional<Clock::time_point> due;
  auto earliest = [&](Clock::time_point t) {
    if (!due || t < *due) due = t;
  };
  if (since_ack_ > 0 || inputs_pending_) earliest(last_ack_ + kAckPeriod);
  if (gap_) earliest(gap_time_ + kResendRequestPeriod);
  // Keep-alives are scheduled only while at least five send-queue slots are free.
  if (faults_.keep_alive && queue_.size() < kQueueSlots - 4) {
    earliest(last_sent_ + kKeepAlivePeriod);
  }
  return due;
}

void SimulatedTerminal::Arm() {
  std::optional<Clock::time_point> due = NextDeadline();
  // No wait is armed before a greeting or when no deadline is pending.
  if (!greeted_ || !due) return;
  // A later deadline leaves an earlier wait alone: it wakes for nothing once, then arms again.
  if (armed_ && tick_.expiry() <= *due) return;
  armed_ = true;
  tick_.expires_at(*due);
  // Each new wait raises wait_generation_, so the handler of a replaced expiry does nothing even
  // if it had already completed. armed_ is cleared before OnDeadline so that the following Arm
  // sets a fresh wait.
  tick_.async_wait([this, generation = generation_, wait = ++wait_generation_](std::error_code ec) {
    if (ec || generation != generation_ || wait != wait_generation_) return;
    armed_ = false;
    OnDeadline();
    Arm();
  });
}

void SimulatedTerminal::OnDeadline() {
  // Each deadline is checked against now, because the timer was set for the earliest one only.
  if (!greeted_) return;
  Clock::time_point now = Clock::now();
  if ((since_ack_ > 0 || inputs_pending_) && now - last_ack_ >= kAckPeriod) SendAck();
  if (gap_ && now - gap_time_ >= kResendRequestPeriod) {
    Transmit(std::string{'#', 'L', Byte7(*gap_), '\0'});
    // Restarting the period repeats the resend request once every kResendRequestPeriod while the
    // gap stays open.
    gap_time_ = now;
  }
  if (faults_.keep_alive && now - last_sent_ >= kKeepAlivePeriod &&
      queue_.size() < kQueueSlots - 4) {
    Queue("X");
  }
}

// Handles each NUL-ended frame in turn and stops once a handler closes the connection, since
// received_ then belongs to no connection. Without a NUL, a buffer longer than kMaxLargeFrame is
// discarded as garbage. A frame that is empty, too long, or starts with neither '#' nor '@'
// discards everything buffered and sets error_.
void SimulatedTerminal::HandleReceived() {
  uint64_t generation = generation_;
  while (generation == generation_) {
    size_t end = received_.find('\0');
    if (end == std::string::npos) {
      if (received_.size() > kMaxLargeFrame) {
        received_.clear();
        ++garbage_;
      }
      return;
    }
    std::string frame = received_.substr(0, end);
    if (frame.empty() || frame.size() > kMaxLargeFrame || (frame[0] != '#' && frame[0] != '@')) {
      received_.clear();
      ++garbage_;
      error_ = "garbage from the host";
      return;
    }
    received_.erase(0, end + 1);
    HandleFrame(frame);
  }
}

void SimulatedTerminal::HandleFrame(const std::string& frame) {
  // '@' frames are large: 'F' carries form flags masked with 0x7C, the active element limited to
  // five bits, the fid and the content, and 'W' writes display text. A '#' frame whose second byte
  // has its top bit set is numbered; any other '#' frame is a control frame keyed by that letter.
  if (frame.size() < 2) return;
  char second = frame[1];
  if (frame[0] == '@') {
    Log(ReceivedFrame::Kind::kLarge, frame);
    if (second == 'F' && frame.size() >= 5) {
      ShowForm(frame[2] & 0x7C, Value7(frame[3]) & 0x1F, Value7(frame[4]), frame.substr(5));
    } else if (second == 'W') {
      screen_.WriteDisplay(std::string_view(frame).substr(2));
      ++displays_;
    }
    return;
  }
  if (static_cast<unsigned char>(second) >= 0x80) {
    Log(ReceivedFrame::Kind::kNumbered, frame);
    HandleNumbered(Value7(second), frame.substr(2));
    return;
  }
  Log(ReceivedFrame::Kind::kControl, frame);
  switch (second) {
    case 'F':
    case 'I':
      HandleGreeting(second, frame.substr(2));
      break;
    case 'A':
      // Host acknowledgements release queued frames only while faults_.take_acknowledgements is
      // set.
      if (frame.size() >= 3 && faults_.take_acknowledgements) Release(Value7(frame[2]));
      break;
    case 'L':
      // The request is counted even when answer_resend is off or the number is no longer queued.
      ++resend_requests_;
      if (frame.size() >= 3 && faults_.answer_resend) {
        for (const auto& [number, queued] : queue_) {
          if (number == Value7(frame[2])) Transmit(queued + '\0');
        }
      }
      break;
    default:  // "#f"/"#i" repeat the host's time; nothing else is expected
      break;
  }
}

void SimulatedTerminal::HandleGreeting(char host_letter, const std::string& payload) {
  // Only the first greeting of a connection counts. The terminal answers 'F' while fresh_ is set
  // and 'I' otherwise. With 'I' it resends every queued numbered frame after its identity frames:
  // id, name, version and date separated by CR, then model and driver, then the optional
  // description.
  if (greeted_) return;
  host_greeting_ = payload;
  if (host_letter == 'F') {
    // The host starts its numbering afresh: nothing it sent before counts.
    last_processed_.reset();
    store_.clear();
    gap_.reset();
  }
  char letter = fresh_ ? 'F' : 'I';
  if (fresh_) {
    next_send_ = 0;
    queue_.clear();
    held_.reset();
    last_acknowledged_ = -1;
    fresh_ = false;
  }
  greeted_ = true;
  ++greetings_;
  last_greeting_ = letter;
  Transmit(std::string{'#', letter} + config_.id + ToTerminal(config_.name) + '\r' +
           config_.version + '\r' + config_.version_date + '\0');
  Transmit("#V" + config_.model + '\r' +
           (config_.display == DisplayKind::kGraphic ? "gdrv128x64" : "cdrv4x20") + '\0');
  if (!config_.description.empty()) {
    Transmit("#S" + ToTerminal(config_.description) + '\r' + '\0');
  }
  if (letter == 'I') {
    for (const auto& entry : queue_) Transmit(entry.second + '\0');
  }
  // Setting both times to now puts the first keep-alive kKeepAlivePeriod after the greeting.
  last_sent_ = last_ack_ = Clock::now();
  Arm();
}

void SimulatedTerminal::HandleNumbered(int number, std::string payload) {
  // Numbers wrap at 128. With last_processed_ 5, frames 70 through 127 and 0 through 5 count as
  // already seen, and 6 through 69 as ahead.
  if (last_processed_ && Modulo128(*last_processed_ - number) < 64) {
    ++duplicates_;
    return;
  }
  if (gap_ && number != *gap_) {
    // While a gap is open, any number other than the missing one is stored; once the store is
    // full, only numbers already stored are overwritten.
    if (store_.size() < kQueueSlots || store_.count(number)) store_[number] = std::move(payload);
    return;
  }
  // Three cases are taken at once: the awaited frame, which closes the gap; the first frame after
  // an 'F' greeting or ResetProtocol, whatever its number; and the next frame in sequence. Stored
  // successors then follow in Drain.
  if (gap_ || !last_processed_ || number == Modulo128(*last_processed_ + 1)) {
    gap_.reset();
    Process(number, payload);
    Drain();
    return;
  }
  // A frame ahead of sequence is stored if there is room, and a gap opens at the expected number.
  int expected = Modulo128(*last_processed_ + 1);
  if (store_.size() < kQueueSlots) store_[number] = std::move(payload);
  OpenGap(expected);
}

// Processes stored frames for as long as they continue the sequence. It then drops stored frames
// that are now behind, and if later ones remain, it opens a gap at the next missing number.
void SimulatedTerminal::Drain() {
  while (last_processed_) {
    int expected = Modulo128(*last_processed_ + 1);
    auto next = store_.find(expected);
    if (next != store_.end()) {
      std::string payload = std::move(next->second);
      store_.erase(next);
      Process(expected, payload);
      continue;
    }
    std::erase_if(
        store_, [&](const auto& entry) { return Modulo128(*last_processed_ - entry.first) < 64; });
    if (!store_.empty()) OpenGap(expected);
    return;
  }
}

void SimulatedTerminal::OpenGap(int expected) {
  gap_ = expected;
  gap_time_ = Clock::now();
  ++gaps_;
  // The acknowledgement goes out before the resend request; OnDeadline repeats the request while
  // the gap stays open.
  SendAck();
  Transmit(std::string{'#', 'L', Byte7(expected), '\0'});
}

void SimulatedTerminal::Process(int number, const std::string& payload) {
  last_processed_ = number;
  // Empty payloads also count toward the acknowledgement threshold.
  if (++since_ack_ >= kAckAfterFrames) SendAck();
  if (payload.empty()) return;
  switch (payload[0]) {
    case 'F': {  // a piece of a form: c (bit 0 first piece, bit 1 last), active, fid, content
      if (payload.size() < 4) break;
      // Bit 0 of c starts a new form and discards any half-assembled one. Content is appended from
      // the fourth byte of each piece on, until a piece with bit 1 shows the form.
      if (payload[1] & 0x01) {
        assembling_ = true;
        form_header_ = payload.substr(1, 3);
        form_content_.clear();
      }
      if (!assembling_) {
        error_ = "form piece without its first piece";
        break;
      }
      form_content_.append(payload, 4);
      if (payload[1] & 0x02) {
        assembling_ = false;
        ShowForm(form_header_[0] & 0x7C, Value7(form_header_[1]) & 0x1F, Value7(form_header_[2]),
                 form_content_);
      }
      break;
    }
    case 'E':
      screen_.ApplyChangeSet(std::string_view(payload).substr(1));
      ++change_sets_;
      break;
    case 'W':
      screen_.WriteDisplay(std::string_view(payload).substr(1));
      ++displays_;
      break;
    case 'S':
      if (payload.size() < 2) break;
      // With bit 6 set, a single byte with its top bit set is a beep number, and anything else is
      // a named sound passed through FromTerminal. Without bit 6, the low six bits XORed with 0x30
      // give the outputs: 0x31 gives 1.
      if (payload[1] & 0x40) {
        std::string sound = payload.substr(2);
        if (sound.size() == 1 && (sound[0] & 0x80)) {
          beeps_.push_back(Value7(sound[0]));
        } else {
          sounds_.push_back(FromTerminal(sound));
        }
      } else {
        outputs_ = (payload[1] & 0x3F) ^ 0x30;
      }
      break;
    case 'D':
      // Only ports 0 to 2 are kept; their unescaped data is appended to what arrived before.
      if (payload.size() >= 2 && Value7(payload[1]) < 3) {
        port_data_[Value7(payload[1])] += UnescapePortData(std::string_view(payload).substr(2));
      }
      break;
    case 'B':
      // Only the exact payloads BA1 and BA0 switch the scanner.
      if (payload == "BA1" || payload == "BA0") scanner_ = payload[2] == '1';
      break;
    default:  // "QRA" after a fresh start, "X" keep-alive
      break;
  }
}

void SimulatedTerminal::ShowForm(int flags, int active, int fid, const std::string& content) {
  screen_.ShowForm(flags, active, fid, content);
  if (!screen_.error().empty()) error_ = screen_.error();
  ++forms_shown_;
  // With auto_answer set, the form is answered at once by Enter. If Enter throws ActionError, the
  // first button's result is used instead; a form with neither sends nothing.
  if (!config_.auto_answer) return;
  try {
    SendAnswer(screen_.Enter());
  } catch (const ActionError&) {
    for (const Element& e : screen_.elements()) {
      if (e.kind == Element::Kind::kButton) {
        SendAnswer(screen_.Button(e.result));
        break;
      }
    }
  }
}

// Removes queued frames oldest first, up to and including acknowledged. A front frame ahead of
// acknowledged stops the release: with acknowledged 3, frame 126 (difference 5) is removed, while
// frame 10 (difference 121) stays.
void SimulatedTerminal::Release(int acknowledged) {
  last_acknowledged_ = acknowledged;
  while (!queue_.empty()) {
    int number = queue_.front().first;
    if (Modulo128(acknowledged - number) >= 65) break;
    queue_.pop_front();
    if (number == acknowledged) break;
  }
}

// Numbers the payload, keeps it in queue_ until acknowledged, and sends it unless a fault
// intervenes. drop_next skips only the sending, so a resend request or an 'I' greeting can still
// deliver the frame. reorder_next holds one frame back and sends it right after the next one.
// last_sent_ moves even for dropped frames, which postpones the keep-alive.
void SimulatedTerminal::Queue(const std::string& payload) {
  if (queue_.size() >= kQueueSlots) throw ActionError("send queue full");
  std::string frame{'#', Byte7(next_send_)};
  frame += payload;
  queue_.emplace_back(next_send_, frame);
  next_send_ = Modulo128(next_send_ + 1);
  last_sent_ = Clock::now();
  if (faults_.drop_next > 0) {
    --faults_.drop_next;
    return;
  }
  if (faults_.reorder_next && !held_) {
    faults_.reorder_next = false;
    held_ = frame;
    return;
  }
  Transmit(frame + '\0');
  if (held_) {
    Transmit(*held_ + '\0');
    held_.reset();
  }
}

void SimulatedTerminal::SendAck() {
  // The counters are reset even when acknowledge is off or nothing has been processed, so
  // OnDeadline waits a full period before trying again. inputs_pending_ stays set until an
  // acknowledgement actually goes out.
  since_ack_ = 0;
  last_ack_ = Clock::now();
  if (!faults_.acknowledge || !last_processed_) return;
  inputs_pending_ = false;
  std::string frame{'#', 'A', Byte7(*last_processed_), Byte7(inputs_)};
  frame += Credit14(config_.port_credit[0]);
  frame += Credit14(config_.port_credit[1]);
  int credit2 = config_.port_credit[2];
  // Port 2 credit takes one byte, clamped to 1..254, or 0xFF when negative.
  frame += credit2 < 0 ? '\xFF' : static_cast<char>(std::clamp(credit2, 1, 254));
  Transmit(frame + '\0');
}

void SimulatedTerminal::SendAnswer(const FormAnswer& answer) {
  // The data is the std::time value in decimal, followed by CR and each value. One piece is sent
  // as 'R'; more pieces are sent as 'M' first, 'L' in the middle and 'N' last, each with code and
  // fid. Room for every piece is checked first, so an answer is never queued in part: data of 2.5
  // pieces makes M, L, N.
  std::string data = std::to_string(std::time(nullptr));
  for (const std::string& value : answer.values) data += '\r' + value;
  size_t pieces = std::max<size_t>(1, (data.size() + kFormDataPiece - 1) / kFormDataPiece);
  if (queue_.size() + pieces > kQueueSlots) throw ActionError("send queue full");
  std::string head{Byte7(answer.code), Byte7(answer.fid)};
  if (pieces == 1) {
    Queue('R' + head + data);
    return;
  }
  for (size_t k = 0; k < pieces; ++k) {
    char letter = k == 0 ? 'M' : k + 1 == pieces ? 'N' : 'L';
    Queue(letter + head + data.substr(k * kFormDataPiece, kFormDataPiece));
  }
}

void SimulatedTerminal::Answered(std::optional<FormAnswer> answer) {
  // A nullopt from the screen, such as a key typed into a field, sends nothing, but the changed
  // screen is still published.
  if (answer) SendAnswer(*answer);
  Publish();
}

void SimulatedTerminal::Type(const std::string& text) {
  Run([&] {
    screen_.Type(ToTerminal(text));
    Publish();
  });
}

void SimulatedTerminal::Enter() {
  // ActionError from the screen reaches the caller of Enter, Key, Button or Scan through Run.
  Run([&] { Answered(screen_.Enter()); });
}

void SimulatedTerminal::Key(int code) {
  Run([&] { Answered(screen_.Key(code)); });
}

void SimulatedTerminal::Button(int result) {
  Run([&] { Answered(screen_.Button(result)); });
}

void SimulatedTerminal::Scan(const std::string& text) {
  Run([&] { Answered(screen_.Scan(ToTerminal(text))); });
}

void SimulatedTerminal::Drop() {
  // Closes the connection and stops listening, so no host can connect until Restore; the numbering
  // and the send queue are kept.
  Run([&] {
    if (dropped_) throw ActionError("already dropped");
    dropped_ = true;
    CloseConnection();
    acceptor_.reset();
    Publish();
  });
}

void SimulatedTerminal::Restore() {
  Run([&] {
    if (!dropped_) throw ActionError("not dropped");
    // If Listen throws, dropped_ stays set and the terminal remains without a listener.
    Listen();
    dropped_ = false;
    Publish();
  });
}

void SimulatedTerminal::Fresh() {
  // Drops the connection, all protocol state and the screen, and listens again if it was not
  // listening; the next greeting is answered with 'F'.
  Run([&] {
    CloseConnection();
    ResetProtocol();
    if (!acceptor_) Listen();
    dropped_ = false;
    Publish();
  });
}

void SimulatedTerminal::ResetProtocol() {
  fresh_ = true;
  next_send_ = 0;
  queue_.clear();
  held_.reset();
  last_acknowledged_ = -1;
  last_processed_.reset();
  inputs_pending_ = false;
  screen_.Clear();
}

void SimulatedTerminal::SetInputs(int state) {
  Run([&] {
    // Only the low four bits are kept. When a host has greeted, an acknowledgement carries the new
    // state at once; otherwise inputs_pending_ schedules it after the greeting.
    inputs_ = state & 0x0F;
    inputs_pending_ = true;
    if (greeted_) SendAck();
    Publish();
  });
}

void SimulatedTerminal::SendPortData(int port, const std::string& bytes, int fid) {
  // Escaped data is cut into pieces of at most kPortDataPiece, each queued as its own numbered
  // frame with port and fid, or a space when fid is negative. The do loop queues one frame even
  // for empty data.
  Run([&] {
    std::string escaped = EscapePortData(bytes);
    std::string head{'D', Byte7(port), fid < 0 ? ' ' : Byte7(fid)};
    size_t start = 0;
    do {
      size_t n = std::min(kPortDataPiece, escaped.size() - start);
      if (n == kPortDataPiece && escaped[start + n - 1] == '\xFF') {
        // Keep an escape pair in one frame.
        size_t run = 0;
        while (run < n && escaped[start + n - 1 - run] == '\xFF') ++run;
        // An odd run of 0xFF at the cut means its last byte opens a pair, so that byte moves to
        // the next piece: a run of 3 shortens the piece by one, while a run of 2 leaves it as it
        // is.
        if (run % 2 == 1) --n;
      }
      Queue(head + escaped.substr(start, n));
      start += n;
    } while (start < escaped.size());
    Publish();
  });
}

void SimulatedTerminal::SetFaults(const Faults& faults) {
  Run([&] {
    faults_ = faults;
    // Arm runs again because the new faults may bring the keep-alive deadline closer.
    Arm();
  });
}

void SimulatedTerminal::SendNumbered(const std::string& payload) {
  Run([&] {
    Queue(payload);
    Publish();
  });
}

void SimulatedTerminal::SendRaw(const std::string& bytes) {
  Run([&] {
    // Bypasses numbering and the greeting check; only a connection is required.
    if (!socket_) throw ActionError("not connected");
    outbox_.push_back(std::make_shared<std::string>(bytes));
    if (!writing_) WriteNext();
  });
}

void SimulatedTerminal::Log(ReceivedFrame::Kind kind, const std::string& frame) {
  // Log runs on the loop thread but takes mutex_, because state_ is read from other threads.
  std::lock_guard lock(mutex_);
  if (state_.frames.size() >= kFrameLogSize) state_.frames.erase(state_.frames.begin());
  state_.frames.push_back({kind, frame});
}

// Every handler of the loop ends here: whatever it changed may bring a deadline closer.
void SimulatedTerminal::Publish() {
  Arm();
  std::string joined;
  for (const std::string& row : screen_.Rows()) joined += row + '\n';
  // Most handlers (acknowledgements, keep-alives) leave the screen as it was: its rows are
  // converted only when they changed.
  std::optional<std::vector<std::string>> rows;
  if (joined != published_screen_) {
    std::string utf8 = FromTerminal(joined);
    rows.emplace();
    // Every row ends in '\n', so find always finds one and the loop stops right after the last
    // row.
    for (size_t start = 0; start < utf8.size();) {
      size_t end = utf8.find('\n', start);
      rows->push_back(utf8.substr(start, end - start));
      start = end + 1;
    }
    published_screen_ = std::move(joined);
  }
  {
    std::lock_guard lock(mutex_);
    TerminalState& s = state_;
    s.listening = acceptor_.has_value();
    s.connected = greeted_;
    s.connections = connections_;
    s.greetings = greetings_;
    s.last_greeting = last_greeting_;
    s.host_greeting = host_greeting_;
    if (rows) s.rows = std::move(*rows);
    s.form_active = screen_.form_active();
    s.form_id = screen_.form_id();
    s.active = screen_.active();
    s.forms_shown = forms_shown_;
    s.change_sets = change_sets_;
    s.displays = displays_;
    s.elements = screen_.elements();
    s.sounds = sounds_;
    s.beeps = beeps_;
    s.outputs = outputs_;
    s.scanner = scanner_;
    s.port_data = port_data_;
    s.gaps = gaps_;
    s.resend_requests = resend_requests_;
    s.duplicates = duplicates_;
    s.garbage = garbage_;
    s.last_acknowledged = last_acknowledged_;
    s.error = error_;
  }
  // Each notification makes the waiters in WaitUntil check their condition again.
  changed_.notify_all();
}

TerminalState SimulatedTerminal::State() const {
  std::lock_guard lock(mutex_);
  return state_;
}

std::vector<std::string> SimulatedTerminal::Rows() const {
  std::lock_guard lock(mutex_);
  return state_.rows;
}

bool SimulatedTerminal::WaitUntil(const std::function<bool(const TerminalState&)>& done,
                                  std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // done runs with mutex_ held on each notification, and WaitUntil returns false if done is still
  // false when the timeout ends.
  return changed_.wait_for(lock, timeout, [&] { return done(state_); });
}

bool SimulatedTerminal::WaitForText(const std::string& text,
                                    std::chrono::milliseconds timeout) const {
  // Matches text within one row, or across rows, because all joins the rows without separators.
  return WaitUntil(
      [&](const TerminalState& s) {
        std::string all;
        for (const std::string& row : s.rows) all += row;
        for (const std::string& row : s.rows) {
          if (row.find(text) != std::string::npos) return true;
        }
        return all.find(text) != std::string::npos;
      },
      timeout);
}

}  // namespace termsim
