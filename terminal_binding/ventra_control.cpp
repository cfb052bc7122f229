/*
 * Adapts the library's ventra::CVentraCtrl to the TVentraControl interface. A nested Sink is
 * registered with the library object in the constructor and removed in the destructor; it turns
 * the library's event callbacks into calls of the handler members, passing the TVentraControl as
 * sender. Properties and commands go straight to the owned library object. The wrappers only turn
 * std::string arguments into C strings, an int output into int32_t and atomic traffic counters
 * into a plain TVentraTraffic. The port and broadcast settings live in the library object, not
 * here.
 */
#include "terminal_binding/ventra_control.h"

#include "ventra/Ventra.h"

namespace vardex {

// Passes the library's events to the handlers assigned on the TVentra.
class TVentraControl::Sink : public ventra::IVentraEvents {
 public:
  // owner_ owns this sink through FSink, so the owner exists for as long as the sink does.
  explicit Sink(TVentraControl* owner) : owner_(owner) {}
  // Each event is dropped when no handler is assigned; otherwise the handler gets the owner as its
  // TVentra sender.
  void NewTerminal(int id, const std::string& info) override {
    if (owner_->OnNewTerminal) owner_->OnNewTerminal(owner_, id, info);
  }
  void TermState(int id, int state) override {
    if (owner_->OnTermState) owner_->OnTermState(owner_, id, state);
  }
  void FormData(int id, int fid, int code, const std::string& dat) override {
    if (owner_->OnFormData) owner_->OnFormData(owner_, id, fid, code, dat);
  }
  void TerminalData(int id, int fid, int Port, const std::string& data, int len) override {
    if (owner_->OnTerminalData) owner_->OnTerminalData(owner_, id, fid, Port, data, len);
  }
  void TerminalInput(int id, int state) override {
    if (owner_->OnTerminalInput) owner_->OnTerminalInput(owner_, id, state);
  }

