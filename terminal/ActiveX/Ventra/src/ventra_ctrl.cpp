/*
 * Implements the host-facing control. Only one instance per process serves; it owns the code page,
 * event sinks and dispatcher, and holds a Server between StartServer and StopServer. Properties
 * live under their own mutex and are copied into the server configuration by InitServer, which
 * must come before StartServer. Each per-terminal method runs through WithTerminal, which checks
 * the serving, stopping and server state under a shared lock, finds the record by id and runs the
 * method's body. Texts are converted to the wire with the code page on the way in and back with
 * Text on the way out.
 */
#include <atomic>
#include <cstdio>
#include <ctime>
#include <future>
#include <mutex>
#include <optional>
#include <shared_mutex>

#include "control_access.h"
#include "event_dispatcher.h"
#include "ipv4.h"
#include "server.h"
#include "terminal.h"
#include "ventra/Ventra.h"
#include "ventra/form_data.h"

namespace ventra {

namespace {

// Returned as-is by GetVersion.
constexpr const char* kVersion = "1.20a1";
constexpr int kFailed = -2;  // an unexpected failure inside a method that must not throw

// The process-wide serving control object (the first one created); later ones answer -100.
std::atomic<const CVentraCtrl*>& ServingControl() {
  // A function-local static: the constructor claims it with a compare-exchange, and the destructor
  // clears it again.
  static std::atomic<const CVentraCtrl*> serving{nullptr};
  return serving;
}

}  // namespace

struct CVentraCtrl::Impl {
  // Fixed by the constructor. A control created while another one serves keeps it false, has no
  // code page or dispatcher, and answers -100 from its methods.
  bool serving = false;

  mutable std::mutex properties_mu;
  // These defaults are repeated in ResetState and apply only at the next InitServer.
  int port = 1234;
  std::string broadcast_addr = "192.168.1.255";
  bool broadcast = true;

  std::unique_ptr<CodePage> code_page;
  SinkSet sinks;
  // Members are destroyed in reverse order, so the dispatcher goes before the sinks its workers
  // use. The destructor also resets it explicitly.
  std::unique_ptr<EventDispatcher> dispatcher;  // after sinks: its workers use them
  ProtocolTimings timings;

  // Methods hold it shared while they use the server; start and stop hold it exclusively.
  std::shared_mutex state_mu;
  // Set before state_mu is taken exclusively, so new calls return -191 at once instead of queueing
  // behind the stop.
  std::atomic<bool> stopping{false};
  bool initialised = false;
  ServerConfig config;
  std::unique_ptr<Server> server;
  TrafficCounters traffic;

  // A null pointer becomes nullopt, so the builder methods decide for themselves how a missing
  // argument is answered.
  std::optional<std::string> Wire(const char* text) const {
    if (!text) return std::nullopt;
    return code_page->ToWire(text);
  }
  std::string Text(std::string_view wire) const { return code_page->FromWire(wire); }

  // Stops and releases the server under the exclusive lock. With no server, it only toggles the
  // flag.
  void Stop() {
    stopping = true;
    std::unique_lock lock(state_mu);
    if (server) server->Stop();
    server.reset();
    stopping = false;
  }

  // The checks every per-terminal method makes first, then f(terminal).
  template <class F>
  int WithTerminal(int id, F&& f) noexcept {
    // -100 when not serving, -191 while stopping or without a server, -101 for an unknown id,
    // otherwise f's result. Any exception becomes kFailed.
    try {
      if (!serving) return -100;
      if (stopping) return -191;
      std::shared_lock lock(state_mu);
      // The server is checked again under the lock, because a stop may have finished between the
      // flag check and taking the lock.
      if (!server) return -191;
      std::shared_ptr<Terminal> terminal = server->terminals().Find(id);
      if (!terminal) return -101;
      return f(*terminal);
    } catch (...) {
      return kFailed;
    }
  }

