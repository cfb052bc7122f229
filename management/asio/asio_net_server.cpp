#include "management/asio_net_server.h"

#include <algorithm>
#include <array>
#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <deque>
#include <iterator>
#include <map>

#include "management/catalogue.h"

namespace vardex {
namespace {

using TClock = std::chrono::steady_clock;

// Connections made room for at one address with pauses no longer than this are one episode, told
// once.
constexpr std::chrono::minutes kCrowdedEpisodeGap{1};

}  // namespace

// What the server's connections and pending handlers share; Owner is cleared when the server goes,
// so that a late handler finds nobody to call.
struct TAsioNetServer::State {
  State(asio::io_context& io, TNetServerLimits limits)
      : io(io), acceptor(io), acceptRetry(io), limits(limits) {}
  asio::io_context& io;
  asio::ip::tcp::acceptor acceptor;
  asio::steady_timer acceptRetry;
  const TNetServerLimits limits;
  TAsioNetServer* owner = nullptr;
  std::vector<std::shared_ptr<Connection>> connections;
  size_t pendingSend = 0;  // the sum of every open connection's pending_
  int acceptFailures = 0;  // since the last accepted connection
  // Per address: when a connection of it was last closed to make room; kept for one episode gap.
  std::map<std::string, TClock::time_point> crowded;

