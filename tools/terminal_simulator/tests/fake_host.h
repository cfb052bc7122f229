// A scripted host side of the wire protocol for tests of the simulated terminal, plus a helper
// that starts a terminal on a random loopback address and port.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

#include "termsim/simulator.h"
#include "termsim/wire.h"

namespace termsim::testing {

inline std::string RandomLoopbackBase() {
  std::random_device rd;
  std::mt19937 gen(rd());
  return "127." + std::to_string(std::uniform_int_distribution<>(1, 254)(gen)) + "." +
         std::to_string(std::uniform_int_distribution<>(1, 254)(gen)) + ".";
}

// Starts a terminal on a random loopback address and port; retries when the pair is taken.
inline SimulatedTerminal& StartTerminal(Simulator& simulator, TerminalConfig config = {}) {
  std::random_device rd;
  std::mt19937 gen(rd());
  for (int attempt = 0;; ++attempt) {
    TerminalConfig c = config;
    c.address = RandomLoopbackBase() + std::to_string(std::uniform_int_distribution<>(1, 254)(gen));
    c.port = static_cast<uint16_t>(std::uniform_int_distribution<>(20000, 60000)(gen));
    try {
      return simulator.Add(c);
    } catch (const std::system_error&) {
      if (attempt > 20) throw;
    }
  }
}

class FakeHost {
 public:
  FakeHost(const std::string& address, uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0) {
      ::close(fd_);
      throw std::system_error(errno, std::generic_category(), "connect");
    }
  }
  ~FakeHost() { ::close(fd_); }
  FakeHost(const FakeHost&) = delete;
  FakeHost& operator=(const FakeHost&) = delete;

  void SendRaw(const std::string& bytes) {
    if (::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(bytes.size())) {
      throw std::runtime_error("send failed");
    }
  }
  void Send(const std::string& frame) { SendRaw(frame + '\0'); }
  void SendNumbered(int number, const std::string& payload) {
    Send(std::string{'#', Byte7(number)} + payload);
  }
  void SendNumbered(const std::string& payload) { SendNumbered(next_++, payload); }
  void Greet(char letter = 'F') { Send(std::string{'#', letter} + "1700000000 12 0 0 126 0 1"); }

  // The next frame from the terminal (without its NUL), or "" when none comes in time.
  std::string Next(std::chrono::milliseconds timeout = std::chrono::milliseconds(3000)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      size_t end = buffer_.find('\0');
      if (end != std::string::npos) {
        std::string frame = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return frame;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return "";
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return "";
      char chunk[512];
      ssize_t n = ::recv(fd_, chunk, sizeof(chunk), 0);
      if (n <= 0) return "";
      buffer_.append(chunk, n);
    }
  }

  // The next frame that satisfies want, skipping others; "" when none comes in time.
  std::string NextWhere(const std::function<bool(const std::string&)>& want,
                        std::chrono::milliseconds timeout = std::chrono::milliseconds(3000)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return "";
      std::string frame = Next(left);
      if (frame.empty() || want(frame)) return frame;
    }
  }
  // The next numbered frame whose payload begins with letter; returns the whole frame.
  std::string NextNumbered(char letter) {
    return NextWhere([letter](const std::string& f) {
      return f.size() >= 3 && (static_cast<unsigned char>(f[1]) & 0x80) && f[2] == letter;
    });
  }
  std::string NextControl(char letter) {
    return NextWhere([letter](const std::string& f) { return f.size() >= 2 && f[1] == letter; });
  }

  // True when the terminal closed the connection within the time.
  bool Closed(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) > 0) {
        char chunk[512];
        ssize_t n = ::recv(fd_, chunk, sizeof(chunk), 0);
        if (n <= 0) return true;
      }
    }
    return false;
  }

 private:
  int fd_ = -1;
  int next_ = 0;
  std::string buffer_;
};

}  // namespace termsim::testing