  template <class F>
  std::string TextOfTerminal(int id, F&& f) noexcept {
    try {
      // "!" is the answer to every failed check, because the code WithTerminal returns is
      // discarded here.
      std::string text = "!";
      WithTerminal(id, [&](Terminal& t) {
        text = f(t);
        return 0;
      });
      return text;
    } catch (...) {
      return "!";
    }
  }
};

void ControlAccess::SetTimings(CVentraCtrl& control, const ProtocolTimings& timings) {
  std::unique_lock lock(control.impl_->state_mu);
  control.impl_->timings = timings;
}

void ControlAccess::SetErrorLog(CVentraCtrl& control, ErrorLog log) {
  std::unique_lock lock(control.impl_->state_mu);
  control.impl_->config.error_log = std::move(log);
}

void ControlAccess::SweepAcknowledgements(CVentraCtrl& control,
                                          std::chrono::steady_clock::time_point at) {
  std::shared_lock lock(control.impl_->state_mu);
  Server* server = control.impl_->server.get();
  if (!server) return;
  std::promise<void> swept;
  // The lambda captures by reference. Waiting on the future keeps swept alive until the I/O thread
  // has run the sweep, and the shared lock keeps the server from being stopped meanwhile.
  asio::post(server->io(), [&] {
    server->SweepAcknowledgements(at);
    swept.set_value();
  });
  swept.get_future().wait();
}

CVentraCtrl::CVentraCtrl() : impl_(std::make_unique<Impl>()) {
  const CVentraCtrl* none = nullptr;
  // The first control to swap null for itself becomes the serving one.
  impl_->serving = ServingControl().compare_exchange_strong(none, this);
  if (impl_->serving) {
    impl_->code_page = CodePage::FromEnvironment();
    impl_->dispatcher = std::make_unique<EventDispatcher>(kMaxEventWorkers);
  }
}

CVentraCtrl::~CVentraCtrl() {
  if (!impl_->serving) return;
  // The server and dispatcher are released before the slot is cleared, so a later control can
  // serve only after this one's workers are gone.
  impl_->Stop();
  impl_->dispatcher.reset();
  ServingControl().store(nullptr);
}

void CVentraCtrl::Advise(IVentraEvents* sink) { impl_->sinks.Add(sink); }
void CVentraCtrl::Unadvise(IVentraEvents* sink) { impl_->sinks.Remove(sink); }

int CVentraCtrl::GetPort() const {
  std::lock_guard lock(impl_->properties_mu);
  return impl_->port;
}
void CVentraCtrl::SetPort(int port) {
  std::lock_guard lock(impl_->properties_mu);
  impl_->port = port;
}
std::string CVentraCtrl::GetBroadcastAddr() const {
  std::lock_guard lock(impl_->properties_mu);
  return impl_->broadcast_addr;
}
void CVentraCtrl::SetBroadcastAddr(const std::string& address) {
  std::lock_guard lock(impl_->properties_mu);
  impl_->broadcast_addr = address;
}
bool CVentraCtrl::GetBroadcast() const {
  std::lock_guard lock(impl_->properties_mu);
  return impl_->broadcast;
}
void CVentraCtrl::SetBroadcast(bool broadcast) {
  std::lock_guard lock(impl_->properties_mu);
  impl_->broadcast = broadcast;
}
void CVentraCtrl::ResetState() {
  std::lock_guard lock(impl_->properties_mu);
  impl_->port = 1234;
  impl_->broadcast_addr = "192.168.1.255";
  impl_->broadcast = true;
}

void CVentraCtrl::AboutBox() {
  // A library without a window has no about box; GetVersion gives what it would show.
}

std::string CVentraCtrl::GetVersion() { return kVersion; }

const TrafficCounters& CVentraCtrl::Traffic() const { return impl_->traffic; }

int CVentraCtrl::InitServer() {
  if (!impl_->serving) return -100;
  try {
    std::string address;
    int port;
    {
      std::lock_guard lock(impl_->properties_mu);
      address = impl_->broadcast_addr;
      port = impl_->port;
    }
    // The address and port are validated before anything stops: -181 for a bad address and -182
    // for a port outside 1..65000 leave a running server untouched.
    std::optional<std::uint32_t> parsed = ParseDottedIPv4(address.c_str());
    if (!parsed) return -181;
    if (port < 1 || port > 65000) return -182;
    // A valid InitServer always ends a running server. The new settings take effect at the next
    // StartServer.
    impl_->Stop();
    std::unique_lock lock(impl_->state_mu);
    impl_->config.port = static_cast<std::uint16_t>(port);
    impl_->config.broadcast_address = *parsed;
    impl_->initialised = true;
    return 0;
  } catch (...) {
    return kFailed;
  }
}

int CVentraCtrl::StartServer() {
  if (!impl_->serving) return -100;
  try {
    std::unique_lock lock(impl_->state_mu);
    if (!impl_->initialised) return -185;
    // -20: a server is already running. -185 above: InitServer has not succeeded yet.
    if (impl_->server) return -20;
    ServerConfig config = impl_->config;
    // The broadcast flag is read at start rather than at init, taking properties_mu while state_mu
    // is held.
    config.broadcast = GetBroadcast();
    config.timings = impl_->timings;
    auto server = std::make_unique<Server>(config, *impl_->code_page, *impl_->dispatcher,
                                           impl_->sinks, impl_->traffic);
    server->Start();
    // The server is stored only after Start returns. If Start throws, no server is kept and the
    // call returns kFailed.
    impl_->server = std::move(server);
    return 0;
  } catch (...) {
    return kFailed;
  }
}

int CVentraCtrl::StopServer() {
  if (!impl_->serving) return -100;
  try {
    // Set before the exclusive lock is taken and cleared on every way out, including the error
    // paths.
    impl_->stopping = true;
    std::unique_lock lock(impl_->state_mu);
    if (!impl_->server) {
      impl_->stopping = false;
      return -191;
    }
    impl_->server->Stop();
    impl_->server.reset();
    impl_->stopping = false;
    return 0;
  } catch (...) {
    impl_->stopping = false;
    return kFailed;
  }
}

int CVentraCtrl::TerminalCount() {
  if (!impl_->serving) return -100;
  // Unlike the others, this method has no try block. It answers -191 while stopping or when no
  // server exists.
  if (impl_->stopping) return -191;
  std::shared_lock lock(impl_->state_mu);
  if (!impl_->server) return -191;
  return impl_->server->terminals().Count();
}

int CVentraCtrl::AddTerminal(const char* IP) {
  if (!impl_->serving) return -100;
  try {
    if (impl_->stopping) return -191;
    std::shared_lock lock(impl_->state_mu);
    if (!impl_->server) return -191;
    // A null or empty address gives -4. The name passed is the address text in the wire code page.
    // An existing record at that address is reused and its connection dropped.
    if (!IP || !*IP) return -4;
    std::optional<std::uint32_t> address = ParseDottedIPv4(IP);
    if (!address) return -181;
    return impl_->server->terminals().FindOrCreate("", *address, impl_->code_page->ToWire(IP));
  } catch (...) {
    return kFailed;
  }
}

int CVentraCtrl::GetTerminalInfo(int id, std::string& name, int& IP) {
  return impl_->WithTerminal(id, [&](Terminal& t) {
    TerminalIdentity identity = t.Identity();
    name = impl_->Text(identity.name);
    // a.b.c.d as a + 256 b + 65536 c + 16777216 d: the address bytes in wire order.
    std::uint32_t a = identity.address;
    IP = static_cast<int>(((a >> 24) & 0xFF) | ((a >> 8) & 0xFF00) | ((a << 8) & 0xFF0000) |
                          ((a << 24) & 0xFF000000u));
    return t.connected() ? 1 : 0;
  });
}

int CVentraCtrl::GetTerminalVersion(int id, std::string& ver, std::string& verdat) {
  return impl_->WithTerminal(id, [&](Terminal& t) {
    TerminalIdentity identity = t.Identity();
    ver = impl_->Text(identity.version);
    verdat = impl_->Text(identity.date);
    return 0;
  });
}

int CVentraCtrl::GetDeviceDescription(int id, std::string& description) {
  return impl_->WithTerminal(id, [&](Terminal& t) {
    description = impl_->Text(t.Identity().description);
    return 0;
  });
}

int CVentraCtrl::GetDeviceMACaddress(int id, std::string& mac) {
  return impl_->WithTerminal(id, [&](Terminal& t) {
    std::string identifier = t.Identity().identifier;
    // An identifier of any length other than 12 gives "N/A". Otherwise each pair of characters is
    // read as hex, and a pair that does not parse becomes 00: "0011223344AA" gives
    // "00:11:22:33:44:AA".
    if (identifier.size() != 12) {
      mac = "N/A";
      return 0;
    }
    unsigned bytes[6];
    for (int i = 0; i < 6; ++i) {
      if (std::sscanf(identifier.substr(static_cast<std::size_t>(i) * 2, 2).c_str(), "%2x",
                      &bytes[i]) != 1) {
        bytes[i] = 0;
      }
    }
    // Holds 17 characters plus the terminator.
    char text[18];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", bytes[0], bytes[1], bytes[2],
                  bytes[3], bytes[4], bytes[5]);
    mac = text;
    return 0;
  });
}