  // Whether one more connection from this address stays within the bounds.
  bool HasRoomFor(const std::string& address) const;
  // Closes one connection so that one more from this address fits: from this address when it is
  // full, otherwise from the address with the most connections. A connection without a role goes
  // first, the oldest of them; otherwise the one that has sent nothing for the longest time.
  // False when there is none to close.
  bool MakeRoomFor(const std::string& address);
  // Notes that a connection of this address was closed to make room; true for the first of an
  // episode.
  bool StartsCrowdedEpisode(const std::string& address);
};

class TAsioNetServer::Connection : public TNetConnection,
                                   public std::enable_shared_from_this<Connection> {
 public:
  Connection(std::shared_ptr<State> state, asio::ip::tcp::socket socket, std::string address)
      : state_(std::move(state)),
        socket_(std::move(socket)),
        identifyDeadline_(state_->io),
        address_(std::move(address)),
        lastRead_(TClock::now()) {}

  bool IsConnected() const override { return open_; }
  std::string RemoteAddress() const override { return address_; }
  void Execute(std::function<void()> work) override { RunOnIo(*state_, work); }

  // On the io thread (the server's Execute brings every send there).
  void SendBytes(std::string_view bytes) override {
    if (!open_) return;
    auto self = shared_from_this();  // it may be the one cut off below
    if (pending_ + bytes.size() > state_->limits.MaxPendingSend) {
      DropAsSlowReader();
      return;
    }
    pending_ += bytes.size();
    state_->pendingSend += bytes.size();
    queue_.emplace_back(bytes);
    if (queue_.size() == 1) WriteNext();
    while (state_->pendingSend > state_->limits.MaxPendingSendTotal)
      SlowestReader()->DropAsSlowReader();
  }

  void Start() {
    WatchIdentification();
    ReadNext();
  }

  // The bytes already handed over still go out; nothing read afterwards is handed on.
  void CloseWhenSent() {
    if (!open_) return;
    closeWhenSent_ = true;
    if (queue_.empty()) Close();
  }

  void Close() {
    if (!open_) return;
    open_ = false;
    asio::error_code ec;
    socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
    socket_.close(ec);
    identifyDeadline_.cancel();
    // The write in flight keeps its bytes until its handler has run; the rest is never sent.
    if (queue_.size() > 1) queue_.erase(std::next(queue_.begin()), queue_.end());
    state_->pendingSend -= pending_;
    pending_ = 0;
    auto self = shared_from_this();  // keeps this alive while it leaves the list
    auto& list = state_->connections;
    list.erase(std::remove(list.begin(), list.end(), self), list.end());
    if (state_->owner != nullptr && state_->owner->OnClientDisconnect) {
      state_->owner->OnClientDisconnect(*this);
    }
  }

  bool Admitted() const {
    const TNetSocketBuffer* buffer = NetBuffer();
    return buffer != nullptr && IsAdmittedRole(buffer->Tag());
  }
  TClock::time_point LastRead() const { return lastRead_; }

  static void RunOnIo(State& state, const std::function<void()>& work) {
    if (state.io.get_executor().running_in_this_thread()) {
      work();
    } else {
      asio::post(state.io, work);
    }
  }

 private:
  void ReadNext() {
    socket_.async_read_some(
        asio::buffer(read_), [self = shared_from_this()](asio::error_code ec, size_t n) {
          if (!self->open_) return;
          if (ec) {
            self->Close();
            return;
          }
          self->lastRead_ = TClock::now();
          if (self->closeWhenSent_) {
            // The rest of what the peer sends is dropped while its last answer goes out.
          } else if (self->state_->owner != nullptr && self->state_->owner->OnClientRead) {
            try {
              self->state_->owner->OnClientRead(*self, std::string_view(self->read_.data(), n));
            } catch (...) {
              // Bytes that cannot be handled cost their connection, never the thread that
              // serves every other one.
              self->Close();
            }
          }
          if (self->open_) self->ReadNext();
        });
  }

  void WriteNext() {
    asio::async_write(socket_, asio::buffer(queue_.front()),
                      [self = shared_from_this()](asio::error_code ec, size_t) {
                        if (!self->open_) return;
                        if (ec) {
                          self->Close();
                          return;
                        }
                        const size_t sent = self->queue_.front().size();
                        self->pending_ -= sent;
                        self->state_->pendingSend -= sent;
                        self->queue_.pop_front();
                        if (!self->queue_.empty()) {
                          self->WriteNext();
                        } else if (self->closeWhenSent_) {
                          self->Close();
                        }
                      });
  }

  // Once the time to identify is over, a connection without an admitted role is closed.
  void WatchIdentification() {
    identifyDeadline_.expires_after(state_->limits.IdentifyTimeout);
    identifyDeadline_.async_wait([self = shared_from_this()](asio::error_code ec) {
      if (!ec && self->open_ && !self->Admitted()) self->Close();
    });
  }

  Connection* SlowestReader() const {
    const auto& list = state_->connections;
    return std::max_element(list.begin(), list.end(),
                            [](const auto& a, const auto& b) { return a->pending_ < b->pending_; })
        ->get();
  }

  void DropAsSlowReader() {
    if (state_->owner != nullptr && state_->owner->OnSlowReaderDropped) {
      state_->owner->OnSlowReaderDropped(*this, pending_);
    }
    Close();
  }

  std::shared_ptr<State> state_;
  asio::ip::tcp::socket socket_;
  asio::steady_timer identifyDeadline_;
  std::string address_;
  std::atomic<bool> open_{true};
  std::array<char, kReadChunk> read_{};
  std::deque<std::string> queue_;  // the front is being written
  size_t pending_ = 0;
  TClock::time_point lastRead_;  // or the accept, before anything was read
  bool closeWhenSent_ = false;
};

bool TAsioNetServer::State::HasRoomFor(const std::string& address) const {
  const auto fromAddress =
      std::count_if(connections.begin(), connections.end(),
                    [&](const auto& c) { return c->RemoteAddress() == address; });
  return connections.size() < limits.MaxConnections &&
         static_cast<size_t>(fromAddress) < limits.MaxConnectionsPerAddress;
}

bool TAsioNetServer::State::MakeRoomFor(const std::string& address) {
  std::map<std::string, size_t> perAddress;
  for (const auto& c : connections) ++perAddress[c->RemoteAddress()];
  std::string crowdedAddress = address;
  if (perAddress[address] < limits.MaxConnectionsPerAddress) {
    crowdedAddress = std::max_element(perAddress.begin(), perAddress.end(), [](auto& a, auto& b) {
                       return a.second < b.second;
                     })->first;
  }
  std::shared_ptr<Connection> victim;
  for (const auto& c : connections) {
    if (c->RemoteAddress() != crowdedAddress) continue;
    if (!c->Admitted()) {
      victim = c;  // the oldest without a role
      break;
    }
    if (victim == nullptr || c->LastRead() < victim->LastRead()) victim = c;
  }
  if (victim == nullptr) return false;
  if (StartsCrowdedEpisode(crowdedAddress) && owner->OnAddressCrowded)
    owner->OnAddressCrowded(crowdedAddress, perAddress[crowdedAddress]);
  victim->Close();
  return true;
}

bool TAsioNetServer::State::StartsCrowdedEpisode(const std::string& address) {
  const TClock::time_point now = TClock::now();
  std::erase_if(crowded,
                [&](const auto& entry) { return now - entry.second > kCrowdedEpisodeGap; });
  const bool first = crowded.count(address) == 0;
  crowded[address] = now;
  return first;
}

TAsioNetServer::TAsioNetServer(asio::io_context& io, const std::string& address, uint16_t port,
                               TNetServerLimits limits)
    : state_(std::make_shared<State>(io, limits)) {
  const asio::ip::tcp::endpoint endpoint(asio::ip::make_address(address), port);
  state_->acceptor.open(endpoint.protocol());
  state_->acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true));
  state_->acceptor.bind(endpoint);
  state_->acceptor.listen();
  state_->owner = this;
  StartAccept(state_);
}

