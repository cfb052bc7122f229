// A terminal-server control substitute for tests: it logs every call as one line of text
// ("BeginForm(3,1,0)") and answers 0, or the answer set for that method's name.
#pragma once

#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "terminal_binding/ventra.h"

namespace vardex::testing {

// Every control method except GetVersion and the property accessors goes through Log, which
// records the call and picks the answer. The log and the answer tables sit behind mutex_, so calls
// may come from the control's handler threads while the test reads Calls(). The property fields,
// version and versionDate are not locked, and ids is locked only inside AddTerminal. Traffic is
// not overridden, so it reports zero counts.
class FakeVentra : public TVentra {
 public:
  // Returns a copy taken under the lock, so a test can inspect it while other threads keep
  // logging.
  std::vector<std::string> Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  void ClearCalls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
  }
  // The key is the method name exactly as passed to Log, e.g. "BeginForm". This answer applies
  // whenever no SetResultTimes count is left for the method.
  void SetResult(const std::string& method, int32_t result) {
    std::lock_guard lock(mutex_);
    results_[method] = result;
  }
  // The next n calls of the method answer result; the calls after them answer as before.
  void SetResultTimes(const std::string& method, int32_t result, int n) {
    // A second call for the same method replaces the pending answer and count rather than adding
    // to them. An n of 0 or less is never used by Log.
    std::lock_guard lock(mutex_);
    times_[method] = {result, n};
  }
  // GetTerminalVersion hands these back as they stand; a test can set them before the call.
  std::string version = "2.14";
  std::string versionDate = "12.03.2019";
  std::map<std::string, int32_t> ids;  // AddTerminal

  int32_t Port() const override { return port_; }
  void SetPort(int32_t p) override { port_ = p; }
  std::string BroadcastAddr() const override { return broadcastAddr_; }
  void SetBroadcastAddr(const std::string& a) override { broadcastAddr_ = a; }
  bool Broadcast() const override { return broadcast_; }
  void SetBroadcast(bool b) override { broadcast_ = b; }

