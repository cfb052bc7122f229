// A scripted terminal for the protocol tests: listens on its own loopback address, reads what the
// host sends and sends whatever the test tells it to, including faults (gaps, reordering,
// garbage, silence, vanishing). An optional autopilot acknowledges the host's frames and sends
// keep-alives so that the connection stays up while a test waits.
#pragma once

#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ventra::testing {

using namespace std::chrono_literals;

// A random 127.x.y.z address and a random port, so that tests run in parallel.
std::string RandomLoopbackAddress();
std::uint16_t RandomPort();

class FakeTerminal {
 public:
  FakeTerminal(const std::string& address, std::uint16_t port);
  ~FakeTerminal();

  const std::string& address() const { return address_; }

  // Waits for the host to connect; false after the time-out.
  bool Accept(std::chrono::milliseconds timeout = 5s);
  void Close();          // drops the current connection, keeps listening
  void StopListening();  // the terminal vanishes: nobody answers at its address any more

  // Sending (to the current connection).
  void SendRaw(const std::string& bytes);
  void SendControl(char letter, const std::string& payload);
  int SendNumbered(const std::string& payload);  // with the next own number
  void SendNumberedAs(int number, const std::string& payload);
  void Greet(char kind, const std::string& identifier = "0011223344AA",
             const std::string& name = "Term", const std::string& version = "2.05",
             const std::string& date = "2024-05-01");
  void SetNextNumber(int number) { next_number_ = number & 0x7F; }

  // Acknowledgement with inputs and port credits (-1: not available).
  void Ack(int number, int inputs = 0, int credit0 = -1, int credit1 = -1, int credit2 = -1);
  // Background acknowledgements (of the host's last numbered frame) and keep-alives.
  void Autopilot(bool acks, bool keep_alives);
  void SetCredits(int credit0, int credit1, int credit2);

  // The next frame from the host (text without its NUL) that satisfies pred; frames passed over
  // are consumed. nullopt after the time-out.
  std::optional<std::string> Next(const std::function<bool(const std::string&)>& pred,
                                  std::chrono::milliseconds timeout = 5s);
  std::optional<std::string> NextNumbered(char letter, std::chrono::milliseconds timeout = 5s);
  std::optional<std::string> NextControl(char letter, std::chrono::milliseconds timeout = 5s);
  int accepted() const { return accepted_; }
  std::optional<int> last_host_number() const;

 private:
  void ReadLoop(std::shared_ptr<asio::ip::tcp::socket> socket);
  void Write(const std::string& bytes);

  const std::string address_;
  asio::io_context io_;
  std::optional<asio::ip::tcp::acceptor> acceptor_;
  std::mutex mu_;
  std::condition_variable arrived_;
  std::deque<std::string> frames_;
  std::shared_ptr<asio::ip::tcp::socket> socket_;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::atomic<int> next_number_{0};
  std::atomic<int> accepted_{0};
  std::optional<int> last_host_number_;
  bool auto_acks_ = false;
  bool auto_keep_alives_ = false;
  int credits_[3] = {-1, -1, -1};
};

// "#" and the 7-bit number as one byte.
inline char NumberByte(int n) { return static_cast<char>((n & 0x7F) | 0x80); }
inline bool IsNumbered(const std::string& f) {
  return f.size() >= 2 && f[0] == '#' && (static_cast<unsigned char>(f[1]) & 0x80);
}
inline int NumberOf(const std::string& f) { return static_cast<unsigned char>(f[1]) & 0x7F; }

}  // namespace ventra::testing