int CVentraCtrl::GetDigitalInputState(int id) {
  // The inputs are reported only while connected; otherwise the answer is -109.
  return impl_->WithTerminal(id, [](Terminal& t) { return t.connected() ? t.inputs() : -109; });
}

// ---- display text and short commands ---------------------------------------------------------

int CVentraCtrl::WriteToDisplay(int id, const char* str) {
  return impl_->WithTerminal(id, [&](Terminal& t) {
    if (!str) return -4;
    if (!t.connected()) return -109;
    std::string text = impl_->code_page->ToWire(str);
    // TRV05 terminals take up to 509 bytes as a large 'W' frame, and a failure gives -2. Others
    // need room for a command (-77) and at most 40 bytes, sent as a numbered "W" frame. Room is
    // checked before length.
    if (t.trv05()) {
      if (text.size() >= 510) return -4;
      return t.SendLarge('W', text) ? 0 : -2;
    }
    if (!t.RoomForCommand()) return -77;
    if (text.size() > 40) return -4;
    return t.SendNumbered("W" + text);
  });
}

int CVentraCtrl::Beep(int id, int len) {
  return impl_->WithTerminal(id, [&](Terminal& t) {
    if (!t.connected()) return -109;
    if (!t.RoomForCommand()) return -77;
    // Sends one byte: the low 7 bits of len with the top bit set. For example, len 5 gives 0x85,
    // and len 130 gives 0x82.
    return t.SendSound(std::string{static_cast<char>((len & 0x7F) | 0x80)});
  });
}