  int32_t InitServer() override { return Log("InitServer"); }
  int32_t StartServer() override { return Log("StartServer"); }
  int32_t StopServer() override { return Log("StopServer"); }
  int32_t AddTerminal(const std::string& IP) override {
    // The answer Log picks is discarded here, so SetResult("AddTerminal", ...) has no effect.
    Log("AddTerminal", IP);
    std::lock_guard lock(mutex_);
    // ids.size() is taken before emplace inserts anything, and emplace leaves an existing key
    // untouched. Adding A, B, A therefore returns 0, 1, 0.
    return ids.emplace(IP, static_cast<int32_t>(ids.size())).first->second;
  }
  int32_t TerminalCount() override { return Log("TerminalCount"); }
  // The outputs are reset before logging, so callers get an empty name and IP 0 whatever answer is
  // set.
  int32_t GetTerminalInfo(int32_t id, std::string& name, int32_t& IP) override {
    name.clear();
    IP = 0;
    return Log("GetTerminalInfo", id);
  }
  // Neither logged nor affected by SetResult.
  std::string GetVersion() override { return "1.20a1"; }
  int32_t GetTerminalVersion(int32_t id, std::string& ver, std::string& verdat) override {
    ver = version;
    verdat = versionDate;
    return Log("GetTerminalVersion", id);
  }
  int32_t GetDeviceDescription(int32_t id, std::string& d) override {
    d = "N/A";
    return Log("GetDeviceDescription", id);
  }
  int32_t GetDeviceMACaddress(int32_t id, std::string& mac) override {
    mac = "N/A";
    return Log("GetDeviceMACaddress", id);
  }
  int32_t WriteToDisplay(int32_t id, const std::string& str) override {
    return Log("WriteToDisplay", id, str);
  }
  int32_t BeginForm(int32_t id, int32_t fid, int32_t flags) override {
    return Log("BeginForm", id, fid, flags);
  }
  int32_t SendForm(int32_t id, int32_t active) override { return Log("SendForm", id, active); }
  int32_t FormChooseFont(int32_t id, int32_t font) override {
    return Log("FormChooseFont", id, font);
  }
  int32_t FormPutText(int32_t id, const std::string& str) override {
    return Log("FormPutText", id, str);
  }
  int32_t FormPutEditBox(int32_t id, int32_t size, const std::string& def, int32_t f) override {
    return Log("FormPutEditBox", id, size, def, f);
  }
  int32_t FormPutButton(int32_t id, int32_t x, const std::string& str, int32_t f) override {
    return Log("FormPutButton", id, x, str, f);
  }
  int32_t FormPutComboBox(int32_t id, int32_t a, const std::string& v, int32_t f) override {
    return Log("FormPutComboBox", id, a, v, f);
  }
  int32_t FormPutSpecial(int32_t id, const std::string& str) override {
    return Log("FormPutSpecial", id, str);
  }
  int32_t FormKeybCommand(int32_t id, int32_t key, int32_t index, int32_t flags) override {
    return Log("FormKeybCommand", id, key, index, flags);
  }
  int32_t FormOpen(int32_t id) override { return Log("FormOpen", id); }
  int32_t FormClose(int32_t id, int32_t flags, int32_t scrollto) override {
    return Log("FormClose", id, flags, scrollto);
  }
  int32_t FormSetEditBox(int32_t id, int32_t poz, const std::string& str) override {
    return Log("FormSetEditBox", id, poz, str);
  }
  int32_t FormChangeComboBox(int32_t id, int32_t poz, int32_t select) override {
    return Log("FormChangeComboBox", id, poz, select);
  }
  // Logged, but the text returned is "!" whatever answer is set for FormGetText.
  std::string FormGetText(int32_t id, int32_t index) override {
    Log("FormGetText", id, index);
    return "!";
  }
  int32_t FormStartDisplayCommands(int32_t id) override {
    return Log("FormStartDisplayCommands", id);
  }
  int32_t StartDisplayCommands(int32_t id) override { return Log("StartDisplayCommands", id); }
  int32_t SendDisplayCommands(int32_t id) override { return Log("SendDisplayCommands", id); }
  int32_t DisplayText(int32_t id, const std::string& s) override {
    return Log("DisplayText", id, s);
  }
  int32_t DisplayNewLine(int32_t id) override { return Log("DisplayNewLine", id); }
  int32_t DisplayClear(int32_t id) override { return Log("DisplayClear", id); }
  int32_t DisplayClearLine(int32_t id) override { return Log("DisplayClearLine", id); }
  int32_t DisplaySetCursorPos(int32_t id, int32_t x, int32_t y) override {
    return Log("DisplaySetCursorPos", id, x, y);
  }
  int32_t DisplaySetCursorPixelPos(int32_t id, int32_t x, int32_t y) override {
    return Log("DisplaySetCursorPixelPos", id, x, y);
  }
  int32_t DisplaySetRelativeCursorPixelPos(int32_t id, int32_t x, int32_t y) override {
    return Log("DisplaySetRelativeCursorPixelPos", id, x, y);
  }
  int32_t DisplayShowCursor(int32_t id, bool v) override { return Log("DisplayShowCursor", id, v); }
  int32_t DisplayChooseFont(int32_t id, int32_t fontId, int32_t mode) override {
    return Log("DisplayChooseFont", id, fontId, mode);
  }
  int32_t DisplaySetWrapMode(int32_t id, int32_t mode) override {
    return Log("DisplaySetWrapMode", id, mode);
  }
  int32_t DisplaySetLineHeight(int32_t id, int32_t h, int32_t b) override {
    return Log("DisplaySetLineHeight", id, h, b);
  }
  int32_t DisplayShowBitmap(int32_t id, int32_t x, int32_t y, int32_t b, int32_t m) override {
    return Log("DisplayShowBitmap", id, x, y, b, m);
  }
  int32_t DisplayFillRect(int32_t id, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                          int32_t m) override {
    return Log("DisplayFillRect", id, x1, y1, x2, y2, m);
  }
  int32_t PlaySound(int32_t id, const std::string& s) override { return Log("PlaySound", id, s); }
  int32_t Beep(int32_t id, int32_t len) override { return Log("Beep", id, len); }
  int32_t SetOutput(int32_t id, int32_t state) override { return Log("SetOutput", id, state); }
  int32_t SendToPort(int32_t id, int32_t p, const std::string& d, int32_t len) override {
    return Log("SendToPort", id, p, d, len);
  }
  int32_t GetDigitalInputState(int32_t id) override { return Log("GetDigitalInputState", id); }
  int32_t SetBarcodeScannerState(int32_t id, bool e) override {
    return Log("SetBarcodeScannerState", id, e);
  }

 private:
  // Each argument is streamed with operator<<, so a bool shows as 1 or 0 and strings show without
  // quotes. For example, Log("BeginForm", 3, 1, 0) records "BeginForm(3,1,0)".
  template <typename... A>
  int32_t Log(const std::string& method, const A&... args) {
    std::ostringstream line;
    line << method << "(";
    // sep is empty for the first argument and "," afterwards, so commas fall only between
    // arguments. With an empty pack the fold never runs, as in Log("InitServer"), which records
    // "InitServer()".
    [[maybe_unused]] const char* sep = "";
    ((line << sep << args, sep = ","), ...);
    line << ")";
    // The text is formatted before the lock is taken. Appending to the log and consuming a counted
    // answer then happen under one lock, so each counted answer goes to the call logged with it.
    std::lock_guard lock(mutex_);
    calls_.push_back(line.str());
    const auto times = times_.find(method);
    // A counted answer wins while calls remain. At 0 the entry stays but is skipped, so the answer
    // falls back to results_ and then to 0. For example, SetResultTimes("SendForm", -77, 2) makes
    // two SendForm calls answer -77, and the third gets its SetResult value or 0.
    if (times != times_.end() && times->second.second > 0) {
      --times->second.second;
      return times->second.first;
    }
    const auto it = results_.find(method);
    return it == results_.end() ? 0 : it->second;
  }

  // Mutable so that the const Calls can lock it.
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::map<std::string, int32_t> results_;
  std::map<std::string, std::pair<int32_t, int>> times_;  // answer, calls left
  // Start values of the properties; only the setters change them, without locking.
  int32_t port_ = 1234;
  std::string broadcastAddr_ = "192.168.1.255";
  bool broadcast_ = true;
};

}  // namespace vardex::testing
