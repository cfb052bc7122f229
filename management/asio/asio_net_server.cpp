#include "management/asio_net_server.h"

#include <algorithm>
#include <array>
#include <asio.hpp>
#include <atomic>
#include <deque>

namespace vardex {

// What the server's connections and pending handlers share; Owner is cleared when the server goes,
// so that a late handler finds nobody to call.
struct TAsioNetServer::State {
  explicit State(asio::io_context& io) : io(io), acceptor(io) {}
  asio::io_context& io;
  asio::ip::tcp::acceptor acceptor;
  TAsioNetServer* owner = nullptr;
  std::vector<std::shared_ptr<Connection>> connections;
};

class TAsioNetServer::Connection : public TNetConnection,
                                   public std::enable_shared_from_this<Connection> {
 public:
  Connection(std::shared_ptr<State> state, asio::ip::tcp::socket socket)
      : state_(std::move(state)), socket_(std::move(socket)) {
    asio::error_code ec;
    const auto endpoint = socket_.remote_endpoint(ec);
    if (!ec) address_ = endpoint.address().to_string();
  }

  bool IsConnected() const override { return open_; }
  std::string RemoteAddress() const override { return address_; }
  void Execute(std::function<void()> work) override { RunOnIo(*state_, work); }

  // On the io thread (the server's Execute brings every send there).
  void SendBytes(std::string_view bytes) override {
    if (!open_) return;
    if (pending_ + bytes.size() > kMaxPendingSend) {
      Close();  // the peer reads nothing; its backlog must not grow without end
      return;
    }
    pending_ += bytes.size();
    queue_.emplace_back(bytes);
    if (queue_.size() == 1) WriteNext();
  }

  void Start() { ReadNext(); }

  void Close() {
    if (!open_) return;
    open_ = false;
    asio::error_code ec;
    socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
    socket_.close(ec);
    auto self = shared_from_this();  // keeps this alive while it leaves the list
    auto& list = state_->connections;
    list.erase(std::remove(list.begin(), list.end(), self), list.end());
    if (state_->owner != nullptr && state_->owner->OnClientDisconnect) {
      state_->owner->OnClientDisconnect(*this);
    }
  }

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
          if (self->state_->owner != nullptr && self->state_->owner->OnClientRead) {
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
                        self->pending_ -= self->queue_.front().size();
                        self->queue_.pop_front();
                        if (!self->queue_.empty()) self->WriteNext();
                      });
  }

  std::shared_ptr<State> state_;
  asio::ip::tcp::socket socket_;
  std::string address_;
  std::atomic<bool> open_{true};
  std::array<char, kReadChunk> read_{};
  std::deque<std::string> queue_;
  size_t pending_ = 0;
};

TAsioNetServer::TAsioNetServer(asio::io_context& io, const std::string& address, uint16_t port)
    : state_(std::make_shared<State>(io)) {
  const asio::ip::tcp::endpoint endpoint(asio::ip::make_address(address), port);
  state_->acceptor.open(endpoint.protocol());
  state_->acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true));
  state_->acceptor.bind(endpoint);
  state_->acceptor.listen();
  state_->owner = this;
  StartAccept();
}

TAsioNetServer::~TAsioNetServer() {
  // Runs on the io thread or after it has stopped; either way nothing else touches the state now.
  CloseAllConnections();
  state_->owner = nullptr;
}

void TAsioNetServer::StartAccept() {
  state_->acceptor.async_accept([state = state_](asio::error_code ec, asio::ip::tcp::socket s) {
    if (state->owner == nullptr || !state->acceptor.is_open()) return;
    if (!ec) {
      auto c = std::make_shared<Connection>(state, std::move(s));
      state->connections.push_back(c);
      try {
        if (state->owner->OnClientConnect) state->owner->OnClientConnect(*c);
        c->Start();
      } catch (...) {
        c->Close();  // a connection that cannot be set up is given up alone
      }
    }
    if (state->owner != nullptr) state->owner->StartAccept();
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

void TAsioNetServer::Execute(std::function<void()> work) { Connection::RunOnIo(*state_, work); }

void TAsioNetServer::CloseAllConnections() {
  while (!state_->connections.empty()) {
    auto last = state_->connections.back();
    last->Close();
  }
  asio::error_code ec;
  state_->acceptor.close(ec);
}

}  // namespace vardex
