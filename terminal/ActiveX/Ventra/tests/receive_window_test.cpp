// The receive logic without sockets: how the frames a terminal sends are split, told apart and
// handed on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "receive_window.h"

namespace ventra {
namespace {

using namespace std::string_literals;

struct RecordingHandler : ReceiveWindow::Handler {
  void SendControl(char letter, std::string_view payload) override {
    sent.push_back(letter + std::string(payload));
  }
  void OnControl(char letter, std::string_view payload) override {
    handled.push_back(letter + std::string(payload));
  }
  void OnNumbered(std::string_view payload) override { handled.push_back(std::string(payload)); }

  std::vector<std::string> sent;
  std::vector<std::string> handled;
};

TEST(ReceiveWindow, AControlFrameWithoutItsLetterIsIgnored) {
  // "#" and NUL: alone, between frames, and split over two reads.
  struct Case {
    std::vector<std::string> reads;
    std::vector<std::string> handled;
  };
  const Case cases[] = {
      {{"#\0"s}, {}},
      {{"#\0\0"s}, {}},  // as the fuzz target first found it: then an empty frame
      {{"#\0#SDesc\0"s, "#\x80Xa\0"s}, {"SDesc", "Xa"}},
      {{"#SDesc\0#\0#\x80Xa\0"s}, {"SDesc", "Xa"}},
      {{"#SDesc\0#"s, "\0"s, "#\x80Xa\0"s}, {"SDesc", "Xa"}},
  };
  for (const Case& c : cases) {
    ProtocolTimings timings;
    ReceiveWindow window(timings);
    RecordingHandler handler;
    const auto now = ReceiveWindow::Clock::now();
    window.OnConnect(now);
    for (const std::string& bytes : c.reads) {
      window.Append(bytes);
      window.Pump(now, handler);
    }
    EXPECT_EQ(handler.handled, c.handled) << ::testing::PrintToString(c.reads);
  }
}

}  // namespace
}  // namespace ventra
