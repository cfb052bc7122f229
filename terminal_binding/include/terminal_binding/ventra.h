// The main program's typed view of the terminal-server control: one method per control method,
// the three properties and the five events. Texts are UTF-8. Methods never throw; failures are the
// control's negative error codes. The real control and the test substitutes implement it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vardex {

// The control's answer to a command while the terminal's send window is full: nothing was sent.
constexpr int32_t kNoRoomForCommand = -77;

// What the control has carried since it was created, for monitoring.
struct TVentraTraffic {
  uint64_t FramesIn = 0, FramesOut = 0, BytesIn = 0, BytesOut = 0;
  uint64_t Resent = 0;       // frames sent again: asked for, or after a resumption
  uint64_t GapRequests = 0;  // frames missing in a terminal's numbering, asked for again
};

class TVentra {
 public:
  virtual ~TVentra() = default;

  // Not a control method; a substitute without traffic of its own counts none.
  virtual TVentraTraffic Traffic() const { return {}; }

  // Properties; they take effect at the next InitServer or StartServer.
  virtual int32_t Port() const = 0;
  virtual void SetPort(int32_t Port) = 0;
  virtual std::string BroadcastAddr() const = 0;
  virtual void SetBroadcastAddr(const std::string& BroadcastAddr) = 0;
  virtual bool Broadcast() const = 0;
  virtual void SetBroadcast(bool Broadcast) = 0;

  virtual int32_t InitServer() = 0;
  virtual int32_t StartServer() = 0;
  virtual int32_t StopServer() = 0;
  virtual int32_t AddTerminal(const std::string& IP) = 0;
  virtual int32_t TerminalCount() = 0;
  virtual int32_t GetTerminalInfo(int32_t id, std::string& name, int32_t& IP) = 0;
  virtual std::string GetVersion() = 0;
  virtual int32_t GetTerminalVersion(int32_t id, std::string& ver, std::string& verdat) = 0;
  virtual int32_t GetDeviceDescription(int32_t id, std::string& description) = 0;
  virtual int32_t GetDeviceMACaddress(int32_t id, std::string& mac) = 0;

  virtual int32_t WriteToDisplay(int32_t id, const std::string& str) = 0;
  virtual int32_t BeginForm(int32_t id, int32_t fid, int32_t flags) = 0;
  virtual int32_t SendForm(int32_t id, int32_t active) = 0;
  virtual int32_t FormChooseFont(int32_t id, int32_t font) = 0;
  virtual int32_t FormPutText(int32_t id, const std::string& str) = 0;
  virtual int32_t FormPutEditBox(int32_t id, int32_t size, const std::string& def,
                                 int32_t flags) = 0;
  virtual int32_t FormPutButton(int32_t id, int32_t xresult, const std::string& str,
                                int32_t flags) = 0;
  virtual int32_t FormPutComboBox(int32_t id, int32_t active, const std::string& values,
                                  int32_t flags) = 0;
  virtual int32_t FormPutSpecial(int32_t id, const std::string& str) = 0;
  virtual int32_t FormKeybCommand(int32_t id, int32_t key, int32_t index, int32_t flags) = 0;
  virtual int32_t FormOpen(int32_t id) = 0;
  virtual int32_t FormClose(int32_t id, int32_t flags, int32_t scrollto) = 0;
  virtual int32_t FormSetEditBox(int32_t id, int32_t poz, const std::string& str) = 0;
  virtual int32_t FormChangeComboBox(int32_t id, int32_t poz, int32_t select) = 0;
  virtual std::string FormGetText(int32_t id, int32_t index) = 0;

  virtual int32_t FormStartDisplayCommands(int32_t id) = 0;
  virtual int32_t StartDisplayCommands(int32_t id) = 0;
  virtual int32_t SendDisplayCommands(int32_t id) = 0;
  virtual int32_t DisplayText(int32_t id, const std::string& str) = 0;
  virtual int32_t DisplayNewLine(int32_t id) = 0;
  virtual int32_t DisplayClear(int32_t id) = 0;
  virtual int32_t DisplayClearLine(int32_t id) = 0;
  virtual int32_t DisplaySetCursorPos(int32_t id, int32_t x, int32_t y) = 0;
  virtual int32_t DisplaySetCursorPixelPos(int32_t id, int32_t x, int32_t y) = 0;
  virtual int32_t DisplaySetRelativeCursorPixelPos(int32_t id, int32_t x, int32_t y) = 0;
  virtual int32_t DisplayShowCursor(int32_t id, bool visible) = 0;
  virtual int32_t DisplayChooseFont(int32_t id, int32_t fontId, int32_t mode) = 0;
  virtual int32_t DisplaySetWrapMode(int32_t id, int32_t mode) = 0;
  virtual int32_t DisplaySetLineHeight(int32_t id, int32_t lineHeight, int32_t baseline) = 0;
  virtual int32_t DisplayShowBitmap(int32_t id, int32_t x, int32_t y, int32_t bitmapId,
                                    int32_t mode) = 0;
  virtual int32_t DisplayFillRect(int32_t id, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                  int32_t mode) = 0;

  virtual int32_t PlaySound(int32_t id, const std::string& sound) = 0;
  virtual int32_t Beep(int32_t id, int32_t len) = 0;
  virtual int32_t SetOutput(int32_t id, int32_t state) = 0;
  virtual int32_t SendToPort(int32_t id, int32_t Port, const std::string& dat, int32_t len) = 0;
  virtual int32_t GetDigitalInputState(int32_t id) = 0;
  virtual int32_t SetBarcodeScannerState(int32_t id, bool enabled) = 0;

  // Event handlers, assigned before StartServer; the control calls them on its own threads.
  std::function<void(TVentra* Sender, int32_t id, const std::string& info)> OnNewTerminal;
  std::function<void(TVentra* Sender, int32_t id, int32_t state)> OnTermState;
  std::function<void(TVentra* Sender, int32_t id, int32_t fid, int32_t code,
                     const std::string& dat)>
      OnFormData;
  std::function<void(TVentra* Sender, int32_t id, int32_t fid, int32_t Port,
                     const std::string& data, int32_t len)>
      OnTerminalData;
  std::function<void(TVentra* Sender, int32_t id, int32_t state)> OnTerminalInput;
};

}  // namespace vardex