int CVentraCtrl::PlaySound(int id, const char* sound) {
  return impl_->WithTerminal(id, [&](Terminal& t) {
    if (!t.connected()) return -109;
    if (!t.RoomForCommand()) return -77;
    std::optional<std::string> text = impl_->Wire(sound);
    // A null sound, or more than 59 bytes after conversion, gives -4.
    if (!text || text->size() > 59) return -4;
    return t.SendSound(*text);
  });
}

int CVentraCtrl::SetOutput(int id, int state) {
  return impl_->WithTerminal(id, [&](Terminal& t) {
    if (!t.connected()) return -109;
    if (!t.RoomForCommand()) return -77;
    return t.SendOutput(state);
  });
}

int CVentraCtrl::SetBarcodeScannerState(int id, bool enabled) {
  return impl_->WithTerminal(id, [&](Terminal& t) {
    if (!t.connected()) return -109;
    // Only TRV05 terminals accept the scanner command; the others answer -200.
    if (!t.trv05()) return -200;
    if (!t.RoomForCommand()) return -77;
    return t.SendNumbered(enabled ? "BA1" : "BA0");
  });
}

int CVentraCtrl::SendToPort(int id, int Port, const char* dat, int len) {
  return impl_->WithTerminal(id, [&](Terminal& t) {
    // Ports are 0..2. A port whose credit reads -1 gives -56. A len of 0 or less returns 0 without
    // sending. len counts bytes after conversion, so a len longer than the converted text gives
    // -4.
    if (Port < 0 || Port > 2 || !dat) return -4;
    if (!t.connected()) return -109;
    if (t.PortCredit(Port) == -1) return -56;
    if (len <= 0) return 0;
    std::string data = impl_->code_page->ToWire(dat);
    if (static_cast<std::size_t>(len) > data.size()) return -4;  // never read past the text
    data.resize(static_cast<std::size_t>(len));
    // WritePort gets a reference to the stopping flag, so it sees a stop that begins after the
    // call.
    return t.WritePort(Port, data, impl_->stopping);
  });
}

// ---- forms -----------------------------------------------------------------------------------

