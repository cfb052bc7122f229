// TVentra over the terminal-server library: the control object the service creates once.
#pragma once

#include <memory>

#include "terminal_binding/ventra.h"

namespace ventra {
// A forward declaration is enough to hold the library control through std::unique_ptr, so code
// that includes this header does not pull in the library's own headers.
class CVentraCtrl;
}

namespace vardex {

// Every pure method of TVentra is overridden, and Traffic as well, so this class replaces the
// base's all-zero counts with its own.
class TVentraControl : public TVentra {
 public:
  // The constructor and destructor are only declared here because both unique_ptr members point to
  // types that are incomplete in this header. They must be defined where ventra::CVentraCtrl and
  // Sink are complete, or deleting the owned objects would not compile.
  TVentraControl();
  // No event handler runs any more once the destructor has begun.
  ~TVentraControl() override;
  // Declaring the copy operations as deleted also suppresses the implicit move operations, so the
  // object can be neither copied nor moved and stays the single owner of its library control.
  TVentraControl(const TVentraControl&) = delete;
  TVentraControl& operator=(const TVentraControl&) = delete;

  int32_t Port() const override;
  void SetPort(int32_t Port) override;
  std::string BroadcastAddr() const override;
  void SetBroadcastAddr(const std::string& BroadcastAddr) override;
  bool Broadcast() const override;
  void SetBroadcast(bool Broadcast) override;

  int32_t InitServer() override;
  int32_t StartServer() override;
  int32_t StopServer() override;
  int32_t AddTerminal(const std::string& IP) override;
  int32_t TerminalCount() override;
  int32_t GetTerminalInfo(int32_t id, std::string& name, int32_t& IP) override;
  std::string GetVersion() override;
  int32_t GetTerminalVersion(int32_t id, std::string& ver, std::string& verdat) override;
  int32_t GetDeviceDescription(int32_t id, std::string& description) override;
  int32_t GetDeviceMACaddress(int32_t id, std::string& mac) override;

  int32_t WriteToDisplay(int32_t id, const std::string& str) override;
  int32_t BeginForm(int32_t id, int32_t fid, int32_t flags) override;
  int32_t SendForm(int32_t id, int32_t active) override;
  int32_t FormChooseFont(int32_t id, int32_t font) override;
  int32_t FormPutText(int32_t id, const std::string& str) override;
  int32_t FormPutEditBox(int32_t id, int32_t size, const std::string& def, int32_t flags) override;
  int32_t FormPutButton(int32_t id, int32_t xresult, const std::string& str,
                        int32_t flags) override;
  int32_t FormPutComboBox(int32_t id, int32_t active, const std::string& values,
                          int32_t flags) override;
  int32_t FormPutSpecial(int32_t id, const std::string& str) override;
  int32_t FormKeybCommand(int32_t id, int32_t key, int32_t index, int32_t flags) override;
  int32_t FormOpen(int32_t id) override;
  int32_t FormClose(int32_t id, int32_t flags, int32_t scrollto) override;
  int32_t FormSetEditBox(int32_t id, int32_t poz, const std::string& str) override;
  int32_t FormChangeComboBox(int32_t id, int32_t poz, int32_t select) override;
  std::string FormGetText(int32_t id, int32_t index) override;

  int32_t FormStartDisplayCommands(int32_t id) override;
  int32_t StartDisplayCommands(int32_t id) override;
  int32_t SendDisplayCommands(int32_t id) override;
  int32_t DisplayText(int32_t id, const std::string& str) override;
  int32_t DisplayNewLine(int32_t id) override;
  int32_t DisplayClear(int32_t id) override;
  int32_t DisplayClearLine(int32_t id) override;
  int32_t DisplaySetCursorPos(int32_t id, int32_t x, int32_t y) override;
  int32_t DisplaySetCursorPixelPos(int32_t id, int32_t x, int32_t y) override;
  int32_t DisplaySetRelativeCursorPixelPos(int32_t id, int32_t x, int32_t y) override;
  int32_t DisplayShowCursor(int32_t id, bool visible) override;
  int32_t DisplayChooseFont(int32_t id, int32_t fontId, int32_t mode) override;
  int32_t DisplaySetWrapMode(int32_t id, int32_t mode) override;
  int32_t DisplaySetLineHeight(int32_t id, int32_t lineHeight, int32_t baseline) override;
  int32_t DisplayShowBitmap(int32_t id, int32_t x, int32_t y, int32_t bitmapId,
                            int32_t mode) override;
  int32_t DisplayFillRect(int32_t id, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                          int32_t mode) override;

  int32_t PlaySound(int32_t id, const std::string& sound) override;
  int32_t Beep(int32_t id, int32_t len) override;
  int32_t SetOutput(int32_t id, int32_t state) override;
  int32_t SendToPort(int32_t id, int32_t Port, const std::string& dat, int32_t len) override;
  int32_t GetDigitalInputState(int32_t id) override;
  int32_t SetBarcodeScannerState(int32_t id, bool enabled) override;
  // Overrides the base version, which returns zero counts.
  TVentraTraffic Traffic() const override;

 private:
  // Sink is only declared here and its definition stays out of the header, which is why it can
  // only be held through a pointer.
  class Sink;
  // FCtrl owns the library control. Members are destroyed in reverse order of declaration, so
  // FSink goes before FCtrl; swapping these two lines reverses that order.
  std::unique_ptr<ventra::CVentraCtrl> FCtrl;
  std::unique_ptr<Sink> FSink;
};

}  // namespace vardex