 private:
  TVentraControl* owner_;
};

// The sink is built from this before the object is complete. It only stores the pointer, and any
// event that arrives before a handler is assigned finds the handler empty and is dropped.
TVentraControl::TVentraControl()
    : FCtrl(std::make_unique<ventra::CVentraCtrl>()), FSink(std::make_unique<Sink>(this)) {
  FCtrl->Advise(FSink.get());
}

TVentraControl::~TVentraControl() {
  // Unadvise comes first, so no event reaches the sink while the object is torn down. Resetting
  // FCtrl here destroys the library object before FSink, whatever order the members are declared
  // in, because members are destroyed only after this body.
  FCtrl->Unadvise(FSink.get());
  FCtrl.reset();
}

// No copy of a property is kept here; each getter reads the library object's current value.
int32_t TVentraControl::Port() const { return FCtrl->GetPort(); }
void TVentraControl::SetPort(int32_t Port) { FCtrl->SetPort(Port); }
std::string TVentraControl::BroadcastAddr() const { return FCtrl->GetBroadcastAddr(); }
void TVentraControl::SetBroadcastAddr(const std::string& a) { FCtrl->SetBroadcastAddr(a); }
bool TVentraControl::Broadcast() const { return FCtrl->GetBroadcast(); }
void TVentraControl::SetBroadcast(bool b) { FCtrl->SetBroadcast(b); }

// The library's codes come back unchanged: 0 on success, -100 for a second control object and -191
// for a repeated stop, as the tests show.
int32_t TVentraControl::InitServer() { return FCtrl->InitServer(); }
int32_t TVentraControl::StartServer() { return FCtrl->StartServer(); }
int32_t TVentraControl::StopServer() { return FCtrl->StopServer(); }
// Returns the terminal's id, or a negative code such as -181 for an address that does not parse.
// The same address twice gives the same id.
int32_t TVentraControl::AddTerminal(const std::string& IP) {
  return FCtrl->AddTerminal(IP.c_str());
}
int32_t TVentraControl::TerminalCount() { return FCtrl->TerminalCount(); }
int32_t TVentraControl::GetTerminalInfo(int32_t id, std::string& name, int32_t& IP) {
  // The library fills an int, and the local carries it into the int32_t reference. IP is set
  // whatever the result, and stays 0 if the library leaves ip untouched.
  int ip = 0;
  const int result = FCtrl->GetTerminalInfo(id, name, ip);
  IP = ip;
  return result;
}
std::string TVentraControl::GetVersion() { return FCtrl->GetVersion(); }

TVentraTraffic TVentraControl::Traffic() const {
  const ventra::TrafficCounters& t = FCtrl->Traffic();
  // Each counter is loaded on its own with relaxed order, so each value is a current count, but
  // the six are not one snapshot from a single moment.
  auto v = [](const std::atomic<uint64_t>& a) { return a.load(std::memory_order_relaxed); };
  return {v(t.frames_in), v(t.frames_out), v(t.bytes_in),
          v(t.bytes_out), v(t.resent),     v(t.gap_requests)};
}
int32_t TVentraControl::GetTerminalVersion(int32_t id, std::string& ver, std::string& verdat) {
  return FCtrl->GetTerminalVersion(id, ver, verdat);
}
int32_t TVentraControl::GetDeviceDescription(int32_t id, std::string& d) {
  return FCtrl->GetDeviceDescription(id, d);
}
int32_t TVentraControl::GetDeviceMACaddress(int32_t id, std::string& mac) {
  return FCtrl->GetDeviceMACaddress(id, mac);
}

// One library call per text. Splitting long texts into pieces happens in TVentraTerminal, not
// here.
int32_t TVentraControl::WriteToDisplay(int32_t id, const std::string& str) {
  return FCtrl->WriteToDisplay(id, str.c_str());
}
int32_t TVentraControl::BeginForm(int32_t id, int32_t fid, int32_t flags) {
  return FCtrl->BeginForm(id, fid, flags);
}
int32_t TVentraControl::SendForm(int32_t id, int32_t active) { return FCtrl->SendForm(id, active); }
int32_t TVentraControl::FormChooseFont(int32_t id, int32_t font) {
  return FCtrl->FormChooseFont(id, font);
}
int32_t TVentraControl::FormPutText(int32_t id, const std::string& str) {
  return FCtrl->FormPutText(id, str.c_str());
}
int32_t TVentraControl::FormPutEditBox(int32_t id, int32_t size, const std::string& def,
                                       int32_t flags) {
  return FCtrl->FormPutEditBox(id, size, def.c_str(), flags);
}
int32_t TVentraControl::FormPutButton(int32_t id, int32_t xresult, const std::string& str,
                                      int32_t flags) {
  return FCtrl->FormPutButton(id, xresult, str.c_str(), flags);
}
int32_t TVentraControl::FormPutComboBox(int32_t id, int32_t active, const std::string& values,
                                        int32_t flags) {
  return FCtrl->FormPutComboBox(id, active, values.c_str(), flags);
}
int32_t TVentraControl::FormPutSpecial(int32_t id, const std::string& str) {
  return FCtrl->FormPutSpecial(id, str.c_str());
}
int32_t TVentraControl::FormKeybCommand(int32_t id, int32_t key, int32_t index, int32_t flags) {
  return FCtrl->FormKeybCommand(id, key, index, flags);
}
int32_t TVentraControl::FormOpen(int32_t id) { return FCtrl->FormOpen(id); }
int32_t TVentraControl::FormClose(int32_t id, int32_t flags, int32_t scrollto) {
  return FCtrl->FormClose(id, flags, scrollto);
}
int32_t TVentraControl::FormSetEditBox(int32_t id, int32_t poz, const std::string& str) {
  return FCtrl->FormSetEditBox(id, poz, str.c_str());
}
int32_t TVentraControl::FormChangeComboBox(int32_t id, int32_t poz, int32_t select) {
  return FCtrl->FormChangeComboBox(id, poz, select);
}
// Returns the text itself, with no result code.
std::string TVentraControl::FormGetText(int32_t id, int32_t index) {
  return FCtrl->FormGetText(id, index);
}

// FormPutLine calls this variant before DisplayFillRect. WriteToDisplay instead brackets a font
// choice with StartDisplayCommands and SendDisplayCommands.
int32_t TVentraControl::FormStartDisplayCommands(int32_t id) {
  return FCtrl->FormStartDisplayCommands(id);
}
int32_t TVentraControl::StartDisplayCommands(int32_t id) { return FCtrl->StartDisplayCommands(id); }
int32_t TVentraControl::SendDisplayCommands(int32_t id) { return FCtrl->SendDisplayCommands(id); }
int32_t TVentraControl::DisplayText(int32_t id, const std::string& str) {
  return FCtrl->DisplayText(id, str.c_str());
}
int32_t TVentraControl::DisplayNewLine(int32_t id) { return FCtrl->DisplayNewLine(id); }
int32_t TVentraControl::DisplayClear(int32_t id) { return FCtrl->DisplayClear(id); }
int32_t TVentraControl::DisplayClearLine(int32_t id) { return FCtrl->DisplayClearLine(id); }
int32_t TVentraControl::DisplaySetCursorPos(int32_t id, int32_t x, int32_t y) {
  return FCtrl->DisplaySetCursorPos(id, x, y);
}
int32_t TVentraControl::DisplaySetCursorPixelPos(int32_t id, int32_t x, int32_t y) {
  return FCtrl->DisplaySetCursorPixelPos(id, x, y);
}
int32_t TVentraControl::DisplaySetRelativeCursorPixelPos(int32_t id, int32_t x, int32_t y) {
  return FCtrl->DisplaySetRelativeCursorPixelPos(id, x, y);
}
int32_t TVentraControl::DisplayShowCursor(int32_t id, bool visible) {
  return FCtrl->DisplayShowCursor(id, visible);
}
int32_t TVentraControl::DisplayChooseFont(int32_t id, int32_t fontId, int32_t mode) {
  return FCtrl->DisplayChooseFont(id, fontId, mode);
}
int32_t TVentraControl::DisplaySetWrapMode(int32_t id, int32_t mode) {
  return FCtrl->DisplaySetWrapMode(id, mode);
}
int32_t TVentraControl::DisplaySetLineHeight(int32_t id, int32_t lineHeight, int32_t baseline) {
  return FCtrl->DisplaySetLineHeight(id, lineHeight, baseline);
}
int32_t TVentraControl::DisplayShowBitmap(int32_t id, int32_t x, int32_t y, int32_t bitmapId,
                                          int32_t mode) {
  return FCtrl->DisplayShowBitmap(id, x, y, bitmapId, mode);
}
int32_t TVentraControl::DisplayFillRect(int32_t id, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                        int32_t mode) {
  return FCtrl->DisplayFillRect(id, x1, y1, x2, y2, mode);
}

int32_t TVentraControl::PlaySound(int32_t id, const std::string& sound) {
  return FCtrl->PlaySound(id, sound.c_str());
}
int32_t TVentraControl::Beep(int32_t id, int32_t len) { return FCtrl->Beep(id, len); }
int32_t TVentraControl::SetOutput(int32_t id, int32_t state) { return FCtrl->SetOutput(id, state); }
// len goes to the library alongside the pointer to dat's characters.
int32_t TVentraControl::SendToPort(int32_t id, int32_t Port, const std::string& dat, int32_t len) {
  return FCtrl->SendToPort(id, Port, dat.c_str(), len);
}
int32_t TVentraControl::GetDigitalInputState(int32_t id) { return FCtrl->GetDigitalInputState(id); }
int32_t TVentraControl::SetBarcodeScannerState(int32_t id, bool enabled) {
  return FCtrl->SetBarcodeScannerState(id, enabled);
}

}  // namespace vardex