int CVentraCtrl::BeginForm(int id, int fid, int flags) {
  return impl_->WithTerminal(id, [&](Terminal& t) {
    if (!t.connected()) return -109;
    if (!t.RoomForCommand()) return -77;
    // Begin only records the form in the terminal's builder, after the connected and room checks;
    // nothing is sent yet.
    t.builder().Begin(fid, flags);
    return 0;
  });
}

int CVentraCtrl::SendForm(int id, int active) {
  return impl_->WithTerminal(id, [&](Terminal& t) {
    FinishedForm form;
    // A nonzero code from Finish is passed on. A large form goes as one 'F' frame (-59 on
    // failure); otherwise the pieces go as numbered frames in order.
    if (int rc = t.builder().Finish(active, t.trv05(), form); rc != 0) return rc;
    if (form.large) return t.SendLarge('F', form.payloads.front()) ? 0 : -59;
    for (const std::string& piece : form.payloads) {
      if (t.SendNumbered(piece) != 0) return -2;  // pieces already sent stay sent
    }
    return 0;
  });
}

int CVentraCtrl::FormPutText(int id, const char* str) {
  // The builder receives nullopt for a null string and answers it itself.
  return impl_->WithTerminal(id,
                             [&](Terminal& t) { return t.builder().PutText(impl_->Wire(str)); });
}

int CVentraCtrl::FormPutEditBox(int id, int size, const char* def, int flags) {
  return impl_->WithTerminal(
      id, [&](Terminal& t) { return t.builder().PutEditBox(size, impl_->Wire(def), flags); });
}

int CVentraCtrl::FormPutButton(int id, int xresult, const char* str, int flags) {
  return impl_->WithTerminal(
      id, [&](Terminal& t) { return t.builder().PutButton(xresult, impl_->Wire(str), flags); });
}

int CVentraCtrl::FormPutComboBox(int id, int active, const char* values, int flags) {
  return impl_->WithTerminal(
      id, [&](Terminal& t) { return t.builder().PutComboBox(active, impl_->Wire(values), flags); });
}

int CVentraCtrl::FormPutSpecial(int id, const char* str) {
  return impl_->WithTerminal(id,
                             [&](Terminal& t) { return t.builder().PutSpecial(impl_->Wire(str)); });
}

int CVentraCtrl::FormKeybCommand(int id, int key, int index, int flags) {
  return impl_->WithTerminal(
      id, [&](Terminal& t) { return t.builder().KeybCommand(key, index, flags); });
}

int CVentraCtrl::FormChooseFont(int id, int font) {
  return impl_->WithTerminal(
      id, [&](Terminal& t) { return t.builder().ChooseFont(font, t.graphic()); });
}

int CVentraCtrl::FormStartDisplayCommands(int id) {
  return impl_->WithTerminal(
      id, [&](Terminal& t) { return t.builder().StartFormDisplayCommands(t.graphic()); });
}

int CVentraCtrl::FormOpen(int id) {
  return impl_->WithTerminal(id, [&](Terminal& t) {
    if (!t.connected()) return -109;
    if (!t.RoomForCommand()) return -77;
    t.builder().OpenChangeSet();
    return 0;
  });
}

int CVentraCtrl::FormClose(int id, int flags, int scrollto) {
  return impl_->WithTerminal(id, [&](Terminal& t) {
    // The connected and room checks are made only when no change set is open; an open set passed
    // them in FormOpen.
    if (!t.builder().change_set_open()) {
      if (!t.connected()) return -109;
      if (!t.RoomForCommand()) return -77;
    }
    // Any nonzero result from SendNumbered, including the full queue, is reported as -2.
    return t.SendNumbered(t.builder().CloseChangeSet(flags, scrollto)) == 0 ? 0 : -2;
  });
}

int CVentraCtrl::FormSetEditBox(int id, int poz, const char* str) {
  return impl_->WithTerminal(id, [&](Terminal& t) {
    // Here a null string becomes empty text instead of being passed on as missing.
    return t.builder().SetEditBox(poz, impl_->Wire(str).value_or(std::string()));
  });
}

int CVentraCtrl::FormChangeComboBox(int id, int poz, int select) {
  return impl_->WithTerminal(id,
                             [&](Terminal& t) { return t.builder().ChangeComboBox(poz, select); });
}

