// The byte stream of one terminal connection as the server takes it: cut into reads, split into
// frames, numbered and reordered by the receive window, with time passing between reads, and every
// payload through the decoder of its frame. The greeting acts on the window from inside its
// handler, as the connection does.
//
// Input: reads, each one control byte and up to 63 bytes. Control byte: bits 0-5 the read's
// length; bit 6: 300 ms pass before it, bit 7: 2600 ms (a gap times out).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "receive_window.h"
#include "ventra/form_data.h"
#include "ventra/frame_codec.h"

namespace {

using namespace ventra;
using namespace std::chrono_literals;

void Check(bool holds) {
  if (!holds) std::abort();
}

class Decoders : public ReceiveWindow::Handler {
 public:
  explicit Decoders(ReceiveWindow& window) : window_(window) {}
  ReceiveWindow::Clock::time_point now;

 private:
  void SendControl(char letter, std::string_view payload) override {
    Check(letter == 'A' || letter == 'L');
    Check(payload.size() == 1 && Unsigned(payload[0]) >= 0x80);
  }

  void OnControl(char letter, std::string_view payload) override {
    Check(Unsigned(letter) < 0x80 && payload.size() + 2 <= kMaxFrameText);
    if (std::optional<Acknowledgement> ack = ParseAcknowledgement(payload)) {
      Check(ack->number < 128 && (!ack->inputs || *ack->inputs < 16));
      for (const std::optional<int>& credit : ack->credits) {
        Check(!credit || (*credit >= -1 && *credit < 128 * 128));
      }
    }
    Greeting greeting = ParseGreeting(payload);
    Check(greeting.identifier.size() <= 12 && greeting.name.size() <= kMaxIdentityText &&
          greeting.version.size() <= kMaxIdentityText && greeting.date.size() <= kMaxIdentityText);
    Check(FirstField(payload).size() <= kMaxIdentityText);
    TerminalModel model = ParseModel(payload);
    Check(model.model.size() <= kMaxIdentityText && model.driver.size() <= kMaxIdentityText);
    if (letter == 'F') window_.Forget();
    if (letter == 'F' || letter == 'I') window_.OnConnected(now);
  }

  void OnNumbered(std::string_view payload) override {
    Check(payload.size() + 2 <= kMaxFrameText);
    if (std::optional<PortData> port = ParsePortData(payload)) {
      Check(port->port < 128 && port->form_id < 128 && port->bytes.size() + 3 <= payload.size());
    }
    if (std::optional<FormDataPart> part = ParseFormDataPart(payload)) {
      form_data_.Add(*part);
      Check(form_data_.text().size() < FormDataText::kLimit);
    }
  }

  ReceiveWindow& window_;
  FormDataText form_data_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const ProtocolTimings timings;
  ReceiveWindow window(timings);
  Decoders decoders(window);
  decoders.now = ReceiveWindow::Clock::time_point{} + 1h;
  window.OnConnect(decoders.now);
  std::string_view input(reinterpret_cast<const char*>(data), size);
  while (!input.empty()) {
    const unsigned control = static_cast<unsigned char>(input[0]);
    input.remove_prefix(1);
    const std::string_view bytes = input.substr(0, control & 0x3F);
    input.remove_prefix(bytes.size());
    if (control & 0xC0) {
      decoders.now += (control & 0x40 ? 300ms : 0ms) + (control & 0x80 ? 2600ms : 0ms);
      if (window.Supervise(decoders.now, decoders)) {
        window.OnDrop();  // the connection is dropped and made again
        window.OnConnect(decoders.now);
      }
    }
    window.Append(bytes);
    window.Pump(decoders.now, decoders);
    Check(window.NextDeadline() > decoders.now);
  }
  return 0;
}