TAsioNetServer::~TAsioNetServer() {
  // Runs on the io thread or after it has stopped; either way nothing else touches the state now.
  CloseAllConnections();
  state_->owner = nullptr;
}

void TAsioNetServer::StartAccept(const std::shared_ptr<State>& state) {
  state->acceptor.async_accept([state](asio::error_code ec, asio::ip::tcp::socket s) {
    if (state->owner == nullptr || !state->acceptor.is_open()) return;
    if (ec) {
      RetryAcceptLater(state, ec);
      return;
    }
    state->acceptFailures = 0;
    asio::error_code addressError;
    const auto peer = s.remote_endpoint(addressError);
    const std::string address = addressError ? std::string() : peer.address().to_string();
    if (state->HasRoomFor(address) || state->MakeRoomFor(address)) {
      auto c = std::make_shared<Connection>(state, std::move(s), address);
      state->connections.push_back(c);
      try {
        if (state->owner->OnClientConnect) state->owner->OnClientConnect(*c);
        c->Start();
      } catch (...) {
        c->Close();  // a connection that cannot be set up is given up alone
      }
    } else {
      s.close(addressError);  // bounds of zero: nobody is served
    }
    if (state->owner != nullptr) StartAccept(state);
  });
}

void TAsioNetServer::RetryAcceptLater(const std::shared_ptr<State>& state,
                                      const std::error_code& ec) {
  ++state->acceptFailures;
  if (state->owner->OnAcceptError) state->owner->OnAcceptError(ec, state->acceptFailures);
  state->acceptRetry.expires_after(state->limits.AcceptRetryDelay);
  state->acceptRetry.async_wait([state](asio::error_code waitError) {
    if (waitError || state->owner == nullptr || !state->acceptor.is_open()) return;
    StartAccept(state);
  });
}

uint16_t TAsioNetServer::LocalPort() const {
  asio::error_code ec;
  return state_->acceptor.local_endpoint(ec).port();
}

std::vector<TNetConnection*> TAsioNetServer::ActiveConnections() {
  std::vector<TNetConnection*> out;
  for (const auto& c : state_->connections) {
    if (c->IsConnected()) out.push_back(c.get());
  }
  return out;
}

size_t TAsioNetServer::PendingSendBytes() const { return state_->pendingSend; }

void TAsioNetServer::Execute(std::function<void()> work) { Connection::RunOnIo(*state_, work); }

void TAsioNetServer::CloseWhenSent(TNetConnection& c) {
  for (const auto& own : state_->connections) {
    if (own.get() == &c) {
      own->CloseWhenSent();
      return;
    }
  }
}

void TAsioNetServer::CloseAllConnections() {
  while (!state_->connections.empty()) {
    auto last = state_->connections.back();
    last->Close();
  }
  asio::error_code ec;
  state_->acceptor.close(ec);
  state_->acceptRetry.cancel();
}

}  // namespace vardex