std::string CVentraCtrl::FormGetText(int id, int index) {
  return impl_->TextOfTerminal(id, [&](Terminal& t) -> std::string {
    // A field the last form data does not contain gives "!".
    std::optional<std::string> field = FormDataField(t.LastFormData(), index);
    return field ? impl_->Text(*field) : "!";
  });
}

// ---- display commands ------------------------------------------------------------------------

int CVentraCtrl::StartDisplayCommands(int id) {
  return impl_->WithTerminal(id, [&](Terminal& t) {
    if (!t.connected()) return -109;
    // Display batches need a graphic terminal; the others answer -200.
    if (!t.graphic()) return -200;
    t.builder().StartDisplayBatch();
    return 0;
  });
}

int CVentraCtrl::SendDisplayCommands(int id) {
  return impl_->WithTerminal(id, [&](Terminal& t) {
    std::string batch;
    if (int rc = t.builder().TakeDisplayBatch(batch); rc != 0) return rc;
    // The whole batch goes as one large 'W' frame, and a failure gives -2. Codes from
    // TakeDisplayBatch are passed on.
    return t.SendLarge('W', batch) ? 0 : -2;
  });
}

int CVentraCtrl::DisplayText(int id, const char* str) {
  // This and the display methods below only add to the builder's batch; nothing is sent before
  // SendDisplayCommands.
  return impl_->WithTerminal(
      id, [&](Terminal& t) { return t.builder().DisplayText(impl_->Wire(str)); });
}
int CVentraCtrl::DisplayNewLine(int id) {
  return impl_->WithTerminal(id, [](Terminal& t) { return t.builder().DisplayNewLine(); });
}
int CVentraCtrl::DisplayClear(int id) {
  return impl_->WithTerminal(id, [](Terminal& t) { return t.builder().DisplayClear(); });
}
int CVentraCtrl::DisplayClearLine(int id) {
  return impl_->WithTerminal(id, [](Terminal& t) { return t.builder().DisplayClearLine(); });
}
int CVentraCtrl::DisplaySetCursorPos(int id, int x, int y) {
  return impl_->WithTerminal(id,
                             [&](Terminal& t) { return t.builder().DisplaySetCursorPos(x, y); });
}
int CVentraCtrl::DisplaySetCursorPixelPos(int id, int x, int y) {
  return impl_->WithTerminal(
      id, [&](Terminal& t) { return t.builder().DisplaySetCursorPixelPos(x, y); });
}
int CVentraCtrl::DisplaySetRelativeCursorPixelPos(int id, int x, int y) {
  return impl_->WithTerminal(
      id, [&](Terminal& t) { return t.builder().DisplaySetRelativeCursorPixelPos(x, y); });
}
int CVentraCtrl::DisplayShowCursor(int id, bool visible) {
  return impl_->WithTerminal(id,
                             [&](Terminal& t) { return t.builder().DisplayShowCursor(visible); });
}
int CVentraCtrl::DisplayChooseFont(int id, int fontId, int mode) {
  return impl_->WithTerminal(
      id, [&](Terminal& t) { return t.builder().DisplayChooseFont(fontId, mode); });
}
int CVentraCtrl::DisplaySetWrapMode(int id, int mode) {
  return impl_->WithTerminal(id, [&](Terminal& t) { return t.builder().DisplaySetWrapMode(mode); });
}
int CVentraCtrl::DisplaySetLineHeight(int id, int lineHeight, int baseline) {
  return impl_->WithTerminal(
      id, [&](Terminal& t) { return t.builder().DisplaySetLineHeight(lineHeight, baseline); });
}
int CVentraCtrl::DisplayShowBitmap(int id, int x, int y, int bitmapId, int mode) {
  return impl_->WithTerminal(
      id, [&](Terminal& t) { return t.builder().DisplayShowBitmap(x, y, bitmapId, mode); });
}
int CVentraCtrl::DisplayFillRect(int id, int x1, int y1, int x2, int y2, int mode) {
  return impl_->WithTerminal(
      id, [&](Terminal& t) { return t.builder().DisplayFillRect(x1, y1, x2, y2, mode); });
}

}  // namespace ventra
